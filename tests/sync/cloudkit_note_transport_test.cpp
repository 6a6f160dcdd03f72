// The transport over the record store: its record and error mappings, and its operations and
// events against the in-memory server, with the main thread and the executor on one manual loop.
#include "sync/cloudkit_note_transport.h"

#include <gmock/gmock.h>

#include <QRegularExpression>
#include <QSet>

#include "model/notes_file_codec.h"
#include "support/cloud_sync_harness.h"
#include "support/qstring_printer.h"
#include "support/record_store_support.h"
#include "sync/records/memory_server.h"
#include "sync/records/sync_engine_state.h"

namespace brim {

// Drives a CloudKitNoteTransport through its public calls and checks what comes back, what reaches
// its delegate and what a MemoryServer holds afterwards. The mapping tests work on plain records
// and errors. The others share a fixture with two devices signed into one account: the transport
// runs on the first, and the second is written to directly. Operations give pending results that
// complete only when the manual loop is run, so no test waits on real time. A typical test
// prepares the delegate's answers or the server's content, starts the transport, enqueues, sends
// or fetches, then reads the delegate's log.
void PrintTo(const CloudTransportError& error, std::ostream* os) { *os << error.description().toStdString(); }
void PrintTo(const CloudSendFailure& failure, std::ostream* os) {
    // Indexed by the numeric value of the kind, so the names must stand in the order of the enum;
    // a kind added there needs its name here at the same position.
    static const char* const kinds[] = {"conflict", "other", "unknownItem", "zoneMissing", "quotaExceeded", "retryLater"};
    *os << kinds[static_cast<int>(failure.kind)];
    if (failure.kind == CloudSendFailure::Kind::other) *os << "(" << failure.text.toStdString() << ")";
}

namespace {

using namespace records;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using test::recordOf;
using test::syncNote;

// The device the transport under test runs on; `other` is the second device of the same user,
// through which tests change the server behind the transport's back.
const QString mac = QStringLiteral("mac");
const QString other = QStringLiteral("other");
const QString alice = QStringLiteral("alice");
// Tests write to and look into this zone, while the transport is built with notesZoneID(); both
// must name the same zone or the two sides would miss each other.
const RecordZoneID& zone = test::notesZone;

QString nameOf(const QUuid& id) { return json::uuidString(id); }

// Lets a failure be compared in one EXPECT_EQ. A success becomes nullopt, which equals no error,
// so an operation that succeeds unexpectedly fails the comparison.
std::optional<CloudTransportError> errorOf(const CloudTransportResult& result) {
    if (result) return std::nullopt;
    return result.error();
}

// What the transport reported, in order; answers recordsToSend from `records`.
class RecordingDelegate final : public CloudTransportDelegate {
public:
    // One transportDidSend call kept whole, so the saves, deletions and failures of the same batch
    // can be checked against each other.
    struct Sent {
        QList<CloudNoteRecord> saved;
        QList<QUuid> deleted;
        QHash<QUuid, CloudSendFailure> saveFailures;
        QHash<QUuid, CloudSendFailure> deletionFailures;
    };

    // What the delegate is ready to send, by note id. A queued id with no entry here is left out
    // of the answer.
    QHash<QUuid, CloudNoteRecord> records;
    // Names of the callbacks in order of arrival. The typed lists below keep the arguments but not
    // the order between different callbacks.
    QStringList calls;
    // One entry for each question, so an empty inner list means the delegate was asked about no
    // saves, while an empty outer list means it was not asked.
    QList<QList<QUuid>> asked;
    QList<QByteArray> states;
    // Each fetch report adds one entry here and one to fetchedDeletions, even when one of the two
    // is empty.
    QList<QList<CloudNoteRecord>> fetched;
    QList<QList<QUuid>> fetchedDeletions;
    QList<Sent> sent;
    QList<bool> activity;
    QList<CloudAccountChange> accountChanges;
    QList<bool> zoneDeletions;

    CloudTransportDelegateRef ref() { return {this, lifetime.weak()}; }
    // The transport gets only a weak reference from this token. Revoking it makes the delegate
    // look gone while the object and its logs stay readable.
    LifetimeToken lifetime;

    // The question is logged before it is answered, and unknown ids are omitted rather than given
    // an empty record.
    QHash<QUuid, CloudNoteRecord> recordsToSend(const QList<QUuid>& ids) override {
        calls << QStringLiteral("recordsToSend");
        asked.append(ids);
        QHash<QUuid, CloudNoteRecord> answer;
        for (const QUuid& id : ids)
            if (records.contains(id)) answer.insert(id, records.value(id));
        return answer;
    }
    void transportDidFetch(const QList<CloudNoteRecord>& r, const QList<QUuid>& deletions) override {
        calls << QStringLiteral("didFetch");
        fetched.append(r);
        fetchedDeletions.append(deletions);
    }
    void transportDidSend(const QList<CloudNoteRecord>& saved, const QList<QUuid>& deleted,
                          const QHash<QUuid, CloudSendFailure>& saveFailures,
                          const QHash<QUuid, CloudSendFailure>& deletionFailures) override {
        calls << QStringLiteral("didSend");
        sent.append(Sent{saved, deleted, saveFailures, deletionFailures});
    }
    void transportDidUpdateState(const QByteArray& state) override {
        calls << QStringLiteral("state");
        states.append(state);
    }
    void transportActivityChanged(bool active) override {
        calls << QStringLiteral("activity");
        activity.append(active);
    }
    void transportAccountChanged(CloudAccountChange change) override {
        calls << QStringLiteral("account");
        accountChanges.append(change);
    }
    void transportZoneDeleted(bool encryptedDataReset) override {
        calls << QStringLiteral("zoneDeleted");
        zoneDeletions.append(encryptedDataReset);
    }

