/*
 * Runs requests of two devices against a MemoryServer on a hand-driven loop and checks what comes
 * back. The fixture signs both devices in to one account, so what one device writes the other can
 * fetch, and its helpers turn each callback reply into a plain return value. Two things run
 * through the tests: change tags, which a save must name to replace a record, and change tokens,
 * which mark how far a fetch has read. Errors come at two levels, for a whole request or for one
 * item in it. Most tests make the zone first, because a missing zone refuses its records.
 */
#include <gtest/gtest.h>

#include "support/manual_main_loop.h"
#include "support/record_store_support.h"
#include "sync/records/memory_server.h"

using namespace brim::records;
using brim::Result;
using brim::test::ManualMainLoop;
using Kind = MemoryServer::RequestKind;

namespace {

// Bound by reference, so nothing is copied while globals are still being initialised.
const RecordZoneID& zone = brim::test::notesZone;
using brim::test::noteRecord;
using brim::test::noteRecordID;

class MemoryServerTest : public ::testing::Test {
protected:
    // Members are built in this order: the server is constructed from the loop and the two
    // backends are obtained from the server, so neither line may move up.
    ManualMainLoop loop;
    MemoryServer server{loop};
    Backend& mac = server.device(QStringLiteral("mac"));
    Backend& laptop = server.device(QStringLiteral("laptop"));

    // Draining the loop here runs the tasks that signing in has queued. A test that counts account
    // notifications then starts from zero.
    MemoryServerTest() {
        server.signIn(QStringLiteral("mac"), QStringLiteral("alice"));
        server.signIn(QStringLiteral("laptop"), QStringLiteral("alice"));
        loop.runUntilIdle();
    }

    // T appears only in the return type and can't be deduced, so callers name it; the type of the
    // call is deduced.
    template <typename T, typename Call>
    Result<T, RecordError> answer(Call call) {
        return brim::test::awaitReply<T>(loop, call);
    }

    // The outer Result is an error when the whole request was refused, for instance for the
    // account or an injected fault. Otherwise each save and deletion has its own outcome, at the
    // index it had in the request.
    Result<RecordModifyResults, RecordError> modify(Backend& device, QList<Record> saves, QList<RecordID> deletions = {}) {
        return answer<RecordModifyResults>([&](auto reply) { device.modifyRecords(saves, deletions, reply); });
    }
    // A true Result says only that the request was carried out; the outcome of a single zone has
    // to be read from its list.
    Result<ZoneModifyResults, RecordError> modifyZones(Backend& device, QList<RecordZoneID> saves, QList<RecordZoneID> deletions = {}) {
        return answer<ZoneModifyResults>([&](auto reply) { device.modifyZones(saves, deletions, reply); });
    }
    // Without a token the fetch lists the zone as it stands now; with one it lists what has
    // changed since that token.
    Result<ZoneChanges, RecordError> zoneChanges(Backend& device, std::optional<ChangeToken> since) {
        return answer<ZoneChanges>([&](auto reply) { device.fetchZoneChanges(zone, since, reply); });
    }
    Result<DatabaseChanges, RecordError> databaseChanges(Backend& device, std::optional<ChangeToken> since) {
        return answer<DatabaseChanges>([&](auto reply) { device.fetchDatabaseChanges(since, reply); });
    }

    // Saves one record; the server's version.
    Record save(Record record, Backend* device = nullptr) {
        const auto result = modify(device ? *device : mac, {std::move(record)});
        // Both levels are checked: the request as a whole, then the one record in it.
        if (!result || !result.value().saves.at(0)) {
            ADD_FAILURE() << "not saved";
            return noteRecord(QStringLiteral("none"));
        }
        return result.value().saves.at(0).value();
    }
    // The outcome of saving one record, as its error code (none: saved).
    std::optional<ErrorCode> saveError(const Record& record) {
        // Goes through mac, whatever device made the record.
        const auto result = modify(mac, {record});
        // An error of the request and one of the record come out alike here, so a test that must
        // tell them apart calls modify itself.
        if (!result) return result.error().code;
        const auto& outcome = result.value().saves.at(0);
        // The explicit optional gives both branches a common type; nullopt and a bare ErrorCode
        // have none.
        return outcome ? std::nullopt : std::optional(outcome.error().code);
    }
    // Keeps the order of the records, so comparisons check the order of the changes as well.
    QStringList names(const QList<Record>& records) {
        QStringList out;
        for (const Record& r : records) out << r.recordID().recordName;
        return out;
    }
};

}  // namespace

