#include "sync/cloud_sync.h"

#include <QDir>
#include <QFileInfo>

namespace brim {

namespace {

QList<QUuid> listOf(const QSet<QUuid>& ids) { return QList<QUuid>(ids.cbegin(), ids.cend()); }

CloudSyncState readStateFile(FileSystem& files, const QString& url) {
    files.removeAbandonedTemporaries(url);  // what writes killed half-way left beside it
    if (!files.exists(url)) return {};
    const auto bytes = files.read(url, CloudSyncState::maxFileSize);
    if (!bytes) return {};
    return CloudSyncState::decode(bytes.value());
}

}  // namespace

QString CloudTransportError::description() const {
    switch (kind) {
    case Kind::accountUnavailable: return QStringLiteral("aucun compte utilisable");
    case Kind::network: return QStringLiteral("pas de connexion au serveur");
    case Kind::quotaExceeded: return QStringLiteral("l'espace de stockage est plein");
    case Kind::refused:
    case Kind::other: break;
    }
    return text.isEmpty() ? QStringLiteral("échec sans raison connue") : text;
}

CloudSync::Status CloudSync::Status::of(const CloudTransportError& error) {
    switch (error.kind) {
    case CloudTransportError::Kind::accountUnavailable: return noAccount();
    case CloudTransportError::Kind::network: return failed(Problem::network);
    case CloudTransportError::Kind::quotaExceeded: return failed(Problem::quota);
    case CloudTransportError::Kind::refused: return refused(error.text);
    case CloudTransportError::Kind::other: break;
    }
    return failed(Problem::other);
}

QString CloudSync::stateURLFor(const QString& notesFileURL) {
    return QDir(QFileInfo(notesFileURL).path()).filePath(QStringLiteral("icloud.json"));
}

CloudSync::CloudSync(Config config)
    : config_(std::move(config)),
      logger_(QStringLiteral("icloud"), config_.logSink),
      status_(config_.isEnabled ? Status::starting() : Status::disabled()),
      isEnabled_(config_.isEnabled),
      state_(readStateFile(config_.fileManager, config_.stateURL)),
      async_(config_.loop) {
    lastSyncDate_.set(state_.lastSyncDate);
    pendingStateSave_.emplace(config_.loop, config_.stateSaveDelay, lifetime_.guard([this] { saveState(); }));
}

CloudSync::~CloudSync() = default;

// Starting and stopping

Async<void> CloudSync::start() {
    if (!isEnabled_.peek() || transport_ || isStarting_) co_return;
    if (config_.store.writesBlocked()) {
        setStatus(Status::blocked());
        co_return;
    }
    const std::shared_ptr<CloudTransport> transport = config_.makeTransport ? config_.makeTransport() : nullptr;
    if (!transport) {
        setStatus(Status::unavailable());
        co_return;
    }
    isStarting_ = true;
    setStatus(Status::starting());
    // Read before waiting: the new engine may report a state while it starts, and this start must
    // stay a first start all the same.
    const bool hadEngineState = state_.engineState.has_value();
    if (!hadEngineState) {
        for (const QUuid& id : noteIDs()) state_.pendingSaves.insert(id);
        saveState();
    } else {
        queueUnsentNotes();
    }
    const std::uint64_t generation = stateGeneration_;

    const CloudTransportResult started = co_await transport->start(state_.engineState, delegateRef());
    if (!started) {
        logger_.error(QStringLiteral("Démarrage impossible : %1").arg(started.error().description()));
        // Turned off meanwhile: the status stays disabled.
        if (isEnabled_.peek()) setStatus(Status::of(started.error()));
        isStarting_ = false;
        co_return;
    }
    if (stateGeneration_ != generation) {
        // The state this engine was started with was emptied meanwhile (synchronisation turned
        // off, perhaps on again, or the account went away): drop it, and start afresh if still on.
        co_await transport->stop();
        isStarting_ = false;
        if (isEnabled_.peek()) co_await start();
        co_return;
    }
    transport_ = transport;
    enqueue(listOf(state_.pendingSaves), listOf(state_.pendingDeletions));
    co_await sync(hadEngineState);
    isStarting_ = false;
}

Async<void> CloudSync::setEnabled(bool enabled) {
    if (enabled == isEnabled_.peek()) co_return;
    isEnabled_.set(enabled);
    if (config_.persistEnabled) config_.persistEnabled(enabled);
    if (enabled)
        co_await start();
    else
        co_await stopAndReset();
}

Async<void> CloudSync::stopAndReset() {
    const std::shared_ptr<CloudTransport> transport = dropTransport();
    // Everything is reset before the wait, so that a start that follows at once (off, then on
    // again) works on the empty state and is not reset under its feet.
    pendingStateSave_->cancel();
    resetState();
    config_.fileManager.remove(config_.stateURL);
    lastSyncDate_.set(std::nullopt);
    setStatus(Status::disabled());
    if (transport) co_await transport->stop();
}

Async<void> CloudSync::stopDropped(std::shared_ptr<CloudTransport> transport) { co_await transport->stop(); }

std::shared_ptr<CloudTransport> CloudSync::dropTransport() {
    transportLifetime_.revoke();
    isSyncing_ = false;
    refresh_.reset();
    // The hand-overs to the old transport are no concern of the next one, which gets every
    // pending id when it starts.
    lastEnqueue_.reset();
    return std::exchange(transport_, nullptr);
}

void CloudSync::resetState() {
    state_ = CloudSyncState{};
    refused_.clear();
    ++stateGeneration_;
}

// Passes

Async<void> CloudSync::handedOver() const { return lastEnqueue_ ? *lastEnqueue_ : Async<void>::ready(); }

Async<void> CloudSync::sync(bool refreshAll) {
    if (!isEnabled_.peek()) co_return;
    if (!transport_) {
        co_await start();
        co_return;
    }
    if (isSyncing_) co_return;
    isSyncing_ = true;
    passProblem_.reset();
    setStatus(Status::syncing());
    const std::shared_ptr<CloudTransport> transport = transport_;
    const auto fetch = [](CloudTransport& t) { return t.fetchChanges(); };

    if (refreshAll) {
        refresh_ = Refresh{QSet<QUuid>(state_.systemFields.keyBegin(), state_.systemFields.keyEnd()), {}};
        // Fetch with the saved state first: only an engine that remembers the server reports a
        // record zone deleted or reset there, and the deletions made since.
        const bool fetchedChanges = co_await passStep(transport, fetch);
        if (!fetchedChanges) co_return;
        // Then start again without the saved state, so that the engine fetches every record.
        co_await transport->stop();
        if (transport_ != transport) co_return;
        state_.engineState.reset();
        const bool restarted =
            co_await passStep(transport, [this](CloudTransport& t) { return t.start(std::nullopt, delegateRef()); });
        if (!restarted) co_return;
        // From here on, what is fetched is the whole zone (unless the zone is missing).
        if (refresh_) refresh_->restarted = true;
        enqueue(listOf(state_.pendingSaves), listOf(state_.pendingDeletions));
    }

    const bool fetched = co_await passStep(transport, fetch);
    if (!fetched) co_return;
    finishRefresh();

    // One send, and up to three more while the bookkeeping asks for a resend.
    for (int sends = 0; sends < 4; ++sends) {
        if (sends > 0 && !needsResend_) break;
        needsResend_ = false;
        const bool sent = co_await passStep(transport, [](CloudTransport& t) { return t.sendChanges(); });
        if (!sent) co_return;
    }

    // A failure met on the way (a full quota, a note refused), or a refused change that is still
    // waiting, is what the user must read, not "up to date".
    if (const std::optional<Problem> problem = passProblem_ ? passProblem_ : refusedProblem())
        setStatus(Status::failed(*problem));
    else
        markUpToDate();
    isSyncing_ = false;
}

Async<bool> CloudSync::passStep(std::shared_ptr<CloudTransport> transport,
                                std::function<Async<CloudTransportResult>(CloudTransport&)> operation) {
    co_await handedOver();
    if (transport_ != transport) co_return false;
    const CloudTransportResult result = co_await operation(*transport);
    if (transport_ != transport) co_return false;
    if (!result) {
        failPass(result.error());
        co_return false;
    }
    co_return true;
}

void CloudSync::failPass(const CloudTransportError& error) {
    refresh_.reset();
    logger_.error(QStringLiteral("Synchronisation : %1").arg(error.description()));
    setStatus(Status::of(error));
    isSyncing_ = false;
}

void CloudSync::markUpToDate() {
    const QDateTime now = config_.now ? config_.now() : QDateTime::currentDateTimeUtc();
    lastSyncDate_.set(now);
    state_.lastSyncDate = now;
    scheduleStateSave();
    setStatus(Status::upToDate());
}

// Local changes and hand-overs

void CloudSync::notesChanged(const QSet<QUuid>& saved, const QSet<QUuid>& deleted) {
    if (!isEnabled_.peek()) return;
    state_.pendingSaves.unite(saved);
    state_.pendingSaves.subtract(deleted);
    state_.pendingDeletions.unite(deleted);
    // A new version, or a deletion: whatever was refused before may go through now.
    for (const QUuid& id : saved) refused_.remove(id);
    for (const QUuid& id : deleted) {
        refused_.remove(id);
        state_.knownVersions.remove(id);
    }
    scheduleStateSave();
    enqueue(listOf(saved), listOf(deleted));
}

void CloudSync::enqueue(const QList<QUuid>& saves, const QList<QUuid>& deletions) {
    if (!transport_ || (saves.isEmpty() && deletions.isEmpty())) return;
    lastEnqueue_ = handOver(lastEnqueue_, transport_, saves, deletions);
}

Async<void> CloudSync::handOver(std::optional<Async<void>> previous, std::shared_ptr<CloudTransport> transport,
                                QList<QUuid> saves, QList<QUuid> deletions) {
    if (previous) co_await *previous;
    co_await transport->enqueue(std::move(saves), std::move(deletions));
}

// Transport events

void CloudSync::transportDidUpdateState(const QByteArray& state) {
    state_.engineState = state;
    scheduleStateSave();
}

void CloudSync::transportActivityChanged(bool active) {
    // During a pass its own end says what happened; the engine's steps inside it say nothing.
    if (isSyncing_) return;
    const Status current = status_.peek();
    if (active) {
        if (current == Status::upToDate()) setStatus(Status::syncing());
    } else if (current == Status::syncing()) {
        markUpToDate();
    }
}

void CloudSync::transportAccountChanged(CloudAccountChange change) {
    if (change == CloudAccountChange::signIn) {
        if (!transport_) async_.post([this] { start(); });
        return;
    }
    if (const std::shared_ptr<CloudTransport> transport = dropTransport())
        async_.post([this, transport] { stopDropped(transport); });
    resetState();
    saveState();
    setStatus(Status::noAccount());
    if (change == CloudAccountChange::switchAccounts) async_.post([this] { start(); });
}

void CloudSync::transportZoneDeleted(bool encryptedDataReset) {
    // What a running refresh finds in the zone now says nothing about the notes this computer knew.
    refresh_.reset();
    if (!encryptedDataReset) {
        async_.post([this] { setEnabled(false); });
        return;
    }
    needsResend_ = true;
    enqueue(requeueEveryNote(), {});
    scheduleStateSave();
}

// State file

void CloudSync::saveState() {
    if (!isEnabled_.peek()) return;
    const auto fail = [this](const QString& description) {
        logger_.error(QStringLiteral("État iCloud non écrit : %1").arg(description));
    };
    // The notes first: a state that says the server holds a version must never reach the disk
    // before the notes file holds it too.
    NotesStore& store = config_.store;
    if (store.hasPendingSave()) {
        store.cancelPendingSave();
        store.save();
        if (withoutObservationTracking([&] { return store.lastSaveFailed(); }))
            return fail(QStringLiteral("les notes n'ont pas pu être enregistrées avant lui"));
    }
    pendingStateSave_->cancel();
    if (const auto made = config_.fileManager.createDirectories(QFileInfo(config_.stateURL).path()); !made)
        return fail(made.error().description);
    const auto bytes = state_.encode();
    if (!bytes) return fail(bytes.error().description);
    if (const auto written = config_.fileManager.writeAtomically(config_.stateURL, bytes.value()); !written)
        return fail(written.error().description);
}

void CloudSync::scheduleStateSave() {
    if (onStateSaveScheduled) onStateSaveScheduled();
    pendingStateSave_->schedule();
}

}  // namespace brim
