#include "sync/cloudkit_note_transport.h"

#include <QHash>

#include <algorithm>
#include <variant>

#include "model/json_coding.h"
#include "sync/records/sync_engine.h"
#include "sync/sync_json.h"

namespace brim {

using namespace records;

namespace {

template <typename... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <typename... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// -1: no override; else the answer of isAvailable().
std::atomic<int> availabilityOverride{-1};

// The note id a record is named by: a canonical UUID, in either case; none for any other name.
std::optional<QUuid> noteIDOf(const QString& recordName) {
    // Characters outside Latin-1 become '?', which no UUID holds.
    return json::parsedUuid(recordName.toLatin1());
}

// The words of a failure that has no case of its own, for the status and the log: what a person
// can understand, never a code.
QString otherText(ErrorCode code) {
    switch (code) {
    case ErrorCode::internalError: return QStringLiteral("le serveur a donné une réponse incompréhensible");
    case ErrorCode::networkUnavailable: return QStringLiteral("le serveur est injoignable");
    case ErrorCode::networkFailure: return QStringLiteral("la connexion au serveur a été interrompue");
    case ErrorCode::serviceUnavailable: return QStringLiteral("le serveur est momentanément indisponible");
    case ErrorCode::requestRateLimited: return QStringLiteral("le serveur demande d'attendre avant de réessayer");
    case ErrorCode::notAuthenticated: return QStringLiteral("aucun compte n'est connecté");
    case ErrorCode::unknownItem: return QStringLiteral("la note n'existe plus sur le serveur");
    case ErrorCode::serverRecordChanged: return QStringLiteral("la note a été modifiée ailleurs entre-temps");
    case ErrorCode::serverRejectedRequest: return QStringLiteral("le serveur a refusé la demande");
    case ErrorCode::operationCancelled: return QStringLiteral("l'opération a été annulée");
    case ErrorCode::changeTokenExpired: return QStringLiteral("l'état de la synchronisation est périmé et sera repris depuis le début");
    case ErrorCode::batchRequestFailed: return QStringLiteral("une autre note du même envoi a échoué");
    case ErrorCode::zoneBusy: return QStringLiteral("le dossier des notes est occupé");
    case ErrorCode::quotaExceeded: return QStringLiteral("l'espace de stockage est plein");
    case ErrorCode::limitExceeded: return QStringLiteral("la note est trop grande pour être synchronisée (1 Mio au plus)");
    case ErrorCode::zoneNotFound: return QStringLiteral("le dossier des notes n'existe pas sur le serveur");
    case ErrorCode::userDeletedZone: return QStringLiteral("le dossier des notes a été supprimé");
    case ErrorCode::managedAccountRestricted: return QStringLiteral("ce compte n'a pas le droit de synchroniser");
    case ErrorCode::accountTemporarilyUnavailable: return QStringLiteral("le compte est momentanément inutilisable (mot de passe refusé ?)");
    }
    return QStringLiteral("erreur inconnue");
}

CloudAccountChange accountChangeOf(AccountChangeEvent::Type type) {
    switch (type) {
    case AccountChangeEvent::Type::signIn: return CloudAccountChange::signIn;
    case AccountChangeEvent::Type::signOut: return CloudAccountChange::signOut;
    case AccountChangeEvent::Type::switchAccounts: break;
    }
    return CloudAccountChange::switchAccounts;
}

}  // namespace

// --- the executor's side

// The engine and what answers it. Lives on the executor: every member function runs there. It
// reaches the delegate only through tasks posted to the main loop, which check there that the
// transport still exists and still runs this engine.
class CloudKitNoteTransport::EngineHost final : public SyncEngineDelegate, public std::enable_shared_from_this<EngineHost> {
public:
    using Done = std::function<void(CloudTransportResult)>;