    // Every call but the state updates and the activity, which come with everything.
    QStringList reports() const {
        QStringList out;
        for (const QString& call : calls)
            if (call != QLatin1String("state") && call != QLatin1String("activity")) out << call;
        return out;
    }
};

// A record of another device, written straight to the server.
Record foreignRecord(const QString& type, const QString& name, const QByteArray& payload = "{}") {
    // No system fields are set, so the server sees a new record. The version is an explicit qint64
    // because the type of the field counts: a "v" holding bytes reads as format version 0.
    Record record(type, RecordID{name, zone});
    record.setField(QStringLiteral("v"), qint64{1});
    record.setField(QStringLiteral("payload"), payload);
    return record;
}

// Googletest builds this fixture anew for each test, so server content, logs and queued work do
// not carry over from one test to the next.
class TransportTest : public ::testing::Test {
protected:
    // Both devices belong to alice before any transport starts. Running the loop here lets the
    // work queued by the sign-ins finish, so it does not mix with what a test observes.
    TransportTest() {
        server.signIn(mac, alice);
        server.signIn(other, alice);
        loop.runUntilIdle();
    }

    // Runs what is ready but does not advance the clock, so an operation that waits on a timer
    // shows up as "no answer" instead of hanging. ADD_FAILURE does not end the test, hence the
    // error returned in place of a value that cannot be read yet.
    CloudTransportResult await(Async<CloudTransportResult> pending) {
        loop.runUntilIdle();
        if (!pending.isDone()) {
            ADD_FAILURE() << "no answer";
            return CloudTransportError::other(QStringLiteral("no answer"));
        }
        return pending.value();
    }
    // Without a state the engine starts afresh. It may also be called while an engine runs, which
    // replaces that engine.
    CloudTransportResult start(std::optional<QByteArray> state = std::nullopt) {
        return await(transport->start(std::move(state), delegate.ref()));
    }
    CloudTransportResult fetch() { return await(transport->fetchChanges()); }
    CloudTransportResult send() { return await(transport->sendChanges()); }
    // Only hands the ids over: no send is asked for. Running the loop also delivers the state
    // update that follows, and the records leave with send() or once the clock advances.
    void enqueue(QList<QUuid> saves, QList<QUuid> deletions = {}) {
        auto handed = transport->enqueue(std::move(saves), std::move(deletions));
        loop.runUntilIdle();
        EXPECT_TRUE(handed.isDone());
    }

    // The delegate's answer for these notes, as new records.
    void offer(const QList<Note>& notes) {
        // Without system fields the record claims no server version: a note that is new to the
        // server is saved, one that is already there comes back as a conflict.
        for (const Note& note : notes) delegate.records.insert(note.id, recordOf(note, std::nullopt));
    }

    // Another device of the same user writes straight to the server.
    void seed(const QList<Record>& records, const RecordZoneID& zoneID = zone) {
        // The zone is made before the records that go into it, and an empty list makes the zone
        // alone. ASSERT_TRUE in a void helper leaves only the helper, so after a failure here the
        // calling test still runs on.
        Backend& device = server.device(other);
        ASSERT_TRUE(test::awaitReply<ZoneModifyResults>(loop, [&](auto reply) { device.modifyZones({zoneID}, {}, reply); }));
        ASSERT_TRUE(test::awaitReply<RecordModifyResults>(loop, [&](auto reply) { device.modifyRecords(records, {}, reply); }));
    }
    // Deletes through the other device, so the transport can learn of it only by fetching.
    void removeOnServer(const QList<RecordID>& ids) {
        Backend& device = server.device(other);
        ASSERT_TRUE(test::awaitReply<RecordModifyResults>(loop, [&](auto reply) { device.modifyRecords({}, ids, reply); }));
    }

    // The log covers all devices, and seed() and removeOnServer() write to it too; keeping only
    // `mac` leaves the transport's own requests.
    QList<MemoryServer::RequestKind> requestKinds() const {
        QList<MemoryServer::RequestKind> kinds;
        for (const auto& request : server.requestLog())
            if (request.device == mac) kinds << request.kind;
        return kinds;
    }

    // Order matters: the server is built on the loop, the container on the server, and the
    // transport uses the loop and the container. Members are destroyed in reverse, so the
    // transport goes first, while everything it refers to still exists.
    test::ManualMainLoop loop;
    MemoryServer server{loop};
    Container container{CloudKitNoteTransport::containerIdentifier, server.device(mac)};
    RecordingDelegate delegate;
    // Held by pointer so that a test can destroy the transport or put a new one in its place
    // midway.
    std::unique_ptr<CloudKitNoteTransport> transport = std::make_unique<CloudKitNoteTransport>(
        CloudKitNoteTransport::Environment{loop, loop, container}, CloudKitNoteTransport::notesZoneID());
};

// MARK: - Records

TEST(CloudKitNoteTransportRecords, OnlyNotesNamedByAUuidBecomeNoteRecords) {
    const Note note = syncNote(QStringLiteral("Courses"));
    Record record = CloudKitNoteTransport::makeRecord(recordOf(note, std::nullopt), zone);
    // A tag and a number that a new record would not have, so the comparison below shows that they
    // really travelled through the mapping.
    record.setSystemFields(SystemFields{QStringLiteral("t7"), 3});

    const auto mapped = CloudKitNoteTransport::noteRecord(record);
    ASSERT_TRUE(mapped);
    EXPECT_EQ(mapped->id, note.id);
    EXPECT_EQ(mapped->formatVersion, 1);
    EXPECT_EQ(mapped->payload, NotesFileCodec::encodeNote(note).value());
    ASSERT_TRUE(mapped->systemFields);
    // The note record carries its system fields as archived bytes; they are restored first so that
    // the values are compared and not the encoding.
    const auto restored = Record::fromArchivedSystemFields(*mapped->systemFields);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored.value().systemFields(), (SystemFields{QStringLiteral("t7"), 3}));

