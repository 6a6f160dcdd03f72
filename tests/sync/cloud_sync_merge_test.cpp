// The conflict rule, the merge of fetched records, the records to send and the outcome of a send.

#include <gmock/gmock.h>

#include "model/notes_file_codec.h"
#include "support/cloud_sync_harness.h"
#include "support/qstring_printer.h"
#include "sync/cloud_sync.h"

namespace brim {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using Decision = CloudSync::MergeDecision;
using Op = test::ScriptedCloudTransport::Op;
using test::CloudSyncHarness;
using test::recordOf;
using test::syncNote;
using test::utc;

// Works on a copy that keeps the note's id, so the result is another version of the same note and
// the original can still be compared against.
Note edited(Note note, const QString& text, const char* modified) {
    note.content = NoteContent::text(text);
    note.modifiedAt = utc(modified);
    return note;
}

// Changes only the format version; the payload stays readable, so a test that uses it checks the
// version alone.
CloudNoteRecord withVersion(CloudNoteRecord record, qint64 version) {
    record.formatVersion = version;
    return record;
}

TEST(CloudSyncMerge, TheConflictRule) {
    const Note local = syncNote(QStringLiteral("ici"), utc("2025-03-01T10:00:01Z"));
    struct Row {
        const char* name;
        QDateTime localModified;
        bool pending;
        QDateTime remoteModified;
        bool sameBytes;
        bool localExists;
        Decision decision;
    };
    const QList<Row> rows = {
        {"identical bytes", utc("2025-03-01T10:00:01Z"), true, {}, true, true, Decision::identical},
        {"local later by a second, pending", utc("2025-03-01T10:00:01Z"), true, utc("2025-03-01T10:00:00Z"), false, true,
         Decision::keepLocal},
        {"same second, pending", utc("2025-03-01T10:00:00.900Z"), true, utc("2025-03-01T10:00:00.200Z"), false, true,
         Decision::takeRemote},
        {"local later, not pending", utc("2025-03-01T10:00:01Z"), false, utc("2025-03-01T10:00:00Z"), false, true,
         Decision::takeRemote},
        {"remote later, pending", utc("2025-03-01T10:00:01Z"), true, utc("2025-03-01T10:00:02Z"), false, true,
         Decision::takeRemote},
        {"no local note", {}, true, utc("2025-03-01T10:00:00Z"), false, false, Decision::takeRemote},
    };
    for (const Row& row : rows) {
        Note mine = local;
        // The row without a local note has no date either. Its note is never added to the store,
        // yet its id is still reported as changed, so a pending id alone does not keep anything.
        if (row.localModified.isValid()) mine.modifiedAt = row.localModified;
        CloudSyncHarness h;
        if (row.localExists) h.store->add(mine);  // keeps the fraction of a second
        CloudSync& sync = h.make();
        if (row.pending) sync.notesChanged({mine.id}, {});

        // The date given here is only a placeholder: for differing bytes the row's own date
        // replaces it below.
        const Note remote = row.sameBytes ? mine : edited(mine, QStringLiteral("là-bas"), "2025-03-01T00:00:00Z");
        Note remoteDated = remote;
        if (!row.sameBytes) remoteDated.modifiedAt = row.remoteModified;
        // Encoded after the date is set, so that the payload and the note passed beside it agree.
        // In the identical row this yields the very bytes of the local note.
        const QByteArray payload = NotesFileCodec::encodeNote(remoteDated).value();
        EXPECT_EQ(sync.resolveConflict(mine.id, remoteDated, payload), row.decision) << row.name;
    }
}

// One fetch carries eight records, each meeting a different local situation. The notes, the
// pending saves and the system fields are then checked separately, because a record can be skipped
// for the note and must then be skipped for its fields too.
TEST(CloudSyncMerge, AFetchMergesEachRecordByItsVersionAndTheRule) {
    const Note same = syncNote(QStringLiteral("pareille"));
    const Note olderHere = syncNote(QStringLiteral("ancienne"), utc("2025-03-01T10:00:00Z"));
    const Note newerHere = syncNote(QStringLiteral("récente"), utc("2025-03-01T10:05:00Z"));
    const Note unversioned = syncNote(QStringLiteral("sans version"));
    const Note future = syncNote(QStringLiteral("du futur"));
    const Note deletedHere = syncNote(QStringLiteral("supprimée ici"));
    const Note unreadable = syncNote(QStringLiteral("illisible"));
    const Note arriving = syncNote(QStringLiteral("nouvelle"));
    CloudSyncHarness h({same, olderHere, newerHere, unversioned, future, deletedHere, unreadable});
    CloudSync& sync = h.running();
    h.confirmAll();
    h.store->deleteNote(deletedHere.id);
    // Three saves are pending before the fetch. Only that of `newerHere` may survive it: `same`
    // turns out to match the server, and `olderHere` is replaced.
    sync.notesChanged({same.id, olderHere.id, newerHere.id}, {});
    h.settle();

    // Both remote edits are dated 10:01:00. That is a minute after `olderHere` (10:00:00) and four
    // minutes before `newerHere` (10:05:00), so the same remote time loses once and wins once.
    const Note olderThere = edited(olderHere, QStringLiteral("modifiée là-bas"), "2025-03-01T10:01:00Z");
    const Note newerThere = edited(newerHere, QStringLiteral("modifiée là-bas"), "2025-03-01T10:01:00Z");
    // The record still names the note, but its JSON is cut short. Its system fields, "broken",
    // differ from those already held, so the check below would show them if they were stored.
    CloudNoteRecord broken = recordOf(unreadable, "broken");
    broken.payload = "{\"id\":";
    // Versions made elsewhere since: new system fields.
    sync.transportDidFetch({recordOf(same), recordOf(olderThere, "v2"), recordOf(newerThere, "v2"),
                            withVersion(recordOf(edited(unversioned, QStringLiteral("v0"), "2025-03-01T11:00:00Z"), "v2"), 0),
                            withVersion(recordOf(edited(future, QStringLiteral("v2"), "2025-03-01T11:00:00Z"), "v2"), 2),
                            recordOf(deletedHere), broken, recordOf(arriving)},
                           {}, {});

    EXPECT_EQ(h.note(same.id), same);
    EXPECT_EQ(h.note(olderHere.id), olderThere) << "the server's version wins";
    EXPECT_EQ(h.note(newerHere.id), newerHere) << "the later local version wins";
    EXPECT_EQ(h.note(unversioned.id)->content, NoteContent::text(QStringLiteral("v0"))) << "no version reads as 0";
    EXPECT_EQ(h.note(future.id), future) << "a later format is left alone";
    EXPECT_EQ(h.note(deletedHere.id), std::nullopt) << "a pending deletion is not undone";
    EXPECT_EQ(h.note(unreadable.id), unreadable);
    EXPECT_EQ(h.note(arriving.id), arriving);
    EXPECT_EQ(h.log.messages(),
              QStringList{QStringLiteral("Version du serveur illisible (%1) : la note locale est gardée").arg(json::uuidString(unreadable.id))})
        << "a payload that does not read is said";

    // A save leaves the set either because the server already holds the same bytes or because its
    // version replaced the note; only a local win stays pending.
    EXPECT_THAT(sync.state().pendingSaves, UnorderedElementsAre(newerHere.id));
    EXPECT_EQ(sync.state().systemFields.value(future.id), QByteArray("fields"))
        << "nothing is kept of records that were skipped";
    // The older fields stay with a note whose server version could not be read, so the unread
    // version is not taken as seen.
    EXPECT_EQ(sync.state().systemFields.value(unreadable.id), QByteArray("fields"));
    EXPECT_EQ(sync.state().systemFields.value(arriving.id), QByteArray("fields"));
    EXPECT_TRUE(sync.needsResend());
    h.loop.runUntilIdle();
    EXPECT_THAT(h.transport().enqueuedSaves(), ElementsAre(newerHere.id)) << "the local version is sent again";
}

// A server deletion meets three cases: a note without local changes, a note edited here, and an id
// whose deletion is already pending here.
TEST(CloudSyncMerge, AServerDeletionRemovesTheNoteUnlessItHasAPendingSave) {
    const Note confirmed = syncNote(QStringLiteral("confirmée")), editedHere = syncNote(QStringLiteral("modifiée ici"));
    CloudSyncHarness h({confirmed, editedHere});
    CloudSync& sync = h.running();
    // The records match the local notes, so this only gives both of them system fields. Without
    // that, finding none after the deletion would prove nothing.
    sync.transportDidFetch({recordOf(confirmed), recordOf(editedHere)}, {}, {});
    h.store->setText(editedHere.id, QStringLiteral("encore"));
    const QUuid alreadyGone = QUuid::createUuid();
    // The store has no note with this id; only the pending deletion exists, and the server's own
    // deletion must settle it.
    sync.notesChanged({}, {alreadyGone});
    h.settle();

    sync.transportDidFetch({}, {confirmed.id, editedHere.id, alreadyGone}, {});

    EXPECT_THAT(h.noteIDs(), ElementsAre(editedHere.id));
    // The fields go even for the note that stays. They describe a record that no longer exists,
    // and a save without fields is what makes a new one.
    EXPECT_THAT(sync.state().systemFields, IsEmpty());
    EXPECT_THAT(sync.state().pendingDeletions, IsEmpty());
    EXPECT_THAT(sync.state().pendingSaves, UnorderedElementsAre(editedHere.id));
    EXPECT_TRUE(sync.needsResend());
    h.loop.runUntilIdle();
    EXPECT_THAT(h.transport().enqueuedSaves(), ElementsAre(editedHere.id)) << "sent again, as a new record";
}

TEST(CloudSyncMerge, TheRecordsToSendAreThoseOfPendingNotesWithTheirSystemFields) {
    const Note known = syncNote(QStringLiteral("connue")), fresh = syncNote(QStringLiteral("fraîche")),
               settled = syncNote(QStringLiteral("à jour"));
    CloudSyncHarness h({known, fresh, settled});
    CloudSync& sync = h.running();
    // `known` and `settled` both get system fields here, but only `known` is reported as changed
    // afterwards.
    sync.transportDidFetch({recordOf(known, QByteArray("server")), recordOf(settled)}, {}, {});
    sync.notesChanged({known.id, fresh.id}, {});
    const QUuid deletedSince = QUuid::createUuid();
    sync.notesChanged({deletedSince}, {});

    // Four ids are asked for and two records come back: `settled` has nothing pending, and
    // `deletedSince` is pending but has no note to encode.
    const QHash<QUuid, CloudNoteRecord> records = sync.recordsToSend({known.id, fresh.id, settled.id, deletedSince});

    EXPECT_EQ(records.size(), 2);
    EXPECT_EQ(records.value(known.id), recordOf(known, QByteArray("server")));
    EXPECT_EQ(records.value(fresh.id), recordOf(fresh, std::nullopt)) << "no system fields: a new record";

    h.store->setText(fresh.id, QStringLiteral("fraîche, puis modifiée"));
    // The note is encoded when the records are asked for, not when the change was reported, so an
    // edit made in between goes along.
    EXPECT_EQ(sync.recordsToSend({fresh.id}).value(fresh.id), recordOf(*h.note(fresh.id), std::nullopt))
        << "the payload follows the note";
}

TEST(CloudSyncMerge, ASaveIsConfirmedOnlyWhenTheServerHoldsTheCurrentVersion) {
    const Note a = syncNote(QStringLiteral("a")), b = syncNote(QStringLiteral("b"));
    CloudSyncHarness h({a, b});
    CloudSync& sync = h.running();
    const QUuid deleted = QUuid::createUuid();
    sync.notesChanged({a.id, b.id}, {deleted});
    // Taken before the edit below, so the confirmation of `b` names an older payload than the one
    // the store holds by then.
    const CloudNoteRecord sentB = recordOf(b, QByteArray("b1"));
    h.store->setText(b.id, QStringLiteral("b modifiée pendant l'envoi"));
    h.settle();

    sync.transportDidSend({recordOf(a, QByteArray("a1")), sentB}, {deleted}, {}, {});

    // `a` is settled because the confirmed payload is its current one. `b` has changed since and
    // has to go again.
    EXPECT_THAT(sync.state().pendingSaves, UnorderedElementsAre(b.id));
    EXPECT_THAT(sync.state().pendingDeletions, IsEmpty());
    EXPECT_EQ(sync.state().systemFields.value(a.id), QByteArray("a1"));
    // The fields of `b` are taken although it stays pending: the server does hold a record now,
    // and the next send must go over that one instead of counting as new.
    EXPECT_EQ(sync.state().systemFields.value(b.id), QByteArray("b1"));
    EXPECT_TRUE(sync.needsResend());
    h.loop.runUntilIdle();
    EXPECT_THAT(h.transport().enqueuedSaves(), ElementsAre(b.id));
}

TEST(CloudSyncMerge, EachRefusedSaveIsSettledByItsReason) {
    const Note mine = syncNote(QStringLiteral("ici"), utc("2025-03-01T10:05:00Z"));
    const Note other = syncNote(QStringLiteral("autre"));
    // The local note is dated 10:05:00, so this server version is five minutes older and the next
    // one five minutes newer.
    const CloudNoteRecord older = recordOf(edited(mine, QStringLiteral("là-bas"), "2025-03-01T10:00:00Z"), "srv");
    const CloudNoteRecord newer = recordOf(edited(mine, QStringLiteral("là-bas"), "2025-03-01T10:10:00Z"), "srv");
    CloudNoteRecord unreadable = newer;
    unreadable.payload = "pas du JSON";
    struct Row {
        const char* name;
        CloudSendFailure failure;
        bool pending;     // the id stays pending
        bool resent;      // and is handed over again
        QString content;  // of the local note afterwards
        // The system fields held afterwards, or nullopt for none. Each run begins with "old" and
        // the conflicting records carry "srv", so the value tells whether the server's record was
        // adopted.
        std::optional<QByteArray> fields;
        QString logged = {};  // %1: the id
    };
    const QString here = QStringLiteral("ici"), there = QStringLiteral("là-bas");
    // Being pending and being sent again are separate outcomes. A later local note goes again with
    // the server's fields, "srv", because "old" names a version the server has moved past. A
    // refusal for another reason or for lack of quota leaves the save pending without handing it
    // over again in this turn. An unknown item loses its fields, so it goes again as a new record.
    const QList<Row> rows = {
        {"conflict, same version", CloudSendFailure::conflict(recordOf(mine, "srv")), false, false, here, "srv"},
        {"conflict, local later", CloudSendFailure::conflict(older), true, true, here, "srv"},
        {"conflict, server later", CloudSendFailure::conflict(newer), false, false, there, "srv"},
        {"conflict, later format", CloudSendFailure::conflict(withVersion(newer, 2)), false, false, here, "srv"},
        // Perhaps a later edit that cannot be read for now: neither replaced nor named by the next send.
        {"conflict, unreadable server version", CloudSendFailure::conflict(unreadable), true, false, here, "old",
         QStringLiteral("Version du serveur illisible (%1) : la note locale attend de pouvoir la lire")},
        {"other", CloudSendFailure::other(QStringLiteral("HTTP 403")), true, false, here, "old",
         QStringLiteral("Envoi refusé (%1) : HTTP 403")},
        {"unknown item", CloudSendFailure::unknownItem(), true, true, here, std::nullopt},
        {"quota", CloudSendFailure::quotaExceeded(), true, false, here, "old"},
        {"retry later", CloudSendFailure::retryLater(), true, true, here, "old"},
    };
    for (const Row& row : rows) {
        CloudSyncHarness h({mine, other});
        CloudSync& sync = h.running();
        // This record has the same bytes as the local note, so it only supplies the "old" fields;
        // the next line makes the note pending without changing its text.
        sync.transportDidFetch({recordOf(mine, "old")}, {}, {});
        sync.notesChanged({mine.id}, {});
        h.settle();

        sync.transportDidSend({}, {}, {{mine.id, row.failure}}, {});
        h.loop.runUntilIdle();

        EXPECT_EQ(sync.state().pendingSaves.contains(mine.id), row.pending) << row.name;
        EXPECT_EQ(h.transport().enqueuedSaves().contains(mine.id), row.resent) << row.name;
        EXPECT_EQ(h.note(mine.id)->content, NoteContent::text(row.content)) << row.name;
        // value() gives an empty array for an id that is absent, so contains() is asked first to
        // keep "no fields" apart from "empty fields".
        EXPECT_EQ(sync.state().systemFields.contains(mine.id) ? std::optional(sync.state().systemFields.value(mine.id))
                                                               : std::nullopt,
                  row.fields)
            << row.name;
        const QStringList logged = row.logged.isEmpty() ? QStringList{} : QStringList{row.logged.arg(json::uuidString(mine.id))};
        EXPECT_EQ(h.log.messages(), logged) << row.name;
        // Compares two truths, so the quota problem must show in the quota row and must not show
        // in the others.
        EXPECT_EQ(sync.status() == CloudSync::Status::failed(CloudSync::Problem::quota),
                  row.failure.kind == CloudSendFailure::Kind::quotaExceeded)
            << row.name;
    }
}

// A missing zone means that none of its records exist any more. The fields from the fetch must go,
// or the notes would be sent as changes to records that are gone, and both notes become pending
// although neither was edited.
TEST(CloudSyncMerge, AMissingZoneQueuesEveryNoteWithoutSystemFields) {
    const Note a = syncNote(QStringLiteral("a")), b = syncNote(QStringLiteral("b"));
    CloudSyncHarness h({a, b});
    CloudSync& sync = h.running();
    sync.transportDidFetch({recordOf(a), recordOf(b)}, {}, {});
    h.settle();

    sync.transportDidSend({}, {}, {{a.id, CloudSendFailure::zoneMissing()}, {b.id, CloudSendFailure::zoneMissing()}}, {});

    EXPECT_THAT(sync.state().systemFields, IsEmpty());
    EXPECT_THAT(sync.state().pendingSaves, UnorderedElementsAre(a.id, b.id));
    h.loop.runUntilIdle();
    EXPECT_THAT(h.transport().enqueuedSaves(), ElementsAre(a.id, b.id));
}

TEST(CloudSyncMerge, ARefusedDeletionIsRetriedAsADeletion) {
    const Note kept = syncNote(QStringLiteral("gardée"));
    // These ids have no note in the store, so only their deletions can be pending.
    const QUuid retried = QUuid::createUuid(), goneAlready = QUuid::createUuid(), refused = QUuid::createUuid();
    CloudSyncHarness h({kept});
    CloudSync& sync = h.running();
    h.confirmAll();
    sync.notesChanged({}, {retried, goneAlready, refused});
    h.settle();

    // Three reasons, three outcomes: retryLater keeps the deletion and hands it over again,
    // unknownItem settles it since the server has nothing left to delete, and any other refusal
    // keeps it pending without another send in this turn.
    sync.transportDidSend({}, {}, {},
                          {{retried, CloudSendFailure::retryLater()},
                           {goneAlready, CloudSendFailure::unknownItem()},
                           {refused, CloudSendFailure::other(QStringLiteral("HTTP 403"))}});

    EXPECT_THAT(sync.state().pendingDeletions, UnorderedElementsAre(retried, refused));
    EXPECT_THAT(sync.state().pendingSaves, IsEmpty()) << "a deletion never turns into a save";
    EXPECT_TRUE(sync.needsResend());
    h.loop.runUntilIdle();
    EXPECT_THAT(h.transport().enqueuedDeletions(), ElementsAre(retried));
    EXPECT_THAT(h.transport().enqueuedSaves(), IsEmpty());
}

// The server's copy is a version this computer already knows: the one it last saw of the note
// (its own echo), or one it sent and never heard back about. The local note descends from it, so
// it stays and goes again, even when both carry the same second; a version from another computer
// in that second still wins, as the rule between computers says.
TEST(CloudSyncMerge, AVersionThisComputerAlreadyKnowsNeverReplacesTheLocalNote) {
    // Where the server's copy comes from: the record it confirmed ("t1"), a text handed over from
    // here whose answer never came ("t2"), or an edit by another computer (also "t2"). The last
    // two carry the same fields, so only the payload can tell them apart.
    enum class Remote { lastSeen, sentUnanswered, fromElsewhere };
    struct Row {
        const char* name;
        Remote remote;
        bool pending;  // the local edit is pending (else its pending flag was lost)
        bool viaConflict;
        Decision decision;
    };
    const QList<Row> rows = {
        {"fetched: our own echo", Remote::lastSeen, true, false, Decision::keepLocal},
        {"fetched: our own echo, the pending flag lost", Remote::lastSeen, false, false, Decision::keepLocal},
        {"fetched: sent here, never answered", Remote::sentUnanswered, true, false, Decision::keepLocal},
        {"fetched: from another computer, same second", Remote::fromElsewhere, true, false, Decision::takeRemote},
        {"conflict: sent here, never answered", Remote::sentUnanswered, true, true, Decision::keepLocal},
        {"conflict: from another computer, same second", Remote::fromElsewhere, true, true, Decision::takeRemote},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Everything happens within 12:00:00: the note is created at .000, the last local edit is
        // made at .600 and the foreign edit is dated .800. Times therefore tie, and only knowing a
        // payload can keep the local note.
        const Note created = syncNote(QString(), utc("2025-03-02T12:00:00Z"));
        CloudSyncHarness h({created});
        h.clock = utc("2025-03-02T12:00:00.100Z");
        h.running().transportDidSend({recordOf(created, "t1")}, {}, {}, {});  // the server confirms the new note
        h.settle();

        CloudNoteRecord remote = recordOf(created, "t1");
        if (row.remote == Remote::sentUnanswered) {
            h.store->setText(created.id, QStringLiteral("k9"));
            // Asking for the records is enough to make this version known, as its digest is noted
            // before the batch goes. Never reporting a send afterwards plays the lost answer.
            remote = h.sync->recordsToSend({created.id}).value(created.id);  // handed over; the answer never comes
            remote.systemFields = "t2";
        } else if (row.remote == Remote::fromElsewhere) {
            remote = recordOf(edited(created, QStringLiteral("là-bas"), "2025-03-02T12:00:00.800Z"), "t2");
        }
        // The text typed next descends from both the confirmed note and "k9", so neither of those
        // may replace it.
        h.clock = utc("2025-03-02T12:00:00.600Z");
        h.store->setText(created.id, QStringLiteral("k9r1x"));
        const Note typed = *h.note(created.id);
        h.settle();
        if (!row.pending) {
            // Killed after the notes file took the text and before the state file took the pending
            // save; the program starts again from the two files.
            h.store->cancelPendingSave();
            h.store->save();
            // A copy of the live state with the pending saves taken out, written over the state
            // file: what the disk would hold had the program died between the two writes.
            CloudSyncState lost = h.sync->state();
            lost.pendingSaves.clear();
            lost.engineState = "engine";
            h.files.files[h.stateURL] = lost.encode().value();
            // The sync object goes before the store it worked with is replaced. The new store
            // reads the same notes file, so the typed text survives while its pending flag does
            // not.
            h.sync.reset();
            h.store = std::make_unique<NotesStore>(NotesStore::Config{h.notesURL, h.files, h.loop, std::chrono::milliseconds(500), {},
                                                                      [&h] { return h.clock; }, &h.log});
            h.running();
            // The restart finds a text that none of the versions sent from here holds: it goes again.
            ASSERT_TRUE(h.sync->state().pendingSaves.contains(created.id));
        }
        // Taken only now, because the restart above puts another object in h.sync.
        CloudSync& sync = *h.sync;

        // The same record arrives either as a refused save or in a fetch, and both ways must apply
        // the same rule.
        if (row.viaConflict)
            sync.transportDidSend({}, {}, {{created.id, CloudSendFailure::conflict(remote)}}, {});
        else
            sync.transportDidFetch({remote}, {}, {});
        h.loop.runUntilIdle();

        if (row.decision == Decision::keepLocal) {
            EXPECT_EQ(h.note(created.id), typed);
            EXPECT_TRUE(sync.state().pendingSaves.contains(created.id));
            EXPECT_THAT(h.transport().enqueuedSaves(), ElementsAre(created.id)) << "sent again";
            // The next send carries the fields of the copy just received: "t1" for the echo, "t2"
            // for the unanswered send. With older fields the server would see a conflict again.
            EXPECT_EQ(sync.recordsToSend({created.id}).value(created.id).systemFields, remote.systemFields)
                << "over the server's version";
        } else {
            EXPECT_EQ(h.note(created.id)->content, NoteContent::text(QStringLiteral("là-bas")));
            EXPECT_FALSE(sync.state().pendingSaves.contains(created.id));
        }
    }
}

// The notes file is written before the state file: a stop between the two leaves a new note, or
// an edit of a note the server has, out of the pending saves. The next start sends them, and
// nothing else: not the notes the server has as they are, nor those confirmed before versions
// were kept.
TEST(CloudSyncMerge, AStartSendsWhatTheStateFileMissed) {
    // The four notes differ only in what the state knows of them: fields and a matching digest,
    // fields without any digest, nothing at all, and fields with a digest of some other text.
    const Note onServer = syncNote(QStringLiteral("sur le serveur"));
    const Note confirmedLongAgo = syncNote(QStringLiteral("confirmée avant les versions"));
    const Note created = syncNote(QStringLiteral("jamais envoyée"));
    const Note edited = syncNote(QStringLiteral("modifiée ici"));
    CloudSyncState state;
    state.engineState = "engine";
    for (const Note& note : {onServer, confirmedLongAgo, edited}) state.systemFields.insert(note.id, "t1");
    state.knownVersions.insert(onServer.id, {payloadDigest(NotesFileCodec::encodeNote(onServer).value())});
    // The digest only has to differ from that of the note's current payload; that mismatch is what
    // marks the note as edited since.
    state.knownVersions.insert(edited.id, {payloadDigest(NotesFileCodec::encodeNote(syncNote(QStringLiteral("avant"))).value())});
    CloudSyncHarness h({onServer, confirmedLongAgo, created, edited}, state);

    CloudSync& sync = h.running();
    // `created` has no system fields and `edited` matches no known version, so both go.
    // `confirmedLongAgo` has no version to compare with, and its fields alone count as confirmed.
    EXPECT_EQ(sync.state().pendingSaves, (QSet<QUuid>{created.id, edited.id}));
    // The saves found at the start are checked in the state file too, not only in memory.
    EXPECT_EQ(h.stateOnDisk()->pendingSaves, (QSet<QUuid>{created.id, edited.id}));
}

TEST(CloudSyncMerge, AVersionIsKnownOnDiskBeforeItGoesAndOnlyTheAgreedOneIsKeptOnceTheServerHasIt) {
    const Note a = syncNote(QStringLiteral("a"));
    CloudSyncHarness h({a});
    CloudSync& sync = h.running();
    h.store->setText(a.id, QStringLiteral("a, modifiée"));
    const int writes = h.stateWrites();

    // A copy, since the next call changes the state; the checks below compare against what was
    // known before it.
    const CloudSyncState before = sync.state();
    const CloudNoteRecord sent = sync.recordsToSend({a.id}).value(a.id);
    EXPECT_EQ(h.stateWrites(), writes + 1) << "written at once, before the batch goes";
    // The new digest is appended and the earlier ones stay, because the server may still hold any
    // of those versions.
    EXPECT_EQ(h.stateOnDisk()->knownVersions.value(a.id), before.knownVersions.value(a.id) + QList<QByteArray>{payloadDigest(sent.payload)});
    // The order matters after a kill. If the digest were on disk but the text were not, a restart
    // would hold the older text and still count the sent version as known, so the older text would
    // win over it.
    ASSERT_TRUE(NotesFileCodec::decode(h.files.files.value(h.notesURL)).value().contains(*h.note(a.id)))
        << "and the notes file holds that version first";
    sync.recordsToSend({a.id});
    EXPECT_EQ(h.stateWrites(), writes + 1) << "the same version again writes nothing";

    h.store->setText(a.id, QStringLiteral("a, encore"));
    const CloudNoteRecord again = sync.recordsToSend({a.id}).value(a.id);
    // Two different payloads have been handed over since the copy was taken, and neither has been
    // answered yet.
    EXPECT_EQ(sync.state().knownVersions.value(a.id).size(), before.knownVersions.value(a.id).size() + 2);
    // The server's answer is the record as it was sent, now with system fields.
    sync.transportDidSend({CloudNoteRecord{again.id, again.formatVersion, again.payload, QByteArray("t1")}}, {}, {}, {});
    EXPECT_EQ(sync.state().knownVersions.value(a.id), QList<QByteArray>{payloadDigest(again.payload)})
        << "the server holds the note as it is: the versions before are history";
    sync.notesChanged({}, {a.id});
    EXPECT_FALSE(sync.state().knownVersions.contains(a.id)) << "nor is anything kept of a deleted note";
}

TEST(CloudSyncMerge, ARetryForANoteDeletedMeanwhileIsItsDeletionOrNothing) {
    const Note known = syncNote(QStringLiteral("connue du serveur")), fresh = syncNote(QStringLiteral("jamais envoyée"));
    // `known` has been confirmed by the server and `fresh` never was. After retryLater the save of
    // `known` therefore turns into a deletion, while that of `fresh` is dropped; after unknownItem
    // both are dropped.
    for (const CloudSendFailure& failure : {CloudSendFailure::retryLater(), CloudSendFailure::unknownItem()}) {
        CloudSyncHarness h({known, fresh});
        CloudSync& sync = h.running();
        sync.transportDidSend({recordOf(known)}, {}, {}, {});
        sync.notesChanged({known.id, fresh.id}, {});
        // Deleted while their saves were out: the store no longer has them, the deletion of
        // `known` was not even handed over yet, and `fresh` was deleted by another computer.
        h.store->applyRemoteChanges({}, {known.id, fresh.id});
        h.settle();

        // Both saves fail for notes that the store no longer has, so sending them again would have
        // nothing to encode.
        sync.transportDidSend({}, {}, {{known.id, failure}, {fresh.id, failure}}, {});
        h.loop.runUntilIdle();

        EXPECT_THAT(sync.state().pendingSaves, IsEmpty());
        EXPECT_THAT(h.transport().enqueuedSaves(), IsEmpty());
        if (failure.kind == CloudSendFailure::Kind::retryLater) {
            EXPECT_THAT(sync.state().pendingDeletions, UnorderedElementsAre(known.id)) << "the server may hold it";
            EXPECT_THAT(h.transport().enqueuedDeletions(), ElementsAre(known.id));
        } else {
            EXPECT_THAT(sync.state().pendingDeletions, IsEmpty()) << "the server has no such record";
        }
    }
}

TEST(CloudSyncMerge, APayloadOfAnotherNoteIsNotTakenForThisOne) {
    const Note mine = syncNote(QStringLiteral("la mienne")), other = syncNote(QStringLiteral("une autre"));
    CloudSyncHarness h({mine, other});
    CloudSync& sync = h.running();
    h.confirmAll();
    // The payload decodes and its date is later, so nothing but the id inside it, which differs
    // from the record's, can keep it out.
    CloudNoteRecord misnamed = recordOf(edited(other, QStringLiteral("copie"), "2025-03-01T11:00:00Z"), "t2");
    misnamed.id = mine.id;  // a copy of another note's file under this note's name

    sync.transportDidFetch({misnamed}, {}, {});
    // Neither note may change: not the one the record names, nor the one its payload belongs to.
    EXPECT_EQ(h.note(mine.id), mine);
    EXPECT_EQ(h.note(other.id), other);
    EXPECT_EQ(h.log.messages(),
              QStringList{QStringLiteral("Version du serveur illisible (%1) : la note locale est gardée").arg(json::uuidString(mine.id))});
}

// Equality must keep a missing value apart from an empty one, as missing fields mean a new record.
// The other tests compare whole records and would miss that difference otherwise. The same holds
// for a record inside a failure, and for the text of a refusal.
TEST(CloudSyncMerge, ARecordWithoutSystemFieldsIsNotOneWithEmptyFields) {
    const Note note = syncNote(QStringLiteral("x"));
    EXPECT_NE(recordOf(note, std::nullopt), recordOf(note, QByteArray()));
    EXPECT_NE(CloudSendFailure::conflict(recordOf(note, std::nullopt)), CloudSendFailure::conflict(recordOf(note, "")));
    EXPECT_NE(CloudSendFailure::other(QStringLiteral("HTTP 403")), CloudSendFailure::other(QStringLiteral("HTTP 507")));
}

}  // namespace
}  // namespace brim