    EngineHost(Environment environment, RecordZoneID zoneID, CloudKitNoteTransport* owner, WeakLifetime ownerAlive)
        : environment_(environment), zoneID_(std::move(zoneID)), owner_(owner), ownerAlive_(std::move(ownerAlive)) {}

    void start(quint64 generation, std::optional<QByteArray> stateData, Done done) {
        generation_ = generation;
        environment_.container.accountStatus(
            [weak = weak_from_this(), generation, stateData = std::move(stateData), done](Result<AccountStatus, RecordError> status) {
                const auto self = weak.lock();
                // Stopped, or started again, while the account was read: this start ends there.
                if (!self || self->generation_ != generation) {
                    done(transportError(RecordError::of(ErrorCode::operationCancelled)));
                    return;
                }
                if (!status) {
                    done(transportError(status.error()));
                    return;
                }
                if (status.value() != AccountStatus::available) {
                    done(CloudTransportError::accountUnavailable());
                    return;
                }
                self->makeEngine(generation, stateData);
                done(Ok{});
            });
    }

    void stop(quint64 generation, std::function<void()> done) {
        generation_ = generation;
        dropEngine(std::move(done));
    }

    void enqueue(const QList<QUuid>& saves, const QList<QUuid>& deletions) {
        if (!engine_) return;
        QList<PendingRecordZoneChange> changes;
        changes.reserve(saves.size() + deletions.size());
        for (const QUuid& id : saves) changes.append(PendingRecordZoneChange::saveRecord(recordID(id)));
        for (const QUuid& id : deletions) changes.append(PendingRecordZoneChange::deleteRecord(recordID(id)));
        engine_->state().add(changes);
    }

    void fetch(Done done) {
        if (!engine_) return done(CloudTransportError::accountUnavailable());
        engine_->fetchChanges({}, [done](Result<Ok, RecordError> result) { done(outcome(result)); });
    }

    void send(Done done) {
        if (!engine_) return done(CloudTransportError::accountUnavailable());
        engine_->sendChanges({}, [done](Result<Ok, RecordError> result) { done(outcome(result)); });
    }

    // The transport is gone: nothing more reaches the main thread, and the engine stops.
    void shutdown() {
        ++generation_;
        dropEngine({});
    }

    void handleEvent(const SyncEngineEvent& event, SyncEngine& engine, std::function<void()> done) override {
        // Events of an engine that was stopped or replaced are dropped.
        if (engine_.get() != &engine) return done();
        std::visit(Overloaded{
                       [&](const StateUpdateEvent& e) {
                           const QByteArray state = e.stateSerialization.toJson();
                           viaDelegate([state](CloudTransportDelegate& d) { d.transportDidUpdateState(state); },
                                       [weak = weak_from_this(), held = heldOf(e.stateSerialization), done](bool delivered) {
                                           if (const auto self = weak.lock(); self && delivered) self->held_ = held;
                                           done();
                                       });
                       },
                       [&](const AccountChangeEvent& e) {
                           const CloudAccountChange change = accountChangeOf(e.changeType);
                           viaDelegate([change](CloudTransportDelegate& d) { d.transportAccountChanged(change); }, done);
                       },
                       [&](const FetchedDatabaseChangesEvent& e) { fetchedDatabaseChanges(e, done); },
                       [&](const FetchedRecordZoneChangesEvent& e) { fetchedRecordZoneChanges(e, done); },
                       [&](const SentDatabaseChangesEvent& e) {
                           if (!e.failedZoneSaves.isEmpty()) queueZoneSave();
                           done();
                       },
                       [&](const SentRecordZoneChangesEvent& e) { sentRecordZoneChanges(e, done); },
                       [&](const WillFetchChangesEvent&) { activity(true, done); },
                       [&](const WillSendChangesEvent&) { activity(true, done); },
                       [&](const DidFetchChangesEvent&) { activity(false, done); },
                       [&](const DidSendChangesEvent&) { activity(false, done); },
                   },
                   event);
    }