// Walks one record through its life: created without a tag, replaced with the current tag, refused
// with a stale or missing one, deleted, and created again.
TEST_F(MemoryServerTest, ASaveMustNameTheVersionItReplaces) {
    ASSERT_TRUE(modifyZones(mac, {zone}));
    const Record first = save(noteRecord(QStringLiteral("A"), "1"));
    EXPECT_FALSE(first.changeTag().isEmpty());
    EXPECT_EQ(first.systemFields().zoneGeneration, 1);
    // The tag mac received is good on laptop too: it belongs to the record in the account, not to
    // the device that saved it.
    const Record second = save(noteRecord(QStringLiteral("A"), "2", first.systemFields()), &laptop);
    EXPECT_NE(second.changeTag(), first.changeTag());

    // A stale tag, or no tag over an existing record: the server's version comes back.
    for (const SystemFields& stale : {first.systemFields(), SystemFields{}}) {
        const auto result = modify(mac, {noteRecord(QStringLiteral("A"), "3", stale)});
        ASSERT_TRUE(result);
        const auto& outcome = result.value().saves.at(0);
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().code, ErrorCode::serverRecordChanged);
        // Both rounds get the same version back, which also shows that the refused save of the
        // first round changed nothing.
        EXPECT_EQ(outcome.error().serverRecord, second);
    }

    ASSERT_TRUE(modify(mac, {}, {noteRecordID(QStringLiteral("A"))}));
    // With the record gone there is no server version to return, so a save that names a tag fails
    // as unknown and not as a conflict.
    EXPECT_EQ(saveError(noteRecord(QStringLiteral("A"), "4", second.systemFields())), ErrorCode::unknownItem);
    const auto deletedAgain = modify(mac, {}, {noteRecordID(QStringLiteral("A"))});
    EXPECT_EQ(deletedAgain.value().deletions.at(0).error().code, ErrorCode::unknownItem);
    // Without a tag the save asks for a new record, and the name is free again. The refusal above
    // therefore came from the tag, not from the name.
    EXPECT_EQ(saveError(noteRecord(QStringLiteral("A"), "5")), std::nullopt);
}

// A and B are both saved in the first zone, but only A is saved again in the second. The old tags
// thus meet one name that exists and one that doesn't.
TEST_F(MemoryServerTest, AZoneMadeAgainStartsANewGenerationThatStalesTheOldTags) {
    ASSERT_TRUE(modifyZones(mac, {zone}));
    const Record kept = save(noteRecord(QStringLiteral("A")));
    const Record lost = save(noteRecord(QStringLiteral("B")));
    server.deleteZone(QStringLiteral("alice"), zone, ZoneDeletionReason::encryptedDataReset);
    EXPECT_EQ(saveError(noteRecord(QStringLiteral("A"))), ErrorCode::zoneNotFound);

    ASSERT_TRUE(modifyZones(laptop, {zone}));
    const Record remade = save(noteRecord(QStringLiteral("A"), "new"), &laptop);
    // The generation counts on from the deleted zone, 1 to 2, even though another device made the
    // new one.
    EXPECT_EQ(remade.systemFields().zoneGeneration, 2);
    // A exists again under another tag, so the old one conflicts; B was never saved in the new
    // zone, so its old tag names nothing.
    EXPECT_EQ(saveError(noteRecord(QStringLiteral("A"), "old", kept.systemFields())), ErrorCode::serverRecordChanged);
    EXPECT_EQ(saveError(noteRecord(QStringLiteral("B"), "old", lost.systemFields())), ErrorCode::unknownItem);
}