    Record lower = foreignRecord(QStringLiteral("Note"), note.id.toString(QUuid::WithoutBraces).toLower());
    EXPECT_EQ(CloudKitNoteTransport::noteRecord(lower)->id, note.id) << "either case";

    // Each entry breaks one condition: the type, a name that is no UUID, the braces, and a first
    // character swapped for U+0660, the Arabic-Indic zero. That last name keeps its length and
    // Unicode counts the character as a digit, but it is no hexadecimal digit of a UUID.
    const QList<Record> refused = {
        foreignRecord(QStringLiteral("Photo"), nameOf(note.id)),
        foreignRecord(QStringLiteral("Note"), QStringLiteral("courses")),
        foreignRecord(QStringLiteral("Note"), note.id.toString()),  // braces
        foreignRecord(QStringLiteral("Note"), nameOf(note.id).replace(0, 1, QChar(0x0660))),
    };
    for (const Record& r : refused) EXPECT_FALSE(CloudKitNoteTransport::noteRecord(r)) << r.recordID().recordName.toStdString();

    // A proper name is enough to be a note record. With "v" of the wrong type and no payload at
    // all, the mapping falls back to version 0 and empty bytes instead of refusing the record.
    Record bare(QStringLiteral("Note"), RecordID{nameOf(note.id), zone});
    bare.setField(QStringLiteral("v"), QByteArray("1"));  // of another type
    const auto fromBare = CloudKitNoteTransport::noteRecord(bare);
    ASSERT_TRUE(fromBare);
    EXPECT_EQ(fromBare->formatVersion, 0);
    EXPECT_EQ(fromBare->payload, QByteArray());
}

TEST(CloudKitNoteTransportRecords, ARecordToSaveNamesTheVersionItsSystemFieldsDescribe) {
    const Note note = syncNote(QStringLiteral("Courses"), test::utc("2025-03-01T10:00:07Z"));
    const RecordID id{nameOf(note.id), zone};

    const Record fresh = CloudKitNoteTransport::makeRecord(recordOf(note, std::nullopt), zone);
    EXPECT_EQ(fresh.recordType(), "Note");
    EXPECT_EQ(fresh.recordID(), id);
    // An empty change tag says that the record is not based on any server version.
    EXPECT_EQ(fresh.changeTag(), QString());
    EXPECT_EQ(fresh.integerField(QStringLiteral("v")), 1);
    EXPECT_EQ(fresh.bytesField(QStringLiteral("payload")), NotesFileCodec::encodeNote(note).value());
    EXPECT_EQ(fresh.dateField(QStringLiteral("modifiedAt")), note.modifiedAt);

    Record onServer(QStringLiteral("Note"), id);
    onServer.setSystemFields(SystemFields{QStringLiteral("t42"), 2});
    // The archived fields bring back tag t42, so the save is an update of that version, while the
    // payload is the same as that of the new record.
    const Record update = CloudKitNoteTransport::makeRecord(recordOf(note, onServer.archiveSystemFields()), zone);
    EXPECT_EQ(update.systemFields(), onServer.systemFields());
    EXPECT_EQ(update.bytesField(QStringLiteral("payload")), fresh.bytesField(QStringLiteral("payload")));

    // Fields that do not read, or that describe another record, leave a new record.
    Record another(QStringLiteral("Note"), RecordID{nameOf(QUuid::createUuid()), zone});
    another.setSystemFields(SystemFields{QStringLiteral("t43"), 2});
    Record elsewhere(QStringLiteral("Note"), RecordID{id.recordName, RecordZoneID{QStringLiteral("Ailleurs")}});
    elsewhere.setSystemFields(SystemFields{QStringLiteral("t44"), 1});
    // The first two values hold nothing to restore. The last two restore well, with tags t43 and
    // t44, but one differs in record name and the other in zone. Checking readability alone would
    // put a foreign tag on this note, so the record id has to be compared as well.
    for (const QByteArray& fields : {QByteArray("garbage"), QByteArray(), another.archiveSystemFields(), elsewhere.archiveSystemFields()}) {
        const Record made = CloudKitNoteTransport::makeRecord(recordOf(note, fields), zone);
        EXPECT_EQ(made.recordID(), id);
        EXPECT_EQ(made.changeTag(), QString());
    }

    // The bytes and the format version are passed on as they are, even when the payload is not
    // JSON. The modifiedAt field is then absent rather than filled with an invented date.
    CloudNoteRecord unreadable = recordOf(note, std::nullopt);
    unreadable.payload = "{not json";
    unreadable.formatVersion = 2;
    const Record odd = CloudKitNoteTransport::makeRecord(unreadable, zone);
    EXPECT_EQ(odd.integerField(QStringLiteral("v")), 2);
    EXPECT_EQ(odd.bytesField(QStringLiteral("payload")), QByteArray("{not json"));
    EXPECT_FALSE(odd.field(QStringLiteral("modifiedAt")));
}

TEST(CloudKitNoteTransportErrors, OperationErrorsMapByCode) {
    struct Case {
        ErrorCode code;
        CloudTransportError error;
    };
    // Failures that may pass by themselves become network(), the account ones
    // accountUnavailable(), and a full quota has its own case. The remaining codes listed here
    // become other() with a fixed sentence, in which the detail given with the error does not
    // appear.
    const QList<Case> cases = {
        {ErrorCode::networkUnavailable, CloudTransportError::network()},
        {ErrorCode::networkFailure, CloudTransportError::network()},
        {ErrorCode::serviceUnavailable, CloudTransportError::network()},
        {ErrorCode::requestRateLimited, CloudTransportError::network()},
        {ErrorCode::zoneBusy, CloudTransportError::network()},
        {ErrorCode::notAuthenticated, CloudTransportError::accountUnavailable()},
        {ErrorCode::managedAccountRestricted, CloudTransportError::accountUnavailable()},
        {ErrorCode::accountTemporarilyUnavailable, CloudTransportError::accountUnavailable()},
        {ErrorCode::quotaExceeded, CloudTransportError::quotaExceeded()},
        {ErrorCode::serverRejectedRequest, CloudTransportError::other(QStringLiteral("le serveur a refusé la demande"))},
        {ErrorCode::operationCancelled, CloudTransportError::other(QStringLiteral("l'opération a été annulée"))},
        {ErrorCode::batchRequestFailed, CloudTransportError::other(QStringLiteral("une autre note du même envoi a échoué"))},
        {ErrorCode::internalError, CloudTransportError::other(QStringLiteral("le serveur a donné une réponse incompréhensible"))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CloudKitNoteTransport::transportError(RecordError::of(c.code, QStringLiteral("détail"))), c.error)
            << codeNumber(c.code);
}

// Whatever the code, a failure reaches the status and the log as words, never as a number.
TEST(CloudKitNoteTransportErrors, EveryOtherFailureIsWordsWithoutACode) {
    // Written out by hand, so a code added to ErrorCode is covered only once it is added here too.
    const ErrorCode codes[] = {ErrorCode::internalError, ErrorCode::networkUnavailable, ErrorCode::networkFailure,
                               ErrorCode::serviceUnavailable, ErrorCode::requestRateLimited, ErrorCode::notAuthenticated,
                               ErrorCode::unknownItem, ErrorCode::serverRecordChanged, ErrorCode::serverRejectedRequest,
                               ErrorCode::operationCancelled, ErrorCode::changeTokenExpired, ErrorCode::batchRequestFailed,
                               ErrorCode::zoneBusy, ErrorCode::quotaExceeded, ErrorCode::limitExceeded, ErrorCode::zoneNotFound,
                               ErrorCode::userDeletedZone, ErrorCode::managedAccountRestricted,
                               ErrorCode::accountTemporarilyUnavailable};
    QSet<QString> texts;
    for (const ErrorCode code : codes) {
        SCOPED_TRACE(codeNumber(code));
        // The detail holds both a number and the word HTTP, so if it leaked into a text, both
        // checks below would catch it.
        const CloudTransportError error = CloudKitNoteTransport::transportError(RecordError::of(code, QStringLiteral("HTTP 500")));
        const CloudSendFailure failure = CloudKitNoteTransport::sendFailure(RecordError::of(code, QStringLiteral("HTTP 500")));
        // Both mappings are read because a code can have its own case in one and words in the
        // other: notAuthenticated is accountUnavailable() for an operation but other() with a
        // sentence for a record.
        for (const QString& text : {error.text, failure.text}) {
            if (text.isEmpty()) continue;  // a case of its own
            // "1 Mio" is the one number a text may contain. It is removed from a copy first, and
            // any digit still left fails the test.
            EXPECT_FALSE(QString(text).remove(QStringLiteral("1 Mio")).contains(QRegularExpression(QStringLiteral("[0-9]")))) << text.toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral("CKError")) || text.contains(QStringLiteral("HTTP"))) << text.toStdString();
            texts.insert(text);
        }
    }
    // The set drops duplicates, so ten entries mean ten different sentences; a single catch-all
    // text would give a size of 1.
    EXPECT_GE(texts.size(), 10) << "the failures are told apart";
}

