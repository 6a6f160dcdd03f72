// Requests and time of synchronisation passes against each real WebDAV server (on 127.0.0.1, as in
// the tests: support/dav_servers.sh): two computers and one account, each a sync engine over the
// WebDAV backend; beside the first sync, a plain sequential loop of curl PUTs of the same files.
// lighttpd-https and apache-https are the same servers over https, with a certificate of the
// test's throw-away authority, which the backends and curl are given to trust.
//   build/bench/webdav_sync_run [notes] [lighttpd|apache|sabredav|rclone|lighttpd-https|apache-https ...]
// Prints, for each server, one line per pass: what was done, HTTP requests, milliseconds.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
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

// Record IDs, the zone queued for creation and the records in both computers' maps use this one
// zone.
const RecordZoneID zone{QStringLiteral("Brimoleta")};

// One computer: its account, backend, container and engine, and the records it would send.
class Computer final : public SyncEngineDelegate {
public:
    // Built in the order of dependence: the account is signed in before the backend gets it, the
    // container takes the backend and the engine takes the container's database. The engine starts
    // with no saved state, so a new computer has no tokens from an earlier pass.
    Computer(MainLoop& loop, test::WebDavServer& server, const QString& id) : loop_(loop), accounts_(loop) {
        accounts_.signIn(id, server.filesAddress(), server.user, server.password);
        WebDavBackend::Options options;
        options.extraAuthorities = server.authority();
        backend_ = std::make_unique<WebDavBackend>(loop, accounts_, options);
        container_ = std::make_unique<Container>(QStringLiteral("bench"), *backend_);
        restart(std::nullopt);
    }

    // The old engine is destroyed before the new one is made. Without the reset, make_unique would
    // build the second while the first still served the same database and delegate. Records,
    // account and backend are kept, so the request counter runs on across a restart.
    void restart(std::optional<SyncEngineStateSerialization> state) {
        engine_.reset();
        engine_ = std::make_unique<SyncEngine>(SyncEngineConfiguration{container_->privateCloudDatabase(), loop_, *this, std::move(state), false});
    }
    SyncEngine& engine() { return *engine_; }
    int requests() const { return backend_->requestCount(); }

    // Starts from the copy already in the map, which handleEvent replaces with the one the engine
    // last reported as saved or fetched; a fresh Record serves for an unknown name. The change is
    // only queued here, and send() carries it out.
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
        // The lambda writes to the locals of run(), which stays on the stack while it waits below.
        operation([&](Result<Ok, RecordError> result) {
            done = true;
            ok = result.ok();
            if (!ok) std::fprintf(stderr, "failed: %s\n", qPrintable(result.error().description()));
        });
        // qWaitFor keeps processing events, which the engine's network work needs in order to
        // finish. It gives up after 600000 ms, that is ten minutes, and the pass then counts as
        // failed.
        return QTest::qWaitFor([&] { return done; }, 600000) && ok;
    }
    bool fetch() {
        return run([this](auto completion) { engine_->fetchChanges({}, completion); });
    }
    bool send() {
        return run([this](auto completion) { engine_->sendChanges({}, completion); });
    }

    // Keyed by record name. edit() writes here, handleEvent() overwrites with what the engine
    // reports, and nextRecordZoneChangeBatch() takes from here the contents to send, so a queued
    // change needs its record in this map.
    QMap<QString, Record> records;

    void handleEvent(const SyncEngineEvent& event, SyncEngine&, std::function<void()> done) override {
        if (const auto* fetched = std::get_if<FetchedRecordZoneChangesEvent>(&event)) {
            for (const Record& record : fetched->modifications) records.insert(record.recordID().recordName, record);
        } else if (const auto* sent = std::get_if<SentRecordZoneChangesEvent>(&event)) {
            for (const Record& record : sent->savedRecords) records.insert(record.recordID().recordName, record);
        }
        // Reached for every kind of event, also those that neither branch takes, because the
        // engine passes a callback with each.
        done();
    }
    void nextRecordZoneChangeBatch(const SendChangesContext& context, SyncEngine& engine,
                                   std::function<void(std::optional<RecordZoneChangeBatch>)> reply) override {
        // Answered at once, from the records as they stand when the engine asks.
        reply(test::pendingBatch(context, engine, records));
    }