// The reason for a deletion decides the error: purged gives userDeletedZone, the other two give
// zoneNotFound.
TEST_F(MemoryServerTest, AMissingZoneIsNotFoundOrDeletedByTheUserUntilItIsMadeAgain) {
    const struct {
        ZoneDeletionReason reason;
        ErrorCode code;
    } rows[] = {
        {ZoneDeletionReason::deleted, ErrorCode::zoneNotFound},
        {ZoneDeletionReason::encryptedDataReset, ErrorCode::zoneNotFound},
        {ZoneDeletionReason::purged, ErrorCode::userDeletedZone},
    };
    // Before it is first made, the zone gives the same error as one that was simply deleted.
    EXPECT_EQ(saveError(noteRecord(QStringLiteral("A"))), ErrorCode::zoneNotFound);
    EXPECT_EQ(zoneChanges(mac, std::nullopt).error().code, ErrorCode::zoneNotFound);
    for (const auto& row : rows) {
        // Each round starts by making the zone again, so this also checks that the previous
        // round's deletion doesn't block it.
        ASSERT_TRUE(modifyZones(mac, {zone}));
        save(noteRecord(QStringLiteral("A")));
        server.deleteZone(QStringLiteral("alice"), zone, row.reason);
        EXPECT_EQ(saveError(noteRecord(QStringLiteral("A"))), row.code);
        EXPECT_EQ(zoneChanges(mac, std::nullopt).error().code, row.code);
        // Deletions in a missing zone fail item by item: the request itself succeeds, which is why
        // value() can be read first.
        EXPECT_EQ(modify(mac, {}, {noteRecordID(QStringLiteral("A"))}).value().deletions.at(0).error().code, row.code);
        EXPECT_EQ(modifyZones(mac, {}, {zone}).value().deletions.at(0).error().code, row.code);
    }
    // The last row was a purge, so making the zone again lifts userDeletedZone as well. The A
    // saved in each round doesn't come back with it.
    ASSERT_TRUE(modifyZones(mac, {zone}));
    EXPECT_TRUE(server.records(QStringLiteral("alice"), zone).isEmpty());
    EXPECT_EQ(saveError(noteRecord(QStringLiteral("A"))), std::nullopt);
}

TEST_F(MemoryServerTest, ZoneChangesComeInPagesWithTombstonesSinceAToken) {
    // Two changes to a page, so that the four changes made further down need two fetches.
    server.setMaxChangesPerFetch(2);
    ASSERT_TRUE(modifyZones(mac, {zone}));
    for (const char* name : {"A", "B", "C"}) save(noteRecord(QString::fromLatin1(name)));
    ASSERT_TRUE(modify(mac, {}, {noteRecordID(QStringLiteral("B"))}));

    const auto first = zoneChanges(laptop, std::nullopt);
    ASSERT_TRUE(first);
    // Three saves and a deletion came before, but a first fetch lists only what exists: A and C,
    // which just fill one page of two.
    EXPECT_EQ(names(first.value().modifications), (QStringList{QStringLiteral("A"), QStringLiteral("C")}));
    EXPECT_TRUE(first.value().deletions.isEmpty()) << "a fetch from the beginning has no tombstones";
    EXPECT_FALSE(first.value().moreComing);

    save(noteRecord(QStringLiteral("D")));
    save(noteRecord(QStringLiteral("B")));  // back after its deletion
    ASSERT_TRUE(modify(mac, {}, {noteRecordID(QStringLiteral("A"))}));
    save(noteRecord(QStringLiteral("E")));
    // Since the first token the changes are, in order, D saved, B saved, A deleted and E saved.
    // The first page takes D and B, the second the deletion of A and E. C hasn't changed and isn't
    // listed, and B counts as a modification only, since its latest state is what matters.
    const auto second = zoneChanges(laptop, first.value().token);
    ASSERT_TRUE(second);
    EXPECT_EQ(names(second.value().modifications), (QStringList{QStringLiteral("D"), QStringLiteral("B")}));
    EXPECT_TRUE(second.value().moreComing);
    const auto third = zoneChanges(laptop, second.value().token);
    ASSERT_TRUE(third);
    // The tombstone gives the record's type besides its ID, though the record itself is gone.
    EXPECT_EQ(third.value().deletions, (QList<RecordDeletion>{{noteRecordID(QStringLiteral("A")), QStringLiteral("Note")}}));
    EXPECT_EQ(names(third.value().modifications), QStringList{QStringLiteral("E")});
    EXPECT_FALSE(third.value().moreComing);
    const auto nothing = zoneChanges(laptop, third.value().token);
    EXPECT_TRUE(nothing.value().modifications.isEmpty() && nothing.value().deletions.isEmpty());
    // A fetch that finds nothing new leaves the token as it was.
    EXPECT_EQ(nothing.value().token, third.value().token);
}