TEST(CloudKitNoteTransportErrors, RecordFailuresMapByCodeAndAConflictCarriesTheServerVersion) {
    struct Case {
        ErrorCode code;
        CloudSendFailure failure;
    };
    // The same code can weigh differently here than for a whole operation: batchRequestFailed is
    // retryLater() for a record, since the fault lay with another record of the batch, but other()
    // above.
    const QList<Case> cases = {
        {ErrorCode::unknownItem, CloudSendFailure::unknownItem()},
        {ErrorCode::serverRecordChanged, CloudSendFailure::retryLater()},  // without a server record
        {ErrorCode::networkUnavailable, CloudSendFailure::retryLater()},
        {ErrorCode::networkFailure, CloudSendFailure::retryLater()},
        {ErrorCode::serviceUnavailable, CloudSendFailure::retryLater()},
        {ErrorCode::requestRateLimited, CloudSendFailure::retryLater()},
        {ErrorCode::batchRequestFailed, CloudSendFailure::retryLater()},
        {ErrorCode::zoneBusy, CloudSendFailure::retryLater()},
        {ErrorCode::quotaExceeded, CloudSendFailure::quotaExceeded()},
        {ErrorCode::zoneNotFound, CloudSendFailure::zoneMissing()},
        {ErrorCode::userDeletedZone, CloudSendFailure::zoneMissing()},
        {ErrorCode::serverRejectedRequest, CloudSendFailure::other(QStringLiteral("le serveur a refusé la demande"))},
        {ErrorCode::notAuthenticated, CloudSendFailure::other(QStringLiteral("aucun compte n'est connecté"))},
    };
    for (const Case& c : cases) EXPECT_EQ(CloudKitNoteTransport::sendFailure(RecordError::of(c.code)), c.failure) << codeNumber(c.code);

    const Note note = syncNote(QStringLiteral("Serveur"));
    Record server = CloudKitNoteTransport::makeRecord(recordOf(note, std::nullopt), zone);
    server.setSystemFields(SystemFields{QStringLiteral("t9"), 1});
    // With the server's record at hand the same code becomes a conflict, and the version it
    // carries is exactly what noteRecord() makes of that record, including tag t9.
    const CloudSendFailure conflict =
        CloudKitNoteTransport::sendFailure(RecordError{ErrorCode::serverRecordChanged, {}, server});
    ASSERT_EQ(conflict.kind, CloudSendFailure::Kind::conflict);
    EXPECT_EQ(conflict.server, CloudKitNoteTransport::noteRecord(server));

    // A server record that noteRecord() refuses gives nothing to merge with, so the failure is
    // treated as if no record had come with it.
    const Record notANote = foreignRecord(QStringLiteral("Photo"), nameOf(note.id));
    EXPECT_EQ(CloudKitNoteTransport::sendFailure(RecordError{ErrorCode::serverRecordChanged, {}, notANote}),
              CloudSendFailure::retryLater());
}

