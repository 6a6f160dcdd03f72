/*
 * Runs account checks, fetches and sends one at a time from a queue on the executor. A call first
 * reads the account, then moves on through backend replies and delegate events; a step tied to an
 * event waits until the delegate has acknowledged it. Tokens advance only after the changes they
 * cover were handled, and state updates travel through the same event queue. Sends settle zones
 * before records, and retryable failures arm a timer whose delay grows. An account change makes
 * the running call start over, and cancelling cuts off everything still under way.
 */
#include "sync/records/sync_engine.h"

#include <algorithm>

namespace brim::records {

// One queued call and what it must remember between replies. The callbacks share ownership of it,
// so it outlives its time as current_.
struct SyncEngine::Operation {
    enum class Kind { fetch, send, accountCheck };
    Kind kind = Kind::fetch;
    ChangeScope scope;
    bool automatic = false;
    Completion completion;
    // The device's account changed while the call was under way: what it still gets may be of the
    // other account, so it reports nothing more and goes again once the account has been read.
    bool accountChanged = false;

    // fetch
    bool databaseTokenReset = false;
    // A snapshot of the zones to fetch, so that taking finished zones out of zonesToFetch does not
    // shift the index in use.
    QList<RecordZoneID> zones;
    // Zones whose expired token was already dropped in this call. A second expiry counts as a
    // failure, which prevents an endless restart.
    QSet<RecordZoneID> zoneTokensReset;
    // The first error of a zone. The other zones are still fetched, and the call ends with this
    // error.
    std::optional<RecordError> zoneFailure;
    // send
    QList<PendingRecordZoneChange> attempted;
    bool leftPending = false;  // a change stayed pending after a retryable error
};

namespace {

// What ends a send instead of item results: the request's own error, or an answer that does not
// match the request.
template <typename Results>
std::optional<RecordError> requestError(const Result<Results, RecordError>& result, qsizetype saves, qsizetype deletions) {
    if (!result) return result.error();
    // The callers match results to requests by position, so the counts must agree: two results for
    // three saves would make at(2) read past the end.
    if (result.value().saves.size() != saves || result.value().deletions.size() != deletions)
        return RecordError::of(ErrorCode::internalError, QStringLiteral("the server answered another number of items"));
    return std::nullopt;
}

bool isZoneMissing(ErrorCode code) { return code == ErrorCode::zoneNotFound || code == ErrorCode::userDeletedZone; }

}  // namespace

ChangeScope ChangeScope::zones(const QList<RecordZoneID>& zoneIDs) {
    ChangeScope scope;
    scope.zones_ = QSet<RecordZoneID>(zoneIDs.begin(), zoneIDs.end());
    return scope;
}

// Sorts the pending changes into saves, deletions and saves without a record, in their given
// order, until the batch is full.
RecordZoneChangeBatch::RecordZoneChangeBatch(const QList<PendingRecordZoneChange>& pendingChanges,
                                             const std::function<std::optional<Record>(const RecordID&)>& recordProvider) {
    for (const PendingRecordZoneChange& change : pendingChanges) {
        // Skipped saves do not count towards the limit. Changes beyond it are not touched and stay
        // pending for a later batch.
        if (recordsToSave_.size() + recordIDsToDelete_.size() >= maximumItems) break;
        if (change.type == PendingRecordZoneChange::Type::deleteRecord) {
            recordIDsToDelete_.append(change.recordID);
        } else if (std::optional<Record> record = recordProvider(change.recordID)) {
            recordsToSave_.append(std::move(*record));
        } else {
            // The provider has no record for this save, so there is nothing to send; sendBatch
            // takes such saves off the pending list.
            skippedSaves_.append(change.recordID);
        }
    }
}

SyncEngine::SyncEngine(SyncEngineConfiguration configuration)
    : config_(std::move(configuration)),
      state_(config_.stateSerialization.value_or(SyncEngineStateSerialization{}),
             [this](SyncEngineState::Change change) { stateChanged(change); }),
      retryDelay_(config_.firstRetryDelay) {
    // state_ has been built from it by now and is the one that changes from here on, so the old
    // copy is dropped.
    config_.stateSerialization.reset();
    accountObservation_ = config_.database.container().observeAccountChanges(config_.executor, lifetime_.guard([this] {
        // Only the running call needs the mark. Calls still in the queue read the account
        // themselves when they start.
        if (current_) current_->accountChanged = true;
        auto check = std::make_shared<Operation>();
        check->kind = Operation::Kind::accountCheck;
        enqueue(std::move(check));
    }));
    // Changes restored from an earlier run were not added in this one, so no pendingAdded comes to
    // arm the timer for them.
    if (hasPendingChanges(ChangeScope::allZones())) armAutomaticSend(config_.automaticSendDelay);
}

SyncEngine::~SyncEngine() = default;

// --- calls

void SyncEngine::fetchChanges(FetchChangesOptions options, Completion completion) {
    auto operation = std::make_shared<Operation>();
    operation->kind = Operation::Kind::fetch;
    operation->scope = std::move(options.scope);
    operation->completion = std::move(completion);
    enqueue(std::move(operation));
}

void SyncEngine::sendChanges(SendChangesOptions options, Completion completion) {
    auto operation = std::make_shared<Operation>();
    operation->kind = Operation::Kind::send;
    operation->scope = std::move(options.scope);
    operation->completion = std::move(completion);
    enqueue(std::move(operation));
}

// Ends the engine's work for good: cancelled_ is not set back, and later calls are answered with
// operationCancelled. A second call skips the clean-up but still posts its done.
void SyncEngine::cancelOperations(std::function<void()> done) {
    if (!cancelled_) {
        cancelled_ = true;
        // Cuts off the guarded callbacks of backend, timer and delegate. The completions below are
        // posted without a guard, since they must still run.
        lifetime_.revoke();
        events_.clear();
        delivering_ = false;
        automaticSend_.cancel();
        accountObservation_ = AccountObservation();
        std::deque<OperationPtr> ended = std::exchange(operations_, {});
        // The running call is older than the queued ones, so its completion is posted first.
        if (current_) ended.push_front(std::exchange(current_, nullptr));
        for (const OperationPtr& operation : ended) {
            // Account checks and automatic sends have no completion: nobody waits for them.
            if (!operation->completion) continue;
            config_.executor.post([completion = operation->completion] {
                completion(RecordError::of(ErrorCode::operationCancelled));
            });
        }
    }
    // Posted after the completions above, so that done follows them in the executor's queue.
    if (done) config_.executor.post(std::move(done));
}

// Queues a call and posts a start, so the caller gets control back before any work begins. After
// cancelling, the call is not queued and its completion gets the error.
void SyncEngine::enqueue(OperationPtr operation) {
    if (cancelled_) {
        if (operation->completion) {
            config_.executor.post([completion = std::move(operation->completion)] {
                completion(RecordError::of(ErrorCode::operationCancelled));
            });
        }
        return;
    }
    operations_.push_back(std::move(operation));
    config_.executor.post(lifetime_.guard([this] { startNext(); }));
}

void SyncEngine::startNext() {
    // Starts are posted after every enqueue and every end of a call, so many find a call running
    // or nothing to do. This check makes the extra ones harmless and keeps calls from overlapping.
    if (current_ || operations_.empty() || cancelled_) return;
    current_ = operations_.front();
    operations_.pop_front();
    const OperationPtr operation = current_;
    switch (operation->kind) {
    case Operation::Kind::accountCheck:
        checkAccount(operation, [this, operation] { complete(operation, std::nullopt); });
        break;
    case Operation::Kind::fetch:
        // The order is account, will-fetch event, database changes, then zones one by one from
        // index 0. A database error skips the zones but still goes through finishFetch, so the
        // delegate gets its did-fetch event.
        checkAccount(operation, [this, operation] {
            report(WillFetchChangesEvent{}, [this, operation] {
                fetchDatabaseChanges(operation, [this, operation] { fetchZoneChanges(operation, 0); },
                                     [this, operation](const RecordError& error) { finishFetch(operation, error); });
            });
        });
        break;
    case Operation::Kind::send:
        checkAccount(operation, [this, operation] {
            // An earlier call may have sent everything since the timer was armed. The automatic
            // send then ends without will-send and did-send events.
            if (operation->automatic && !hasPendingChanges(operation->scope)) {
                complete(operation, std::nullopt);
                return;
            }
            report(WillSendChangesEvent{}, [this, operation] {
                // Nothing is confirmed to an engine that does not know where the database's history
                // stands: it would miss a zone deleted or reset before its first fetch.
                if (state_.serialization().databaseToken) {
                    sendZoneChanges(operation);
                    return;
                }
                // Reads only which zones changed or went. The zones found stay in zonesToFetch
                // until a fetch reads their records.
                fetchDatabaseChanges(operation, [this, operation] { sendZoneChanges(operation); },
                                     [this, operation](const RecordError& error) { finishSend(operation, error); });
            });
        });
        break;
    }
}

// Replaces a call overtaken by an account change with a fresh one. Token resets, attempted changes
// and failures are left behind, since they belong to the old run; the will event is reported
// again.
void SyncEngine::startAgain(const OperationPtr& operation) {
    auto again = std::make_shared<Operation>();
    again->kind = operation->kind;
    again->scope = operation->scope;
    again->automatic = operation->automatic;
    // Moved, not copied, so that the caller is answered once, by the new call.
    again->completion = std::exchange(operation->completion, {});
    // Right after the account check that the change queued: the call goes on for the account read.
    const auto check = std::find_if(operations_.begin(), operations_.end(),
                                    [](const OperationPtr& o) { return o->kind == Operation::Kind::accountCheck; });
    // With a queue of fetch, check, send, the new call lands between check and send. If the check
    // is already gone, it goes to the front.
    operations_.insert(check == operations_.end() ? operations_.begin() : std::next(check), std::move(again));
    if (current_ == operation) current_ = nullptr;
    config_.executor.post(lifetime_.guard([this] { startNext(); }));
}

// Ends a call and makes room for the next. current_ is cleared before the completion runs, and the
// next start is posted, so a completion may queue new calls.
void SyncEngine::complete(const OperationPtr& operation, std::optional<RecordError> error) {
    if (current_ == operation) current_ = nullptr;
    if (operation->completion) {
        if (error) operation->completion(*error);
        else operation->completion(Ok{});
    }
    // Tested after the completion, because the completion itself may have called cancelOperations.
    if (!cancelled_) config_.executor.post(lifetime_.guard([this] { startNext(); }));
}

// --- events

void SyncEngine::report(SyncEngineEvent event, Step then) {
    if (cancelled_) return;
    // Events are handed over in the order reported, each with the step that must wait for it.
    events_.push_back(QueuedEvent{std::move(event), std::move(then)});
    // While a delivery is running, the new event needs no start of its own: deliverNextEvent
    // reaches it after those before it.
    if (!delivering_) {
        delivering_ = true;
        config_.executor.post(lifetime_.guard([this] { deliverNextEvent(); }));
    }
}

// Hands one event to the delegate and goes on only when it calls done. Until then all later events
// and the steps tied to them wait, so a delegate must call it even when it ignores the event.
void SyncEngine::deliverNextEvent() {
    if (events_.empty()) {
        delivering_ = false;
        return;
    }
    QueuedEvent next = std::move(events_.front());
    events_.pop_front();
    // Shared between all copies of done, so that a second call through any copy does nothing.
    auto called = std::make_shared<bool>(false);
    auto done = [this, called, alive = lifetime_.weak(), then = std::move(next.then)] {
        if (*called || !alive) return;
        *called = true;
        // Posted, so the next step does not run inside the delegate's handler. delivering_ stays
        // true meanwhile: events that the step reports join the queue without starting a second
        // delivery.
        config_.executor.post(lifetime_.guard([this, then] {
            if (then) then();
            deliverNextEvent();
        }));
    };
    config_.delegate.handleEvent(next.event, *this, std::move(done));
}

void SyncEngine::stateChanged(SyncEngineState::Change change) {
    report(StateUpdateEvent{state_.serialization()});
    // Only additions arm the timer. New tokens and removed changes give nothing more to send.
    if (change == SyncEngineState::Change::pendingAdded) armAutomaticSend(config_.automaticSendDelay);
}

// --- account

void SyncEngine::checkAccount(const OperationPtr& operation, Step then) {
    // Compares the device's account with the one the state belongs to, and runs the next step only
    // when an account is available. Every other status ends the call with an error.
    config_.database.backend().fetchAccount(lifetime_.guard([this, operation, then](Result<AccountInfo, RecordError> account) {
        if (!account) {
            complete(operation, account.error());
            return;
        }
        const AccountInfo& info = account.value();
        const std::optional<QString>& known = state_.serialization().userID;
        switch (info.status) {
        case AccountStatus::available:
            if (!known) {
                // A sign-in is reported only if this engine saw the account missing before. On a
                // first run without a known user, the id is just recorded.
                if (std::exchange(sawSignedOut_, false)) report(AccountChangeEvent{AccountChangeEvent::Type::signIn});
                state_.update(SyncEngineState::Change::tokens, [&](SyncEngineStateSerialization& s) { s.userID = info.userID; });
            } else if (*known != info.userID) {
                // Reported before the reset, so the delegate hears of the new account ahead of the
                // emptied state.
                report(AccountChangeEvent{AccountChangeEvent::Type::switchAccounts});
                resetState(info.userID);
            }
            // Does not wait for the account events above. For a fetch, and for a send that has
            // work, the next step is itself an event, which queues behind them.
            then();
            return;
        case AccountStatus::noAccount:
            sawSignedOut_ = true;
            if (known) {
                report(AccountChangeEvent{AccountChangeEvent::Type::signOut});
                resetState(std::nullopt);
            }
            complete(operation, RecordError::of(ErrorCode::notAuthenticated, QStringLiteral("no account")));
            return;
        // A restricted or temporarily unavailable account leaves the state as it is: user, tokens
        // and pending changes are kept for when it works again.
        case AccountStatus::restricted:
            complete(operation, RecordError::of(ErrorCode::managedAccountRestricted));
            return;
        case AccountStatus::temporarilyUnavailable:
            complete(operation, RecordError::of(ErrorCode::accountTemporarilyUnavailable));
            return;
        case AccountStatus::couldNotDetermine:
            break;
        }
        complete(operation, RecordError::of(ErrorCode::notAuthenticated, QStringLiteral("the account could not be read")));
    }));
}

// Everything tied to the former account goes: tokens, zones to fetch and pending changes. Reported
// as pendingRemoved, which does not arm an automatic send.
void SyncEngine::resetState(std::optional<QString> userID) {
    SyncEngineStateSerialization fresh;
    fresh.userID = std::move(userID);
    state_.update(SyncEngineState::Change::pendingRemoved, [&](SyncEngineStateSerialization& s) { s = fresh; });
}

// --- fetching

void SyncEngine::fetchDatabaseChanges(const OperationPtr& operation, Step then, std::function<void(const RecordError&)> failed) {
    config_.database.backend().fetchDatabaseChanges(
        state_.serialization().databaseToken,
        lifetime_.guard([this, operation, then, failed](Result<DatabaseChanges, RecordError> result) {
            // The mark may have been set at any moment since the call became current, also while
            // the delegate was handling an event.
            if (operation->accountChanged) return startAgain(operation);
            if (!result) {
                // An expired token is dropped and the listing begins again without one, once per
                // call. A second expiry is passed on as a failure.
                if (result.error().code == ErrorCode::changeTokenExpired && !operation->databaseTokenReset) {
                    operation->databaseTokenReset = true;
                    state_.update(SyncEngineState::Change::tokens, [](SyncEngineStateSerialization& s) { s.databaseToken.reset(); });
                    fetchDatabaseChanges(operation, then, failed);
                } else {
                    failed(result.error());
                }
                return;
            }
            const DatabaseChanges changes = result.value();
            // The next request would be the same as this one and could go on forever, so the call
            // fails instead.
            if (changes.moreComing && state_.serialization().databaseToken == changes.token) {
                failed(RecordError::of(ErrorCode::internalError, QStringLiteral("more changes without a new token")));
                return;
            }
            // Runs only after the delegate has handled the changes. If the work stops before that,
            // the old token still stands and the same changes are listed again instead of being
            // lost.
            const Step recordTokens = [this, operation, changes, then, failed] {
                state_.update(SyncEngineState::Change::tokens, [&](SyncEngineStateSerialization& s) {
                    s.databaseToken = changes.token;
                    // Deletions come before modified zones. A zone in both lists loses its token
                    // but ends up in zonesToFetch, so it is read again from its beginning.
                    for (const ZoneDeletion& deletion : changes.deletions) {
                        s.zoneTokens.remove(deletion.zoneID);
                        s.zonesToFetch.removeAll(deletion.zoneID);
                    }
                    for (const RecordZoneID& zoneID : changes.modifiedZoneIDs)
                        if (!s.zonesToFetch.contains(zoneID)) s.zonesToFetch.append(zoneID);
                });
                if (changes.moreComing) fetchDatabaseChanges(operation, then, failed);
                else then();
            };
            // A page without changes makes no event; its token is recorded at once.
            if (changes.modifiedZoneIDs.isEmpty() && changes.deletions.isEmpty()) recordTokens();
            else report(FetchedDatabaseChangesEvent{changes.modifiedZoneIDs, changes.deletions}, recordTokens);
        }));
}

// Fetches one page of the zone at this index, then calls itself: with the same index for another
// page or after a token reset, with the next one when the zone is done or has failed.
void SyncEngine::fetchZoneChanges(const OperationPtr& operation, qsizetype index) {
    // Index 0 comes again for further pages of the first zone. That zone is still in zonesToFetch
    // then, so the rebuilt list begins with it again.
    if (index == 0) {
        operation->zones.clear();
        for (const RecordZoneID& zoneID : state_.serialization().zonesToFetch)
            if (operation->scope.contains(zoneID)) operation->zones.append(zoneID);
    }
    if (index >= operation->zones.size()) {
        finishFetch(operation, operation->zoneFailure);
        return;
    }
    const RecordZoneID zoneID = operation->zones.at(index);
    const auto tokens = state_.serialization().zoneTokens;
    // Without a token the backend is asked for the zone from its beginning, which also matters for
    // reporting an empty result below.
    const std::optional<ChangeToken> since = tokens.contains(zoneID) ? std::optional(tokens.value(zoneID)) : std::nullopt;
    config_.database.backend().fetchZoneChanges(zoneID, since, lifetime_.guard([this, operation, index, zoneID, since](Result<ZoneChanges, RecordError> result) {
        if (operation->accountChanged) return startAgain(operation);
        if (!result) {
            const RecordError& error = result.error();
            if (error.code == ErrorCode::changeTokenExpired && !operation->zoneTokensReset.contains(zoneID)) {
                operation->zoneTokensReset.insert(zoneID);
                state_.update(SyncEngineState::Change::tokens, [&](SyncEngineStateSerialization& s) { s.zoneTokens.remove(zoneID); });
                fetchZoneChanges(operation, index);
                return;
            }
            if (isZoneMissing(error.code)) {
                // Gone since the database listed it: its deletion comes with the next database changes.
                state_.update(SyncEngineState::Change::tokens, [&](SyncEngineStateSerialization& s) {
                    s.zoneTokens.remove(zoneID);
                    s.zonesToFetch.removeAll(zoneID);
                });
            }
            // Also reached for a missing zone: its entries are cleaned up, yet the call still ends
            // with this error unless an earlier zone failed first.
            if (!operation->zoneFailure) operation->zoneFailure = error;
            fetchZoneChanges(operation, index + 1);
            return;
        }
        const ZoneChanges changes = result.value();
        // Asking again with an unchanged token would repeat the same page. The zone is given up
        // for this call but stays in zonesToFetch.
        if (changes.moreComing && since == changes.token) {
            if (!operation->zoneFailure)
                operation->zoneFailure = RecordError::of(ErrorCode::internalError, QStringLiteral("more changes without a new token"));
            fetchZoneChanges(operation, index + 1);
            return;
        }
        const Step recordToken = [this, operation, index, zoneID, changes] {
            state_.update(SyncEngineState::Change::tokens, [&](SyncEngineStateSerialization& s) {
                s.zoneTokens.insert(zoneID, changes.token);
                // The zone leaves the list only with its last page. A fetch broken off after page
                // 2 of 3 goes on later from page 2's token.
                if (!changes.moreComing) s.zonesToFetch.removeAll(zoneID);
            });
            fetchZoneChanges(operation, changes.moreComing ? index : index + 1);
        };
        // A listing from the zone's beginning is reported even when empty: an empty zone is news.
        const bool nothing = changes.modifications.isEmpty() && changes.deletions.isEmpty() && changes.unreadable.isEmpty();
        if (nothing && since) recordToken();
        else report(FetchedRecordZoneChangesEvent{zoneID, changes.modifications, changes.deletions, changes.unreadable}, recordToken);
    }));
}

// The completion waits until the delegate has handled the did-fetch event, and thus every event of
// this fetch before it.
void SyncEngine::finishFetch(const OperationPtr& operation, std::optional<RecordError> error) {
    report(DidFetchChangesEvent{}, [this, operation, error] { complete(operation, error); });
}

// --- sending

void SyncEngine::sendZoneChanges(const OperationPtr& operation) {
    QList<PendingDatabaseChange> changes;
    QList<RecordZoneID> saves;
    QList<RecordZoneID> deletions;
    // Zone changes go ahead of records, because a record can only be saved in a zone that exists.
    // Changes outside the call's scope stay pending.
    for (const PendingDatabaseChange& change : state_.pendingDatabaseChanges()) {
        if (!operation->scope.contains(change)) continue;
        changes.append(change);
        (change.type == PendingDatabaseChange::Type::saveZone ? saves : deletions).append(change.zoneID);
    }
    if (changes.isEmpty()) {
        requestBatch(operation);
        return;
    }
    config_.database.backend().modifyZones(
        saves, deletions, lifetime_.guard([this, operation, saves, deletions](Result<ZoneModifyResults, RecordError> result) {
            if (operation->accountChanged) return startAgain(operation);
            if (const auto error = requestError(result, saves.size(), deletions.size())) {
                finishSend(operation, *error);
                return;
            }
            const ZoneModifyResults& results = result.value();
            SentDatabaseChangesEvent event;
            QList<PendingDatabaseChange> settled;
            // Sorts one outcome into the event's lists and collects the change for removal if it
            // is finished, whether it succeeded or failed for good.
            const auto settle = [&](const PendingDatabaseChange& change, const Result<Ok, RecordError>& outcome,
                                    QList<RecordZoneID>& done, QList<FailedZoneChange>& failed) {
                if (outcome) done.append(change.zoneID);
                else failed.append(FailedZoneChange{change.zoneID, outcome.error()});
                if (leavesPending(outcome ? std::nullopt : std::optional(outcome.error()), *operation)) settled.append(change);
            };
            for (qsizetype i = 0; i < saves.size(); ++i)
                settle(PendingDatabaseChange::saveZone(saves.at(i)), results.saves.at(i), event.savedZones, event.failedZoneSaves);
            for (qsizetype i = 0; i < deletions.size(); ++i)
                settle(PendingDatabaseChange::deleteZone(deletions.at(i)), results.deletions.at(i), event.deletedZoneIDs,
                       event.failedZoneDeletes);
            // Removed before the delegate hears of the results. If it adds a failed change again
            // while handling the event, that new entry is not swept away.
            state_.remove(settled);
            report(std::move(event), afterSending(operation));
        }));
}

// Asks the delegate for the next batch. The send goes on only with its answer, which is taken once
// and handled in a later turn of the executor.
void SyncEngine::requestBatch(const OperationPtr& operation) {
    const SendChangesContext context{operation->automatic ? SendChangesContext::Reason::scheduled : SendChangesContext::Reason::explicitCall,
                                     SendChangesOptions{operation->scope}};
    auto answered = std::make_shared<bool>(false);
    config_.delegate.nextRecordZoneChangeBatch(
        context, *this, [this, operation, answered, alive = lifetime_.weak()](std::optional<RecordZoneChangeBatch> batch) {
            if (*answered || !alive) return;
            *answered = true;
            config_.executor.post(lifetime_.guard([this, operation, batch = std::move(batch)] { sendBatch(operation, batch); }));
        });
}

void SyncEngine::sendBatch(const OperationPtr& operation, std::optional<RecordZoneChangeBatch> batch) {
    // No batch means that the delegate has nothing more to send, which ends the call without an
    // error.
    if (!batch) {
        finishSend(operation, std::nullopt);
        return;
    }
    QList<PendingRecordZoneChange> skipped;
    for (const RecordID& id : batch->skippedSaves()) skipped.append(PendingRecordZoneChange::saveRecord(id));
    // Without this the same saves would be offered again in each batch, though they have no record
    // to send.
    state_.remove(skipped);

    QList<Record> saves;
    QList<RecordID> deletions;
    for (const Record& record : batch->recordsToSave()) {
        const auto change = PendingRecordZoneChange::saveRecord(record.recordID());
        // Each change is sent at most once per call. If the delegate offers a save again after it
        // failed, it is left out here; otherwise a lasting conflict would keep the loop going.
        if (operation->attempted.contains(change)) continue;
        operation->attempted.append(change);
        saves.append(record);
    }
    for (const RecordID& id : batch->recordIDsToDelete()) {
        const auto change = PendingRecordZoneChange::deleteRecord(id);
        if (operation->attempted.contains(change)) continue;
        operation->attempted.append(change);
        deletions.append(id);
    }
    if (saves.isEmpty() && deletions.isEmpty()) {
        // Nothing new to send; ask again only when skipped saves made room.
        if (skipped.isEmpty()) finishSend(operation, std::nullopt);
        else requestBatch(operation);
        return;
    }
    config_.database.backend().modifyRecords(
        saves, deletions, lifetime_.guard([this, operation, saves, deletions](Result<RecordModifyResults, RecordError> result) {
            if (operation->accountChanged) return startAgain(operation);
            if (const auto error = requestError(result, saves.size(), deletions.size())) {
                finishSend(operation, *error);
                return;
            }
            const RecordModifyResults& results = result.value();
            SentRecordZoneChangesEvent event;
            QList<PendingRecordZoneChange> settled;
            const auto settle = [&](const PendingRecordZoneChange& change, const std::optional<RecordError>& error) {
                if (leavesPending(error, *operation)) settled.append(change);
            };
            for (qsizetype i = 0; i < saves.size(); ++i) {
                const Result<Record, RecordError>& outcome = results.saves.at(i);
                // The event carries the record as the backend returned it, not the one sent, so
                // the delegate can keep its new system fields.
                if (outcome) event.savedRecords.append(outcome.value());
                else event.failedRecordSaves.append(FailedRecordSave{saves.at(i), outcome.error()});
                settle(PendingRecordZoneChange::saveRecord(saves.at(i).recordID()),
                       outcome ? std::nullopt : std::optional(outcome.error()));
            }
            for (qsizetype i = 0; i < deletions.size(); ++i) {
                const Result<Ok, RecordError>& outcome = results.deletions.at(i);
                if (outcome) event.deletedRecordIDs.append(deletions.at(i));
                else event.failedRecordDeletes.append(FailedRecordDeletion{deletions.at(i), outcome.error()});
                settle(PendingRecordZoneChange::deleteRecord(deletions.at(i)), outcome ? std::nullopt : std::optional(outcome.error()));
            }
            state_.remove(settled);
            report(std::move(event), afterSending(operation));
        }));
}

// True means that the change goes off the pending list: it succeeded, or failed in a way that
// sending again would not mend. zoneBusy keeps it pending and marks the operation;
// serverRecordChanged removes it, and the delegate decides what follows.
bool SyncEngine::leavesPending(const std::optional<RecordError>& error, Operation& operation) {
    if (!error || !isRetryable(error->code)) return true;
    operation.leftPending = true;
    return false;
}

SyncEngine::Step SyncEngine::afterSending(const OperationPtr& operation) {
    // Runs after the delegate has handled the results, so the next batch can include what it added
    // in response.
    return [this, operation] {
        // The next batch, unless a change stayed pending: records also wait for their zones.
        if (operation->leftPending) finishSend(operation, std::nullopt);
        else requestBatch(operation);
    };
}

void SyncEngine::finishSend(const OperationPtr& operation, std::optional<RecordError> error) {
    // A retry is due when single changes stayed pending, even though the call itself has no error,
    // or when the whole request failed in a retryable way.
    const bool retry = operation->leftPending || (error && isRetryable(error->code));
    report(DidSendChangesEvent{}, [this, operation, error, retry] {
        if (retry) {
            armAutomaticSend(retryDelay_);
            // The current delay is used first and doubled afterwards. With a first delay of 10 s
            // and a longest of 60 s, the waits are 10, 20, 40, 60 and 60 s.
            retryDelay_ = std::min(retryDelay_ * 2, config_.longestRetryDelay);
        } else if (!error) {
            // Only a send without error or leftovers starts the delays afresh. A final error arms
            // no retry and leaves the delay as it was.
            retryDelay_ = config_.firstRetryDelay;
        }
        complete(operation, error);
    });
}

// --- automatic sending

void SyncEngine::armAutomaticSend(MainLoop::Duration delay) {
    if (!config_.automaticallySync || cancelled_) return;
    const MainLoop::TimePoint due = config_.executor.now() + delay;
    // The earlier time wins. A timer due in 2 s stays when 30 s is asked for, while one due in 30
    // s gives way to a new wait of 2 s.
    if (automaticSend_.isActive() && automaticSendDue_ <= due) return;
    automaticSendDue_ = due;
    automaticSend_ = config_.executor.after(delay, lifetime_.guard([this] {
        // An automatic send still in the queue reads the pending changes when it starts, so it
        // covers the new ones too. One already running is no longer in operations_ and does not
        // count.
        const bool queued = std::any_of(operations_.begin(), operations_.end(), [](const OperationPtr& o) {
            return o->kind == Operation::Kind::send && o->automatic;
        });
        if (queued) return;
        auto send = std::make_shared<Operation>();
        send->kind = Operation::Kind::send;
        send->automatic = true;
        enqueue(std::move(send));
    }));
}

// Looks at zone changes and record changes alike; the generic lambda lets the scope judge both
// kinds.
bool SyncEngine::hasPendingChanges(const ChangeScope& scope) const {
    const auto inScope = [&](const auto& change) { return scope.contains(change); };
    return std::any_of(state_.pendingDatabaseChanges().begin(), state_.pendingDatabaseChanges().end(), inScope) ||
           std::any_of(state_.pendingRecordZoneChanges().begin(), state_.pendingRecordZoneChanges().end(), inScope);
}

}  // namespace brim::records