    void nextRecordZoneChangeBatch(const SendChangesContext& context, SyncEngine& engine,
                                   std::function<void(std::optional<RecordZoneChangeBatch>)> reply) override {
        QList<PendingRecordZoneChange> pending;
        for (const PendingRecordZoneChange& change : engine.state().pendingRecordZoneChanges())
            if (context.options.scope.contains(change)) pending.append(change);
        if (pending.isEmpty() || engine_.get() != &engine) return reply(std::nullopt);

        QList<QUuid> ids;
        for (const PendingRecordZoneChange& change : std::as_const(pending)) {
            if (change.type != PendingRecordZoneChange::Type::saveRecord) continue;
            if (const auto id = noteIDOf(change.recordID.recordName)) ids.append(*id);
        }
        // Written on the main thread, read on the executor after the hop back.
        auto answer = std::make_shared<QHash<QUuid, CloudNoteRecord>>();
        viaDelegate(
            [ids, answer](CloudTransportDelegate& d) { *answer = d.recordsToSend(ids); },
            [answer, pending, zoneID = zoneID_, reply](bool delivered) {
                if (!delivered) return reply(std::nullopt);
                QHash<RecordID, Record> box;
                for (const CloudNoteRecord& note : std::as_const(*answer)) {
                    Record record = makeRecord(note, zoneID);
                    box.insert(record.recordID(), std::move(record));
                }
                reply(RecordZoneChangeBatch(pending, [&box](const RecordID& id) -> std::optional<Record> {
                    const auto found = box.constFind(id);
                    if (found == box.cend()) return std::nullopt;
                    return *found;
                }));
            });
    }

private:
    static CloudTransportResult outcome(const Result<Ok, RecordError>& result) {
        if (!result) return transportError(result.error());
        return Ok{};
    }

    RecordID recordID(const QUuid& id) const { return RecordID{json::uuidString(id), zoneID_}; }

    void makeEngine(quint64 generation, const std::optional<QByteArray>& stateData) {
        std::optional<SyncEngineStateSerialization> state;
        if (stateData) state = SyncEngineStateSerialization::fromJson(*stateData);
        const bool fresh = !state.has_value();
        if (state) held_ = heldOf(*state);
        else state = restartedState();
        dropEngine({});
        engine_ = std::make_unique<SyncEngine>(SyncEngineConfiguration{
            environment_.container.privateCloudDatabase(), environment_.executor, *this, std::move(state), true});
        engineGeneration_ = generation;
        if (fresh) queueZoneSave();
    }

    // Cancels the engine's calls, then drops it in a task of its own; `done` after that.
    void dropEngine(std::function<void()> done) {
        if (!engine_) {
            if (done) done();
            return;
        }
        std::shared_ptr<SyncEngine> engine(std::move(engine_));
        engine->cancelOperations([self = shared_from_this(), engine, done = std::move(done)]() mutable {
            engine.reset();
            if (done) done();
        });
    }

    void queueZoneSave() {
        if (engine_) engine_->state().add(QList<PendingDatabaseChange>{PendingDatabaseChange::saveZone(zoneID_)});
    }

    // Runs `call` with the delegate on the main thread, then `then` back here, told whether the
    // call was made. The call is left out when the delegate is gone, or when the transport was
    // stopped or started again since this engine began. Nothing runs once the transport itself is
    // gone: its engine is being cancelled then, and waits for nothing.
    void viaDelegate(std::function<void(CloudTransportDelegate&)> call, std::function<void(bool delivered)> then) {
        environment_.mainLoop.post([owner = owner_, alive = ownerAlive_, generation = engineGeneration_,
                                    executor = &environment_.executor, call = std::move(call), then = std::move(then)] {
            if (!alive) return;
            CloudTransportDelegate* delegate = owner->generation_ == generation ? owner->delegate_.get() : nullptr;
            if (delegate) call(*delegate);
            executor->post([then, delivered = delegate != nullptr] { then(delivered); });
        });
    }
    void viaDelegate(std::function<void(CloudTransportDelegate&)> call, std::function<void()> then) {
        viaDelegate(std::move(call), [then = std::move(then)](bool) { then(); });
    }