TEST(CloudKitNoteTransportAvailability, TheBuildSynchronisesAndTestsCanSayOtherwise) {
    EXPECT_TRUE(CloudKitNoteTransport::hasCloudKitEntitlement());
    EXPECT_TRUE(CloudKitNoteTransport::isAvailable());
    {
        // The override lasts as long as this object, so the inner block is what ends it; the check
        // after the block shows that the former answer is back.
        const CloudKitNoteTransport::AvailabilityOverride unavailable(false);
        EXPECT_FALSE(CloudKitNoteTransport::isAvailable());
    }
    EXPECT_TRUE(CloudKitNoteTransport::isAvailable());
}

// MARK: - Starting and stopping

TEST_F(TransportTest, WithoutAUsableAccountTheStartFailsAndNoEngineRuns) {
    for (const AccountStatus status : {AccountStatus::noAccount, AccountStatus::restricted, AccountStatus::temporarilyUnavailable,
                                       AccountStatus::couldNotDetermine}) {
        // The loop is run before the log is cleared, so requests caused by the status change
        // itself are not counted with those of the start.
        server.setAccountStatus(mac, status);
        loop.runUntilIdle();
        server.clearRequestLog();
        EXPECT_EQ(errorOf(start()), CloudTransportError::accountUnavailable()) << int(status);
        EXPECT_EQ(errorOf(fetch()), CloudTransportError::accountUnavailable());
        EXPECT_EQ(errorOf(send()), CloudTransportError::accountUnavailable());
        // One request for three calls: the start reads the account, then the fetch and the send
        // fail without going to the server.
        EXPECT_THAT(requestKinds(), ElementsAre(MemoryServer::RequestKind::account));
    }
    // Checked after all four statuses: a failed start reports not even a state or an activity
    // change.
    EXPECT_THAT(delegate.calls, IsEmpty());
}

TEST_F(TransportTest, AFirstStartMakesTheZoneThenSendsTheRecordsTheDelegateGives) {
    const Note a = syncNote(QStringLiteral("a"));
    const Note b = syncNote(QStringLiteral("b"));
    offer({a, b});
    ASSERT_TRUE(start());
    enqueue({a.id, b.id});
    ASSERT_TRUE(send());

    // The test never made this zone. The start queued its creation, and the send carried that out
    // before saving the records.
    EXPECT_TRUE(server.hasZone(alice, zone));
    const auto stored = server.record(alice, RecordID{nameOf(a.id), zone});
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->bytesField(QStringLiteral("payload")), NotesFileCodec::encodeNote(a).value());
    EXPECT_EQ(stored->dateField(QStringLiteral("modifiedAt")), a.modifiedAt);
    // One question for the whole batch, with the ids in the order they were enqueued.
    EXPECT_THAT(delegate.asked, ElementsAre(ElementsAre(a.id, b.id)));

    ASSERT_EQ(delegate.sent.size(), 1);
    ASSERT_EQ(delegate.sent[0].saved.size(), 2);
    const CloudNoteRecord& saved = delegate.sent[0].saved[0];
    EXPECT_EQ(saved.id, a.id);
    ASSERT_TRUE(saved.systemFields);
    // The saved record comes back with the system fields the server has just given it. The
    // delegate needs them for its next save, which would otherwise claim to be a new record.
    EXPECT_EQ(Record::fromArchivedSystemFields(*saved.systemFields).value().systemFields(), stored->systemFields());
    // The zone and the records go out within a single period of activity, not one for each
    // request.
    EXPECT_THAT(delegate.activity, ElementsAre(true, false));

    // The last state handed over is the engine's, with nothing left to send.
    ASSERT_FALSE(delegate.states.isEmpty());
    const auto state = SyncEngineStateSerialization::fromJson(delegate.states.last());
    ASSERT_TRUE(state);
    EXPECT_EQ(state->userID, alice);
    EXPECT_THAT(state->pendingDatabaseChanges, IsEmpty());
    EXPECT_THAT(state->pendingRecordZoneChanges, IsEmpty());
}

TEST_F(TransportTest, TheEngineSendsByItselfAfterAHandOver) {
    const Note a = syncNote(QStringLiteral("a"));
    offer({a});
    ASSERT_TRUE(start());
    enqueue({a.id});
    // Handing over does not reach the server at once; the engine's own send waits on a timer,
    // which only advancing the manual clock sets off.
    EXPECT_FALSE(server.record(alice, RecordID{nameOf(a.id), zone}));
    loop.advance(1s);
    EXPECT_TRUE(server.record(alice, RecordID{nameOf(a.id), zone}));
    EXPECT_THAT(delegate.activity, ElementsAre(true, false));
}

