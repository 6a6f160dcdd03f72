// The engine and the in-memory server share one manual loop: every hop between them is a task, and
// every delay runs on the virtual clock.
#include <gtest/gtest.h>

#include <QMap>

#include "support/manual_main_loop.h"
#include "support/pending_batch.h"
#include "support/record_store_support.h"
#include "sync/records/memory_server.h"
#include "sync/records/no_account_backend.h"
#include "sync/records/sync_engine.h"

using namespace brim::records;
using namespace std::chrono_literals;
using brim::Ok;
using brim::Result;
using brim::test::noteRecord;
using brim::test::noteRecordID;
using Kind = MemoryServer::RequestKind;

namespace {

const RecordZoneID& zone = brim::test::notesZone;

// The table is indexed by the variant's position, so it must list the alternatives in exactly the
// order of SyncEngineEvent. A new alternative needs its name here, or the index runs past the ten
// entries.
QString eventName(const SyncEngineEvent& event) {
    static const char* const names[] = {"state",       "account",     "fetchedDatabase", "fetchedZone", "sentDatabase",
                                        "sentRecords", "willFetch",   "didFetch",        "willSend",    "didSend"};
    return QString::fromLatin1(names[event.index()]);
}

// Answers batches from `records` (by record name) and hands every event back at once, unless
// told to hold them.
class RecordingDelegate final : public SyncEngineDelegate {
public:
    QList<SyncEngineEvent> events;
    // A pending save whose name has no entry here has no record to send, which one test uses on
    // purpose.
    QMap<QString, Record> records;
    QList<SendChangesContext::Reason> batchReasons;
    // While this is set, the done callbacks collect in held and the engine stays stopped at the
    // event until a test calls them.
    bool holdEvents = false;
    QList<std::function<void()>> held;
    // Runs after the event is recorded and before done is called, so a hook can read or change the
    // engine's state while the engine still waits for this event.
    std::function<void(const SyncEngineEvent&, SyncEngine&)> onEvent;

    void handleEvent(const SyncEngineEvent& event, SyncEngine& engine, std::function<void()> done) override {
        events.append(event);
        if (onEvent) onEvent(event, engine);
        if (holdEvents) held.append(std::move(done));
        else done();
    }

    void nextRecordZoneChangeBatch(const SendChangesContext& context, SyncEngine& engine,
                                   std::function<void(std::optional<RecordZoneChangeBatch>)> reply) override {
        // The reason tells a batch asked for by the engine's own timer from one asked for by a
        // call of sendChanges.
        batchReasons.append(context.reason);
        reply(brim::test::pendingBatch(context, engine, records));
    }

    QStringList names() const {
        QStringList out;
        for (const SyncEngineEvent& event : events) out << eventName(event);
        return out;
    }
    // Every event of type E, in order.
    template <typename E>
    QList<E> all() const {
        QList<E> out;
        for (const SyncEngineEvent& event : events)
            if (const E* e = std::get_if<E>(&event)) out.append(*e);
        return out;
    }
};

QStringList recordNames(const QList<Record>& records) {
    QStringList out;
    for (const Record& record : records) out << record.recordID().recordName;
    return out;
}

PendingRecordZoneChange save(const QString& name) { return PendingRecordZoneChange::saveRecord(noteRecordID(name)); }
PendingRecordZoneChange deletion(const QString& name) { return PendingRecordZoneChange::deleteRecord(noteRecordID(name)); }

// One server holds two devices signed in to the same account: "mac", which the engine works
// through, and "other", which makes the changes the engine is to find. The order of the members
// matters: the engine comes last and is destroyed first, while the delegate, the container and the
// loop it was given still exist.
class SyncEngineTest : public ::testing::Test {
protected:
    brim::test::ManualMainLoop loop;
    MemoryServer server{loop};
    Backend& other = server.device(QStringLiteral("other"));
    Container container{QStringLiteral("test.container"), server.device(QStringLiteral("mac"))};
    RecordingDelegate delegate;
    std::unique_ptr<SyncEngine> engine;

    // Both sign-ins are worked off here, so a test begins with the account settled and no task
    // left from the setup.
    SyncEngineTest() {
        server.signIn(QStringLiteral("mac"), QStringLiteral("alice"));
        server.signIn(QStringLiteral("other"), QStringLiteral("alice"));
        loop.runUntilIdle();
    }

    // Replaces the engine but not the delegate, so events of an earlier engine stay in the list
    // unless the test clears them. The new engine is built before the assignment destroys the old
    // one; a test that wants no overlap resets the engine first. Without automatic, requests wait
    // for a call from the test.
    SyncEngine& start(std::optional<SyncEngineStateSerialization> state = std::nullopt, bool automatic = false) {
        engine = std::make_unique<SyncEngine>(SyncEngineConfiguration{
            container.privateCloudDatabase(), loop, delegate, std::move(state), automatic});
        return *engine;
    }

    // Runs a call of the engine to its end.
    Result<Ok, RecordError> run(const std::function<void(SyncEngine::Completion)>& call) {
        return brim::test::awaitReply<Ok>(loop, call);
    }
    Result<Ok, RecordError> fetch() { return run([&](auto done) { engine->fetchChanges({}, done); }); }
    Result<Ok, RecordError> send() { return run([&](auto done) { engine->sendChanges({}, done); }); }