    void activity(bool active, const std::function<void()>& done) {
        viaDelegate([active](CloudTransportDelegate& d) { d.transportActivityChanged(active); }, done);
    }

    void fetchedDatabaseChanges(const FetchedDatabaseChangesEvent& event, const std::function<void()>& done) {
        for (const ZoneDeletion& deletion : event.deletions) {
            if (deletion.zoneID != zoneID_) continue;
            const bool reset = deletion.reason == ZoneDeletionReason::encryptedDataReset;
            return viaDelegate([reset](CloudTransportDelegate& d) { d.transportZoneDeleted(reset); }, done);
        }
        done();
    }

    void fetchedRecordZoneChanges(const FetchedRecordZoneChangesEvent& event, const std::function<void()>& done) {
        QList<CloudNoteRecord> records;
        records.reserve(event.modifications.size());
        for (const Record& record : event.modifications)
            if (auto note = noteRecord(record)) records.append(std::move(*note));
        QList<QUuid> deletions;
        for (const RecordDeletion& deletion : event.deletions) {
            if (deletion.recordType != recordType) continue;
            if (const auto id = noteIDOf(deletion.recordID.recordName)) deletions.append(*id);
        }
        viaDelegate([records, deletions](CloudTransportDelegate& d) { d.transportDidFetch(records, deletions); }, done);
    }

    void sentRecordZoneChanges(const SentRecordZoneChangesEvent& event, const std::function<void()>& done) {
        QList<CloudNoteRecord> saved;
        for (const Record& record : event.savedRecords)
            if (auto note = noteRecord(record)) saved.append(std::move(*note));
        QHash<QUuid, CloudSendFailure> saveFailures;
        for (const FailedRecordSave& failure : event.failedRecordSaves)
            if (const auto id = noteIDOf(failure.record.recordID().recordName)) saveFailures.insert(*id, sendFailure(failure.error));
        QList<QUuid> deleted;
        for (const RecordID& id : event.deletedRecordIDs)
            if (const auto note = noteIDOf(id.recordName)) deleted.append(*note);
        // Refused deletions stay apart from refused saves: CloudSync retries them as deletions.
        QHash<QUuid, CloudSendFailure> deletionFailures;
        for (const FailedRecordDeletion& failure : event.failedRecordDeletes) {
            const auto id = noteIDOf(failure.recordID.recordName);
            if (!id) continue;
            // The server has no such record: it is gone already.
            if (failure.error.code == ErrorCode::unknownItem)
                deleted.append(*id);
            else
                deletionFailures.insert(*id, sendFailure(failure.error));
        }
        const auto zoneMissing = [](const CloudSendFailure& f) { return f.kind == CloudSendFailure::Kind::zoneMissing; };
        if (std::any_of(saveFailures.cbegin(), saveFailures.cend(), zoneMissing) ||
            std::any_of(deletionFailures.cbegin(), deletionFailures.cend(), zoneMissing))
            queueZoneSave();
        viaDelegate(
            [saved, deleted, saveFailures, deletionFailures](CloudTransportDelegate& d) {
                d.transportDidSend(saved, deleted, saveFailures, deletionFailures);
            },
            done);
    }

    Environment environment_;
    const RecordZoneID zoneID_;
    CloudKitNoteTransport* const owner_;  // dereferenced on the main thread only, while alive
    const WeakLifetime ownerAlive_;
    std::unique_ptr<SyncEngine> engine_;
    quint64 generation_ = 0;        // of the last start or stop that reached the executor
    quint64 engineGeneration_ = 0;  // of the start that made `engine_`