TEST_F(MemoryServerTest, TokensOfAnotherGenerationOrAccountOrForgedOnesHaveExpired) {
    ASSERT_TRUE(modifyZones(mac, {zone}));
    const ChangeToken zoneToken = zoneChanges(mac, std::nullopt).value().token;
    const ChangeToken databaseToken = databaseChanges(mac, std::nullopt).value().token;
    server.signIn(QStringLiteral("laptop"), QStringLiteral("bob"));
    // Bob gets a zone with the same ID, so the fetch below can't fail for want of a zone: what is
    // refused is the token.
    ASSERT_TRUE(modifyZones(laptop, {zone}));
    EXPECT_EQ(zoneChanges(laptop, zoneToken).error().code, ErrorCode::changeTokenExpired);
    EXPECT_EQ(databaseChanges(laptop, databaseToken).error().code, ErrorCode::changeTokenExpired);
    // The first forgery is no token at all. The second is a real one with a single number raised
    // from 0 to 99, well formed but never handed out. The edit relies on the token's text: if the
    // format changes and the pattern no longer matches, the token stays valid and this check
    // fails.
    for (const QByteArray& forged : {QByteArray("garbage"), QByteArray(zoneToken.data).replace("\"s\":0", "\"s\":99")})
        EXPECT_EQ(zoneChanges(mac, ChangeToken{forged}).error().code, ErrorCode::changeTokenExpired) << forged.toStdString();

    server.deleteZone(QStringLiteral("alice"), zone, ZoneDeletionReason::deleted);
    // Same account and same zone ID, but the zone is now of a later generation than the token.
    ASSERT_TRUE(modifyZones(mac, {zone}));
    EXPECT_EQ(zoneChanges(mac, zoneToken).error().code, ErrorCode::changeTokenExpired);
}

TEST_F(MemoryServerTest, DatabaseChangesListChangedZonesAndDeletionsWithTheirReasons) {
    const RecordZoneID other{QStringLiteral("Autre")};
    const RecordZoneID third{QStringLiteral("Troisième")};
    ASSERT_TRUE(modifyZones(mac, {zone, other, third}));
    const auto start = databaseChanges(laptop, std::nullopt);
    // Zones are listed in the order they were made.
    EXPECT_EQ(start.value().modifiedZoneIDs, (QList<RecordZoneID>{zone, other, third}));
    EXPECT_TRUE(start.value().deletions.isEmpty());

    save(noteRecord(QStringLiteral("A")));
    server.deleteZone(QStringLiteral("alice"), other, ZoneDeletionReason::purged);
    server.deleteZone(QStringLiteral("alice"), third, ZoneDeletionReason::encryptedDataReset);
    // The third zone is deleted and made again between the two fetches, so it must turn up in both
    // lists below: a client has to drop the old contents and then fetch the new zone.
    ASSERT_TRUE(modifyZones(mac, {third}));
    const auto since = databaseChanges(laptop, start.value().token);
    ASSERT_TRUE(since);
    EXPECT_EQ(since.value().modifiedZoneIDs, (QList<RecordZoneID>{zone, third}));
    EXPECT_EQ(since.value().deletions, (QList<ZoneDeletion>{{other, ZoneDeletionReason::purged}, {third, ZoneDeletionReason::encryptedDataReset}}));
    // From the beginning only zones that exist are listed; other has gone, and the fresh third is
    // there once.
    EXPECT_EQ(databaseChanges(laptop, std::nullopt).value().modifiedZoneIDs, (QList<RecordZoneID>{zone, third}));
    const auto after = databaseChanges(laptop, since.value().token);
    EXPECT_TRUE(after.value().modifiedZoneIDs.isEmpty() && after.value().deletions.isEmpty());
}

