// The transport with its engine and the server on a worker thread and the controller on the main
// thread, as in the application. These tests check where things run and that nothing is left
// behind, never how fast; the deadline only guards against a hang.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <atomic>

#include "model/notes_file_codec.h"
#include "model/notes_store.h"
#include "platform/qt/qt_main_loop.h"
#include "platform/qt/qt_worker_loop.h"
#include "support/cloud_sync_harness.h"
#include "support/fake_file_system.h"
#include "sync/cloud_sync.h"
#include "sync/cloudkit_note_transport.h"
#include "sync/records/memory_server.h"

namespace brim {
namespace {

using namespace std::chrono_literals;

bool runMainUntil(const std::function<bool()>& done) {
    QEventLoop events;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, &events, [&] {
        if (done()) events.quit();
    });
    QTimer::singleShot(10s, &events, &QEventLoop::quit);
    poll.start();
    if (!done()) events.exec();
    return done();
}

// Runs `work` on the worker and waits for it.
void onWorker(QtWorkerLoop& worker, const std::function<void()>& work) {
    std::atomic<bool> done = false;
    worker.loop().post([&] {
        work();
        done = true;
    });
    ASSERT_TRUE(runMainUntil([&] { return done.load(); }));
}

// Everything of one computer but the main loop: the server and the container live on the worker.
struct ThreadedComputer {
    QtMainLoop main;
    std::unique_ptr<QtWorkerLoop> worker = std::make_unique<QtWorkerLoop>(QStringLiteral("records"));
    std::unique_ptr<records::MemoryServer> server = std::make_unique<records::MemoryServer>(worker->loop());
    std::unique_ptr<records::Container> container = std::make_unique<records::Container>(
        CloudKitNoteTransport::containerIdentifier, server->device(QStringLiteral("mac")));
    test::FakeFileSystem files;
    QString notesURL = QStringLiteral("/data/Brimoleta/notes.json");
    std::unique_ptr<NotesStore> store;
    std::unique_ptr<CloudSync> sync;
    QList<QThread*> transportMadeOn;

    explicit ThreadedComputer(const QList<Note>& notes) {
        files.directories.insert(QStringLiteral("/data/Brimoleta"));
        files.files[notesURL] = NotesFileCodec::encodeFile(notes).value();
        store = std::make_unique<NotesStore>(NotesStore::Config{notesURL, files, main, 500ms, {}, {}, nullptr});
        sync = std::make_unique<CloudSync>(CloudSync::Config{
            *store, CloudSync::stateURLFor(notesURL), files, main, true, {},
            [this]() -> std::shared_ptr<CloudTransport> {
                return std::make_shared<CloudKitNoteTransport>(CloudKitNoteTransport::Environment{main, worker->loop(), *container},
                                                               CloudKitNoteTransport::notesZoneID());
            },
            500ms, {}, nullptr});
        store->onLocalChange = [this](const QSet<QUuid>& saved, const QSet<QUuid>& deleted) { sync->notesChanged(saved, deleted); };
    }

    // The application's order at quit: the controller's side first, then the worker, then what
    // lived on it.
    ~ThreadedComputer() {
        sync.reset();
        store.reset();
        worker.reset();
        container.reset();
        server.reset();
    }

    // The start and its pass are over (the status alone may read "up to date" between the pass's
    // fetch and its send, when the engine's own activity ends).
    bool settled() const { return !sync->isStarting() && !sync->isSyncing() && sync->status() == CloudSync::Status::upToDate(); }

    int recordsOnServer() {
        int count = -1;
        onWorker(*worker, [&] { count = int(server->records(QStringLiteral("alice"), CloudKitNoteTransport::notesZoneID()).size()); });
        return count;
    }
};

TEST(CloudKitNoteTransportThreads, ASyncRunsAcrossTheThreadsAndItsResultsComeBackToTheMainThread) {
    ThreadedComputer mac({test::syncNote(QStringLiteral("un")), test::syncNote(QStringLiteral("deux"))});
    onWorker(*mac.worker, [&] { mac.server->signIn(QStringLiteral("mac"), QStringLiteral("alice")); });

    mac.sync->start();
    ASSERT_TRUE(runMainUntil([&] { return mac.settled(); }));
    EXPECT_EQ(mac.recordsOnServer(), 2);
    EXPECT_TRUE(mac.sync->state().pendingSaves.isEmpty());
    EXPECT_EQ(mac.sync->state().systemFields.size(), 2) << "the server's answers reached the controller";

    // A change made on the server by another computer arrives with a full refresh.
    const Note remote = test::syncNote(QStringLiteral("d'ailleurs"));
    onWorker(*mac.worker, [&] {
        mac.server->signIn(QStringLiteral("other"), QStringLiteral("alice"));
        mac.server->device(QStringLiteral("other"))
            .modifyRecords({CloudKitNoteTransport::makeRecord(test::recordOf(remote, std::nullopt), CloudKitNoteTransport::notesZoneID())},
                           {}, [](auto) {});
    });
    mac.sync->sync(true);
    ASSERT_TRUE(runMainUntil([&] { return mac.store->note(remote.id).has_value(); }));
}

TEST(CloudKitNoteTransportThreads, QuittingWhileARequestIsUnderWayLeavesNothingBehind) {
    auto mac = std::make_unique<ThreadedComputer>(QList<Note>{test::syncNote(QStringLiteral("un"))});
    onWorker(*mac->worker, [&] { mac->server->signIn(QStringLiteral("mac"), QStringLiteral("alice")); });
    mac->sync->start();
    ASSERT_TRUE(runMainUntil([&] { return mac->settled(); }));

    onWorker(*mac->worker, [&] { mac->server->pause(); });
    mac->store->setText(mac->store->notes().first().id, QStringLiteral("modifiée"));
    mac->sync->sync(true);
    // Each look at the server lets the main thread run too, so the pass goes on meanwhile.
    int waiting = 0;
    for (int look = 0; look < 1000 && waiting == 0; ++look)
        onWorker(*mac->worker, [&] { waiting = mac->server->waitingRequestCount(); });
    ASSERT_GT(waiting, 0);
    mac.reset();  // must neither hang nor touch what is gone
}

}  // namespace
}  // namespace brim
