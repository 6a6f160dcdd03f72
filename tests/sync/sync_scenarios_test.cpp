// Several computers synchronising their notes through the record-store transport and one
// in-memory server: convergence, conflicts, deletions, zone resets, accounts, quota and faults.
#include <gmock/gmock.h>

#include "model/notes_file_codec.h"
#include "support/cloud_sync_harness.h"
#include "support/qstring_printer.h"
#include "support/record_store_support.h"
#include "support/sync_device.h"
#include "sync/cloudkit_note_transport.h"
#include "sync/records/memory_server.h"
#include "sync/sync_json.h"

namespace brim {
namespace {

using namespace records;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;
using Status = CloudSync::Status;
using test::SyncDevice;
using test::syncNote;

const QString alice = QStringLiteral("alice");
const QString bob = QStringLiteral("bob");

QString textOf(const Note& note) { return note.content.plainText(); }

class SyncScenarios : public ::testing::Test {
protected:
    // A computer signed in as `user`, with these notes in its file, launched.
    SyncDevice& device(const QString& name, const QList<Note>& notes = {}, const QString& user = alice) {
        server.signIn(name, user);
        devices.push_back(std::make_unique<SyncDevice>(name, server, loop, notes));
        devices.back()->launch();
        return *devices.back();
    }

    // Lets the engines send what they hold, then every running computer syncs, twice round.
    void syncAll(bool refreshAll = false) {
        loop.advance(2s);
        for (int round = 0; round < 2; ++round) {
            for (const auto& d : devices) {
                if (!d->isRunning()) continue;
                d->sync().sync(refreshAll);
                loop.runUntilIdle();
            }
        }
    }

    // Every computer holds the same notes; they are returned.
    QHash<QUuid, Note> converged() {
        const QHash<QUuid, Note> first = devices.front()->notesByID();
        for (const auto& d : devices) EXPECT_EQ(d->notesByID(), first) << d->name().toStdString();
        return first;
    }

    // A note made now, by the virtual clock.
    Note note(const QString& text) const { return syncNote(text, test::virtualDate(loop)); }

    // Moves the virtual clock to the start of the next second.
    void toNextSecond() {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(loop.now().time_since_epoch()).count();
        loop.advance(std::chrono::milliseconds(1000 - ms % 1000));
    }

    // The text of a note as the device's notes file holds it; empty when the file lacks the note.
    static QString textOnDisk(const SyncDevice& d, const QUuid& id) {
        const auto notes = NotesFileCodec::decode(d.files.files.value(NotesFileCodec::defaultFileURL(d.files)));
        if (!notes) return {};
        for (const Note& n : notes.value())
            if (n.id == id) return textOf(n);
        return {};
    }
    QString textOnServer(const QUuid& id, const QString& user = alice) const {
        const auto record = server.record(user, RecordID{json::uuidString(id), CloudKitNoteTransport::notesZoneID()});
        if (!record) return QStringLiteral("<absent>");
        const auto decoded = decodeNotePayload(record->bytesField(QStringLiteral("payload")).value_or(QByteArray()));
        return decoded ? textOf(*decoded) : QStringLiteral("<illisible>");
    }

    QList<QUuid> idsOnServer(const QString& user = alice) const {
        QList<QUuid> ids;
        for (const Record& record : server.records(user, CloudKitNoteTransport::notesZoneID()))
            ids << *json::parsedUuid(record.recordID().recordName.toLatin1());
        return ids;
    }