TEST_F(MemoryServerTest, EachDeviceReachesTheDatabaseOfItsOwnAccount) {
    int notified = 0;
    laptop.setAccountChangeHandler([&] { ++notified; });
    ASSERT_TRUE(modifyZones(mac, {zone}));
    save(noteRecord(QStringLiteral("A")));

    server.signIn(QStringLiteral("laptop"), QStringLiteral("alice"));  // no change
    // The loop hasn't run yet, so this alone proves little. That the repeated sign-in queued
    // nothing shows in the count of 1 further down.
    EXPECT_EQ(notified, 0);
    server.signIn(QStringLiteral("laptop"), QStringLiteral("bob"));
    EXPECT_EQ(notified, 0) << "told in a later task";
    loop.runUntilIdle();
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(answer<AccountInfo>([&](auto reply) { laptop.fetchAccount(reply); }).value(),
              (AccountInfo{AccountStatus::available, QStringLiteral("bob")}));
    // Alice's database has a zone by now, but laptop reaches Bob's, which is empty.
    EXPECT_TRUE(databaseChanges(laptop, std::nullopt).value().modifiedZoneIDs.isEmpty());

    const struct {
        AccountStatus status;
        ErrorCode code;
    } rows[] = {
        {AccountStatus::noAccount, ErrorCode::notAuthenticated},
        {AccountStatus::couldNotDetermine, ErrorCode::notAuthenticated},
        {AccountStatus::restricted, ErrorCode::managedAccountRestricted},
        {AccountStatus::temporarilyUnavailable, ErrorCode::accountTemporarilyUnavailable},
    };
    // Each status differs from the one before, so each row brings one more notification.
    for (const auto& row : rows) {
        server.setAccountStatus(QStringLiteral("laptop"), row.status);
        // With any of these statuses the account has no user name, although laptop was signed in
        // as Bob.
        EXPECT_EQ(answer<AccountInfo>([&](auto reply) { laptop.fetchAccount(reply); }).value(), (AccountInfo{row.status, {}}));
        // The account is checked before anything else, so the whole request fails, not its items.
        EXPECT_EQ(databaseChanges(laptop, std::nullopt).error().code, row.code);
        EXPECT_EQ(modify(laptop, {noteRecord(QStringLiteral("B"))}).error().code, row.code);
    }
    // One for the change to Bob and one for each of the four statuses. The requests in the rows
    // drive the loop, which delivers them.
    EXPECT_EQ(notified, 5);
    EXPECT_EQ(server.records(QStringLiteral("alice"), zone).size(), 1);
}

TEST_F(MemoryServerTest, SavesThatWouldPassTheQuotaAreRefused) {
    ASSERT_TRUE(modifyZones(mac, {zone}));
    const Record a = save(noteRecord(QStringLiteral("A"), QByteArray(100, 'a')));
    const qint64 used = server.usedBytes(QStringLiteral("alice"));
    // Usage is measured as Record::size() measures it, so the quota can be set relative to one
    // saved record.
    EXPECT_EQ(used, a.size());
    // Leaves room for 50 bytes more. B with 60 bytes of payload doesn't fit. A growing from 100 to
    // 150 takes up exactly the 50, so reaching the quota is allowed. After that even a B of 10
    // bytes is too much, until deleting A gives its bytes back.
    server.setQuota(QStringLiteral("alice"), used + 50);

    EXPECT_EQ(saveError(noteRecord(QStringLiteral("B"), QByteArray(60, 'b'))), ErrorCode::quotaExceeded);
    EXPECT_EQ(saveError(noteRecord(QStringLiteral("A"), QByteArray(150, 'a'), a.systemFields())), std::nullopt) << "only the growth counts";
    EXPECT_EQ(saveError(noteRecord(QStringLiteral("B"), QByteArray(10, 'b'))), ErrorCode::quotaExceeded);
    ASSERT_TRUE(modify(mac, {}, {noteRecordID(QStringLiteral("A"))}));
    EXPECT_EQ(saveError(noteRecord(QStringLiteral("B"), QByteArray(10, 'b'))), std::nullopt);
}