TEST_F(TransportTest, ASavedStateStartsWhereItLeftOffAndOneThatDoesNotReadStartsAfresh) {
    const Note a = syncNote(QStringLiteral("a"));
    offer({a});
    ASSERT_TRUE(start());
    enqueue({a.id});
    ASSERT_TRUE(send());
    ASSERT_TRUE(fetch());
    // Taken after a fetch, so this state includes how far the device has read the server's
    // changes.
    const QByteArray saved = delegate.states.last();
    delegate.fetched.clear();

    // Restarted with its state: nothing new on the server, nothing fetched.
    ASSERT_TRUE(start(saved));
    ASSERT_TRUE(fetch());
    EXPECT_THAT(delegate.fetched, IsEmpty());

    // State that does not read: from the beginning, the zone queued again and every record fetched.
    server.clearRequestLog();
    // Well-formed JSON, but not a state the engine accepts. The start still succeeds and behaves
    // as if no state had been given.
    ASSERT_TRUE(start(QByteArray("{\"format\":2}")));
    ASSERT_TRUE(fetch());
    ASSERT_EQ(delegate.fetched.size(), 1);
    // The one record is the note this device saved itself: an engine without a position in the
    // history gets everything again, its own saves included.
    EXPECT_EQ(delegate.fetched[0].size(), 1);
    ASSERT_TRUE(send());
    // The log was cleared before the restart, so this request comes from the fresh engine, which
    // queues the zone although it already exists.
    EXPECT_TRUE(requestKinds().contains(MemoryServer::RequestKind::modifyZones));
}

TEST_F(TransportTest, AnEngineStartedAfreshStillReportsAZoneResetAndAnAccountChangeSinceTheStateItReplaces) {
    const Note a = syncNote(QStringLiteral("a"));
    offer({a});
    ASSERT_TRUE(start());
    enqueue({a.id});
    ASSERT_TRUE(send());
    ASSERT_TRUE(fetch());

    // Restarted without its state, as a full refresh does, and stopped before it fetched.
    ASSERT_TRUE(start());
    server.deleteZone(alice, zone, ZoneDeletionReason::encryptedDataReset);
    // The state of the second engine, which has not fetched: the delegate has heard nothing yet of
    // the zone deletion one line up.
    const QByteArray heldByTheDelegate = delegate.states.last();
    ASSERT_TRUE(start());
    delegate.fetched.clear();
    ASSERT_TRUE(fetch());
    // The third engine began without a state and so has no history of its own in which the zone
    // ever existed. The reset is still reported, because what the replaced engine knew is carried
    // over.
    EXPECT_THAT(delegate.zoneDeletions, ElementsAre(true));
    EXPECT_THAT(delegate.fetched, IsEmpty()) << "nothing left to fetch";

    // The same across a restart of the application: the state it hands back remembers the server.
    delegate.zoneDeletions.clear();
    // The new transport remembers nothing of the old one, so the state passed to start() below is
    // its only source for what the server held before. The assignment builds the new transport
    // before it destroys the old one.
    transport = std::make_unique<CloudKitNoteTransport>(CloudKitNoteTransport::Environment{loop, loop, container},
                                                        CloudKitNoteTransport::notesZoneID());
    server.deleteZone(alice, zone, ZoneDeletionReason::encryptedDataReset);
    ASSERT_TRUE(start(heldByTheDelegate));
    ASSERT_TRUE(fetch());
    EXPECT_THAT(delegate.zoneDeletions, ElementsAre(true));

    // And an account that changed between two engines.
    delegate.accountChanges.clear();
    ASSERT_TRUE(start());
    server.signIn(mac, QStringLiteral("bob"));
    loop.runUntilIdle();
    ASSERT_TRUE(start());
    ASSERT_TRUE(fetch());
    // Exactly one entry: the switch from alice to bob is reported once, although one engine was
    // running when it happened and another took over afterwards.
    EXPECT_THAT(delegate.accountChanges, ElementsAre(CloudAccountChange::switchAccounts));
}

TEST_F(TransportTest, AfterAStopOperationsFailAndTheEngineIsSilent) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(fetch());
    // A paused server holds its answers back, which keeps the fetch under way until the stop; the
    // check that it is not done proves the test has reached that situation.
    server.pause();
    auto fetching = transport->fetchChanges();
    loop.runUntilIdle();
    ASSERT_FALSE(fetching.isDone());
    delegate.calls.clear();

    auto stopped = transport->stop();
    loop.runUntilIdle();
    EXPECT_TRUE(stopped.isDone());
    ASSERT_TRUE(fetching.isDone()) << "a stop ends the calls under way";
    EXPECT_FALSE(fetching.value());
    // Releases the answers held back during the pause. They arrive after the stop and must not
    // reach the delegate.
    server.resume();
    loop.runUntilIdle();
    EXPECT_THAT(delegate.calls, IsEmpty());

    EXPECT_EQ(errorOf(fetch()), CloudTransportError::accountUnavailable());
    EXPECT_EQ(errorOf(send()), CloudTransportError::accountUnavailable());
    // Without an engine the hand-over still completes, as enqueue() checks, but has no effect. Two
    // minutes are well beyond the second within which a running engine sends by itself.
    enqueue({QUuid::createUuid()});
    loop.advance(2min);
    EXPECT_THAT(delegate.calls, IsEmpty());

    // The same transport starts again.
    ASSERT_TRUE(start());
    EXPECT_TRUE(fetch());
}

TEST_F(TransportTest, AStopWhileTheAccountIsReadEndsThatStart) {
    // Both calls are made before the loop runs, so the stop comes in ahead of the account's
    // answer. The start must then end with a failure instead of staying pending, and the late
    // answer must not bring up an engine: the fetch below still fails.
    auto starting = transport->start(std::nullopt, delegate.ref());
    auto stopped = transport->stop();
    loop.runUntilIdle();
    ASSERT_TRUE(starting.isDone());
    EXPECT_FALSE(starting.value());
    EXPECT_TRUE(stopped.isDone());
    EXPECT_EQ(errorOf(fetch()), CloudTransportError::accountUnavailable());
}

