// Requests and time of synchronisation passes against a real WebDAV server (lighttpd on 127.0.0.1,
// as in the tests): two computers and one account, each a sync engine over the WebDAV backend.
//   build/bench/webdav_sync_run [notes]
// Prints one line per pass: what was done, HTTP requests, milliseconds.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QUuid>

#include <cstdio>

#include "platform/qt/qt_main_loop.h"
#include "support/fake_online_accounts.h"
#include "support/pending_batch.h"
#include "support/webdav_server.h"
#include "sync/records/container.h"
#include "sync/records/sync_engine.h"
#include "sync/records/webdav_backend.h"

using namespace brim;
using namespace brim::records;

namespace {

const RecordZoneID zone{QStringLiteral("Brimoleta")};

// One computer: its account, backend, container and engine, and the records it would send.
class Computer final : public SyncEngineDelegate {
public:
    Computer(MainLoop& loop, test::WebDavServer& server, const QString& id) : loop_(loop), accounts_(loop) {
        accounts_.signIn(id, server.filesAddress(), server.user, server.password);
        backend_ = std::make_unique<WebDavBackend>(loop, accounts_);
        container_ = std::make_unique<Container>(QStringLiteral("bench"), *backend_);
        restart(std::nullopt);
    }

    void restart(std::optional<SyncEngineStateSerialization> state) {
        engine_.reset();
        engine_ = std::make_unique<SyncEngine>(SyncEngineConfiguration{container_->privateCloudDatabase(), loop_, *this, std::move(state), false});
    }
    SyncEngine& engine() { return *engine_; }
    int requests() const { return backend_->requestCount(); }

    void edit(const QString& name, const QByteArray& payload) {
        Record record(QStringLiteral("Note"), RecordID{name, zone});
        if (const auto known = records.find(name); known != records.end()) record = *known;
        record.setField(QStringLiteral("v"), qint64{1});
        record.setField(QStringLiteral("payload"), payload);
        records.insert(name, record);
        engine_->state().add(QList<PendingRecordZoneChange>{PendingRecordZoneChange::saveRecord(record.recordID())});
    }

    // Runs `operation` on the engine and waits for it; false when it failed.
    bool run(const std::function<void(SyncEngine::Completion)>& operation) {
        bool done = false;
        bool ok = false;
        operation([&](Result<Ok, RecordError> result) {
            done = true;
            ok = result.ok();
            if (!ok) std::fprintf(stderr, "failed: %s\n", qPrintable(result.error().description()));
        });
        if (!QTest::qWaitFor([&] { return done; }, 600000)) std::fprintf(stderr, "no answer in ten minutes\n");
        return ok;
    }
    bool fetch() {
        return run([this](auto completion) { engine_->fetchChanges({}, completion); });
    }
    bool send() {
        return run([this](auto completion) { engine_->sendChanges({}, completion); });
    }

    QMap<QString, Record> records;

    void handleEvent(const SyncEngineEvent& event, SyncEngine&, std::function<void()> done) override {
        if (const auto* fetched = std::get_if<FetchedRecordZoneChangesEvent>(&event)) {
            for (const Record& record : fetched->modifications) records.insert(record.recordID().recordName, record);
        } else if (const auto* sent = std::get_if<SentRecordZoneChangesEvent>(&event)) {
            for (const Record& record : sent->savedRecords) records.insert(record.recordID().recordName, record);
        }
        done();
    }
    void nextRecordZoneChangeBatch(const SendChangesContext& context, SyncEngine& engine,
                                   std::function<void(std::optional<RecordZoneChangeBatch>)> reply) override {
        reply(test::pendingBatch(context, engine, records));
    }

private:
    MainLoop& loop_;
    test::FakeOnlineAccounts accounts_;
    std::unique_ptr<WebDavBackend> backend_;
    std::unique_ptr<Container> container_;
    std::unique_ptr<SyncEngine> engine_;
};

// Runs `pass` and prints its requests and time.
void measure(Computer& computer, const char* what, const std::function<bool()>& pass) {
    const int before = computer.requests();
    QElapsedTimer timer;
    timer.start();
    const bool ok = pass();
    std::printf("%-52s %6d requests %8lld ms%s\n", what, computer.requests() - before, timer.elapsed(), ok ? "" : "  FAILED");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int notes = argc > 1 ? std::atoi(argv[1]) : 1000;
    test::WebDavServer server;
    if (!server.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.error()));
        return 1;
    }
    QtMainLoop loop;
    Computer first(loop, server, QStringLiteral("account_1"));
    Computer second(loop, server, QStringLiteral("account_2"));

    first.engine().state().add(QList<PendingDatabaseChange>{PendingDatabaseChange::saveZone(zone)});
    QStringList names;
    for (int i = 0; i < notes; ++i) {
        const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        names.append(name);
        first.edit(name, QByteArray(R"({"text":"note )") + QByteArray::number(i) + QByteArray(R"( with a line of text to carry"})"));
    }
    const QByteArray firstUpload = QByteArray("first sync, ") + QByteArray::number(notes) + " notes sent";
    measure(first, firstUpload.constData(), [&] { return first.fetch() && first.send(); });
    const QByteArray firstDownload = QByteArray("first sync, ") + QByteArray::number(notes) + " notes received";
    measure(second, firstDownload.constData(), [&] { return second.fetch() && second.send(); });
    QTest::qWait(2500);  // past the reuse of a fresh listing
    measure(second, "sync with nothing changed", [&] { return second.fetch() && second.send(); });
    QTest::qWait(2500);
    measure(second, "full refresh with nothing changed (state dropped)", [&] {
        const auto state = second.engine().state().serialization();
        if (!second.fetch()) return false;
        SyncEngineStateSerialization fresh;
        fresh.userID = state.userID;
        fresh.databaseToken = state.databaseToken;
        second.restart(fresh);
        return second.fetch() && second.send();
    });
    QTest::qWait(2500);
    first.edit(names.first(), R"({"text":"edited"})");
    measure(first, "sync after one edit (the editing computer)", [&] { return first.send() && first.fetch(); });
    QTest::qWait(2500);
    measure(second, "sync after one edit (the other computer)", [&] { return second.fetch() && second.send(); });
    return 0;
}