TEST_F(MemoryServerTest, ARecordOverTheSizeLimitIsRefusedAndNothingChanges) {
    ASSERT_TRUE(modifyZones(mac, {zone}));
    const Record small = save(noteRecord(QStringLiteral("A"), "petite"));
    // The size with an empty payload is what the field names and other values take. A payload of
    // the limit minus this makes a record of exactly the limit, and one byte more passes it.
    const qint64 overhead = noteRecord(QStringLiteral("A"), "").size();
    const QByteArray fits(maxRecordBytes - overhead, 'x');
    const QByteArray tooLarge(maxRecordBytes - overhead + 1, 'x');
    // The current tag is given, so that only the size can be the reason for the refusal.
    EXPECT_EQ(saveError(noteRecord(QStringLiteral("A"), tooLarge, small.systemFields())), ErrorCode::limitExceeded);
    EXPECT_EQ(server.record(QStringLiteral("alice"), noteRecordID(QStringLiteral("A"))), small);
    EXPECT_EQ(saveError(noteRecord(QStringLiteral("B"), tooLarge)), ErrorCode::limitExceeded);
    EXPECT_FALSE(server.record(QStringLiteral("alice"), noteRecordID(QStringLiteral("B"))));
    // The tag of the small version still works, since the refused save left the record untouched.
    EXPECT_EQ(saveError(noteRecord(QStringLiteral("A"), fits, small.systemFields())), std::nullopt) << "the limit itself fits";
}

TEST_F(MemoryServerTest, AnUnreadableRecordIsNamedButNotHandedOutUntilASaveReplacesIt) {
    ASSERT_TRUE(modifyZones(mac, {zone}));
    const Record a = save(noteRecord(QStringLiteral("A"), "a"));
    save(noteRecord(QStringLiteral("B"), "b"));
    // Taken while both records can be read, this token later shows whether the marking alone
    // counts as a change.
    const auto before = zoneChanges(laptop, std::nullopt);
    ASSERT_TRUE(before);

    ASSERT_TRUE(server.setUnreadable(QStringLiteral("alice"), noteRecordID(QStringLiteral("A")), true));
    EXPECT_FALSE(server.setUnreadable(QStringLiteral("alice"), noteRecordID(QStringLiteral("Z")), true)) << "no such record";
    const auto whole = zoneChanges(laptop, std::nullopt);
    ASSERT_TRUE(whole);
    // A is left out of the modifications and named apart, so a client can tell it from a record
    // that doesn't exist.
    EXPECT_EQ(names(whole.value().modifications), QStringList{QStringLiteral("B")});
    EXPECT_EQ(whole.value().unreadable, QList<RecordID>{noteRecordID(QStringLiteral("A"))});
    const auto since = zoneChanges(laptop, before.value().token);
    ASSERT_TRUE(since);
    // B hasn't changed since the token and A can't be handed out, so no modification is left.
    EXPECT_TRUE(since.value().modifications.isEmpty());
    EXPECT_EQ(since.value().unreadable, QList<RecordID>{noteRecordID(QStringLiteral("A"))}) << "it changed: a new version";
    EXPECT_TRUE(zoneChanges(laptop, since.value().token).value().unreadable.isEmpty()) << "and is named once";

    // A save over the version the client knew conflicts with one that shows only its system fields.
    const auto result = modify(mac, {noteRecord(QStringLiteral("A"), "a2", a.systemFields())});
    ASSERT_TRUE(result);
    const auto& conflict = result.value().saves.at(0);
    ASSERT_FALSE(conflict);
    EXPECT_EQ(conflict.error().code, ErrorCode::serverRecordChanged);
    ASSERT_TRUE(conflict.error().serverRecord);
    // The client gets no contents, but it does get the new tag, which is all it needs to write
    // over the unreadable version.
    EXPECT_TRUE(conflict.error().serverRecord->fields().isEmpty());
    EXPECT_NE(conflict.error().serverRecord->changeTag(), a.changeTag());

    // Saved with the tag from the conflict, because the one from the first save is out of date.
    // The record can be read again afterwards and is listed as an ordinary modification.
    save(noteRecord(QStringLiteral("A"), "a3", conflict.error().serverRecord->systemFields()));
    EXPECT_FALSE(server.isUnreadable(QStringLiteral("alice"), noteRecordID(QStringLiteral("A"))));
    const auto after = zoneChanges(laptop, since.value().token);
    EXPECT_EQ(names(after.value().modifications), QStringList{QStringLiteral("A")});
    EXPECT_TRUE(after.value().unreadable.isEmpty());
}