TEST_F(TransportTest, AStateUpdateOfAnEngineThatWasReplacedIsNotHandedOver) {
    ASSERT_TRUE(start());
    const QUuid handedToFirst = QUuid::createUuid();
    delegate.states.clear();
    // The first engine's state update is on its way when the second start replaces it.
    auto handed = transport->enqueue({handedToFirst}, {});
    // The loop is not run between the two calls, so the first engine's update is still waiting
    // when the second takes over.
    auto restarted = transport->start(std::nullopt, delegate.ref());
    loop.runUntilIdle();
    ASSERT_TRUE(handed.isDone() && restarted.isDone());
    // The second engine may report states of its own, so the list need not be empty. The id was
    // given only to the first engine, so a state that contains it can only stem from there.
    for (const QByteArray& state : std::as_const(delegate.states)) EXPECT_FALSE(state.contains(nameOf(handedToFirst).toUtf8()));
}

TEST_F(TransportTest, ADestroyedTransportStopsItsEngine) {
    const Note a = syncNote(QStringLiteral("a"));
    offer({a});
    ASSERT_TRUE(start());
    enqueue({a.id});
    server.pause();
    // The paused server keeps this send open, so the transport is destroyed in the middle of an
    // operation; the pending result outlives it and must still be answered.
    auto sending = transport->sendChanges();
    loop.runUntilIdle();
    delegate.calls.clear();
    transport.reset();
    // The answer may come from the destructor itself or on the next run of the loop; the comma
    // expression runs the loop only if it is not there yet.
    ASSERT_TRUE(sending.isDone() || (loop.runUntilIdle(), sending.isDone()));
    EXPECT_FALSE(sending.value()) << "cancelled";
    server.resume();
    loop.advance(1h);
    EXPECT_THAT(delegate.calls, IsEmpty());
    // An hour has been played through above, so a timer that kept renewing itself would either
    // have called the delegate or still be waiting here.
    EXPECT_EQ(loop.pendingCount(), 0) << "no timer of the engine is left";
}

// MARK: - Fetching

TEST_F(TransportTest, OnlyNotesAndTheirDeletionsAreFetched) {
    const Note note = syncNote(QStringLiteral("note"));
    // Named by a valid UUID, so only its type tells this record from a note. That holds for its
    // deletion too: the type has to be looked at there as well as in the fetch.
    const QString photo = nameOf(QUuid::createUuid());
    Record bare(QStringLiteral("Note"), RecordID{nameOf(QUuid::createUuid()), zone});
    seed({CloudKitNoteTransport::makeRecord(recordOf(note, std::nullopt), zone), foreignRecord(QStringLiteral("Photo"), photo),
          foreignRecord(QStringLiteral("Note"), QStringLiteral("pas-un-uuid")), bare});
    ASSERT_TRUE(start());
    ASSERT_TRUE(fetch());
    ASSERT_EQ(delegate.fetched.size(), 1);
    QList<QUuid> ids;
    for (const CloudNoteRecord& r : delegate.fetched[0]) ids << r.id;
    // The bare record is kept, with version 0 and an empty payload: its type and name make it a
    // note, whatever its fields hold.
    EXPECT_THAT(ids, UnorderedElementsAre(note.id, *json::parsedUuid(bare.recordID().recordName.toLatin1())));
    for (const CloudNoteRecord& r : delegate.fetched[0]) {
        if (r.id == note.id) continue;
        EXPECT_EQ(r.formatVersion, 0);
        EXPECT_EQ(r.payload, QByteArray());
        EXPECT_TRUE(r.systemFields);
    }

    removeOnServer({RecordID{photo, zone}, RecordID{nameOf(note.id), zone}, RecordID{QStringLiteral("pas-un-uuid"), zone}});
    delegate.fetched.clear();
    delegate.fetchedDeletions.clear();
    ASSERT_TRUE(fetch());
    // Three records were removed and one id is reported; the photo and the name that is no UUID
    // are left out.
    EXPECT_THAT(delegate.fetchedDeletions, ElementsAre(ElementsAre(note.id)));
}

TEST_F(TransportTest, OnlyTheDeletionOfTheNotesZoneIsReportedWithItsReason) {
    struct Case {
        ZoneDeletionReason reason;
        bool reset;
    };
    for (const Case& c : {Case{ZoneDeletionReason::deleted, false}, Case{ZoneDeletionReason::purged, false},
                          Case{ZoneDeletionReason::encryptedDataReset, true}}) {
        // Each round deletes both zones, so they are made again here. The notes zone needs no
        // records, since only its deletion is tested.
        seed({foreignRecord(QStringLiteral("Photo"), QStringLiteral("x"))}, RecordZoneID{QStringLiteral("Photos")});
        seed({});
        ASSERT_TRUE(start());
        ASSERT_TRUE(fetch());
        delegate.calls.clear();
        delegate.zoneDeletions.clear();

        server.deleteZone(alice, RecordZoneID{QStringLiteral("Photos")}, c.reason);
        ASSERT_TRUE(fetch());
        // The deletion of another zone may still move the engine's state, so only reports() is
        // compared, which leaves states and activity out.
        EXPECT_THAT(delegate.reports(), IsEmpty()) << "another zone";
        server.deleteZone(alice, zone, c.reason);
        ASSERT_TRUE(fetch());
        // The flag is true only for encryptedDataReset; deleted and purged both give false.
        EXPECT_THAT(delegate.zoneDeletions, ElementsAre(c.reset));
    }
}

TEST_F(TransportTest, AccountChangesReachTheDelegate) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(fetch());
    server.signIn(mac, QStringLiteral("bob"));
    // The loop runs after each change, so the changes are delivered one by one and the engine does
    // not just see the last account.
    loop.runUntilIdle();
    server.signOut(mac);
    loop.runUntilIdle();
    EXPECT_FALSE(fetch());
    server.signIn(mac, alice);
    loop.runUntilIdle();
    // Going from alice straight to bob is one switchAccounts, not a signOut followed by a signIn.
    // The pair appears only because bob signs out before alice returns.
    EXPECT_THAT(delegate.accountChanges,
                ElementsAre(CloudAccountChange::switchAccounts, CloudAccountChange::signOut, CloudAccountChange::signIn));
}