private:
    // Members are destroyed in reverse order, so the engine goes first, then the container, the
    // backend and the accounts. Each is gone before what it was built on; keep this order when
    // adding one.
    MainLoop& loop_;
    test::FakeOnlineAccounts accounts_;
    std::unique_ptr<WebDavBackend> backend_;
    std::unique_ptr<Container> container_;
    std::unique_ptr<SyncEngine> engine_;
};

// Runs `pass` and prints its requests and time.
void measure(Computer& computer, const char* what, const std::function<bool()>& pass) {
    // The backend's counter is a running total, so the pass is the difference: 120 before and 135
    // after prints 15 requests.
    const int before = computer.requests();
    QElapsedTimer timer;
    timer.start();
    const bool ok = pass();
    std::printf("%-52s %6d requests %8lld ms%s\n", what, computer.requests() - before, timer.elapsed(), ok ? "" : "  FAILED");
}


// The same files put one after the other by curl, one process per file, as a script would: the
// floor that a first sync is measured against. Milliseconds, or -1 when a PUT failed.
qint64 curlLoop(const test::WebDavServer& server, const QMap<QString, Record>& records) {
    QTemporaryDir dir;
    for (auto it = records.cbegin(); it != records.cend(); ++it) {
        // Closed and flushed at the end of each turn of the loop, so the files are complete before
        // the shell starts.
        QFile file(dir.filePath(it.key() + QStringLiteral(".json")));
        if (!file.open(QIODevice::WriteOnly)) return -1;
        // Uses the backend's own encoder, so that curl carries field data in the form the backend
        // produces.
        file.write(WebDavBackend::encodeFields(it.value()));
    }
    // Joined as plain text with no slash added between the parts. The files go into a collection
    // of their own, apart from the synchronised ones.
    const QString target = server.filesAddress().toString() + QStringLiteral("curl-loop/");
    const QString credentials = server.user + u':' + server.password;
    QProcess shell;
    const QString authority = target.startsWith(QLatin1String("https:")) ? server.authorityFile() : QString();
    // The arguments after the script become $0 (the directory), $1 (the target), $2 (the
    // credentials) and $3 (the certificate file, empty over plain http). Passed this way they need
    // no quoting inside the script. MKCOL creates the collection before the first PUT, -f turns an
    // HTTP error into a failing exit status, and the empty Expect header stops curl from waiting
    // for a "100 Continue".
    shell.start(QStringLiteral("bash"),
                {QStringLiteral("-c"),
                 QStringLiteral("trust=(); [ -n \"$3\" ] && trust=(--cacert \"$3\")\n"
                                "curl -sf \"${trust[@]}\" -u \"$2\" -X MKCOL \"$1\" >/dev/null || exit 1\n"
                                "for f in \"$0\"/*.json; do curl -sf \"${trust[@]}\" -H Expect: -u \"$2\" -T \"$f\" \"$1$(basename \"$f\")\" >/dev/null || exit 1; done"),
                 dir.path(), target, credentials, authority});
    // Started after the files are written, so preparing them is not counted, while launching one
    // curl per file is.
    QElapsedTimer timer;
    timer.start();
    if (!shell.waitForFinished(600000) || shell.exitCode() != 0) return -1;
    return timer.elapsed();
}

