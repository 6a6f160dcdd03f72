/*
 * Pins the JSON form of CloudSyncState: the exact text encode writes, what decode gives back, and
 * how much of a damaged file survives. One shared sample state goes through both the exact-text
 * check and the round trip, while hand-written JSON drives the reading rules. A missing required
 * member, a malformed engineState or a malformed date empties the whole state, whereas an
 * odd-length systemFields array or an unreadable knownVersions costs that member alone. The digest
 * of a payload is checked separately at the end.
 */
#include "sync/cloud_sync_state.h"

#include <gmock/gmock.h>

#include "support/qstring_printer.h"

namespace brim {
namespace {

const QUuid idA = QUuid::fromString(QStringLiteral("0a1b2c3d-0000-4000-8000-00000000000a"));
const QUuid idB = QUuid::fromString(QStringLiteral("0a1b2c3d-0000-4000-8000-00000000000b"));
const QUuid idC = QUuid::fromString(QStringLiteral("0a1b2c3d-0000-4000-8000-00000000000c"));
// The same ids as idA and idB, spelled in upper case as encode writes them, for building JSON by
// hand. The ids differ only in their last digit, so sorted order is A, B, C.
const QByteArray textA = "0A1B2C3D-0000-4000-8000-00000000000A";
const QByteArray textB = "0A1B2C3D-0000-4000-8000-00000000000B";

CloudSyncState sample() {
    CloudSyncState state;
    // Three 0xff bytes are 24 set bits, which Base64 turns into four slashes, so the expected text
    // also pins that a slash is written with a backslash before it.
    state.engineState = QByteArray("\xff\xff\xff\x01", 4);  // "////AQ==" in Base64
    // C goes in before A, so the sorted output cannot come from insertion order. The bytes fb ff
    // split into the six-bit groups 62, 63 and 60, giving "+/8=", which covers both special Base64
    // characters.
    state.systemFields = {{idC, QByteArray("cc")}, {idA, QByteArray("\xfb\xff", 2)}};
    state.pendingSaves = {idC, idA};
    state.pendingDeletions = {idB};
    // The 750 ms tell cutting from rounding: the written time must be 08:30:00, not 08:30:01.
    state.lastSyncDate = QDateTime::fromString(QStringLiteral("2025-03-01T08:30:00.750Z"), Qt::ISODateWithMs);
    return state;
}

TEST(CloudSyncState, IsWrittenCompactWithSortedKeysBase64FlatFieldsUpperCaseIdsAndWholeSeconds) {
    const auto bytes = sample().encode();
    ASSERT_TRUE(bytes.ok());
    // The whole text is compared, so a changed key order, an added space or an unsorted id fails
    // here. Sorting matters because the ids come from sets, whose iteration order is not fixed.
    // The systemFields member is a flat array that alternates id and value.
    EXPECT_EQ(bytes.value().toStdString(),
              "{\"engineState\":\"\\/\\/\\/\\/AQ==\",\"lastSyncDate\":\"2025-03-01T08:30:00Z\","
              "\"pendingDeletions\":[\"0A1B2C3D-0000-4000-8000-00000000000B\"],"
              "\"pendingSaves\":[\"0A1B2C3D-0000-4000-8000-00000000000A\",\"0A1B2C3D-0000-4000-8000-00000000000C\"],"
              "\"systemFields\":[\"0A1B2C3D-0000-4000-8000-00000000000A\",\"+\\/8=\","
              "\"0A1B2C3D-0000-4000-8000-00000000000C\",\"Y2M=\"]}");

    // The three collections are written even when empty, because decode takes a file that lacks
    // one of them as unreadable.
    EXPECT_EQ(CloudSyncState{}.encode().value().toStdString(),
              "{\"pendingDeletions\":[],\"pendingSaves\":[],\"systemFields\":[]}")
        << "absent members are left out";
}

TEST(CloudSyncState, ReadsBackWhatItWroteWithTheDateCutToWholeSeconds) {
    const CloudSyncState written = sample();
    const CloudSyncState read = CloudSyncState::decode(written.encode().value());

    // The date is the one member allowed to differ after a round trip; comparing whole states
    // covers the rest.
    CloudSyncState expected = written;
    expected.lastSyncDate = QDateTime::fromString(QStringLiteral("2025-03-01T08:30:00Z"), Qt::ISODate);
    EXPECT_EQ(read, expected);
    EXPECT_EQ(CloudSyncState::decode(CloudSyncState{}.encode().value()), CloudSyncState{});
}

// The pending save makes the expected state differ from the empty one, which shows that the nulls
// were accepted rather than the whole file refused. Null is allowed here for engineState and
// lastSyncDate; pendingSaves may not be null, as the next test shows.
TEST(CloudSyncState, NullOptionalMembersReadAsAbsent) {
    const CloudSyncState read = CloudSyncState::decode(
        "{\"engineState\":null,\"lastSyncDate\":null,\"pendingDeletions\":[],\"pendingSaves\":[\"" + textA +
        "\"],\"systemFields\":[]}");
    CloudSyncState expected;
    expected.pendingSaves = {idA};
    EXPECT_EQ(read, expected);
}

TEST(CloudSyncState, AnUnreadableFileGivesTheEmptyState) {
    // The three required members in valid form, without braces, so that in the rows using it the
    // member put in front is the only thing wrong.
    const QByteArray ok = "\"pendingDeletions\":[],\"pendingSaves\":[],\"systemFields\":[]";
    // A date must have the form encode writes, whole seconds with a zone: 08:30:00.5Z is refused
    // rather than cut, and a time without a zone is refused rather than taken as local or UTC.
    const QList<std::pair<const char*, QByteArray>> cases = {
        {"empty", ""},
        {"not JSON", "{\"pendingSaves\":["},
        {"an array", "[]"},
        {"pendingSaves missing", "{\"pendingDeletions\":[],\"systemFields\":[]}"},
        {"pendingDeletions missing", "{\"pendingSaves\":[],\"systemFields\":[]}"},
        {"systemFields missing", "{\"pendingDeletions\":[],\"pendingSaves\":[]}"},
        {"pendingSaves null", "{\"pendingDeletions\":[],\"pendingSaves\":null,\"systemFields\":[]}"},
        {"an id that is not a UUID", "{\"pendingDeletions\":[\"abc\"],\"pendingSaves\":[],\"systemFields\":[]}"},
        {"an id that is a number", "{\"pendingDeletions\":[],\"pendingSaves\":[1],\"systemFields\":[]}"},
        {"systemFields an object", "{\"pendingDeletions\":[],\"pendingSaves\":[],\"systemFields\":{}}"},
        {"system fields not Base64",
         "{\"pendingDeletions\":[],\"pendingSaves\":[],\"systemFields\":[\"" + textA + "\",\"*\"]}"},
        {"system fields under a bad id", "{\"pendingDeletions\":[],\"pendingSaves\":[],\"systemFields\":[\"x\",\"AA==\"]}"},
        {"engineState a number", "{\"engineState\":3," + ok + "}"},
        {"engineState not Base64", "{\"engineState\":\"%%\"," + ok + "}"},
        {"a date with a fraction", "{\"lastSyncDate\":\"2025-03-01T08:30:00.5Z\"," + ok + "}"},
        {"a date without a zone", "{\"lastSyncDate\":\"2025-03-01T08:30:00\"," + ok + "}"},
    };
    for (const auto& [name, bytes] : cases) EXPECT_EQ(CloudSyncState::decode(bytes), CloudSyncState{}) << name;
}

// Three entries make one full pair for A and an id for B with no value. Even the complete pair is
// dropped, since the array as a whole is not trusted, but the engine state and both pending sets
// are kept.
TEST(CloudSyncState, AnOddSystemFieldsArrayLosesOnlyTheSystemFields) {
    const CloudSyncState read = CloudSyncState::decode("{\"engineState\":\"AQ==\",\"pendingDeletions\":[\"" + textB +
                                                       "\"],\"pendingSaves\":[\"" + textA +
                                                       "\"],\"systemFields\":[\"" + textA + "\",\"AA==\",\"" + textB + "\"]}");
    CloudSyncState expected;
    expected.engineState = QByteArray("\x01", 1);
    expected.pendingSaves = {idA};
    expected.pendingDeletions = {idB};
    EXPECT_EQ(read, expected);
}

TEST(CloudSyncState, KnownVersionsAreWrittenOncePerVersionOldestFirstAndReadBack) {
    CloudSyncState state;
    // Each id maps to a list of versions, oldest first. B is inserted before A so that the output
    // shows the ids being sorted while the order inside a list is left alone.
    state.knownVersions = {{idB, {QByteArray("\x01", 1)}}, {idA, {QByteArray("\x02", 1), QByteArray("\x03", 1)}}};
    state.lastSyncDate = QDateTime::fromString(QStringLiteral("2025-03-01T08:30:00Z"), Qt::ISODate);
    const QByteArray bytes = state.encode().value();
    // An id is repeated for each of its versions: A appears with Ag== (byte 2) and then Aw== (byte
    // 3), B once with AQ== (byte 1). Reading must gather the repeated ids back into one list in
    // that order.
    EXPECT_EQ(bytes.toStdString(),
              "{\"knownVersions\":[\"0A1B2C3D-0000-4000-8000-00000000000A\",\"Ag==\",\"0A1B2C3D-0000-4000-8000-00000000000A\",\"Aw==\","
              "\"0A1B2C3D-0000-4000-8000-00000000000B\",\"AQ==\"],\"lastSyncDate\":\"2025-03-01T08:30:00Z\","
              "\"pendingDeletions\":[],\"pendingSaves\":[],\"systemFields\":[]}");
    EXPECT_EQ(CloudSyncState::decode(bytes), state);
}

// A bad id here costs only knownVersions, while a bad id in systemFields empties the whole state.
// The pending save in the expected state proves that the rest was read.
TEST(CloudSyncState, KnownVersionsThatDoNotReadAreDroppedAlone) {
    // Starts with a comma because each fragment below opens the object and stops right after its
    // own value.
    const QByteArray rest = ",\"pendingDeletions\":[],\"pendingSaves\":[\"" + textA + "\"],\"systemFields\":[]}";
    CloudSyncState expected;
    expected.pendingSaves = {idA};
    for (const QByteArray& sent : {QByteArray("{\"knownVersions\":[\"" + textA + "\"]"), QByteArray("{\"knownVersions\":{}"),
                                   QByteArray("{\"knownVersions\":[\"x\",\"AA==\"]"), QByteArray("{\"knownVersions\":null")})
        EXPECT_EQ(CloudSyncState::decode(sent + rest), expected) << sent.toStdString();
}

// Equal payloads must give equal digests, and changing a single digit must give another one, so
// that a digest can stand for one version of a note.
TEST(CloudSyncState, APayloadDigestNamesOneVersion) {
    EXPECT_EQ(payloadDigest("{\"a\":1}").size(), 16);
    EXPECT_EQ(payloadDigest("{\"a\":1}"), payloadDigest("{\"a\":1}"));
    EXPECT_NE(payloadDigest("{\"a\":1}"), payloadDigest("{\"a\":2}"));
}

}  // namespace
}  // namespace brim