TEST_F(MemoryServerTest, ARecordRemovedLikeAFileIsADeletionOnlyForTokensThatKnewIt) {
    ASSERT_TRUE(modifyZones(mac, {zone}));
    save(noteRecord(QStringLiteral("A")));
    // Two tokens are taken, one before B exists and one after, so that the same removal can be
    // seen from both.
    const auto knewA = zoneChanges(laptop, std::nullopt);
    ASSERT_TRUE(knewA);
    save(noteRecord(QStringLiteral("B")));
    const auto knewBoth = zoneChanges(laptop, knewA.value().token);
    ASSERT_TRUE(knewBoth);

    // Removes the records on the server itself, without a request from a device.
    for (const char* name : {"A", "B"}) EXPECT_TRUE(server.removeRecord(QStringLiteral("alice"), noteRecordID(QString::fromLatin1(name))));
    EXPECT_FALSE(server.removeRecord(QStringLiteral("alice"), noteRecordID(QStringLiteral("A")))) << "gone already";
    // B was both made and removed after this token, so its holder never heard of it and needs no
    // deletion.
    EXPECT_EQ(zoneChanges(laptop, knewA.value().token).value().deletions,
              (QList<RecordDeletion>{{noteRecordID(QStringLiteral("A")), QStringLiteral("Note")}}))
        << "a token from before B existed lists only A";
    EXPECT_EQ(zoneChanges(laptop, knewBoth.value().token).value().deletions.size(), 2);
    const auto whole = zoneChanges(laptop, std::nullopt);
    EXPECT_TRUE(whole.value().modifications.isEmpty() && whole.value().deletions.isEmpty()) << "the listing is empty";
}

TEST_F(MemoryServerTest, InjectedFaultsFailRequestsOrLoseTheirAnswers) {
    ASSERT_TRUE(modifyZones(mac, {zone}));
    // These two failures apply to laptop alone, whatever kind of request it sends.
    server.failNextRequests(2, ErrorCode::serviceUnavailable, QStringLiteral("laptop"));
    // This one is tied to a kind of request instead and strikes once. The fetch by mac below uses
    // it up, so the errors laptop gets come from the other fault.
    server.addFault(MemoryServer::Fault{ErrorCode::zoneBusy, 1, {}, Kind::zoneChanges, false});

    EXPECT_EQ(zoneChanges(mac, std::nullopt).error().code, ErrorCode::zoneBusy);
    EXPECT_EQ(modify(laptop, {noteRecord(QStringLiteral("A"))}).error().code, ErrorCode::serviceUnavailable);
    EXPECT_EQ(zoneChanges(laptop, std::nullopt).error().code, ErrorCode::serviceUnavailable);
    EXPECT_FALSE(server.record(QStringLiteral("alice"), noteRecordID(QStringLiteral("A")))) << "a failed request changes nothing";
    // Laptop's two failures were spent on the save and the fetch above, so the same fetch now
    // works.
    EXPECT_TRUE(zoneChanges(laptop, std::nullopt));

    server.loseNextResponses(1);
    // The sender sees only a network failure and can't tell a lost answer from a request that
    // never arrived; the record shows that this one was carried out.
    EXPECT_EQ(modify(mac, {noteRecord(QStringLiteral("A"))}).error().code, ErrorCode::networkFailure);
    EXPECT_TRUE(server.record(QStringLiteral("alice"), noteRecordID(QStringLiteral("A")))) << "carried out all the same";
    EXPECT_TRUE(server.requestLog().last().responseLost);

    server.failRecord(QStringLiteral("B"), ErrorCode::batchRequestFailed, 1);
    // The fault names a record, so only B fails: the request succeeds and C is saved next to it.
    const auto mixed = modify(mac, {noteRecord(QStringLiteral("B")), noteRecord(QStringLiteral("C"))});
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed.value().saves.at(0).error().code, ErrorCode::batchRequestFailed);
    EXPECT_TRUE(mixed.value().saves.at(1));
    EXPECT_EQ(saveError(noteRecord(QStringLiteral("B"))), std::nullopt) << "the record fails once";
}