void runServer(test::WebDavServer::Kind kind, bool https, int notes) {
    test::WebDavServer server(kind, https ? test::WebDavServer::Certificate::trusted : test::WebDavServer::Certificate::none);
    std::printf("\n== %s%s\n", qPrintable(test::WebDavServer::nameOf(kind)), https ? " over https" : "");
    // A server that cannot start is reported and left out; main() goes on with the next one.
    if (!server.start()) {
        std::printf("cannot start: %s\n", qPrintable(server.error()));
        return;
    }
    QtMainLoop loop;
    Computer first(loop, server, QStringLiteral("account_1"));
    Computer second(loop, server, QStringLiteral("account_2"));

    // Queued ahead of the notes, which all belong to this zone. The second computer queues no zone
    // and gets to know it by fetching.
    first.engine().state().add(QList<PendingDatabaseChange>{PendingDatabaseChange::saveZone(zone)});
    QStringList names;
    for (int i = 0; i < notes; ++i) {
        const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        names.append(name);
        first.edit(name, QByteArray(R"({"text":"note )") + QByteArray::number(i) + QByteArray(R"( with a line of text to carry"})"));
    }
    // Copied before the first pass, because handleEvent() replaces the entries of first.records as
    // they are saved. The curl loop thus gets the records as they were edited.
    const QMap<QString, Record> sent = first.records;
    const QByteArray firstUpload = QByteArray("first sync, ") + QByteArray::number(notes) + " notes sent";
    measure(first, firstUpload.constData(), [&] { return first.fetch() && first.send(); });
    const qint64 curl = curlLoop(server, sent);
    // The number of requests is worked out, not counted: one MKCOL and one PUT per note, so 500
    // notes give 501.
    std::printf("%-52s %6d requests %8lld ms%s\n", "the same files, a sequential curl PUT loop", notes + 1, curl, curl < 0 ? "  FAILED" : "");
    const QByteArray firstDownload = QByteArray("first sync, ") + QByteArray::number(notes) + " notes received";
    measure(second, firstDownload.constData(), [&] { return second.fetch() && second.send(); });
    QTest::qWait(2500);  // past the reuse of a fresh listing
    measure(second, "sync with nothing changed", [&] { return second.fetch() && second.send(); });
    QTest::qWait(2500);
    measure(second, "full refresh with nothing changed (state dropped)", [&] {
        // Taken before the fetch below. The fresh state keeps just the user and the database token
        // from it and leaves the rest at its defaults. The figures of this pass therefore cover
        // two fetches and one send.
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
    // Sends before it fetches, unlike the other passes, since the change to carry is on this
    // computer.
    measure(first, "sync after one edit (the editing computer)", [&] { return first.send() && first.fetch(); });
    QTest::qWait(2500);
    measure(second, "sync after one edit (the other computer)", [&] { return second.fetch() && second.send(); });
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Line buffering shows each result as its pass ends, even into a pipe, where stdout would
    // otherwise be held back in blocks.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int notes = argc > 1 ? std::atoi(argv[1]) : 500;
    using Kind = test::WebDavServer::Kind;
    QList<std::pair<Kind, bool>> servers;  // and whether over https
    // Server names start at the second argument, after the number of notes. "apache-https" adds
    // {apache, true}, a name given twice runs twice, and an unknown one adds nothing. When nothing
    // was added, the full list below is used.
    for (int i = 2; i < argc; ++i) {
        for (const auto kind : {Kind::lighttpd, Kind::apache, Kind::sabredav, Kind::rclone}) {
            if (test::WebDavServer::nameOf(kind) == QLatin1String(argv[i])) servers.append({kind, false});
            if (test::WebDavServer::nameOf(kind) + QStringLiteral("-https") == QLatin1String(argv[i])) servers.append({kind, true});
        }
    }
    if (servers.isEmpty())
        servers = {{Kind::lighttpd, false}, {Kind::apache, false}, {Kind::sabredav, false}, {Kind::rclone, false}, {Kind::lighttpd, true}, {Kind::apache, true}};
    for (const auto& [kind, https] : servers) runServer(kind, https, notes);
    return 0;
}
