#pragma once
// The sync engine: keeps a client's record zones in step with a private database.
//
// The engine fetches the changes of the database since its tokens and sends the changes that are
// pending in its state. It reports everything through its delegate as events (sync_engine_events.h),
// one at a time: it waits for the delegate to call `done` before it goes on, so a delegate may hop
// to another thread and back without blocking anyone. Before it sends records it asks the delegate
// for a batch.
//
// Rules:
// - Every real change of the state (a token, the zones to fetch, the pending changes, the account)
//   is followed by a StateUpdateEvent carrying the state of that moment.
// - fetchChanges: the database's changes first (FetchedDatabaseChangesEvent), then the changes of
//   every zone the database reported changed (FetchedRecordZoneChangesEvent, page by page; the zone's
//   token moves after each page). A page is reported when it holds anything (records, deletions,
//   records the server could not read), and the first page of a zone fetched from its beginning
//   always is, even empty. An engine without a saved state fetches from the beginning. An
//   expired token is dropped and the fetch starts again from the beginning. A zone whose fetch fails
//   is fetched again next time, and the call fails with the first such error once every other zone
//   has been fetched.
// - sendChanges: an engine without a database token (one that has never fetched) first fetches
//   the database's changes, zones aside: nothing is confirmed to a client that does not know where
//   the database's history stands, or it would miss a zone deleted or reset before its first
//   fetch. Then the pending zone changes go first; only when none of them is still pending do the
//   record changes go, batch after batch, each change at most once per call, until the delegate has
//   no batch left or a change stayed pending. A change leaves the pending set when the server
//   confirms it, stays on a retryable error (isRetryable), and is dropped on any other error; a
//   save for which the batch had no record is dropped. The pending set is updated before the
//   event that reports the results, so what the delegate adds while handling it stays.
// - A whole request that fails ends the call with its error and leaves the pending set alone.
// - Before each call the engine reads the device's account. No account: a signOut event (when it
//   had one) and the state is emptied, and the call fails with notAuthenticated (managedAccountRestricted
//   or accountTemporarilyUnavailable when the account is there but cannot be used). Another account
//   than the state's: a switchAccounts event, the state is emptied, and the call goes on for the new
//   account. An account after a sign-out seen by this engine: a signIn event. The engine also reads
//   the account whenever the container says that it changed; a call under way then reports nothing
//   more of what it gets (it may come from the other account) and starts again, from its beginning,
//   right after the account check that reports the change.
// - Automatic synchronisation (on by default): pending changes are sent `automaticSendDelay` after
//   they are added, and a send that left changes pending or failed with a retryable error is tried
//   again after a delay that doubles from `firstRetryDelay` up to `longestRetryDelay`. The engine
//   never fetches by itself.
// - Calls run one at a time, in the order they were made.
// - cancelOperations ends the calls under way and waiting with operationCancelled and silences the
//   engine for good: no event, no request, no automatic send; later calls fail the same way. Make a
//   new engine to go on.
//
// Threads: an engine lives on its executor. Make it, call it, destroy it and call `done` and the
// batch reply there; completions and delegate calls come there, always in a later task than the
// call that caused them. Destroying an engine drops its calls without completing them: cancel
// first.

#include <QList>
#include <QSet>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "platform/lifetime.h"
#include "platform/main_loop.h"
#include "platform/result.h"
#include "sync/records/container.h"
#include "sync/records/record.h"
#include "sync/records/record_error.h"
#include "sync/records/sync_engine_events.h"
#include "sync/records/sync_engine_state.h"

namespace brim::records {

class SyncEngine;

// The zones an operation covers: all of them, or a set.
class ChangeScope {
public:
    static ChangeScope allZones() { return ChangeScope(); }
    static ChangeScope zones(const QList<RecordZoneID>& zoneIDs);

    bool contains(const RecordZoneID& zoneID) const { return !zones_ || zones_->contains(zoneID); }
    bool contains(const PendingDatabaseChange& change) const { return contains(change.zoneID); }
    bool contains(const PendingRecordZoneChange& change) const { return contains(change.recordID.zoneID); }

private:
    std::optional<QSet<RecordZoneID>> zones_;
};

struct FetchChangesOptions {
    ChangeScope scope = ChangeScope::allZones();
};

struct SendChangesOptions {
    ChangeScope scope = ChangeScope::allZones();
};

struct SendChangesContext {
    enum class Reason { scheduled, explicitCall };
    Reason reason = Reason::explicitCall;
    SendChangesOptions options;
};

// The record changes of one request: made by the delegate from pending changes and a record
// provider, which gives the record to save for an id, or nothing.
class RecordZoneChangeBatch {
public:
    static constexpr int maximumItems = 400;