    // What the engine state the delegate holds says of the server: of the state this transport
    // was started with, or of the last state update the delegate received.
    struct Held {
        std::optional<QString> userID;
        std::optional<ChangeToken> databaseToken;
        bool fetchedZone = false;  // the notes zone was fetched, or was due to be
    };
    Held heldOf(const SyncEngineStateSerialization& state) const {
        return Held{state.userID, state.databaseToken, state.zoneTokens.contains(zoneID_) || state.zonesToFetch.contains(zoneID_)};
    }
    // The state an engine started afresh gets. It forgets what it fetched and had to send, so it
    // fetches the notes zone whole; but it keeps the account and the point in the database's
    // history that the delegate's state belongs to. So it still reports an account that changed
    // since (the engine that saw the change may have been stopped before its report got through),
    // and a zone deleted or reset since (a fetch from the database's beginning lists no deletion,
    // and the delegate would take the records missing from a zone made anew for deletions).
    std::optional<SyncEngineStateSerialization> restartedState() const {
        if (!held_.userID && !held_.databaseToken) return std::nullopt;
        SyncEngineStateSerialization state;
        state.userID = held_.userID;
        state.databaseToken = held_.databaseToken;
        if (held_.databaseToken && held_.fetchedZone) state.zonesToFetch.append(zoneID_);
        return state;
    }
    Held held_;
};

// --- the main thread's side

CloudKitNoteTransport::CloudKitNoteTransport(Environment environment, RecordZoneID zoneID) : environment_(environment) {
    host_ = std::make_shared<EngineHost>(environment, std::move(zoneID), this, lifetime_.weak());
}

CloudKitNoteTransport::~CloudKitNoteTransport() {
    // The host's last reference leaves with this task, so that the engine goes on the executor.
    environment_.executor.post([host = std::move(host_)] { host->shutdown(); });
}

void CloudKitNoteTransport::onExecutor(std::function<void(EngineHost&)> work) {
    environment_.executor.post([host = host_, work = std::move(work)] { work(*host); });
}

Async<CloudTransportResult> CloudKitNoteTransport::start(std::optional<QByteArray> stateData, CloudTransportDelegateRef delegate) {
    delegate_ = std::move(delegate);
    const quint64 generation = ++generation_;
    Completer<CloudTransportResult> completer;
    onExecutor([generation, stateData = std::move(stateData), completer, main = &environment_.mainLoop](EngineHost& host) {
        host.start(generation, stateData, [completer, main](CloudTransportResult result) {
            main->post([completer, result] { completer.complete(result); });
        });
    });
    return completer.async();
}

Async<void> CloudKitNoteTransport::stop() {
    const quint64 generation = ++generation_;
    Completer<void> completer;
    onExecutor([generation, completer, main = &environment_.mainLoop](EngineHost& host) {
        host.stop(generation, [completer, main] { main->post([completer] { completer.complete(); }); });
    });
    return completer.async();
}

Async<void> CloudKitNoteTransport::enqueue(QList<QUuid> saves, QList<QUuid> deletions) {
    Completer<void> completer;
    onExecutor([saves = std::move(saves), deletions = std::move(deletions), completer,
                main = &environment_.mainLoop](EngineHost& host) {
        host.enqueue(saves, deletions);
        main->post([completer] { completer.complete(); });
    });
    return completer.async();
}

Async<CloudTransportResult> CloudKitNoteTransport::fetchChanges() {
    Completer<CloudTransportResult> completer;
    onExecutor([completer, main = &environment_.mainLoop](EngineHost& host) {
        host.fetch([completer, main](CloudTransportResult result) {
            main->post([completer, result] { completer.complete(result); });
        });
    });
    return completer.async();
}

Async<CloudTransportResult> CloudKitNoteTransport::sendChanges() {
    Completer<CloudTransportResult> completer;
    onExecutor([completer, main = &environment_.mainLoop](EngineHost& host) {
        host.send([completer, main](CloudTransportResult result) {
            main->post([completer, result] { completer.complete(result); });
        });
    });
    return completer.async();
}

// --- availability

bool CloudKitNoteTransport::hasCloudKitEntitlement() { return true; }

bool CloudKitNoteTransport::isAvailable() {
    const int overridden = availabilityOverride.load();
    if (overridden >= 0) return overridden == 1;
    static const bool available = hasCloudKitEntitlement();
    return available;
}

CloudKitNoteTransport::AvailabilityOverride::AvailabilityOverride(bool available) {
    availabilityOverride.store(available ? 1 : 0);
}

CloudKitNoteTransport::AvailabilityOverride::~AvailabilityOverride() { availabilityOverride.store(-1); }

// --- records

std::optional<CloudNoteRecord> CloudKitNoteTransport::noteRecord(const Record& record) {
    if (record.recordType() != recordType) return std::nullopt;
    const std::optional<QUuid> id = noteIDOf(record.recordID().recordName);
    if (!id) return std::nullopt;
    return CloudNoteRecord{*id, record.integerField(versionKey).value_or(0), record.bytesField(payloadKey).value_or(QByteArray()),
                           record.archiveSystemFields()};
}

Record CloudKitNoteTransport::makeRecord(const CloudNoteRecord& note, const RecordZoneID& zoneID) {
    Record record(recordType, RecordID{json::uuidString(note.id), zoneID});
    if (note.systemFields) {
        // Fields that do not read, or that name another record, are not this record's: it goes
        // as a new record rather than over another one.
        auto restored = Record::fromArchivedSystemFields(*note.systemFields);
        if (restored && restored.value().recordType() == recordType && restored.value().recordID() == record.recordID())
            record = std::move(restored).value();
    }
    record.setField(versionKey, note.formatVersion);
    record.setField(payloadKey, note.payload);
    if (const std::optional<Note> decoded = decodeNotePayload(note.payload))
        record.setField(modifiedAtKey, decoded->modifiedAt);
    else
        record.setField(modifiedAtKey, std::nullopt);
    return record;
}

// --- errors

CloudTransportError CloudKitNoteTransport::transportError(const RecordError& error) {
    switch (error.code) {
    case ErrorCode::networkUnavailable:
    case ErrorCode::networkFailure:
    case ErrorCode::serviceUnavailable:
    case ErrorCode::requestRateLimited:
    case ErrorCode::zoneBusy:
        return CloudTransportError::network();
    case ErrorCode::notAuthenticated:
    case ErrorCode::managedAccountRestricted:
    case ErrorCode::accountTemporarilyUnavailable:
        return CloudTransportError::accountUnavailable();
    case ErrorCode::quotaExceeded:
        return CloudTransportError::quotaExceeded();
    default:
        break;
    }
    return CloudTransportError::other(otherText(error.code));
}

CloudSendFailure CloudKitNoteTransport::sendFailure(const RecordError& error) {
    switch (error.code) {
    case ErrorCode::unknownItem:
        return CloudSendFailure::unknownItem();
    case ErrorCode::serverRecordChanged:
        if (error.serverRecord)
            if (std::optional<CloudNoteRecord> server = noteRecord(*error.serverRecord)) return CloudSendFailure::conflict(std::move(*server));
        return CloudSendFailure::retryLater();
    case ErrorCode::networkUnavailable:
    case ErrorCode::networkFailure:
    case ErrorCode::serviceUnavailable:
    case ErrorCode::requestRateLimited:
    case ErrorCode::batchRequestFailed:
    case ErrorCode::zoneBusy:
        return CloudSendFailure::retryLater();
    case ErrorCode::quotaExceeded:
        return CloudSendFailure::quotaExceeded();
    case ErrorCode::zoneNotFound:
    case ErrorCode::userDeletedZone:
        return CloudSendFailure::zoneMissing();
    default:
        break;
    }
    return CloudSendFailure::other(otherText(error.code));
}

}  // namespace brim