// MARK: - Sending

TEST_F(TransportTest, ABatchOfDeletionsAloneStillAsksTheDelegate) {
    const Note a = syncNote(QStringLiteral("a"));
    seed({CloudKitNoteTransport::makeRecord(recordOf(a, std::nullopt), zone)});
    ASSERT_TRUE(start());
    ASSERT_TRUE(fetch());
    enqueue({}, {a.id});
    ASSERT_TRUE(send());
    // Asked once, about an empty list: the delegate hears of the batch although it has no record
    // to supply.
    EXPECT_THAT(delegate.asked, ElementsAre(IsEmpty()));
    EXPECT_FALSE(server.record(alice, RecordID{nameOf(a.id), zone}));
    ASSERT_EQ(delegate.sent.size(), 1);
    EXPECT_THAT(delegate.sent[0].deleted, ElementsAre(a.id));
}

TEST_F(TransportTest, RefusedDeletionsAreReportedApartAndAMissingRecordCountsAsDeleted) {
    const Note kept = syncNote(QStringLiteral("kept"));
    const Note refusedSave = syncNote(QStringLiteral("refused"));
    const QUuid neverThere = QUuid::createUuid();
    seed({CloudKitNoteTransport::makeRecord(recordOf(kept, std::nullopt), zone)});
    offer({refusedSave});
    server.failRecord(nameOf(kept.id), ErrorCode::serverRejectedRequest, 1);
    server.failRecord(nameOf(refusedSave.id), ErrorCode::serverRejectedRequest, 1);
    ASSERT_TRUE(start());
    // Gets the queued zone out of the way, so the next send holds nothing but the records enqueued
    // below.
    ASSERT_TRUE(send());
    delegate.sent.clear();

    enqueue({refusedSave.id}, {kept.id, neverThere});
    ASSERT_TRUE(send());
    ASSERT_EQ(delegate.sent.size(), 1);
    const RecordingDelegate::Sent& sent = delegate.sent[0];
    // The server never had this record. What the deletion wanted is already the case, so it counts
    // as done and not as an unknownItem failure.
    EXPECT_THAT(sent.deleted, ElementsAre(neverThere));
    EXPECT_EQ(sent.saveFailures.value(refusedSave.id), CloudSendFailure::other(QStringLiteral("le serveur a refusé la demande")));
    EXPECT_EQ(sent.deletionFailures.value(kept.id), CloudSendFailure::other(QStringLiteral("le serveur a refusé la demande")));
    // Together with the values above, the sizes show that a refused deletion does not also turn up
    // among the saves, nor the reverse.
    EXPECT_EQ(sent.saveFailures.size(), 1);
    EXPECT_EQ(sent.deletionFailures.size(), 1);
}

TEST_F(TransportTest, ASaveOverAnotherVersionComesBackAsAConflictWithTheServersVersion) {
    const Note theirs = syncNote(QStringLiteral("leur version"));
    // A copy, so both versions have the same id and therefore the same record name; only the
    // content differs.
    Note mine = theirs;
    mine.content = NoteContent::text(QStringLiteral("ma version"));
    seed({CloudKitNoteTransport::makeRecord(recordOf(theirs, std::nullopt), zone)});
    offer({mine});
    ASSERT_TRUE(start());
    enqueue({mine.id});
    // The send succeeds as an operation although its only record was refused. Failures of single
    // records come through transportDidSend, not through this result.
    ASSERT_TRUE(send());
    ASSERT_EQ(delegate.sent.size(), 1);
    const CloudSendFailure failure = delegate.sent[0].saveFailures.value(mine.id);
    ASSERT_EQ(failure.kind, CloudSendFailure::Kind::conflict);
    EXPECT_EQ(failure.server->payload, NotesFileCodec::encodeNote(theirs).value());
    EXPECT_TRUE(failure.server->systemFields);
}

TEST_F(TransportTest, ARecordRefusedForAMissingZoneQueuesTheZoneAgain) {
    const Note a = syncNote(QStringLiteral("a"));
    offer({a});
    ASSERT_TRUE(start());
    // Makes the zone, so the engine takes it as existing from here on. No record is queued yet,
    // and this send adds nothing to delegate.sent.
    ASSERT_TRUE(send());
    ASSERT_TRUE(server.hasZone(alice, zone));
    server.deleteZone(alice, zone, ZoneDeletionReason::deleted);

    enqueue({a.id});
    ASSERT_TRUE(send());
    ASSERT_EQ(delegate.sent.size(), 1);
    EXPECT_EQ(delegate.sent[0].saveFailures.value(a.id), CloudSendFailure::zoneMissing());
    // The refusal only queues the zone; this send does not make it. The next one does, and then
    // saves the record into it.
    EXPECT_FALSE(server.hasZone(alice, zone));
    enqueue({a.id});
    ASSERT_TRUE(send());
    EXPECT_TRUE(server.hasZone(alice, zone));
    EXPECT_TRUE(server.record(alice, RecordID{nameOf(a.id), zone}));
}

TEST_F(TransportTest, WithoutADelegateNothingIsReportedAndNoRecordIsSent) {
    const Note a = syncNote(QStringLiteral("a"));
    offer({a});
    ASSERT_TRUE(start());
    // Revoked after the start, while the note is still on offer, so a missing record can only come
    // from the delegate being gone. The send itself has nothing to carry and succeeds.
    delegate.lifetime.revoke();
    delegate.calls.clear();
    enqueue({a.id});
    EXPECT_TRUE(send());
    EXPECT_FALSE(server.record(alice, RecordID{nameOf(a.id), zone}));
    EXPECT_THAT(delegate.calls, IsEmpty());
}

}  // namespace
}  // namespace brim
