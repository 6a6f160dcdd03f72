/*
 * Checks the JSON form in which the engine's state is kept, from both sides. A filled state and a
 * default one must come back equal after toJson and fromJson, and the default one must give an
 * exact text. A table of near misses must then be refused by fromJson, after the plain form they
 * vary has been shown to pass. The tests share only constants and a builder function, so they can
 * run in any order.
 */
#include <gtest/gtest.h>

#include "sync/records/sync_engine_state.h"

using namespace brim::records;

namespace {

const RecordZoneID zone{QStringLiteral("Brimoleta")};
const RecordZoneID otherZone{QStringLiteral("Autre"), QStringLiteral("someone")};

// The lists are deliberately unsorted where it matters: the save of B stands before the changes of
// A, so a writer that sorted by name would break the equality check. A is both deleted and saved,
// which are two different changes and must both survive.
SyncEngineStateSerialization fullState() {
    SyncEngineStateSerialization state;
    state.userID = QStringLiteral("alice");
    // The length is given because the constructor would otherwise stop at the zero byte and keep
    // two bytes instead of four. The last byte is not valid UTF-8, so the token cannot be written
    // as plain text.
    state.databaseToken = ChangeToken{QByteArray("db\x00\xff", 4)};
    state.zoneTokens.insert(zone, ChangeToken{QByteArray("zone token")});
    // A token without bytes must still keep its zone in the map.
    state.zoneTokens.insert(otherZone, ChangeToken{QByteArray()});
    state.zonesToFetch = {otherZone, zone};
    state.pendingDatabaseChanges = {PendingDatabaseChange::saveZone(zone), PendingDatabaseChange::deleteZone(otherZone)};
    state.pendingRecordZoneChanges = {PendingRecordZoneChange::saveRecord(RecordID{QStringLiteral("B"), zone}),
                                      PendingRecordZoneChange::deleteRecord(RecordID{QStringLiteral("A"), zone}),
                                      PendingRecordZoneChange::saveRecord(RecordID{QStringLiteral("A"), zone})};
    return state;
}

}  // namespace

TEST(SyncEngineStateSerializationTest, JsonKeepsEverythingInOrder) {
    for (const SyncEngineStateSerialization& state : {fullState(), SyncEngineStateSerialization{}}) {
        const QByteArray json = state.toJson();
        EXPECT_FALSE(json.contains('\n'));
        EXPECT_EQ(SyncEngineStateSerialization::fromJson(json), state) << json.toStdString();
    }
    // A missing user and database token are left out, while the four lists are written even when
    // empty. The rows below refuse a null user and a missing list for the same reason.
    EXPECT_EQ(SyncEngineStateSerialization{}.toJson(),
              QByteArray(R"({"format":1,"pendingDatabaseChanges":[],"pendingRecordZoneChanges":[],"zoneTokens":[],"zonesToFetch":[]})"));
}

TEST(SyncEngineStateSerializationTest, AnythingButTheExactFormIsRefused) {
    // The four lists without braces, so that members can be put in front: with("format":1) gives
    // {"format":1,"pendingDatabaseChanges":[], and so on.
    const QByteArray empty = R"("pendingDatabaseChanges":[],"pendingRecordZoneChanges":[],"zoneTokens":[],"zonesToFetch":[])";
    const auto with = [&](const QByteArray& members) { return "{" + members + "," + empty + "}"; };
    const QByteArray zoneEntry = R"("zone":"Brimoleta","owner":"__currentUser__")";
    struct Row {
        const char* name;
        QByteArray json;
    };
    // The names are printed when a row is wrongly accepted. The token without padding has three
    // characters where Base64 needs a multiple of four, and the two tokens for one zone differ, so
    // a map that let the last one win would hide the duplicate.
    const QList<Row> rows{
        {"not JSON", "format=1"},
        {"an array", "[]"},
        {"trailing text", with(R"("format":1)") + "x"},
        {"no format", "{" + empty + "}"},
        {"a later format", with(R"("format":2)")},
        {"a format as text", with(R"("format":"1")")},
        {"an unknown member", with(R"("format":1,"extra":true)")},
        {"no pending record changes", R"({"format":1,"pendingDatabaseChanges":[],"zoneTokens":[],"zonesToFetch":[]})"},
        {"a null user", with(R"("format":1,"user":null)")},
        {"an empty user", with(R"("format":1,"user":"")")},
        {"a token that is not Base64", with(R"("format":1,"databaseToken":"%%%")")},
        {"a token without its padding", with(R"("format":1,"databaseToken":"YWI")")},
        {"zone tokens that are not a list", R"({"format":1,"pendingDatabaseChanges":[],"pendingRecordZoneChanges":[],"zoneTokens":{},"zonesToFetch":[]})"},
        {"a zone token without a token",
         R"({"format":1,"pendingDatabaseChanges":[],"pendingRecordZoneChanges":[],"zoneTokens":[{)" + zoneEntry + R"(}],"zonesToFetch":[]})"},
        {"two tokens for one zone",
         R"({"format":1,"pendingDatabaseChanges":[],"pendingRecordZoneChanges":[],"zoneTokens":[{)" + zoneEntry + R"(,"token":""},{)" +
             zoneEntry + R"(,"token":"YQ=="}],"zonesToFetch":[]})"},
        {"a zone with an extra member",
         R"({"format":1,"pendingDatabaseChanges":[],"pendingRecordZoneChanges":[],"zoneTokens":[],"zonesToFetch":[{)" + zoneEntry +
             R"(,"x":1}]})"},
        {"a zone without its owner",
         R"({"format":1,"pendingDatabaseChanges":[],"pendingRecordZoneChanges":[],"zoneTokens":[],"zonesToFetch":[{"zone":"Brimoleta"}]})"},
        {"an unknown zone change",
         R"({"format":1,"pendingDatabaseChanges":[{"change":"renameZone",)" + zoneEntry +
             R"(}],"pendingRecordZoneChanges":[],"zoneTokens":[],"zonesToFetch":[]})"},
        {"an empty record name",
         R"({"format":1,"pendingDatabaseChanges":[],"pendingRecordZoneChanges":[{"change":"saveRecord","record":"",)" + zoneEntry +
             R"(}],"zoneTokens":[],"zonesToFetch":[]})"},
        {"the same change twice",
         R"({"format":1,"pendingDatabaseChanges":[],"pendingRecordZoneChanges":[{"change":"deleteRecord","record":"A",)" + zoneEntry +
             R"(},{"change":"deleteRecord","record":"A",)" + zoneEntry + R"(}],"zoneTokens":[],"zonesToFetch":[]})"},
    };
    // The control for the table: if this base form were refused, the rows built on it would pass
    // without testing anything.
    ASSERT_TRUE(SyncEngineStateSerialization::fromJson(with(R"("format":1)")));
    for (const Row& row : rows) EXPECT_FALSE(SyncEngineStateSerialization::fromJson(row.json)) << row.name;
}