TEST_F(MemoryServerTest, APausedServerKeepsRequestsUntilItResumesButStillTellsTheAccount) {
    ASSERT_TRUE(modifyZones(mac, {zone}));
    // Empties the log of the zone's creation, so that the indexes used below count from the first
    // request after it.
    server.clearRequestLog();
    server.pause();
    QStringList answered;
    // Sent with plain callbacks and not through the helpers, which wait for a reply that a paused
    // server won't give.
    mac.modifyRecords({noteRecord(QStringLiteral("A"))}, {}, [&](auto) { answered << QStringLiteral("save"); });
    laptop.fetchZoneChanges(zone, std::nullopt, [&](auto r) { answered << QStringLiteral("fetch %1").arg(r.value().modifications.size()); });
    mac.fetchAccount([&](auto) { answered << QStringLiteral("account"); });
    // Even an hour of the loop's time doesn't make a held request time out or slip through.
    loop.advance(std::chrono::hours(1));
    EXPECT_EQ(answered, QStringList{QStringLiteral("account")});
    EXPECT_EQ(server.waitingRequestCount(), 2);
    EXPECT_FALSE(server.record(QStringLiteral("alice"), noteRecordID(QStringLiteral("A"))));

    server.resume();
    loop.runUntilIdle();
    // Held requests are carried out in the order they were sent: the fetch finds 1 record because
    // the save ran before it.
    EXPECT_EQ(answered, (QStringList{QStringLiteral("account"), QStringLiteral("save"), QStringLiteral("fetch 1")}));
    ASSERT_EQ(server.requestLog().size(), 3);
    // Hides the fixture's save() for the rest of this test. Entry 0 is the account request, which
    // was answered first.
    const MemoryServer::LoggedRequest& save = server.requestLog().at(1);
    EXPECT_EQ(save.device, QStringLiteral("mac"));
    EXPECT_EQ(save.user, QStringLiteral("alice"));
    EXPECT_EQ(save.kind, Kind::modifyRecords);
    EXPECT_EQ(save.items, QStringList{QStringLiteral("save:A")});
    // A fetch logs the name of its zone, where a save logs the record's name after "save:".
    EXPECT_EQ(server.requestLog().at(2).items, QStringList{QStringLiteral("Brimoleta")});
}

TEST_F(MemoryServerTest, APauseOfOneKindHoldsOnlyThoseRequests) {
    ASSERT_TRUE(modifyZones(mac, {zone}));
    // Only saves and deletions of records wait; fetches go on.
    server.pause(Kind::modifyRecords);
    QStringList answered;
    mac.modifyRecords({noteRecord(QStringLiteral("A"))}, {}, [&](auto) { answered << QStringLiteral("save"); });
    laptop.fetchZoneChanges(zone, std::nullopt, [&](auto r) { answered << QStringLiteral("fetch %1").arg(r.value().modifications.size()); });
    loop.runUntilIdle();
    // The fetch overtakes the save sent before it and finds 0 records, since a held save has
    // changed nothing yet.
    EXPECT_EQ(answered, QStringList{QStringLiteral("fetch 0")});
    EXPECT_EQ(server.waitingRequestCount(), 1);
    // Called without a kind, resume() also ends a pause that was set for one kind.
    server.resume();
    loop.runUntilIdle();
    EXPECT_EQ(answered, (QStringList{QStringLiteral("fetch 0"), QStringLiteral("save")}));
}