    test::ManualMainLoop loop;
    MemoryServer server{loop};
    std::vector<std::unique_ptr<SyncDevice>> devices;
};

TEST_F(SyncScenarios, TwoComputersConvergeAfterEditsOnEach) {
    const Note a1 = note(QStringLiteral("a1")), a2 = note(QStringLiteral("a2")), b1 = note(QStringLiteral("b1"));
    SyncDevice& a = device(QStringLiteral("a"), {a1, a2});
    SyncDevice& b = device(QStringLiteral("b"), {b1});
    syncAll();
    EXPECT_THAT(converged().keys(), UnorderedElementsAreArray({a1.id, a2.id, b1.id}));
    EXPECT_EQ(a.sync().status(), Status::upToDate());
    EXPECT_EQ(b.sync().status(), Status::upToDate());

    loop.advance(5s);
    a.store().setText(a1.id, QStringLiteral("a1 revu"));
    b.store().deleteNote(a2.id);
    const Note b2 = b.store().add(note(QStringLiteral("b2")));
    b.store().hide(b1.id);
    syncAll();
    const QHash<QUuid, Note> notes = converged();
    EXPECT_THAT(notes.keys(), UnorderedElementsAreArray({a1.id, b1.id, b2.id}));
    EXPECT_EQ(textOf(notes.value(a1.id)), "a1 revu");
    EXPECT_TRUE(notes.value(b1.id).isHidden);
    EXPECT_THAT(idsOnServer(), UnorderedElementsAreArray(notes.keys()));
}

TEST_F(SyncScenarios, ThreeComputersConvergeAfterEditsOnEach) {
    const Note shared = note(QStringLiteral("commune"));
    SyncDevice& a = device(QStringLiteral("a"), {shared});
    SyncDevice& b = device(QStringLiteral("b"));
    SyncDevice& c = device(QStringLiteral("c"), {note(QStringLiteral("c1"))});
    syncAll();
    converged();

    loop.advance(10s);
    a.store().add(note(QStringLiteral("a1")));
    b.store().setText(shared.id, QStringLiteral("commune, revue par b"));
    c.store().duplicate(shared.id);
    syncAll();
    const QHash<QUuid, Note> notes = converged();
    EXPECT_EQ(notes.size(), 4);
    EXPECT_EQ(textOf(notes.value(shared.id)), "commune, revue par b");
    EXPECT_THAT(idsOnServer(), UnorderedElementsAreArray(notes.keys()));
}

TEST_F(SyncScenarios, ConcurrentEditsKeepTheLaterOneWhicheverReachesTheServerFirst) {
    for (const bool laterArrivesFirst : {false, true}) {
        SCOPED_TRACE(laterArrivesFirst ? "the later edit arrives first" : "the later edit arrives second");
        devices.clear();
        const Note edited = note(QStringLiteral("départ"));
        SyncDevice& a = device(QStringLiteral("a"), {edited});
        SyncDevice& b = device(QStringLiteral("b"));
        syncAll();
        converged();

        // Both edit while the server is out of reach: each edit stays pending on its computer.
        server.pause();
        SyncDevice& early = laterArrivesFirst ? b : a;
        SyncDevice& late = laterArrivesFirst ? a : b;
        early.store().setText(edited.id, QStringLiteral("plus tôt"));
        loop.advance(3s);
        late.store().setText(edited.id, QStringLiteral("plus tard"));
        loop.advance(3s);
        server.resume();
        syncAll();
        EXPECT_EQ(textOf(converged().value(edited.id)), "plus tard");
    }
}

TEST_F(SyncScenarios, ADeletionAgainstAPendingEditKeepsTheEditedNote) {
    const Note edited = note(QStringLiteral("à garder"));
    SyncDevice& a = device(QStringLiteral("a"), {edited});
    SyncDevice& b = device(QStringLiteral("b"));
    syncAll();
    converged();

    // b edits while cut off; a deletes and the deletion reaches the server first.
    server.failNextRequests(1000, ErrorCode::networkUnavailable, QStringLiteral("b"));
    b.store().setText(edited.id, QStringLiteral("modifiée hors ligne"));
    a.store().deleteNote(edited.id);
    loop.advance(2s);
    EXPECT_THAT(idsOnServer(), IsEmpty());
    server.clearFaults();
    syncAll();
    const QHash<QUuid, Note> notes = converged();
    ASSERT_TRUE(notes.contains(edited.id));
    EXPECT_EQ(textOf(notes.value(edited.id)), "modifiée hors ligne");
    EXPECT_THAT(idsOnServer(), ElementsAre(edited.id));
}

TEST_F(SyncScenarios, AZoneResetSendsEverythingAgainAndLosesNothing) {
    const QList<Note> notes = {note(QStringLiteral("un")), note(QStringLiteral("deux")), note(QStringLiteral("trois"))};
    SyncDevice& a = device(QStringLiteral("a"), notes);
    SyncDevice& b = device(QStringLiteral("b"));
    syncAll();
    converged();

    // b has an edit waiting when the user's encrypted data is reset.
    server.failNextRequests(1000, ErrorCode::networkUnavailable, QStringLiteral("b"));
    b.store().setText(notes[1].id, QStringLiteral("deux, revu"));
    loop.advance(2s);
    server.deleteZone(alice, CloudKitNoteTransport::notesZoneID(), ZoneDeletionReason::encryptedDataReset);
    EXPECT_THAT(idsOnServer(), IsEmpty());
    server.clearFaults();

    syncAll(true);
    const QHash<QUuid, Note> after = converged();
    EXPECT_EQ(after.size(), 3);
    EXPECT_EQ(textOf(after.value(notes[1].id)), "deux, revu");
    EXPECT_THAT(idsOnServer(), UnorderedElementsAreArray(after.keys()));
    EXPECT_TRUE(a.syncEnabled);
    EXPECT_TRUE(b.syncEnabled);
}

TEST_F(SyncScenarios, SigningOutForgetsTheStateAndSigningInAgainLosesNothing) {
    const Note shared = note(QStringLiteral("commune"));
    SyncDevice& a = device(QStringLiteral("a"), {shared});
    SyncDevice& b = device(QStringLiteral("b"));
    syncAll();
    converged();

    server.signOut(QStringLiteral("a"));
    loop.runUntilIdle();
    EXPECT_EQ(a.sync().status(), Status::noAccount());
    EXPECT_FALSE(a.sync().transport());
    EXPECT_TRUE(a.sync().state().systemFields.isEmpty());

    // Edits made while signed out wait; the next sign-in starts afresh and sends everything.
    const Note offline = a.store().add(note(QStringLiteral("hors compte")));
    b.store().setText(shared.id, QStringLiteral("commune, par b"));
    server.signIn(QStringLiteral("a"), alice);
    loop.runUntilIdle();
    EXPECT_TRUE(a.sync().transport()) << "the account change started synchronisation";
    syncAll();
    const QHash<QUuid, Note> notes = converged();
    EXPECT_THAT(notes.keys(), UnorderedElementsAreArray({shared.id, offline.id}));
    EXPECT_EQ(textOf(notes.value(shared.id)), "commune, par b");
}

TEST_F(SyncScenarios, SwitchingAccountsCarriesTheNotesAcrossAndBackWithoutLoss) {
    const Note mine = note(QStringLiteral("à moi"));
    SyncDevice& a = device(QStringLiteral("a"), {mine});
    device(QStringLiteral("b"));
    syncAll();
    converged();

    server.signIn(QStringLiteral("a"), bob);
    loop.advance(2s);
    EXPECT_EQ(a.sync().status(), Status::upToDate());
    EXPECT_THAT(idsOnServer(bob), ElementsAre(mine.id)) << "a first start for the other account sends every note";
    const Note whileAway = a.store().add(note(QStringLiteral("chez bob")));

    server.signIn(QStringLiteral("a"), alice);
    syncAll();
    EXPECT_THAT(converged().keys(), UnorderedElementsAreArray({mine.id, whileAway.id}));
}

TEST_F(SyncScenarios, AnAccountSwitchDuringAFullRefreshIsNotMistakenForDeletions) {
    const QList<Note> notes = {note(QStringLiteral("un")), note(QStringLiteral("deux"))};
    const Note bobs = note(QStringLiteral("de bob"));
    SyncDevice& a = device(QStringLiteral("a"), notes);
    device(QStringLiteral("b"), {bobs}, bob);
    syncAll();
    ASSERT_EQ(a.sync().state().systemFields.size(), 2);

    // The refresh's first fetch (with the saved state) is under way when the account changes; the
    // engine it runs is then stopped and a new one started without the saved state.
    server.pause();
    a.sync().sync(true);
    loop.runUntilIdle();
    server.signIn(QStringLiteral("a"), bob);
    loop.runUntilIdle();
    server.resume();
    loop.advance(2s);
    syncAll(true);

    EXPECT_THAT(a.notesByID().keys(), UnorderedElementsAreArray({notes[0].id, notes[1].id, bobs.id}))
        << "notes of the first account are not deleted for missing from the second";
    EXPECT_THAT(idsOnServer(bob), UnorderedElementsAreArray({notes[0].id, notes[1].id, bobs.id}));
    EXPECT_THAT(idsOnServer(alice), UnorderedElementsAreArray({notes[0].id, notes[1].id}));
}

TEST_F(SyncScenarios, AZoneResetIsReportedAfterARefreshCutShortAndARestart) {
    const QList<Note> notes = {note(QStringLiteral("un")), note(QStringLiteral("deux"))};
    SyncDevice& a = device(QStringLiteral("a"), notes);
    syncAll();
    ASSERT_EQ(a.sync().state().systemFields.size(), 2);

    // A full refresh: its first fetch gets through, then the server is out of reach while the
    // engine started afresh has fetched nothing yet, and the application quits.
    server.pause();
    a.sync().sync(true);
    loop.runUntilIdle();
    server.resume();
    server.pause();
    loop.runUntilIdle();
    a.quit();
    server.resume();

    // The user's data is reset; another computer makes the zone again with a note of its own.
    server.deleteZone(alice, CloudKitNoteTransport::notesZoneID(), ZoneDeletionReason::encryptedDataReset);
    const Note fromC = note(QStringLiteral("de c"));
    device(QStringLiteral("c"), {fromC});
    loop.advance(2s);

    a.launch();
    syncAll(true);
    EXPECT_THAT(a.notesByID().keys(), UnorderedElementsAreArray({notes[0].id, notes[1].id, fromC.id}));
    EXPECT_THAT(idsOnServer(), UnorderedElementsAreArray({notes[0].id, notes[1].id, fromC.id}));
}

TEST_F(SyncScenarios, AZoneResetIsReportedToAComputerWhoseFetchesHadAllFailed) {
    // The first start's fetches fail while sends would go through: nothing is confirmed to an
    // engine that has not read the database yet.
    const QList<Note> notes = {note(QStringLiteral("un")), note(QStringLiteral("deux"))};
    SyncDevice& a = device(QStringLiteral("a"), notes);
    server.addFault(MemoryServer::Fault{ErrorCode::networkUnavailable, 1000, QStringLiteral("a"), MemoryServer::RequestKind::databaseChanges, false});
    loop.advance(5s);
    a.quit();
    server.clearFaults();

    server.deleteZone(alice, CloudKitNoteTransport::notesZoneID(), ZoneDeletionReason::encryptedDataReset);
    const Note fromC = note(QStringLiteral("de c"));
    device(QStringLiteral("c"), {fromC});
    loop.advance(2s);

    a.launch();
    syncAll(true);
    EXPECT_THAT(a.notesByID().keys(), UnorderedElementsAreArray({notes[0].id, notes[1].id, fromC.id}));
    EXPECT_THAT(idsOnServer(), UnorderedElementsAreArray({notes[0].id, notes[1].id, fromC.id}));
}

TEST_F(SyncScenarios, AFullQuotaStopsSendingUntilThereIsRoomAndDropsNothing) {
    SyncDevice& a = device(QStringLiteral("a"), {note(QStringLiteral("petite"))});
    device(QStringLiteral("b"));
    syncAll();
    server.setQuota(alice, server.usedBytes(alice) + 100);

    const Note big = a.store().add(note(QString(500, QChar(u'x'))));
    syncAll();
    EXPECT_EQ(a.sync().status(), Status::failed(CloudSync::Problem::quota));
    EXPECT_TRUE(a.sync().state().pendingSaves.contains(big.id));
    EXPECT_FALSE(idsOnServer().contains(big.id));

    server.setQuota(alice, std::nullopt);
    syncAll();
    EXPECT_EQ(a.sync().status(), Status::upToDate());
    EXPECT_TRUE(converged().contains(big.id));
}

TEST_F(SyncScenarios, NetworkFaultsAndLostAnswersAreRetriedUntilEverythingArrives) {
    const Note shared = note(QStringLiteral("commune"));
    SyncDevice& a = device(QStringLiteral("a"), {shared});
    SyncDevice& b = device(QStringLiteral("b"));
    syncAll();

    server.failNextRequests(3, ErrorCode::networkFailure, QStringLiteral("a"));
    server.addFault(MemoryServer::Fault{ErrorCode::networkFailure, 2, QStringLiteral("b"), MemoryServer::RequestKind::modifyRecords, true});
    const Note fromA = a.store().add(note(QStringLiteral("de a")));
    b.store().setText(shared.id, QStringLiteral("commune, par b"));
    syncAll();
    loop.advance(5min);  // the engines' own retries
    syncAll();

    const QHash<QUuid, Note> notes = converged();
    EXPECT_THAT(notes.keys(), UnorderedElementsAreArray({shared.id, fromA.id}));
    EXPECT_EQ(textOf(notes.value(shared.id)), "commune, par b");
    EXPECT_THAT(idsOnServer(), UnorderedElementsAreArray(notes.keys()));
    for (const auto& d : devices) {
        EXPECT_EQ(d->sync().status(), Status::upToDate()) << d->name().toStdString();
        EXPECT_THAT(d->sync().state().pendingSaves, IsEmpty()) << d->name().toStdString();
    }
    bool lost = false;
    for (const auto& request : server.requestLog()) lost = lost || request.responseLost;
    EXPECT_TRUE(lost) << "a response was lost on the way";
}

TEST_F(SyncScenarios, ARestartReadsTheFilesBackAndGoesOnWhereItStopped) {
    SyncDevice& a = device(QStringLiteral("a"), {note(QStringLiteral("un"))});
    device(QStringLiteral("b"));
    syncAll();

    server.failNextRequests(1000, ErrorCode::serviceUnavailable, QStringLiteral("a"));
    const Note pending = a.store().add(note(QStringLiteral("en attente")));
    loop.advance(2s);
    a.quit();
    ASSERT_TRUE(CloudSyncState::decode(a.files.files.value(CloudSync::stateURLFor(NotesFileCodec::defaultFileURL(a.files))))
                    .pendingSaves.contains(pending.id));
    server.clearFaults();
    a.launch();
    syncAll();
    EXPECT_TRUE(converged().contains(pending.id));
    EXPECT_THAT(a.sync().state().pendingSaves, IsEmpty());
}

// The program is killed between the upload of a new note and the upload of the text typed into it
// in the same second. After the restart, the server's copy is this computer's own earlier upload:
// it never replaces the text, whether the answer to that upload was heard or lost on the way.
TEST_F(SyncScenarios, TextTypedRightAfterCreationSurvivesAKillBeforeItIsSent) {
    for (const bool answerHeard : {true, false}) {
        SCOPED_TRACE(answerHeard ? "the upload was answered" : "the answer to the upload was lost");
        devices.clear();
        SyncDevice& a = device(QStringLiteral("a"));
        SyncDevice& b = device(QStringLiteral("b"));
        syncAll();

        toNextSecond();
        const Note made = a.store().add(note(QString()));
        if (!answerHeard)
            server.addFault(MemoryServer::Fault{ErrorCode::networkFailure, 1, QStringLiteral("a"),
                                                MemoryServer::RequestKind::modifyRecords, true});
        a.sync().sync(false);  // a pass is under way: the new note goes up at once
        loop.runUntilIdle();
        ASSERT_EQ(textOnServer(made.id), "") << "the server holds the empty note, sent by a";
        loop.advance(300ms);
        a.store().setText(made.id, QStringLiteral("k9r1x"));  // the same second as the creation
        loop.advance(600ms);  // saved, and not sent yet: the engine sends a second after a change
        ASSERT_EQ(textOnDisk(a, made.id), "k9r1x") << "the text reached notes.json";
        ASSERT_EQ(textOnServer(made.id), "");
        a.kill();

        a.launch();
        syncAll(true);
        EXPECT_EQ(textOf(converged().value(made.id)), "k9r1x");
        EXPECT_EQ(textOnServer(made.id), "k9r1x");
        EXPECT_THAT(a.sync().state().pendingSaves, IsEmpty());
        EXPECT_EQ(b.sync().status(), Status::upToDate());
    }
}

TEST_F(SyncScenarios, ARecordTheServerCannotReadIsNeverADeletionNorReplacedBeforeItIsRead) {
    const Note spoiled = note(QStringLiteral("abîmée sur le serveur")), other = note(QStringLiteral("autre"));
    SyncDevice& a = device(QStringLiteral("a"), {spoiled, other});
    SyncDevice& b = device(QStringLiteral("b"));
    syncAll();
    converged();

    // The record's file is mangled on the server (or grows past the size limit): nobody can read it.
    ASSERT_TRUE(server.setUnreadable(alice, RecordID{json::uuidString(spoiled.id), CloudKitNoteTransport::notesZoneID()}, true));
    syncAll(true);
    syncAll(false);
    EXPECT_THAT(converged().keys(), UnorderedElementsAreArray({spoiled.id, other.id})) << "no full refresh took it for a deletion";
    EXPECT_EQ(b.sync().status(), Status::upToDate());

    // A local edit does not replace a version nobody here has read: it may be a later edit of
    // another computer that cannot be read for now. The edit stays here, pending, and says so.
    loop.advance(2s);
    a.store().setText(spoiled.id, QStringLiteral("réparée"));
    syncAll();
    EXPECT_TRUE(server.isUnreadable(alice, RecordID{json::uuidString(spoiled.id), CloudKitNoteTransport::notesZoneID()}));
    EXPECT_EQ(textOf(a.notesByID().value(spoiled.id)), "réparée");
    EXPECT_THAT(a.sync().state().pendingSaves, Contains(spoiled.id));
    EXPECT_EQ(a.sync().status(), Status::failed(CloudSync::Problem::other));

    // Once it reads again, the next full refresh merges it like any version: the later edit wins.
    ASSERT_TRUE(server.setUnreadable(alice, RecordID{json::uuidString(spoiled.id), CloudKitNoteTransport::notesZoneID()}, false));
    syncAll(true);
    syncAll();
    EXPECT_EQ(textOnServer(spoiled.id), "réparée");
    EXPECT_EQ(textOf(converged().value(spoiled.id)), "réparée");
    EXPECT_EQ(a.sync().status(), Status::upToDate());
}

TEST_F(SyncScenarios, ANoteTooLongForTheServerIsRefusedWithAFailureAndGoesOnceShortened) {
    SyncDevice& a = device(QStringLiteral("a"), {note(QStringLiteral("courte"))});
    SyncDevice& b = device(QStringLiteral("b"));
    syncAll();
    const auto lastSync = a.sync().lastSyncDate();

    loop.advance(5s);
    const Note huge = a.store().add(note(QString(1200 * 1000, QChar(u'x'))));
    syncAll();
    EXPECT_EQ(a.sync().status(), Status::failed(CloudSync::Problem::tooLarge));
    EXPECT_EQ(a.sync().lastSyncDate(), lastSync) << "a pass that left a note behind is no synchronisation";
    EXPECT_TRUE(a.sync().state().pendingSaves.contains(huge.id));
    EXPECT_TRUE(a.log.messages().contains(
        QStringLiteral("Envoi refusé (%1) : la note est trop longue pour le serveur, elle reste sur cet ordinateur").arg(json::uuidString(huge.id))));
    EXPECT_EQ(textOnServer(huge.id), "<absent>") << "nothing half-synchronised";
    EXPECT_FALSE(b.notesByID().contains(huge.id));
    syncAll(true);
    EXPECT_EQ(a.sync().status(), Status::failed(CloudSync::Problem::tooLarge)) << "still refused at the next full refresh";

    a.store().setText(huge.id, QStringLiteral("raccourcie"));
    syncAll();
    EXPECT_EQ(a.sync().status(), Status::upToDate());
    EXPECT_EQ(textOf(converged().value(huge.id)), "raccourcie");
}

TEST_F(SyncScenarios, ASaveTheServerRefusesEndsThePassInAFailureUntilItGoesThrough) {
    const Note refused = note(QStringLiteral("refusée"));
    SyncDevice& a = device(QStringLiteral("a"), {refused});
    device(QStringLiteral("b"));
    syncAll();
    const auto lastSync = a.sync().lastSyncDate();

    server.failRecord(json::uuidString(refused.id), ErrorCode::serverRejectedRequest);
    loop.advance(5s);
    a.store().setText(refused.id, QStringLiteral("refusée, modifiée"));
    syncAll();
    EXPECT_EQ(a.sync().status(), Status::failed(CloudSync::Problem::other));
    EXPECT_EQ(a.sync().lastSyncDate(), lastSync);
    EXPECT_TRUE(a.sync().state().pendingSaves.contains(refused.id));

    server.clearFaults();
    syncAll(true);  // a full refresh hands every pending change over again
    EXPECT_EQ(a.sync().status(), Status::upToDate());
    EXPECT_EQ(textOf(converged().value(refused.id)), "refusée, modifiée");
}

TEST_F(SyncScenarios, TheLastNoteDeletedOnTheServerIsDeletedEverywhereButAResetZoneDeletesNothing) {
    SyncDevice& a = device(QStringLiteral("a"));
    SyncDevice& b = device(QStringLiteral("b"));
    syncAll();

    // a sends a note, and the note's file is deleted on the server at once (the folder stays):
    // no fetch with a token knew it, so only the listing of the whole zone shows it gone.
    const Note only = a.store().add(note(QStringLiteral("seule")));
    loop.advance(2s);
    ASSERT_EQ(textOnServer(only.id), "seule");
    ASSERT_TRUE(server.removeRecord(alice, RecordID{json::uuidString(only.id), CloudKitNoteTransport::notesZoneID()}));
    syncAll(true);
    EXPECT_THAT(converged(), IsEmpty());
    EXPECT_THAT(idsOnServer(), IsEmpty()) << "and it is not sent again";
    for (const auto& d : devices) {
        EXPECT_EQ(d->sync().status(), Status::upToDate()) << d->name().toStdString();
        EXPECT_THAT(d->sync().state().pendingSaves, IsEmpty());
        EXPECT_THAT(d->sync().state().systemFields, IsEmpty());
    }

    // A zone that is reset, then made again empty by another computer, deletes nothing either:
    // every note stays, and goes again.
    const Note kept = b.store().add(note(QStringLiteral("gardée")));
    syncAll();
    ASSERT_EQ(a.notesByID().size(), 1);
    b.quit();
    server.deleteZone(alice, CloudKitNoteTransport::notesZoneID(), ZoneDeletionReason::encryptedDataReset);
    device(QStringLiteral("c"));
    loop.advance(2s);
    ASSERT_TRUE(server.hasZone(alice, CloudKitNoteTransport::notesZoneID()));
    ASSERT_THAT(idsOnServer(), IsEmpty());
    a.sync().sync(true);
    loop.runUntilIdle();
    EXPECT_THAT(a.notesByID().keys(), ElementsAre(kept.id));
    b.launch();
    syncAll();
    EXPECT_THAT(converged().keys(), ElementsAre(kept.id));
    EXPECT_THAT(idsOnServer(), ElementsAre(kept.id));
}

TEST_F(SyncScenarios, ASaveToRetryForANoteDeletedMeanwhileBecomesItsDeletion) {
    const Note doomed = note(QStringLiteral("condamnée"));
    SyncDevice& a = device(QStringLiteral("a"), {doomed});
    device(QStringLiteral("b"));
    syncAll();

    // An edit goes out and is held up on the way; the note is deleted meanwhile; then the edit's
    // upload fails for a while.
    server.pause(MemoryServer::RequestKind::modifyRecords);
    a.store().setText(doomed.id, QStringLiteral("modifiée"));
    a.sync().sync(false);
    loop.runUntilIdle();
    a.store().deleteNote(doomed.id);
    server.failRecord(json::uuidString(doomed.id), ErrorCode::zoneBusy, 1);
    server.resume();
    loop.runUntilIdle();
    EXPECT_FALSE(a.sync().state().pendingSaves.contains(doomed.id)) << "the save is not made again";
    EXPECT_THAT(idsOnServer(), IsEmpty()) << "the deletion went instead";
    syncAll();
    loop.advance(2min);
    syncAll();

    EXPECT_THAT(converged(), IsEmpty());
    EXPECT_THAT(idsOnServer(), IsEmpty());
    EXPECT_THAT(a.sync().state().pendingSaves, IsEmpty()) << "no save left waiting for a note that is gone";
    EXPECT_THAT(a.sync().state().pendingDeletions, IsEmpty());
    EXPECT_EQ(a.sync().status(), Status::upToDate());
}

}  // namespace
}  // namespace brim