    // Another device makes the zone and saves these records.
    void seed(const QStringList& names, const RecordZoneID& zoneID = zone) {
        // Tests seed the same zone repeatedly, so saving a zone that exists must succeed too. A
        // failed ASSERT here leaves only this helper, not the test that called it.
        ASSERT_TRUE(brim::test::awaitReply<ZoneModifyResults>(loop, [&](auto reply) { other.modifyZones({zoneID}, {}, reply); }));
        QList<Record> records;
        for (const QString& name : names) {
            Record record = noteRecord(name);
            // Rebuilt from its type to put it into the wanted zone. The payload is set afterwards
            // because the rebuilt record starts with nothing but its type and ID.
            record = Record(record.recordType(), RecordID{name, zoneID});
            record.setField(QStringLiteral("payload"), name.toUtf8());
            records.append(record);
        }
        ASSERT_TRUE(brim::test::awaitReply<RecordModifyResults>(loop, [&](auto reply) { other.modifyRecords(records, {}, reply); }));
    }

    // The engine's pending record changes, by name: "save:A", "delete:B".
    QStringList pending() const {
        // Keeps the order of the pending list, so comparisons with this check the order as well as
        // the content.
        QStringList out;
        for (const PendingRecordZoneChange& change : engine->state().pendingRecordZoneChanges())
            out << (change.type == PendingRecordZoneChange::Type::saveRecord ? QStringLiteral("save:") : QStringLiteral("delete:")) +
                       change.recordID.recordName;
        return out;
    }
    // The engine's requests of one kind.
    QList<MemoryServer::LoggedRequest> requests(Kind kind) const {
        QList<MemoryServer::LoggedRequest> out;
        // The log also holds the seeding done by the other device, which uses the same kinds of
        // request and must not be counted.
        for (const auto& request : server.requestLog())
            if (request.kind == kind && request.device == QStringLiteral("mac")) out.append(request);
        return out;
    }
    // Pending saves of the records, which the delegate will give.
    void queue(const QStringList& names) {
        QList<PendingRecordZoneChange> changes;
        for (const QString& name : names) {
            // The delegate gets the record before the change becomes pending, so the record is
            // there whenever the engine asks for a batch. The payload is the name itself, which
            // lets a test recognise the content.
            delegate.records.insert(name, noteRecord(name, name.toUtf8()));
            changes.append(save(name));
        }
        engine->state().add(changes);
    }
};

}  // namespace