    // Takes the changes in order, until the batch holds `maximumItems` records and deletions. A save
    // whose provider gives nothing goes to skippedSaves() and takes no room.
    RecordZoneChangeBatch(const QList<PendingRecordZoneChange>& pendingChanges,
                          const std::function<std::optional<Record>(const RecordID&)>& recordProvider);

    const QList<Record>& recordsToSave() const { return recordsToSave_; }
    const QList<RecordID>& recordIDsToDelete() const { return recordIDsToDelete_; }
    const QList<RecordID>& skippedSaves() const { return skippedSaves_; }

private:
    QList<Record> recordsToSave_;
    QList<RecordID> recordIDsToDelete_;
    QList<RecordID> skippedSaves_;
};

class SyncEngineDelegate {
public:
    virtual ~SyncEngineDelegate() = default;

    // One event; the engine goes on once `done` has been called, at once or in a later task.
    virtual void handleEvent(const SyncEngineEvent& event, SyncEngine& engine, std::function<void()> done) = 0;
    // The next batch to send, or none when there is nothing (more) to send.
    virtual void nextRecordZoneChangeBatch(const SendChangesContext& context, SyncEngine& engine,
                                           std::function<void(std::optional<RecordZoneChangeBatch>)> reply) = 0;
};

struct SyncEngineConfiguration {
    Database& database;
    MainLoop& executor;
    SyncEngineDelegate& delegate;
    // None: start from the beginning, with no pending changes.
    std::optional<SyncEngineStateSerialization> stateSerialization;
    bool automaticallySync = true;
    MainLoop::Duration automaticSendDelay = std::chrono::seconds(1);
    MainLoop::Duration firstRetryDelay = std::chrono::seconds(30);
    MainLoop::Duration longestRetryDelay = std::chrono::minutes(15);
};

class SyncEngine {
public:
    using Completion = std::function<void(Result<Ok, RecordError>)>;

    explicit SyncEngine(SyncEngineConfiguration configuration);
    ~SyncEngine();
    SyncEngine(const SyncEngine&) = delete;
    SyncEngine& operator=(const SyncEngine&) = delete;

    SyncEngineState& state() { return state_; }
    Database& database() const { return config_.database; }

    void fetchChanges(FetchChangesOptions options, Completion completion);
    void sendChanges(SendChangesOptions options, Completion completion);
    // `done` runs after the completions of the calls it ended.
    void cancelOperations(std::function<void()> done);
    bool isCancelled() const { return cancelled_; }

private:
    struct Operation;
    using OperationPtr = std::shared_ptr<Operation>;
    using Step = std::function<void()>;

    void enqueue(OperationPtr operation);
    void startNext();
    void complete(const OperationPtr& operation, std::optional<RecordError> error);
    // The account changed during `operation`: it is dropped, and the same call queued again.
    void startAgain(const OperationPtr& operation);

    void report(SyncEngineEvent event, Step then = {});
    void deliverNextEvent();
    void stateChanged(SyncEngineState::Change change);

    void checkAccount(const OperationPtr& operation, Step then);
    void resetState(std::optional<QString> userID);

    // The database's changes since the engine's token, page by page; then `then`, or `failed`.
    void fetchDatabaseChanges(const OperationPtr& operation, Step then, std::function<void(const RecordError&)> failed);
    void fetchZoneChanges(const OperationPtr& operation, qsizetype index);
    void finishFetch(const OperationPtr& operation, std::optional<RecordError> error);

    void sendZoneChanges(const OperationPtr& operation);
    void requestBatch(const OperationPtr& operation);
    void sendBatch(const OperationPtr& operation, std::optional<RecordZoneChangeBatch> batch);
    // Whether a change leaves the pending set after this outcome; notes one that stays.
    static bool leavesPending(const std::optional<RecordError>& error, Operation& operation);
    Step afterSending(const OperationPtr& operation);
    void finishSend(const OperationPtr& operation, std::optional<RecordError> error);

    void armAutomaticSend(MainLoop::Duration delay);
    bool hasPendingChanges(const ChangeScope& scope) const;

    SyncEngineConfiguration config_;
    SyncEngineState state_;
    std::deque<OperationPtr> operations_;
    OperationPtr current_;
    struct QueuedEvent {
        SyncEngineEvent event;
        Step then;
    };
    std::deque<QueuedEvent> events_;
    bool delivering_ = false;
    bool cancelled_ = false;
    bool sawSignedOut_ = false;
    TimerHandle automaticSend_;
    MainLoop::TimePoint automaticSendDue_{};
    MainLoop::Duration retryDelay_;
    AccountObservation accountObservation_;
    LifetimeToken lifetime_;  // last
};

}  // namespace brim::records
