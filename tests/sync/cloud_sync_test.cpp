/*
 * Drives CloudSync against a scripted transport, fake files, a hand-turned event loop and a
 * settable clock. Requests go from CloudSync to the transport, where a test answers them at once
 * or leaves them waiting; reports come back through the transport delegate methods that CloudSync
 * implements. Turning the loop lets queued steps go on and advancing it makes delayed writes come
 * due, so a test decides exactly how answers, changes and time interleave. Results are read from
 * the status, the state, the recorded transport calls, the fake disk and the log.
 */
#include "sync/cloud_sync.h"

#include <gmock/gmock.h>

#include "model/notes_file_codec.h"
#include "support/cloud_sync_harness.h"
#include "support/qstring_printer.h"

namespace brim {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;
using Op = test::ScriptedCloudTransport::Op;
using Status = CloudSync::Status;
using test::CloudSyncHarness;
using test::syncNote;
using test::utc;

const QList<Note> threeNotes = {syncNote(QStringLiteral("un")), syncNote(QStringLiteral("deux")),
                                syncNote(QStringLiteral("trois"))};

// Pending ids are kept in a set while the harness lists note ids in order, so comparisons that do
// not care about order go through this.
QSet<QUuid> setOf(const QList<QUuid>& ids) { return QSet<QUuid>(ids.cbegin(), ids.cend()); }

// The state left by an earlier synchronisation. A note with system fields counts as confirmed by
// the server, which is what lets a full refresh delete it when the server no longer lists it; a
// note left out counts as never confirmed.
CloudSyncState savedState(const QList<Note>& confirmed) {
    CloudSyncState state;
    state.engineState = QByteArray("engine");
    for (const Note& note : confirmed) state.systemFields.insert(note.id, QByteArray("fields"));
    return state;
}

// Construction and starting

TEST(CloudSync, ReadsItsStateAtConstruction) {
    CloudSyncHarness fresh;
    // An enabled sync shows "starting" as soon as it is built, before start() is called.
    EXPECT_EQ(fresh.make(true).status(), Status::starting());
    EXPECT_EQ(fresh.sync->lastSyncDate(), std::nullopt);

    CloudSyncState saved;
    saved.lastSyncDate = utc("2025-02-01T09:00:00Z");
    // Being off does not stop the state from being read, so the last sync date is known even then.
    CloudSyncHarness off({}, saved);
    EXPECT_EQ(off.make(false).status(), Status::disabled());
    EXPECT_EQ(off.sync->lastSyncDate(), utc("2025-02-01T09:00:00Z"));
    EXPECT_EQ(off.sync->state(), saved);
}

// Whatever has the state file's name but cannot be it reads as the empty state: a file larger
// than any state (not read at all), or a named pipe (never opened, so nothing waits), which is not
// ours and is never replaced. What killed writes left beside the file goes first.
TEST(CloudSync, AStateFileThatCannotBeOneGivesTheEmptyState) {
    CloudSyncState saved;
    // A pending id makes the saved state differ from the empty one, so the check below cannot pass
    // by reading the file after all.
    saved.pendingSaves = {QUuid::createUuid()};
    CloudSyncHarness large({}, saved);
    // The padding alone is as long as the limit, and the JSON before it pushes the file over.
    // Trailing spaces are legal JSON, so the size is the only ground for refusing it.
    large.files.files[large.stateURL].append(QByteArray(CloudSyncState::maxFileSize, ' '));  // still valid JSON
    EXPECT_EQ(large.make(true).state(), CloudSyncState{});
    EXPECT_TRUE(large.files.cleaned.contains(large.stateURL));

    CloudSyncHarness pipe;
    pipe.files.specialFiles.insert(pipe.stateURL);
    CloudSync& sync = pipe.make(true);
    EXPECT_EQ(sync.state(), CloudSyncState{});
    // Even an explicit save must leave the pipe in place: it fails, and the one trace is a log
    // line naming the path.
    sync.saveState();
    EXPECT_TRUE(pipe.files.specialFiles.contains(pipe.stateURL));
    EXPECT_FALSE(pipe.files.files.contains(pipe.stateURL));
    ASSERT_EQ(pipe.log.lines.size(), 1);
    EXPECT_TRUE(pipe.log.lines[0].message.startsWith(QStringLiteral("État iCloud non écrit : ") + pipe.stateURL));
}

TEST(CloudSync, AFirstStartQueuesEveryNoteWritesItAtOnceAndRunsAnOrdinaryPass) {
    CloudSyncHarness h(threeNotes);
    // The harness runs this on each transport it creates. With nothing scripted, a call stays open
    // until the test answers it.
    h.prepare = [](test::ScriptedCloudTransport&) {};  // everything waits
    CloudSync& sync = h.make();

    sync.sync(true);  // without a transport, a pass starts instead
    EXPECT_EQ(sync.status(), Status::starting());
    ASSERT_TRUE(h.stateOnDisk());
    EXPECT_EQ(h.stateOnDisk()->pendingSaves, setOf(h.noteIDs())) << "written at once, before the engine answers";

    // Each answer releases one step, and turning the loop lets the next request go out. Answering
    // an operation before it has been requested would skip the order being tested.
    h.transport().answer(Op::start);
    h.loop.runUntilIdle();
    h.transport().answer(Op::enqueue);
    h.loop.runUntilIdle();
    h.transport().answer(Op::fetchChanges);
    h.loop.runUntilIdle();
    h.transport().answer(Op::sendChanges);
    h.loop.runUntilIdle();

    EXPECT_THAT(h.transport().ops(), ElementsAre(Op::start, Op::enqueue, Op::fetchChanges, Op::sendChanges));
    // No engine state was saved, so the engine starts without one. That also makes this an
    // ordinary pass rather than a full refresh.
    EXPECT_EQ(h.transport().calls[0].stateData, std::nullopt);
    EXPECT_THAT(h.transport().enqueuedSaves(), UnorderedElementsAreArray(h.noteIDs()));
    EXPECT_EQ(sync.status(), Status::upToDate());
    EXPECT_EQ(sync.lastSyncDate(), h.clock);
    EXPECT_FALSE(sync.isStarting());
    EXPECT_FALSE(sync.isSyncing());
}

// The first fetch runs with the saved engine state, so the server can still report what happened
// since, such as a deleted zone. The same transport is then stopped and started without that
// state, which makes the second fetch list the whole zone. Nothing is pending, so no hand-over
// appears among the calls.
TEST(CloudSync, AStartWithASavedEngineStateRunsAFullRefreshThatRestartsTheEngineWithoutIt) {
    CloudSyncHarness h(threeNotes, savedState(threeNotes));
    CloudSync& sync = h.make();
    sync.start();
    h.loop.runUntilIdle();

    EXPECT_THAT(h.transport().ops(), ElementsAre(Op::start, Op::fetchChanges, Op::stop, Op::start, Op::fetchChanges,
                                                 Op::sendChanges));
    EXPECT_EQ(h.transport().calls[0].stateData, QByteArray("engine"));
    // Index 3 is the second start, after start, fetch and stop.
    EXPECT_EQ(h.transport().calls[3].stateData, std::nullopt);
    EXPECT_EQ(sync.state().engineState, std::nullopt);
    EXPECT_EQ(sync.status(), Status::upToDate());
}

TEST(CloudSync, AStartThatCannotRunSaysWhy) {
    CloudSyncHarness blocked(threeNotes);
    // Must come before the store is rebuilt: the store reads its file when constructed, and a
    // failed read is what makes it block writes.
    blocked.files.failNext(test::FakeFileSystem::Op::read);
    blocked.store = std::make_unique<NotesStore>(
        NotesStore::Config{blocked.notesURL, blocked.files, blocked.loop, 500ms, {}, {}, &blocked.log});
    // Without this precondition, the status below would say nothing about blocked notes.
    ASSERT_TRUE(blocked.store->writesBlocked());
    blocked.make().start();
    EXPECT_EQ(blocked.sync->status(), Status::blocked());
    // A blocked store is noticed before a transport is created, so nothing reaches the server.
    EXPECT_THAT(blocked.transports, IsEmpty());

    CloudSyncHarness unavailable(threeNotes);
    unavailable.transportsAvailable = false;
    unavailable.make().start();
    EXPECT_EQ(unavailable.sync->status(), Status::unavailable());
}

// One transport error with the status it must lead to and the words the log must end with. A
// failed start and a failed pass share the table, so both must translate errors the same way.
struct ErrorCase {
    CloudTransportError error;
    Status status;
    QString description;
};

// A refusal carries its whole sentence into both the status and the log. The other errors show a
// fixed status, and their words go to the log alone.
const QString refusal = QStringLiteral("Le serveur des fichiers ne peut pas être utilisé pour synchroniser les notes : "
                                       "il ne donne que des ETag faibles, qu'aucune écriture conditionnelle n'accepte.");

// The log says in French words what failed, never a case name or a code.
const QList<ErrorCase> errorCases = {
    {CloudTransportError::accountUnavailable(), Status::noAccount(), QStringLiteral("aucun compte utilisable")},
    {CloudTransportError::network(), Status::failed(CloudSync::Problem::network), QStringLiteral("pas de connexion au serveur")},
    {CloudTransportError::quotaExceeded(), Status::failed(CloudSync::Problem::quota), QStringLiteral("l'espace de stockage est plein")},
    {CloudTransportError::other(QStringLiteral("le serveur a refusé la demande")), Status::failed(CloudSync::Problem::other),
     QStringLiteral("le serveur a refusé la demande")},
    {CloudTransportError::refused(refusal), Status::refused(refusal), refusal},
};

TEST(CloudSync, AFailedStartShowsTheStatusOfItsErrorAndKeepsNoTransport) {
    for (const ErrorCase& row : errorCases) {
        CloudSyncHarness h(threeNotes);
        // Only the start is scripted, since a failed start must not lead to further requests.
        h.prepare = [&](test::ScriptedCloudTransport& t) { t.answerAtOnce(Op::start, row.error); };
        CloudSync& sync = h.make();
        sync.start();
        h.loop.runUntilIdle();

        EXPECT_EQ(sync.status(), row.status) << row.description.toStdString();
        // With no transport left, a later sync() begins a new start instead of a pass, as the
        // first-start test shows.
        EXPECT_EQ(sync.transport(), nullptr);
        EXPECT_FALSE(sync.isStarting());
        EXPECT_THAT(h.log.messages(), ElementsAre(QStringLiteral("Démarrage impossible : ") + row.description));
        EXPECT_EQ(h.log.lines.value(0).category, QStringLiteral("icloud"));
    }
}

TEST(CloudSync, AFailedPassShowsTheStatusOfItsErrorKeepsItsTransportAndEnds) {
    for (const ErrorCase& row : errorCases) {
        CloudSyncHarness h(threeNotes);
        CloudSync& sync = h.running();
        // The second send of the pass fails.
        int sends = 0;
        // The first send succeeds as a request but reports one note to retry, which makes the pass
        // send again; that second send then fails. The error thus arrives in the middle of a pass
        // that had already made progress.
        h.transport().setHandler(Op::sendChanges, [&](const test::ScriptedCloudTransport::Call&) {
            if (++sends == 1) {
                sync.transportDidSend({}, {}, {{h.noteIDs()[0], CloudSendFailure::retryLater()}}, {});
                return std::optional<CloudTransportResult>(Ok{});
            }
            return std::optional<CloudTransportResult>(row.error);
        });
        sync.sync(false);
        h.loop.runUntilIdle();

        EXPECT_EQ(sends, 2);
        EXPECT_EQ(sync.status(), row.status) << row.description.toStdString();
        EXPECT_FALSE(sync.isSyncing());
        // Unlike a failed start, a failed pass keeps its transport, so the next pass can run
        // without starting the engine again.
        EXPECT_NE(sync.transport(), nullptr);
        EXPECT_THAT(h.log.messages(), ElementsAre(QStringLiteral("Synchronisation : ") + row.description));
    }
}

TEST(CloudSync, ARequestDuringAPassIsDropped) {
    CloudSyncHarness h(threeNotes);
    CloudSync& sync = h.running();
    // Without a handler the fetch stays unanswered, which holds the pass open while more requests
    // come in.
    h.transport().clearHandler(Op::fetchChanges);

    sync.sync(false);
    h.loop.runUntilIdle();
    // Both requests are dropped whatever their argument, and they are not kept for later: once the
    // fetch is answered, one send follows and no second fetch.
    sync.sync(true);
    sync.sync(false);
    h.loop.runUntilIdle();
    EXPECT_THAT(h.transport().ops(), ElementsAre(Op::fetchChanges));

    h.transport().answer(Op::fetchChanges);
    h.loop.runUntilIdle();
    EXPECT_THAT(h.transport().ops(), ElementsAre(Op::fetchChanges, Op::sendChanges));
    EXPECT_EQ(sync.status(), Status::upToDate());
}

TEST(CloudSync, SendsAtMostFourTimesInOnePass) {
    CloudSyncHarness h(threeNotes);
    CloudSync& sync = h.running();
    const QUuid id = h.noteIDs()[0];
    // Every send asks for another one, so without a limit the pass would never end.
    h.transport().setHandler(Op::sendChanges, [&](const test::ScriptedCloudTransport::Call&) {
        sync.transportDidSend({}, {}, {{id, CloudSendFailure::retryLater()}}, {});
        return std::optional<CloudTransportResult>(Ok{});
    });

    sync.sync(false);
    h.loop.runUntilIdle();

    EXPECT_EQ(h.transport().callsOf(Op::sendChanges).size(), 4);
    EXPECT_EQ(sync.status(), Status::upToDate());
    // Reaching the limit is not an error. The pass ends up to date, but the note stays pending, so
    // a later pass can still send it.
    EXPECT_TRUE(sync.state().pendingSaves.contains(id));
}

// Turning on and off

TEST(CloudSync, TurningOffDuringAStartLeavesNoTransportAndStaysDisabled) {
    // Whether the start then succeeds or fails, what the user chose wins.
    for (const bool startSucceeds : {true, false}) {
        CloudSyncHarness h(threeNotes);
        // Only the stop is answered at once; the start is left open so that turning off falls in
        // the middle of it.
        h.prepare = [](test::ScriptedCloudTransport& t) { t.answerAtOnce(Op::stop); };
        CloudSync& sync = h.make();
        sync.start();
        sync.setEnabled(false);

        // The late answer arrives when sync is already off. A success must not bring the transport
        // into use, and a network error must not replace the disabled status.
        h.transport().answer(Op::start, startSucceeds ? CloudTransportResult(Ok{})
                                                      : CloudTransportResult(CloudTransportError::network()));
        h.loop.runUntilIdle();

        EXPECT_EQ(sync.transport(), nullptr);
        EXPECT_EQ(sync.status(), Status::disabled()) << "start succeeds: " << startSucceeds;
        EXPECT_FALSE(sync.isStarting());
        // An engine whose start succeeded after all must still be stopped, or it would go on
        // running with nobody using it.
        EXPECT_EQ(h.transport().isRunning(), false);
        EXPECT_THAT(h.persisted, ElementsAre(false));
        EXPECT_FALSE(h.files.exists(h.stateURL));
    }
}

TEST(CloudSync, TurningOffAndOnAgainDuringAStartStartsAfreshWithEveryNoteQueued) {
    CloudSyncHarness h(threeNotes);
    h.prepare = [](test::ScriptedCloudTransport&) {};
    CloudSync& sync = h.make();
    sync.start();
    sync.setEnabled(false);
    sync.setEnabled(true);
    // Set after the first transport exists, so it scripts only the one created by the new start.
    h.prepare = [](test::ScriptedCloudTransport& t) { t.answerAllAtOnce(); };
    h.transports[0]->answerAllAtOnce();
    // The start was requested before any handler was set, so it needs its own answer; the handlers
    // just set serve the stop that follows.
    h.transports[0]->answer(Op::start);
    h.loop.runUntilIdle();

    ASSERT_EQ(h.transports.size(), 2);
    // The abandoned engine is stopped as soon as its start ends. It is never handed a note and
    // never fetches.
    EXPECT_THAT(h.transports[0]->ops(), ElementsAre(Op::start, Op::stop));
    EXPECT_EQ(sync.transport(), h.transports[1]);
    EXPECT_THAT(h.transports[1]->enqueuedSaves(), UnorderedElementsAreArray(h.noteIDs()));
    EXPECT_EQ(sync.status(), Status::upToDate());
}

TEST(CloudSync, TurningOffAndOnAgainQuicklyKeepsTheNewStartsState) {
    CloudSyncHarness h(threeNotes, savedState(threeNotes));
    // The saved state confirms every note and leaves nothing pending, so the pending ids checked
    // below can only come from the second start.
    CloudSync& sync = h.running();
    const auto old = h.transports[0];
    old->clearHandler(Op::stop);  // the old engine takes its time to stop

    sync.setEnabled(false);
    sync.setEnabled(true);
    h.loop.runUntilIdle();
    // Turning off empties the state, and so must not be finished by this late answer: by now the
    // state belongs to the new start.
    old->answer(Op::stop);
    h.loop.runUntilIdle();

    ASSERT_EQ(h.transports.size(), 2);
    EXPECT_EQ(sync.transport(), h.transports[1]);
    // The ids are still pending after a pass that ended up to date because the scripted send
    // reports none of them as sent.
    EXPECT_EQ(sync.state().pendingSaves, setOf(h.noteIDs())) << "the late stop of the old engine resets nothing";
    ASSERT_TRUE(h.stateOnDisk());
    EXPECT_EQ(h.stateOnDisk()->pendingSaves, setOf(h.noteIDs()));
    EXPECT_EQ(sync.status(), Status::upToDate());
    // The choice is stored once for each switch, in order; the late stop adds nothing.
    EXPECT_THAT(h.persisted, ElementsAre(false, true));
}

// Ordinary pass or full refresh is decided by the state known before the start. If it were decided
// afterwards, the state reported during the start would look like a saved one, and the calls would
// show a second stop and start.
TEST(CloudSync, AFirstStartStaysAnOrdinaryPassWhenTheEngineReportsItsStateWhileStarting) {
    CloudSyncHarness h(threeNotes);
    h.prepare = [&](test::ScriptedCloudTransport& t) {
        t.answerAllAtOnce();
        // Replaces the answer just scripted for the start, so it has to come after
        // answerAllAtOnce.
        t.setHandler(Op::start, [&t](const test::ScriptedCloudTransport::Call&) {
            t.delegate()->transportDidUpdateState("new engine");
            return std::optional<CloudTransportResult>(Ok{});
        });
    };
    CloudSync& sync = h.make();
    sync.start();
    h.loop.runUntilIdle();

    EXPECT_THAT(h.transport().ops(), ElementsAre(Op::start, Op::enqueue, Op::fetchChanges, Op::sendChanges));
    EXPECT_EQ(sync.state().engineState, QByteArray("new engine"));
}

// Local changes

TEST(CloudSync, LocalChangesMoveIdsBetweenThePendingSets) {
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    // A sequence of local changes, and the two pending sets it must leave.
    struct Row {
        const char* name;
        QList<std::pair<QSet<QUuid>, QSet<QUuid>>> changes;  // saved, deleted
        QSet<QUuid> saves, deletions;
    };
    // Deleting moves an id: after saving a and b, deleting b leaves a to save and b to delete.
    // When one change names an id in both sets, the deletion wins. Saving again after a deletion
    // adds the save but does not withdraw the deletion, so a ends in both sets.
    const QList<Row> rows = {
        {"saved", {{{a, b}, {}}}, {a, b}, {}},
        {"saved then deleted", {{{a, b}, {}}, {{}, {b}}}, {a}, {b}},
        {"in both sets at once", {{{a}, {a}}}, {}, {a}},
        {"deleted then saved again", {{{}, {a}}, {{a}, {}}}, {a}, {a}},
    };
    for (const Row& row : rows) {
        CloudSyncHarness h;
        // The sync is built but never started, so only the bookkeeping is at work and no transport
        // can empty the sets.
        CloudSync& sync = h.make();
        for (const auto& [saved, deleted] : row.changes) sync.notesChanged(saved, deleted);
        EXPECT_EQ(sync.state().pendingSaves, row.saves) << row.name;
        EXPECT_EQ(sync.state().pendingDeletions, row.deletions) << row.name;
    }

    CloudSyncHarness off;
    off.make(false).notesChanged({a}, {b});
    EXPECT_EQ(off.sync->state(), CloudSyncState{}) << "not recorded while off";
}

TEST(CloudSync, ChangesMadeWithoutATransportAreWrittenAndHandedOverAtTheNextStart) {
    CloudSyncHarness h(threeNotes, savedState(threeNotes));
    // The start fails for lack of a transport, so the edits below have nowhere to go but the
    // state.
    h.transportsAvailable = false;
    CloudSync& sync = h.make();
    sync.start();
    const QUuid kept = h.noteIDs()[0], deleted = h.noteIDs()[1];
    h.store->setText(kept, QStringLiteral("changé"));
    h.store->deleteNote(deleted);
    // Long enough for the state write, due half a second after the first change, to happen without
    // any transport.
    h.loop.advance(500ms);
    ASSERT_TRUE(h.stateOnDisk());
    EXPECT_EQ(h.stateOnDisk()->pendingSaves, QSet<QUuid>{kept});
    EXPECT_EQ(h.stateOnDisk()->pendingDeletions, QSet<QUuid>{deleted});

    h.transportsAvailable = true;
    sync.start();
    h.loop.runUntilIdle();
    // The first hand-over must carry both the changed and the deleted note, taken from the pending
    // sets kept while there was no transport.
    const QList<test::ScriptedCloudTransport::Call> handed = h.transport().callsOf(Op::enqueue);
    ASSERT_FALSE(handed.isEmpty());
    EXPECT_THAT(handed[0].saves, ElementsAre(kept));
    EXPECT_THAT(handed[0].deletions, ElementsAre(deleted));
}

TEST(CloudSync, HandOversReachTheTransportInTheOrderOfTheChanges) {
    CloudSyncHarness h(threeNotes);
    CloudSync& sync = h.running();
    // Hand-overs now wait for an answer, which shows whether a second one overtakes the first.
    h.transport().clearHandler(Op::enqueue);
    const QUuid first = h.noteIDs()[0], second = h.noteIDs()[1];

    sync.notesChanged({first}, {});
    sync.notesChanged({second}, {});
    h.loop.runUntilIdle();
    EXPECT_EQ(h.transport().callsOf(Op::enqueue).size(), 1) << "the second waits for the first";

    // Answers the first hand-over; the second goes out only after that. Overtaking would matter
    // for a save and a deletion of the same note, whose order decides the result.
    h.transport().answer(Op::enqueue);
    h.loop.runUntilIdle();
    EXPECT_THAT(h.transport().enqueuedSaves(), ElementsAre(first, second));
}

// Status from the engine's own activity

TEST(CloudSync, TheEnginesOwnActivityShowsOnlyBetweenSyncingAndUpToDate) {
    // Activity may move the status between up to date and syncing, but it must not hide a failure
    // or a missing account, which stay until something else settles them.
    struct Row {
        Status before;
        bool active;
        Status after;
    };
    const QList<Row> rows = {
        {Status::upToDate(), true, Status::syncing()},
        {Status::syncing(), false, Status::upToDate()},
        {Status::failed(CloudSync::Problem::network), true, Status::failed(CloudSync::Problem::network)},
        {Status::failed(CloudSync::Problem::network), false, Status::failed(CloudSync::Problem::network)},
        {Status::noAccount(), true, Status::noAccount()},
    };
    for (const Row& row : rows) {
        CloudSyncHarness h(threeNotes);
        CloudSync& sync = h.running();
        // Each status is reached by a real event rather than set directly. Up to date needs no
        // step because that is how running() leaves the sync; the last branch makes a pass fail on
        // the network.
        if (row.before == Status::syncing()) {
            sync.transportActivityChanged(true);
        } else if (row.before == Status::noAccount()) {
            sync.transportAccountChanged(CloudAccountChange::signOut);
        } else if (!(row.before == Status::upToDate())) {
            h.transport().answerAtOnce(Op::fetchChanges, CloudTransportError::network());
            sync.sync(false);
            h.loop.runUntilIdle();
        }
        // Stops the row if its starting status was not reached, since the check after it would
        // then prove nothing.
        ASSERT_EQ(sync.status(), row.before);
        sync.transportActivityChanged(row.active);
        EXPECT_EQ(sync.status(), row.after);
    }
}

// The state file

TEST(CloudSync, ABurstOfChangesWritesTheStateOnceHalfASecondAfterTheFirst) {
    CloudSyncHarness h(threeNotes);
    CloudSync& sync = h.running();
    // Lets the writes caused by the start come due first, so that the count taken next belongs to
    // the start alone.
    h.loop.advance(1s);
    const int before = h.stateWrites();

    // Ten changes 20 ms apart take 200 ms; 299 ms more make 499 ms since the first, and one more
    // makes 500. The write falls due then, so later changes join it without pushing it back. A
    // delay restarted by each change would not be over yet.
    for (int i = 0; i < 10; ++i) {
        sync.notesChanged({h.noteIDs()[i % 3]}, {});
        h.loop.advance(20ms);
    }
    h.loop.advance(299ms);
    EXPECT_EQ(h.stateWrites(), before);
    h.loop.advance(1ms);
    EXPECT_EQ(h.stateWrites(), before + 1);

    h.loop.advance(100ms);  // 0.6 s after the first change
    // A change after the write opens a new half-second of its own: still nothing at 499 ms, one
    // write at 500.
    sync.notesChanged({}, {h.noteIDs()[0]});
    h.loop.advance(499ms);
    EXPECT_EQ(h.stateWrites(), before + 1);
    h.loop.advance(1ms);
    EXPECT_EQ(h.stateWrites(), before + 2);
    // Memory and disk must agree after the write, which shows that it took the latest change and
    // not the one that scheduled it.
    EXPECT_EQ(h.stateOnDisk()->pendingDeletions, sync.state().pendingDeletions);
    EXPECT_EQ(h.stateOnDisk()->pendingSaves, sync.state().pendingSaves);
}

TEST(CloudSync, NothingIsWrittenWhileOff) {
    CloudSyncState saved;
    saved.pendingSaves = {QUuid::createUuid()};
    CloudSyncHarness h({}, saved);
    // Kept to compare the bytes themselves, so that even rewriting the same state in another form
    // would show.
    const QByteArray bytes = h.files.files.value(h.stateURL);
    CloudSync& sync = h.make(false);
    // Covers both ways to write, at once and delayed; the second after that gives the delayed one
    // time to come due.
    sync.saveState();
    sync.scheduleStateSave();
    h.loop.advance(1s);
    EXPECT_EQ(h.stateWrites(), 0);
    EXPECT_EQ(h.files.files.value(h.stateURL), bytes);
}

TEST(CloudSync, TurningOffWhileAWriteWaitsDeletesTheFileForGood) {
    CloudSyncHarness h(threeNotes);
    CloudSync& sync = h.running();
    // Schedules a write for 500 ms later. Turning off deletes the file, and that waiting write
    // must not bring it back, hence the full second that passes before the check.
    sync.notesChanged({h.noteIDs()[0]}, {});
    sync.setEnabled(false);
    h.loop.advance(1s);

    EXPECT_FALSE(h.files.exists(h.stateURL));
    EXPECT_EQ(sync.state(), CloudSyncState{});
    EXPECT_EQ(sync.lastSyncDate(), std::nullopt);
    EXPECT_EQ(sync.status(), Status::disabled());
}

TEST(CloudSync, QuittingWritesTheStateAtOnceAndOnce) {
    CloudSyncHarness h(threeNotes);
    CloudSync& sync = h.running();
    h.loop.advance(1s);
    const int before = h.stateWrites();
    sync.notesChanged({}, {h.noteIDs()[2]});
    h.loop.advance(100ms);

    // The waiting write is due in 400 ms. Cancelling it before the direct save leaves one write in
    // all; left in place, it could come due as a second one.
    sync.cancelPendingStateSave();
    sync.saveState();
    h.loop.advance(1s);
    EXPECT_EQ(h.stateWrites(), before + 1);
    EXPECT_EQ(h.stateOnDisk()->pendingDeletions, QSet<QUuid>{h.noteIDs()[2]});
}

TEST(CloudSync, AFailedWriteIsLoggedAndChangesNothingElse) {
    CloudSyncHarness h(threeNotes);
    CloudSync& sync = h.running();
    const Status status = sync.status();
    // Only the next write fails, and the save is made directly, so the failure falls inside the
    // call below.
    h.files.failNext(test::FakeFileSystem::Op::write);
    sync.saveState();
    ASSERT_EQ(h.log.lines.size(), 1);
    EXPECT_TRUE(h.log.lines[0].message.startsWith(QStringLiteral("État iCloud non écrit : ")));
    EXPECT_EQ(sync.status(), status);
}

TEST(CloudSync, TheStateFileIsNeverAheadOfTheNotesFile) {
    CloudSyncHarness h(threeNotes);
    CloudSync& sync = h.running();
    // Clears the writes left from the start, so that the times below count from the next report
    // alone.
    h.loop.advance(1s);
    const QUuid id = h.noteIDs()[1];

    // A state write is already waiting when a version from the server changes a note: the state
    // that names the server's version goes to disk only with the notes file that holds it.
    sync.transportDidUpdateState("engine");
    // The state write is now due in 200 ms.
    h.loop.advance(300ms);
    Note remote = *h.note(id);
    remote.content = NoteContent::text(QStringLiteral("de l'autre ordinateur"));
    // Dated a minute after the local version, so the server's version is the newer of the two.
    remote.modifiedAt = remote.modifiedAt.addSecs(60);
    sync.transportDidFetch({test::recordOf(remote, "t2")}, {}, {});
    // Completes the 500 ms, so the state comes due only 200 ms after the note changed. Writing it
    // must save the notes first, as the lack of a pending save below confirms.
    h.loop.advance(200ms);
    ASSERT_EQ(h.stateOnDisk()->systemFields.value(id), QByteArray("t2"));
    EXPECT_TRUE(NotesFileCodec::decode(h.files.files.value(h.notesURL)).value().contains(remote));
    EXPECT_FALSE(h.store->hasPendingSave());

    // When the notes cannot be written, neither is the state.
    const QByteArray before = h.files.files.value(h.stateURL);
    remote.content = NoteContent::text(QStringLiteral("encore"));
    remote.modifiedAt = remote.modifiedAt.addSecs(60);
    sync.transportDidFetch({test::recordOf(remote, "t3")}, {}, {});
    h.log.lines.clear();
    // The next write is that of the notes, since they go first. Its failure must keep the state
    // from being written: a state naming version t3 beside notes that lack it would make a version
    // that was lost look received.
    h.files.failNext(test::FakeFileSystem::Op::write);
    sync.saveState();
    EXPECT_EQ(h.files.files.value(h.stateURL), before);
    EXPECT_TRUE(h.log.messages().contains(QStringLiteral("État iCloud non écrit : les notes n'ont pas pu être enregistrées avant lui")));
}

TEST(CloudSync, AChangeTheServerRefusedKeepsEveryPassFailedUntilItGoesThrough) {
    CloudSyncHarness h(threeNotes);
    CloudSync& sync = h.running();
    const QUuid refused = h.noteIDs()[0];
    sync.notesChanged({refused}, {});
    const auto lastSync = sync.lastSyncDate();
    // The clock moves on so that an unchanged last sync date means that the pass did not set it,
    // and not just that no time had passed.
    h.clock = h.clock.addSecs(60);
    h.transport().setHandler(Op::sendChanges, [&](const test::ScriptedCloudTransport::Call&) {
        // The engine's own activity inside the pass says nothing of how the pass ends.
        sync.transportActivityChanged(true);
        // The request itself succeeds and the failure concerns one note, yet the pass must end as
        // failed.
        sync.transportDidSend({}, {}, {{refused, CloudSendFailure::other(QStringLiteral("HTTP 413"))}}, {});
        sync.transportActivityChanged(false);
        return std::optional<CloudTransportResult>(Ok{});
    });
    sync.sync(false);
    h.loop.runUntilIdle();
    EXPECT_EQ(sync.status(), Status::failed(CloudSync::Problem::other));
    EXPECT_EQ(sync.lastSyncDate(), lastSync);

    // The next sends succeed and report nothing, so no new error arrives. The status must stay
    // failed because of the earlier refusal.
    h.transport().answerAtOnce(Op::sendChanges);
    sync.sync(false);
    h.loop.runUntilIdle();
    EXPECT_EQ(sync.status(), Status::failed(CloudSync::Problem::other)) << "the refused note still waits";

    h.store->setText(refused, QStringLiteral("raccourcie"));
    h.transport().setHandler(Op::sendChanges, [&](const test::ScriptedCloudTransport::Call&) {
        // The record is built when the send happens, so it holds the shortened text. Reporting
        // this note as sent is what ends the failure, not the edit itself.
        sync.transportDidSend({test::recordOf(*h.note(refused))}, {}, {}, {});
        return std::optional<CloudTransportResult>(Ok{});
    });
    sync.sync(false);
    h.loop.runUntilIdle();
    EXPECT_EQ(sync.status(), Status::upToDate());
    EXPECT_NE(sync.lastSyncDate(), lastSync);
}

// Accounts and the record zone

TEST(CloudSync, ASignOutOrAnAccountSwitchDropsTheTransportAndTheState) {
    for (const CloudAccountChange change : {CloudAccountChange::signOut, CloudAccountChange::switchAccounts}) {
        CloudSyncHarness h(threeNotes, savedState(threeNotes));
        CloudSync& sync = h.running();
        // The harness still holds the old transport after the sync has let go of it, so its later
        // calls can be read.
        const auto old = h.transports[0];
        h.prepare = [](test::ScriptedCloudTransport&) {};  // a later start waits

        sync.transportAccountChanged(change);
        // Checked before the loop turns: the transport is dropped and the empty state written
        // within the call itself, so nothing of the old account is left for a later step.
        EXPECT_EQ(sync.transport(), nullptr);
        EXPECT_EQ(sync.status(), Status::noAccount());
        EXPECT_EQ(h.stateOnDisk(), CloudSyncState{}) << "written at once";
        h.loop.runUntilIdle();

        // The old engine gets a stop and no other request.
        EXPECT_THAT(old->ops(), ElementsAre(Op::stop));
        if (change == CloudAccountChange::signOut) {
            EXPECT_EQ(h.transports.size(), 1) << "nothing starts after a sign-out";
            continue;
        }
        // A switch starts again by itself with a new transport, whereas a sign-out waits for a
        // sign-in.
        ASSERT_EQ(h.transports.size(), 2);
        // The old engine state belongs to the other account and must not reach the new engine.
        EXPECT_EQ(h.transport().calls[0].stateData, std::nullopt);
        EXPECT_EQ(sync.state().pendingSaves, setOf(h.noteIDs())) << "every note goes to the new account";
    }
}

TEST(CloudSync, ReportsStillOnTheirWayFromATransportDroppedForAnAccountChangeChangeNothing) {
    for (const CloudAccountChange change : {CloudAccountChange::signOut, CloudAccountChange::switchAccounts}) {
        CloudSyncHarness h(threeNotes, savedState(threeNotes));
        h.running();
        // Shared ownership keeps the old transport alive after the sync drops it, so that it can
        // still try to report.
        const std::shared_ptr<test::ScriptedCloudTransport> old = h.transports.last();
        // The report comes through the transport's own delegate, as from a real engine, so the
        // sync drops the transport while that transport is still calling it.
        old->delegate()->transportAccountChanged(change);

        // The dropped engine had already fetched the other account's version of a note: the local
        // note, no longer pending since the state was emptied, must not take it.
        Note other = threeNotes[0];
        other.content = NoteContent::text(QStringLiteral("de l'autre compte"));
        // The delegate may already be cleared here, in which case there is nobody left to tell. If
        // it is not, the report goes through and must change nothing.
        if (CloudTransportDelegate* late = old->delegate()) late->transportDidFetch({test::recordOf(other, "b1")}, {}, {});
        h.loop.runUntilIdle();
        EXPECT_EQ(old->delegate(), nullptr);
        EXPECT_EQ(h.note(threeNotes[0].id), threeNotes[0]);
    }
}

TEST(CloudSync, ASignInStartsOnlyWithoutATransport) {
    CloudSyncHarness h(threeNotes);
    CloudSync& sync = h.running();
    // A transport is already running, so the sign-in creates no second one.
    sync.transportAccountChanged(CloudAccountChange::signIn);
    h.loop.runUntilIdle();
    EXPECT_EQ(h.transports.size(), 1);

    // The sign-out drops the transport, and the sign-in right after it then starts a new one
    // without waiting for the old stop.
    sync.transportAccountChanged(CloudAccountChange::signOut);
    sync.transportAccountChanged(CloudAccountChange::signIn);
    h.loop.runUntilIdle();
    EXPECT_EQ(h.transports.size(), 2);
    EXPECT_EQ(sync.status(), Status::upToDate());
}

TEST(CloudSync, AnAccountSwitchDuringAPassLetsTheNewTransportSync) {
    CloudSyncHarness h(threeNotes);
    CloudSync& sync = h.running();
    const auto old = h.transports[0];
    // Both the fetch and the hand-over of the old engine stay unanswered, so the switch finds a
    // pass and a queue that are stuck.
    old->clearHandler(Op::fetchChanges);
    old->clearHandler(Op::enqueue);
    sync.sync(false);
    h.loop.runUntilIdle();
    ASSERT_TRUE(sync.isSyncing());
    sync.notesChanged({h.noteIDs()[0]}, {});  // a hand-over to the old engine that never ends

    sync.transportAccountChanged(CloudAccountChange::switchAccounts);
    h.loop.runUntilIdle();
    ASSERT_EQ(h.transports.size(), 2);
    // The full sequence shows that neither the open pass nor the unanswered hand-over holds up the
    // new transport: both belong to the old one.
    EXPECT_THAT(h.transports[1]->ops(), ElementsAre(Op::start, Op::enqueue, Op::fetchChanges, Op::sendChanges));
    EXPECT_EQ(sync.status(), Status::upToDate());

    // The old pass ends without touching anything.
    old->answer(Op::fetchChanges, CloudTransportError::network());
    h.loop.runUntilIdle();
    // The old fetch fails with a network error, but its pass is no longer the current one. Its
    // error reaches neither the status nor the log, and no send follows on the old transport.
    EXPECT_EQ(sync.status(), Status::upToDate());
    EXPECT_THAT(old->callsOf(Op::sendChanges), IsEmpty());
    EXPECT_THAT(h.log.lines, IsEmpty());
}

TEST(CloudSync, AZoneResetQueuesEveryNoteAgain) {
    CloudSyncHarness h(threeNotes, savedState(threeNotes));
    CloudSync& sync = h.running();
    // The saved state must really leave nothing pending, or the pending ids below could predate
    // the reset.
    ASSERT_THAT(sync.state().pendingSaves, IsEmpty());

    // True means that the zone was reset. The system fields describe records that no longer exist,
    // so they go, and every note is queued to be sent as new.
    sync.transportZoneDeleted(true);
    EXPECT_THAT(sync.state().systemFields, IsEmpty());
    EXPECT_EQ(sync.state().pendingSaves, setOf(h.noteIDs()));
    EXPECT_TRUE(sync.needsResend());
    h.loop.runUntilIdle();
    // Compared as a list on purpose: the pending ids are a set, so the hand-over has to take its
    // order from the notes.
    EXPECT_EQ(h.transport().enqueuedSaves(), h.noteIDs()) << "in the order of the notes";
    h.loop.advance(500ms);
    EXPECT_EQ(h.stateOnDisk()->pendingSaves, setOf(h.noteIDs()));
}

TEST(CloudSync, AZoneDeletedForAnyOtherReasonTurnsSynchronisationOff) {
    CloudSyncHarness h(threeNotes, savedState(threeNotes));
    CloudSync& sync = h.running();
    // Lets the state be written, so that its absence at the end means that it was deleted.
    h.loop.advance(1s);
    ASSERT_TRUE(h.files.exists(h.stateURL));

    // False stands for any reason other than a reset. Sending the notes again would undo a
    // deletion made elsewhere, so sync turns itself off and stores that choice.
    sync.transportZoneDeleted(false);
    h.loop.runUntilIdle();
    EXPECT_FALSE(sync.isEnabled());
    EXPECT_THAT(h.persisted, ElementsAre(false));
    EXPECT_FALSE(h.files.exists(h.stateURL));
    EXPECT_EQ(sync.status(), Status::disabled());
    // Only the synchronisation data goes; the local notes all stay.
    EXPECT_EQ(h.store->notes().size(), 3);
}

// Full refreshes

// A server for the refresh tests: `zone` is what its record zone holds, none when the zone is
// missing (an engine started afresh then lists nothing at all); an engine started with the saved
// state gets `withSavedState` called during its fetch (zone events, deletions).
void serve(test::ScriptedCloudTransport& t, const std::optional<QList<CloudNoteRecord>>& zone,
           std::function<void(CloudTransportDelegate&)> withSavedState = {}) {
    t.answerAllAtOnce();
    // The zone and the callback are copied because the handler runs long after this function
    // returns. The transport is held by reference, since the handler belongs to it.
    t.setHandler(Op::fetchChanges, [&t, zone, withSavedState](const test::ScriptedCloudTransport::Call&) {
        // The latest start tells which half of the refresh is fetching: the first start passes the
        // saved state, the restarted one passes none.
        const bool savedState = t.callsOf(Op::start).last().stateData.has_value();
        if (savedState && withSavedState) withSavedState(*t.delegate());
        // A missing zone reports nothing, while an empty one reports a fetch with no records. The
        // refresh has to tell these two apart.
        if (!savedState && zone) t.delegate()->transportDidFetch(*zone, {}, {});
        return std::optional<CloudTransportResult>(Ok{});
    });
}

TEST(CloudSync, AFullRefreshDeletesTheConfirmedNotesTheServerNoLongerHas) {
    // One note for each outcome. The server lists only the first. The second is confirmed but
    // absent, so it is deleted; the third is confirmed and absent too, but has an unsent edit; the
    // fourth has no system fields, so its absence proves nothing.
    const Note kept = syncNote(QStringLiteral("gardée")), gone = syncNote(QStringLiteral("partie")),
               editedHere = syncNote(QStringLiteral("modifiée ici")), neverSent = syncNote(QStringLiteral("nouvelle"));
    CloudSyncState state = savedState({kept, gone, editedHere});
    // The pending edit is the one difference between this note and the deleted one, and it is what
    // keeps it.
    state.pendingSaves = {editedHere.id};
    CloudSyncHarness h({kept, gone, editedHere, neverSent}, state);
    h.prepare = [&](test::ScriptedCloudTransport& t) { serve(t, QList<CloudNoteRecord>{test::recordOf(kept)}); };
    CloudSync& sync = h.make();
    sync.start();
    h.loop.runUntilIdle();

    EXPECT_THAT(h.noteIDs(), ElementsAre(kept.id, editedHere.id, neverSent.id));
    // The fields go with the note, so that the state does not keep a confirmed record for a note
    // that no longer exists.
    EXPECT_FALSE(sync.state().systemFields.contains(gone.id));
    EXPECT_FALSE(sync.isRefreshing());
    EXPECT_EQ(sync.status(), Status::upToDate());
}

TEST(CloudSync, AFullRefreshNeverDeletesNotesBecauseTheZoneWasResetOrIsMissing) {
    struct Row {
        const char* name;
        std::optional<QList<CloudNoteRecord>> zone;
        std::function<void(CloudTransportDelegate&)> withSavedState;
    };
    // In the first row the reset reported during the first fetch clears the system fields, so the
    // empty list that follows finds no confirmed note to delete. In the second row the notes
    // remain confirmed but no record is reported at all, which must not be read as all of them
    // having been deleted.
    const QList<Row> rows = {
        {"reset on the server, made again empty", QList<CloudNoteRecord>{},
         [](CloudTransportDelegate& d) { d.transportZoneDeleted(true); }},
        {"missing, and nothing said", std::nullopt, {}},
    };
    for (const Row& row : rows) {
        CloudSyncHarness h(threeNotes, savedState(threeNotes));
        h.prepare = [&](test::ScriptedCloudTransport& t) { serve(t, row.zone, row.withSavedState); };
        CloudSync& sync = h.make();
        sync.start();
        h.loop.runUntilIdle();

        EXPECT_EQ(h.store->notes(), threeNotes) << row.name;
        EXPECT_EQ(sync.status(), Status::upToDate()) << row.name;
        if (row.withSavedState) {
            EXPECT_EQ(sync.state().pendingSaves, setOf(h.noteIDs())) << "every note is sent again";
            const QList<test::ScriptedCloudTransport::Call> handed = h.transport().callsOf(Op::enqueue);
            ASSERT_FALSE(handed.isEmpty());
            // The last hand-over is the one to check, because the reset is reported before the
            // restart and the restarted engine, begun without state, must be given the notes.
            EXPECT_EQ(setOf(handed.last().saves), setOf(h.noteIDs())) << "handed to the restarted engine";
        }
    }
}

TEST(CloudSync, AQuotaMetDuringAPassIsWhatThePassEndsWith) {
    CloudSyncHarness h(threeNotes);
    CloudSync& sync = h.running();
    const auto lastSync = sync.lastSyncDate();
    // Moves the clock so that a last sync date set by mistake would differ from the old one.
    h.clock = h.clock.addSecs(60);
    h.transport().setHandler(Op::sendChanges, [&](const test::ScriptedCloudTransport::Call&) {
        // The quota error concerns one note inside a send that itself succeeds, so the pass has to
        // remember it until it ends.
        sync.transportDidSend({}, {}, {{h.noteIDs()[0], CloudSendFailure::quotaExceeded()}}, {});
        return std::optional<CloudTransportResult>(Ok{});
    });
    sync.sync(false);
    h.loop.runUntilIdle();

    EXPECT_EQ(sync.status(), Status::failed(CloudSync::Problem::quota));
    EXPECT_EQ(sync.lastSyncDate(), lastSync);
    EXPECT_FALSE(sync.isSyncing());

    // The next pass meets no quota error and ends up to date, although the note was never reported
    // as sent. A change refused by the server is stricter: it keeps passes failed until that note
    // goes through.
    h.transport().answerAtOnce(Op::sendChanges);
    sync.sync(false);
    h.loop.runUntilIdle();
    EXPECT_EQ(sync.status(), Status::upToDate()) << "the next clean pass clears it";
}

}  // namespace
}  // namespace brim