TEST_F(SyncEngineTest, AStartWithoutStateFetchesEverythingAndASavedStateOnlyWhatCameSince) {
    seed({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    start();
    ASSERT_TRUE(fetch());
    // value(0) yields a default event if none came, so a missing event fails the comparison
    // instead of reading outside the list.
    EXPECT_EQ(delegate.all<FetchedDatabaseChangesEvent>().value(0).modifications, QList<RecordZoneID>{zone});
    const auto fetched = delegate.all<FetchedRecordZoneChangesEvent>();
    ASSERT_EQ(fetched.size(), 1);
    EXPECT_EQ(recordNames(fetched[0].modifications), (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
    EXPECT_EQ(fetched[0].modifications[0].bytesField(QStringLiteral("payload")), QByteArray("A"));
    EXPECT_FALSE(fetched[0].modifications[0].changeTag().isEmpty());

    // Taken before the other device changes anything more: its tokens mark the point from which
    // the second engine must go on. No zone is left to fetch, because the one zone was read to its
    // end.
    const SyncEngineStateSerialization saved = engine->state().serialization();
    EXPECT_TRUE(saved.databaseToken);
    EXPECT_TRUE(saved.zoneTokens.contains(zone));
    EXPECT_TRUE(saved.zonesToFetch.isEmpty());
    EXPECT_EQ(saved.userID, QStringLiteral("alice"));

    delegate.events.clear();
    ASSERT_TRUE(fetch());
    // With nothing new on the server the call still reports its start and end, but no state
    // update, since the state stayed the same.
    EXPECT_EQ(delegate.names(), (QStringList{QStringLiteral("willFetch"), QStringLiteral("didFetch")}));

    seed({QStringLiteral("D")});
    ASSERT_TRUE(brim::test::awaitReply<RecordModifyResults>(loop, [&](auto reply) { other.modifyRecords({}, {noteRecordID(QStringLiteral("A"))}, reply); }));
    delegate.events.clear();
    // The state passes through its JSON form, as it would between two runs of a program. The new
    // engine must then report D and the deletion of A, and must not repeat B and C.
    start(SyncEngineStateSerialization::fromJson(saved.toJson()));
    ASSERT_TRUE(fetch());
    const auto since = delegate.all<FetchedRecordZoneChangesEvent>();
    ASSERT_EQ(since.size(), 1);
    EXPECT_EQ(recordNames(since[0].modifications), QStringList{QStringLiteral("D")});
    EXPECT_EQ(since[0].deletions, (QList<RecordDeletion>{{noteRecordID(QStringLiteral("A")), QStringLiteral("Note")}}));
}

TEST_F(SyncEngineTest, AListingFromTheBeginningIsReportedEvenEmptyAndNamesTheRecordsTheServerCouldNotRead) {
    seed({});
    start();
    ASSERT_TRUE(fetch());
    // Reading a zone without a token gives an event even if the zone is empty. Once a token
    // exists, an empty answer is silent, as the check after the second seeding shows.
    auto fetched = delegate.all<FetchedRecordZoneChangesEvent>();
    ASSERT_EQ(fetched.size(), 1) << "the empty zone was listed";
    EXPECT_EQ(fetched[0].zoneID, zone);
    EXPECT_TRUE(fetched[0].modifications.isEmpty() && fetched[0].deletions.isEmpty() && fetched[0].unreadable.isEmpty());

    seed({QStringLiteral("A"), QStringLiteral("B")});
    delegate.events.clear();
    // This fetch takes in A and B and its events are thrown away; the one after it has nothing
    // left to find.
    ASSERT_TRUE(fetch());
    delegate.events.clear();
    ASSERT_TRUE(fetch());
    EXPECT_TRUE(delegate.all<FetchedRecordZoneChangesEvent>().isEmpty()) << "nothing new since the token: nothing reported";

    // Becoming unreadable counts as a change after the token, so A is named without having been
    // saved again. B is not listed, because nothing happened to it.
    ASSERT_TRUE(server.setUnreadable(QStringLiteral("alice"), noteRecordID(QStringLiteral("A")), true));
    ASSERT_TRUE(fetch());
    fetched = delegate.all<FetchedRecordZoneChangesEvent>();
    ASSERT_EQ(fetched.size(), 1);
    EXPECT_TRUE(fetched[0].modifications.isEmpty());
    EXPECT_EQ(fetched[0].unreadable, QList<RecordID>{noteRecordID(QStringLiteral("A"))});

    delegate.events.clear();
    // An engine without state reads the zone from the beginning: B comes as a record and A only as
    // an ID.
    start();
    ASSERT_TRUE(fetch());
    fetched = delegate.all<FetchedRecordZoneChangesEvent>();
    ASSERT_EQ(fetched.size(), 1);
    EXPECT_EQ(recordNames(fetched[0].modifications), QStringList{QStringLiteral("B")});
    EXPECT_EQ(fetched[0].unreadable, QList<RecordID>{noteRecordID(QStringLiteral("A"))}) << "named again in every listing";
}

TEST_F(SyncEngineTest, EveryChangeOfTheStateIsFollowedByAnUpdateCarryingIt) {
    // Pages of two split the three records into A, B and then C, which accounts for two of the six
    // updates counted at the end.
    server.setMaxChangesPerFetch(2);
    seed({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    start();
    QList<SyncEngineStateSerialization> seen;  // the state each time an event arrives
    delegate.onEvent = [&](const SyncEngineEvent& event, SyncEngine& e) {
        // The updates themselves are left out: the snapshots come from the other events and are
        // later compared with what the updates carried.
        if (std::holds_alternative<StateUpdateEvent>(event)) return;
        seen.append(e.state().serialization());
    };
    ASSERT_TRUE(fetch());
    queue({QStringLiteral("D")});
    engine->state().add(QList<PendingRecordZoneChange>{save(QStringLiteral("D"))});  // there already: no change
    ASSERT_TRUE(send());
    // One more snapshot after the call, for a change that no later event would have shown.
    seen.append(engine->state().serialization());

    // Every distinct state an event saw reached the delegate in an update, in order, and nothing else did.
    QList<SyncEngineStateSerialization> distinct;
    // Several events in a row can see the same state, so equal neighbours count once.
    for (const auto& state : std::as_const(seen))
        if (distinct.isEmpty() || distinct.last() != state) distinct.append(state);
    QList<SyncEngineStateSerialization> updates;
    for (const StateUpdateEvent& update : delegate.all<StateUpdateEvent>()) updates.append(update.stateSerialization);
    // Only neighbours are compared. This also covers the second add of D above, which must not
    // produce an update equal to the one before it.
    for (qsizetype i = 1; i < updates.size(); ++i) EXPECT_NE(updates[i], updates[i - 1]) << "update " << i << " changed nothing";
    EXPECT_EQ(updates.last(), engine->state().serialization());
    for (const auto& state : std::as_const(distinct)) EXPECT_TRUE(updates.contains(state));
    // user, database token, two pages, pending save added, then removed
    EXPECT_EQ(updates.size(), 6);
}

TEST_F(SyncEngineTest, AChangeLeavesThePendingSetOnSuccessStaysOnRetryableErrorsAndIsDroppedOnOthers) {
    // The codes that keep a change describe a condition around it, so the same change can go again
    // as it stands. The others answer the change itself, and the client must queue it anew if it
    // still wants it. A row without a code is the success case.
    const struct {
        std::optional<ErrorCode> code;
        bool staysPending;
    } rows[] = {
        {std::nullopt, false},
        {ErrorCode::networkFailure, true},
        {ErrorCode::zoneBusy, true},
        {ErrorCode::requestRateLimited, true},
        {ErrorCode::quotaExceeded, true},
        {ErrorCode::serverRecordChanged, false},
        {ErrorCode::unknownItem, false},
        {ErrorCode::zoneNotFound, false},
        {ErrorCode::serverRejectedRequest, false},
    };
    start();
    for (const auto& row : rows) {
        const QString label = row.code ? QString::number(codeNumber(*row.code)) : QStringLiteral("success");
        // The success row really deletes this record, so it is made again for the rows that
        // follow.
        seed({QStringLiteral("gone")});
        queue({QStringLiteral("A")});
        engine->state().add(QList<PendingRecordZoneChange>{deletion(QStringLiteral("gone"))});
        server.clearFaults();
        if (row.code) {
            server.failRecord(QStringLiteral("A"), *row.code);
            server.failRecord(QStringLiteral("gone"), *row.code);
        }
        delegate.events.clear();
        // The call succeeds even when both changes are refused: its result speaks for the request
        // as a whole, and the fate of the single records comes in the event.
        ASSERT_TRUE(send()) << label.toStdString();

        const QStringList expected = row.staysPending ? QStringList{QStringLiteral("save:A"), QStringLiteral("delete:gone")} : QStringList{};
        EXPECT_EQ(pending(), expected) << label.toStdString();
        const auto sent = delegate.all<SentRecordZoneChangesEvent>();
        ASSERT_EQ(sent.size(), 1) << label.toStdString();
        if (row.code) {
            ASSERT_EQ(sent[0].failedRecordSaves.size(), 1);
            EXPECT_EQ(sent[0].failedRecordSaves[0].error.code, *row.code);
            EXPECT_EQ(sent[0].failedRecordSaves[0].record.recordID(), noteRecordID(QStringLiteral("A")));
            ASSERT_EQ(sent[0].failedRecordDeletes.size(), 1);
            EXPECT_EQ(sent[0].failedRecordDeletes[0].error.code, *row.code);
        } else {
            EXPECT_EQ(recordNames(sent[0].savedRecords), QStringList{QStringLiteral("A")});
            EXPECT_EQ(sent[0].deletedRecordIDs, QList<RecordID>{noteRecordID(QStringLiteral("gone"))});
        }
        // Rows with a retryable code leave both changes pending. They are taken out here, or the
        // next round would begin with changes it did not queue.
        engine->state().remove(engine->state().pendingRecordZoneChanges());
        delegate.records.clear();
        ASSERT_TRUE(brim::test::awaitReply<RecordModifyResults>(loop, [&](auto reply) { other.modifyRecords({}, {noteRecordID(QStringLiteral("A"))}, reply); }));
    }
}

TEST_F(SyncEngineTest, ASaveWithoutARecordIsDroppedAndOnlyDeletionsStillGo) {
    seed({QStringLiteral("B")});
    start();
    // Added directly and not through queue(), so the delegate has no record for A.
    engine->state().add(QList<PendingRecordZoneChange>{save(QStringLiteral("A")), deletion(QStringLiteral("B"))});
    server.clearRequestLog();
    ASSERT_TRUE(send());
    EXPECT_TRUE(pending().isEmpty());
    const auto modifies = requests(Kind::modifyRecords);
    ASSERT_EQ(modifies.size(), 1);
    // The save of A is missing from the request but does not hold back the deletion queued with
    // it.
    EXPECT_EQ(modifies[0].items, QStringList{QStringLiteral("delete:B")});
    const auto sent = delegate.all<SentRecordZoneChangesEvent>();
    ASSERT_EQ(sent.size(), 1);
    // Nothing was sent for A, so it is not reported as a failure either; it just leaves the
    // pending set.
    EXPECT_TRUE(sent[0].failedRecordSaves.isEmpty());
    EXPECT_EQ(sent[0].deletedRecordIDs, QList<RecordID>{noteRecordID(QStringLiteral("B"))});
}

TEST_F(SyncEngineTest, ZoneChangesGoFirstAndRecordsWaitUntilTheyAreSettled) {
    start();
    // Gives the engine its database token. Without it the send would first ask for the database
    // changes, and the order checked below would begin with that request.
    ASSERT_TRUE(fetch());
    engine->state().add(QList<PendingDatabaseChange>{PendingDatabaseChange::saveZone(zone)});
    queue({QStringLiteral("A"), QStringLiteral("B")});

    // The fault is good for one zone request, so the second send meets a working server without
    // any cleanup.
    server.addFault(MemoryServer::Fault{ErrorCode::networkUnavailable, 1, {}, Kind::modifyZones, false});
    const auto failed = send();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, ErrorCode::networkUnavailable);
    EXPECT_TRUE(requests(Kind::modifyRecords).isEmpty());
    EXPECT_EQ(engine->state().pendingDatabaseChanges().size(), 1);
    EXPECT_EQ(pending().size(), 2);
    // Cutting the list at willSend drops the events of the earlier fetch. What remains shows that
    // a failed request reports nothing as sent and leaves the state unchanged.
    EXPECT_EQ(delegate.names().mid(delegate.names().indexOf(QStringLiteral("willSend"))),
              (QStringList{QStringLiteral("willSend"), QStringLiteral("didSend")}));

    server.clearRequestLog();
    delegate.events.clear();
    ASSERT_TRUE(send());
    QList<Kind> order;
    // Account requests are left out, since the test is about the order of the changes and not
    // about when the account is looked up.
    for (const auto& request : server.requestLog())
        if (request.kind != Kind::account && request.device == QStringLiteral("mac")) order.append(request.kind);
    EXPECT_EQ(order, (QList<Kind>{Kind::modifyZones, Kind::modifyRecords}));
    EXPECT_EQ(delegate.all<SentDatabaseChangesEvent>().value(0).savedZones, QList<RecordZoneID>{zone});
    EXPECT_TRUE(engine->state().pendingDatabaseChanges().isEmpty());
    EXPECT_TRUE(pending().isEmpty());
    // Both records are stored, which needs the zone to have existed before they arrived.
    EXPECT_EQ(server.records(QStringLiteral("alice"), zone).size(), 2);
}

TEST_F(SyncEngineTest, AFailedRequestEndsTheCallAndLeavesThePendingSetAlone) {
    seed({});
    start();
    // With the database already read, the save is the request whose response gets lost. An engine
    // without a token would lose the answer to its database request instead.
    ASSERT_TRUE(fetch());
    queue({QStringLiteral("A")});
    server.loseNextResponses(1);
    const auto lost = send();
    ASSERT_FALSE(lost);
    EXPECT_EQ(lost.error().code, ErrorCode::networkFailure);
    EXPECT_EQ(pending(), QStringList{QStringLiteral("save:A")});
    // Without an answer the engine cannot know what became of the save, so it reports neither
    // success nor failure and keeps A pending.
    EXPECT_TRUE(delegate.all<SentRecordZoneChangesEvent>().isEmpty());

    // The save went through all the same: sent again, it meets its own version.
    ASSERT_TRUE(send());
    const auto sent = delegate.all<SentRecordZoneChangesEvent>();
    ASSERT_EQ(sent.size(), 1);
    ASSERT_EQ(sent[0].failedRecordSaves.size(), 1);
    const RecordError& conflict = sent[0].failedRecordSaves[0].error;
    EXPECT_EQ(conflict.code, ErrorCode::serverRecordChanged);
    ASSERT_TRUE(conflict.serverRecord);
    // The conflict carries the server's record, and its payload is the one sent the first time. A
    // client can use this to see that it collided with its own save. Like other conflicts, it
    // takes the change out of the pending set.
    EXPECT_EQ(conflict.serverRecord->bytesField(QStringLiteral("payload")), QByteArray("A"));
    EXPECT_TRUE(pending().isEmpty());
}

TEST_F(SyncEngineTest, AnEngineThatNeverFetchedLearnsWhereTheDatabaseStandsBeforeItSends) {
    seed({QStringLiteral("A")});
    start();
    queue({QStringLiteral("B")});
    // Fails one reading of the database, the step an engine without a database token takes before
    // it sends.
    server.addFault(MemoryServer::Fault{ErrorCode::networkUnavailable, 1, {}, Kind::databaseChanges, false});
    const auto failed = send();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, ErrorCode::networkUnavailable);
    EXPECT_TRUE(requests(Kind::modifyRecords).isEmpty()) << "nothing confirmed before the database was read";
    EXPECT_EQ(pending(), QStringList{QStringLiteral("save:B")});

    server.clearRequestLog();
    ASSERT_TRUE(send());
    QList<Kind> order;
    for (const auto& request : server.requestLog())
        if (request.kind != Kind::account && request.device == QStringLiteral("mac")) order.append(request.kind);
    EXPECT_EQ(order, (QList<Kind>{Kind::databaseChanges, Kind::modifyRecords}));
    EXPECT_TRUE(engine->state().serialization().databaseToken);
    // The send learns that the zone has changes but does not read its records, so the zone is
    // noted in the state for a later fetch.
    EXPECT_EQ(engine->state().serialization().zonesToFetch, QList<RecordZoneID>{zone}) << "its records come with the next fetch";

    // A zone reset after that point reaches the next fetch.
    server.deleteZone(QStringLiteral("alice"), zone, ZoneDeletionReason::encryptedDataReset);
    ASSERT_TRUE(fetch());
    const auto fetched = delegate.all<FetchedDatabaseChangesEvent>();
    ASSERT_FALSE(fetched.isEmpty());
    EXPECT_EQ(fetched.last().deletions, (QList<ZoneDeletion>{{zone, ZoneDeletionReason::encryptedDataReset}}));
}

TEST_F(SyncEngineTest, EachChangeGoesAtMostOncePerCallAndBatchesHoldAtMostTheirLimit) {
    seed({});
    start();
    QStringList names;
    // Counts up to and including the limit, which gives one name too many for a single batch: with
    // a limit of 400, N0 to N399 fill the first and N400 goes alone in the second.
    for (int i = 0; i <= RecordZoneChangeBatch::maximumItems; ++i) names << QStringLiteral("N%1").arg(i);
    queue(names);
    // Refused once only, so the same save passes in the second call.
    server.failRecord(QStringLiteral("N0"), ErrorCode::serverRecordChanged, 1);
    // The delegate queues a refused save again at once, as a client that wants to resend it.
    delegate.onEvent = [](const SyncEngineEvent& event, SyncEngine& e) {
        if (const auto* sent = std::get_if<SentRecordZoneChangesEvent>(&event))
            for (const FailedRecordSave& failed : sent->failedRecordSaves)
                e.state().add(QList<PendingRecordZoneChange>{PendingRecordZoneChange::saveRecord(failed.record.recordID())});
    };
    ASSERT_TRUE(send());
    const auto modifies = requests(Kind::modifyRecords);
    // N0 is pending again after the first batch, but there is no third request. If the call took
    // it up again, a client that requeues whatever is refused could keep one call running without
    // end.
    ASSERT_EQ(modifies.size(), 2);
    EXPECT_EQ(modifies[0].items.size(), RecordZoneChangeBatch::maximumItems);
    EXPECT_EQ(modifies[1].items, QStringList{QStringLiteral("save:N400")});
    EXPECT_EQ(pending(), QStringList{QStringLiteral("save:N0")}) << "queued again, for the next call";

    ASSERT_TRUE(send());
    EXPECT_EQ(requests(Kind::modifyRecords).size(), 3);
    EXPECT_EQ(requests(Kind::modifyRecords).last().items, QStringList{QStringLiteral("save:N0")});
}

TEST_F(SyncEngineTest, FetchingFailsWhenAZoneFailedButFetchesTheOthersAndThatZoneAgainLater) {
    const RecordZoneID second{QStringLiteral("Autre")};
    seed({QStringLiteral("A")});
    seed({QStringLiteral("B")}, second);
    start();
    // Used up by the first zone request, which is the one for the notes zone; the request for the
    // second zone then goes through.
    server.addFault(MemoryServer::Fault{ErrorCode::serviceUnavailable, 1, {}, Kind::zoneChanges, false});
    const auto failed = fetch();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, ErrorCode::serviceUnavailable);
    const auto fetched = delegate.all<FetchedRecordZoneChangesEvent>();
    ASSERT_EQ(fetched.size(), 1);
    EXPECT_EQ(recordNames(fetched[0].modifications), QStringList{QStringLiteral("B")});
    // The failed zone stays in the state. That is how it is read again later, although nothing on
    // the server has changed since.
    EXPECT_EQ(engine->state().serialization().zonesToFetch, QList<RecordZoneID>{zone});
    EXPECT_EQ(delegate.names().last(), QStringLiteral("didFetch"));

    delegate.events.clear();
    ASSERT_TRUE(fetch());
    const auto again = delegate.all<FetchedRecordZoneChangesEvent>();
    ASSERT_EQ(again.size(), 1);
    EXPECT_EQ(recordNames(again[0].modifications), QStringList{QStringLiteral("A")});
    EXPECT_TRUE(engine->state().serialization().zonesToFetch.isEmpty());
}

TEST_F(SyncEngineTest, ZoneDeletionsComeWithTheirReasonAndAnExpiredTokenStartsTheZoneOver) {
    seed({QStringLiteral("A")});
    start();
    ASSERT_TRUE(fetch());
    for (const ZoneDeletionReason reason : {ZoneDeletionReason::deleted, ZoneDeletionReason::purged, ZoneDeletionReason::encryptedDataReset}) {
        server.deleteZone(QStringLiteral("alice"), zone, reason);
        // Deleted and made again between two fetches, the zone appears in one event both as a
        // deletion and as a modification. A client that looked only at the modifications would
        // keep records of the old zone.
        seed({QStringLiteral("B")});  // made again by the other device
        delegate.events.clear();
        ASSERT_TRUE(fetch());
        const auto database = delegate.all<FetchedDatabaseChangesEvent>();
        ASSERT_EQ(database.size(), 1);
        EXPECT_EQ(database[0].deletions, (QList<ZoneDeletion>{{zone, reason}}));
        EXPECT_EQ(database[0].modifications, QList<RecordZoneID>{zone});
        const auto fetched = delegate.all<FetchedRecordZoneChangesEvent>();
        ASSERT_EQ(fetched.size(), 1);
        // The token of the deleted zone must not be used for its successor. A is gone with the old
        // zone, so B is all there is.
        EXPECT_EQ(recordNames(fetched[0].modifications), QStringList{QStringLiteral("B")}) << "from the beginning of the new zone";
    }

    SyncEngineStateSerialization forged = engine->state().serialization();
    // A token the server does not know stands for an expired one. The zone is also marked for
    // fetching, because the database token is up to date and would not name it.
    forged.zoneTokens.insert(zone, ChangeToken{"forged"});
    forged.zonesToFetch = {zone};
    delegate.events.clear();
    start(forged);
    ASSERT_TRUE(fetch());
    // The refused token does not fail the call; the zone is read again from its beginning.
    EXPECT_EQ(recordNames(delegate.all<FetchedRecordZoneChangesEvent>().value(0).modifications), QStringList{QStringLiteral("B")});
}

TEST_F(SyncEngineTest, PagesOfAZoneMoveItsTokenOneByOne) {
    server.setMaxChangesPerFetch(2);
    // Five records in pages of two make three requests: two, two and one.
    seed({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D"), QStringLiteral("E")});
    start();
    ASSERT_TRUE(fetch());
    // The first state update carries the user and the second the database token. After that, the
    // update with a page's token follows the event with its records. A program that stops between
    // the two gets the page again at its next start and misses nothing.
    EXPECT_EQ(delegate.names(), (QStringList{QStringLiteral("state"), QStringLiteral("willFetch"), QStringLiteral("fetchedDatabase"),
                                             QStringLiteral("state"), QStringLiteral("fetchedZone"), QStringLiteral("state"),
                                             QStringLiteral("fetchedZone"), QStringLiteral("state"), QStringLiteral("fetchedZone"),
                                             QStringLiteral("state"), QStringLiteral("didFetch")}));
    EXPECT_EQ(requests(Kind::zoneChanges).size(), 3);
}

TEST_F(SyncEngineTest, TheEngineWaitsForEachEventToBeHandled) {
    seed({QStringLiteral("A")});
    start();
    delegate.holdEvents = true;
    std::optional<Result<Ok, RecordError>> outcome;
    engine->fetchChanges({}, [&](auto r) { outcome.emplace(r); });
    // An hour on the virtual clock shows that no timer moves the engine on while an event is
    // unhandled.
    loop.advance(1h);
    ASSERT_EQ(delegate.held.size(), 1);
    EXPECT_TRUE(requests(Kind::databaseChanges).isEmpty()) << "nothing before the account's state update is handled";
    int handed = 0;
    while (!delegate.held.isEmpty()) {
        const int before = static_cast<int>(delegate.events.size());
        // The callback is taken off the list before it is called, since calling it can bring the
        // next event, which adds to the same list.
        delegate.held.takeFirst()();
        loop.runUntilIdle();
        EXPECT_LE(delegate.events.size(), before + 1) << "one event at a time";
        ++handed;
    }
    EXPECT_TRUE(outcome && *outcome);
    // One zone in one page gives seven events: state, willFetch, fetchedDatabase, state,
    // fetchedZone, state and didFetch. The bound is a little lower, as the point is that the call
    // goes on to its end, not the exact count.
    EXPECT_GE(handed, 6);
}

TEST_F(SyncEngineTest, CancellingEndsTheCallsUnderWayAndSilencesTheEngineForGood) {
    seed({QStringLiteral("A")});
    start(std::nullopt, true);
    queue({QStringLiteral("B")});
    // Runs the waiting tasks without moving the clock, so the engine's own send of B is still
    // ahead when the operations are cancelled.
    loop.runUntilIdle();
    server.pause();
    QStringList log;
    engine->fetchChanges({}, [&](auto r) { log << QStringLiteral("fetch %1").arg(r ? 0 : codeNumber(r.error().code)); });
    engine->sendChanges({}, [&](auto r) { log << QStringLiteral("send %1").arg(r ? 0 : codeNumber(r.error().code)); });
    loop.runUntilIdle();
    // Two calls were made but one request waits: the send stands behind the fetch and does not run
    // beside it.
    ASSERT_EQ(server.waitingRequestCount(), 1) << "the fetch waits for the server";

    const qsizetype eventsBefore = delegate.events.size();
    engine->cancelOperations([&] { log << QStringLiteral("cancelled"); });
    EXPECT_TRUE(log.isEmpty()) << "completions come later";
    loop.runUntilIdle();
    // The calls end in the order in which they were made, and the completion of the cancelling
    // comes last. Code that waits for it can rely on the earlier completions having run.
    EXPECT_EQ(log, (QStringList{QStringLiteral("fetch 20"), QStringLiteral("send 20"), QStringLiteral("cancelled")}));

    server.resume();
    // Three things that would otherwise wake the engine: the held answer arrives, a new change
    // becomes pending and the account goes away. An hour later there is still no event and no
    // record was sent, not even B from before.
    queue({QStringLiteral("C")});
    server.signOut(QStringLiteral("mac"));
    loop.advance(1h);
    EXPECT_EQ(delegate.events.size(), eventsBefore);
    EXPECT_TRUE(requests(Kind::modifyRecords).isEmpty());
    // A call made after the cancelling is still answered, with an error, and does not leave its
    // caller waiting.
    EXPECT_TRUE(run([&](auto done) { engine->sendChanges({}, done); }).error().code == ErrorCode::operationCancelled);
}

TEST_F(SyncEngineTest, AccountChangesSignOutSwitchAndSignInAgain) {
    seed({QStringLiteral("A")});
    start();
    ASSERT_TRUE(fetch());
    queue({QStringLiteral("B")});
    loop.runUntilIdle();

    const auto accountEvents = [&] {
        QList<AccountChangeEvent::Type> out;
        for (const AccountChangeEvent& event : delegate.all<AccountChangeEvent>()) out.append(event.changeType);
        return out;
    };
    server.signOut(QStringLiteral("mac"));
    loop.runUntilIdle();
    EXPECT_EQ(accountEvents(), QList<AccountChangeEvent::Type>{AccountChangeEvent::Type::signOut});
    // Equal to a default state, so the tokens, the user and the pending save of B have all gone.
    EXPECT_EQ(engine->state().serialization(), SyncEngineStateSerialization{}) << "the signed-out account's state is gone";
    EXPECT_EQ(delegate.all<StateUpdateEvent>().last().stateSerialization, SyncEngineStateSerialization{});
    EXPECT_EQ(fetch().error().code, ErrorCode::notAuthenticated);

    server.signIn(QStringLiteral("mac"), QStringLiteral("alice"));
    loop.runUntilIdle();
    // Alice again, yet this is a sign-in and not a continuation: the state no longer holds her, so
    // the next fetch starts from the beginning.
    EXPECT_EQ(accountEvents().last(), AccountChangeEvent::Type::signIn);

    ASSERT_TRUE(fetch());
    queue({QStringLiteral("C")});
    // Bob takes over without a sign-out in between, which must come as one switch and not as two
    // events.
    server.signIn(QStringLiteral("mac"), QStringLiteral("bob"));
    loop.runUntilIdle();
    EXPECT_EQ(accountEvents().last(), AccountChangeEvent::Type::switchAccounts);
    // Sign-out, sign-in and switch. The engine finding alice at its very first start brought no
    // account event.
    EXPECT_EQ(accountEvents().size(), 3);
    EXPECT_EQ(engine->state().serialization().userID, QStringLiteral("bob"));
    EXPECT_TRUE(pending().isEmpty());
    const qsizetype fetchedForAlice = delegate.all<FetchedRecordZoneChangesEvent>().size();
    ASSERT_TRUE(fetch());
    EXPECT_EQ(delegate.all<FetchedRecordZoneChangesEvent>().size(), fetchedForAlice) << "bob has nothing";

    const struct {
        AccountStatus status;
        ErrorCode code;
    } unusable[] = {{AccountStatus::restricted, ErrorCode::managedAccountRestricted},
                    {AccountStatus::temporarilyUnavailable, ErrorCode::accountTemporarilyUnavailable}};
    // The account is still there but cannot be used for now. The call fails with a code of its
    // own, and no account event tells the client to discard anything.
    for (const auto& row : unusable) {
        server.setAccountStatus(QStringLiteral("mac"), row.status);
        EXPECT_EQ(send().error().code, row.code);
        EXPECT_EQ(accountEvents().size(), 3) << "not a sign-out";
    }
}

TEST_F(SyncEngineTest, ACallDuringWhichTheAccountChangesReportsNothingOfTheOtherAccountAndGoesAgain) {
    // Pages of one record leave A2 and A3 unread when the account changes after A1.
    server.setMaxChangesPerFetch(1);
    seed({QStringLiteral("A1"), QStringLiteral("A2"), QStringLiteral("A3")});
    // The other device moves to bob first, so the second seeding fills a zone of the same name in
    // bob's database. The engine's device is still signed in as alice when it starts.
    server.signIn(QStringLiteral("other"), QStringLiteral("bob"));
    loop.runUntilIdle();
    seed({QStringLiteral("B1"), QStringLiteral("B2")});
    start();
    // The device goes over to bob once the first page has come: the next page the call asks for
    // is bob's.
    bool switched = false;
    delegate.onEvent = [&](const SyncEngineEvent& event, SyncEngine&) {
        // Bob's pages are events of the same kind, so the flag keeps the sign-in from being
        // repeated.
        if (switched || !std::holds_alternative<FetchedRecordZoneChangesEvent>(event)) return;
        switched = true;
        server.signIn(QStringLiteral("mac"), QStringLiteral("bob"));
    };
    ASSERT_TRUE(fetch()) << "the call went again, for bob";

    QStringList before, after;
    bool accountChanged = false;
    for (const SyncEngineEvent& event : delegate.events) {
        if (const auto* change = std::get_if<AccountChangeEvent>(&event)) {
            EXPECT_EQ(change->changeType, AccountChangeEvent::Type::switchAccounts);
            accountChanged = true;
        } else if (const auto* page = std::get_if<FetchedRecordZoneChangesEvent>(&event)) {
            (accountChanged ? after : before) << recordNames(page->modifications);
        }
    }
    EXPECT_TRUE(accountChanged);
    EXPECT_EQ(before, QStringList{QStringLiteral("A1")}) << "nothing of bob's is reported as alice's";
    // Bob's zone comes whole, from its first record. A token carried over from alice's zone could
    // have skipped B1.
    EXPECT_EQ(after, (QStringList{QStringLiteral("B1"), QStringLiteral("B2")}));
    EXPECT_EQ(engine->state().serialization().userID, QStringLiteral("bob"));
}

TEST_F(SyncEngineTest, PendingChangesGoByThemselvesAfterADelayAndAreRetriedLaterAndLater) {
    seed({});
    start(std::nullopt, true);
    queue({QStringLiteral("A")});
    // One millisecond short of the one second the engine waits, so the next step must be the one
    // that sends.
    loop.advance(999ms);
    EXPECT_TRUE(requests(Kind::modifyRecords).isEmpty());
    loop.advance(1ms);
    ASSERT_EQ(requests(Kind::modifyRecords).size(), 1);
    EXPECT_EQ(delegate.batchReasons.value(0), SendChangesContext::Reason::scheduled);
    EXPECT_TRUE(pending().isEmpty());

    server.failRecord(QStringLiteral("B"), ErrorCode::serviceUnavailable);
    queue({QStringLiteral("B")});
    QList<int> attemptsAt;  // seconds after the first
    // The sum is the time of the fourth attempt: one second of delay, then waits of 30, 60 and 120
    // seconds give 1, 31, 91 and 211. Steps of one second show exactly when each attempt is made.
    for (int second = 1; second <= 1 + 30 + 60 + 120; ++second) {
        const auto before = requests(Kind::modifyRecords).size();
        loop.advance(1s);
        if (requests(Kind::modifyRecords).size() > before) attemptsAt.append(second);
    }
    EXPECT_EQ(attemptsAt, (QList<int>{1, 31, 91, 211}));
    EXPECT_EQ(pending(), QStringList{QStringLiteral("save:B")});

    server.clearFaults();
    // The next wait in the doubling row is 240 seconds, so this just reaches the fifth attempt,
    // which now succeeds.
    loop.advance(240s);
    EXPECT_TRUE(pending().isEmpty());
    EXPECT_EQ(server.records(QStringLiteral("alice"), zone).size(), 2);
}

TEST_F(SyncEngineTest, ASavedStateWithPendingChangesSendsThemByItself) {
    seed({});
    start();
    queue({QStringLiteral("A")});
    const SyncEngineStateSerialization saved = engine->state().serialization();
    // The first engine is gone before the second starts, so what is sent below can come only from
    // the saved state. The delegate stays and still has the record for A.
    engine.reset();
    start(saved, true);
    // Nothing is queued and no send is called on the new engine: the pending change found in its
    // state is enough to start the usual delay of one second.
    loop.advance(1s);
    EXPECT_TRUE(pending().isEmpty());
    EXPECT_EQ(server.records(QStringLiteral("alice"), zone).size(), 1);
}

TEST(NoAccountBackendTest, TheContainerHasNoAccountAndTheEngineGetsNowhere) {
    brim::test::ManualMainLoop loop;
    NoAccountBackend backend(loop);
    Container container(QStringLiteral("test.container"), backend);
    RecordingDelegate delegate;
    // Automatic, so the engine would be free to act by itself if it had an account.
    SyncEngine engine(SyncEngineConfiguration{container.privateCloudDatabase(), loop, delegate, std::nullopt, true});
    EXPECT_EQ(brim::test::awaitReply<AccountStatus>(loop, [&](auto reply) { container.accountStatus(reply); }).value(), AccountStatus::noAccount);
    const auto fetched = brim::test::awaitReply<Ok>(loop, [&](auto done) { engine.fetchChanges({}, done); });
    EXPECT_EQ(fetched.error().code, ErrorCode::notAuthenticated);
    const auto sent = brim::test::awaitReply<Ok>(loop, [&](auto done) { engine.sendChanges({}, done); });
    EXPECT_EQ(sent.error().code, ErrorCode::notAuthenticated);
    // Both calls are answered with an error, but the delegate hears nothing, not even that a fetch
    // or a send was about to begin.
    EXPECT_TRUE(delegate.events.isEmpty());
}
