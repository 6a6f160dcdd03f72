// CloudSync: the records to send, the merge of fetched records, the outcome of a send, and the end
// of a full refresh.

#include <QSet>

#include "model/notes_file_codec.h"
#include "sync/cloud_sync.h"
#include "sync/sync_json.h"

namespace brim {

namespace {

constexpr qint64 payloadVersion = 1;

// The notes of the store by id (the first note with an id, like NotesStore::note), built once per
// call so that a batch of thousands of records costs one pass over the notes. `notes` must outlive
// the index.
QHash<QUuid, const Note*> indexOf(const QList<Note>& notes) {
    QHash<QUuid, const Note*> index;
    index.reserve(notes.size());
    for (const Note& note : notes)
        if (!index.contains(note.id)) index.insert(note.id, &note);
    return index;
}

// The modification date cut to whole seconds, toward the past.
qint64 wholeSecondsOf(const QDateTime& date) {
    const qint64 ms = date.toMSecsSinceEpoch();
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

}  // namespace

std::optional<QByteArray> CloudSync::encodingOf(const Note& note) const {
    const auto found = encodings_.constFind(note.id);
    if (found != encodings_.cend() && found->note == note) return found->bytes;
    auto bytes = NotesFileCodec::encodeNote(note);
    if (!bytes) return std::nullopt;
    encodings_.insert(note.id, Encoding{note, bytes.value()});
    return std::move(bytes).value();
}

void CloudSync::pruneEncodings(const QHash<QUuid, const Note*>& notes) {
    if (encodings_.size() <= notes.size()) return;
    encodings_.removeIf([&](const auto& entry) { return !notes.contains(entry.key()); });
}

QList<QUuid> CloudSync::noteIDs() const {
    QList<QUuid> ids;
    const QList<Note> notes = config_.store.notes();
    ids.reserve(notes.size());
    for (const Note& note : notes) ids.append(note.id);
    return ids;
}

QList<QUuid> CloudSync::requeueEveryNote() {
    state_.systemFields.clear();
    const QList<QUuid> ids = noteIDs();
    for (const QUuid& id : ids) state_.pendingSaves.insert(id);
    return ids;
}

void CloudSync::storeSystemFields(const CloudNoteRecord& record) {
    if (record.systemFields)
        state_.systemFields.insert(record.id, *record.systemFields);
    else
        state_.systemFields.remove(record.id);
}

void CloudSync::noteQuotaExceeded() {
    setStatus(Status::failed(Problem::quota));
    if (isSyncing_) passProblem_ = Problem::quota;
}

// The conflict rule

CloudSync::MergeDecision CloudSync::resolveConflict(const QUuid& id, const Note& remote,
                                                    const std::optional<QByteArray>& remotePayload) const {
    const std::optional<Note> local = config_.store.note(id);
    if (!local) return MergeDecision::takeRemote;
    return decide(*local, encodingOf(*local), remote, remotePayload);
}

CloudSync::MergeDecision CloudSync::decide(const Note& local, const std::optional<QByteArray>& localPayload,
                                           const Note& remote, const std::optional<QByteArray>& remotePayload) const {
    if (localPayload == remotePayload) return MergeDecision::identical;
    if (state_.pendingSaves.contains(local.id) && wholeSecondsOf(local.modifiedAt) > wholeSecondsOf(remote.modifiedAt))
        return MergeDecision::keepLocal;
    return MergeDecision::takeRemote;
}

// Sending

QHash<QUuid, CloudNoteRecord> CloudSync::recordsToSend(const QList<QUuid>& ids) {
    QHash<QUuid, CloudNoteRecord> records;
    const QList<Note> notes = config_.store.notes();
    const QHash<QUuid, const Note*> local = indexOf(notes);
    for (const QUuid& id : ids) {
        if (!state_.pendingSaves.contains(id)) continue;
        const Note* note = local.value(id);
        if (!note) continue;
        std::optional<QByteArray> payload = encodingOf(*note);
        if (!payload) continue;
        const auto fields = state_.systemFields.constFind(id);
        records.insert(id, CloudNoteRecord{id, payloadVersion, std::move(*payload),
                                           fields == state_.systemFields.cend() ? std::nullopt
                                                                                : std::optional<QByteArray>(*fields)});
    }
    pruneEncodings(local);
    return records;
}

// Fetching

void CloudSync::transportDidFetch(const QList<CloudNoteRecord>& records, const QList<QUuid>& deletions) {
    if (refresh_)
        for (const CloudNoteRecord& record : records) refresh_->seen.insert(record.id);

    const QList<Note> notes = config_.store.notes();
    const QHash<QUuid, const Note*> local = indexOf(notes);
    QList<Note> upserts;
    QSet<QUuid> removals;
    QList<QUuid> resend;  // local versions that must reach the server again

    for (const CloudNoteRecord& record : records) {
        if (record.formatVersion > payloadVersion) continue;
        const Note* mine = local.value(record.id);
        const std::optional<QByteArray> minePayload = mine ? encodingOf(*mine) : std::nullopt;
        // Bytes equal to the local encoding decode to the local note: no need to decode them.
        const bool sameBytes = minePayload && *minePayload == record.payload;
        std::optional<Note> remote;
        if (!sameBytes) {
            remote = decodeNotePayload(record.payload);
            if (!remote) continue;
        }
        storeSystemFields(record);

        if (!mine) {
            // A note deleted here whose deletion has not reached the server stays deleted.
            if (!state_.pendingDeletions.contains(record.id)) upserts.append(std::move(*remote));
            continue;
        }
        const MergeDecision decision = sameBytes ? MergeDecision::identical : decide(*mine, minePayload, *remote, record.payload);
        switch (decision) {
        case MergeDecision::identical: state_.pendingSaves.remove(record.id); break;
        case MergeDecision::keepLocal: resend.append(record.id); break;
        case MergeDecision::takeRemote:
            upserts.append(std::move(*remote));
            state_.pendingSaves.remove(record.id);
            break;
        }
    }

    for (const QUuid& id : deletions) {
        state_.systemFields.remove(id);
        state_.pendingDeletions.remove(id);
        // A note edited here since: kept, and sent again as a new record.
        if (state_.pendingSaves.contains(id) && local.contains(id))
            resend.append(id);
        else
            removals.insert(id);
    }

    config_.store.applyRemoteChanges(upserts, removals);
    pruneEncodings(local);
    if (!resend.isEmpty()) {
        needsResend_ = true;
        enqueue(resend, {});
    }
    scheduleStateSave();
}

// Sent records

void CloudSync::transportDidSend(const QList<CloudNoteRecord>& saved, const QList<QUuid>& deleted,
                                 const QHash<QUuid, CloudSendFailure>& saveFailures,
                                 const QHash<QUuid, CloudSendFailure>& deletionFailures) {
    const QList<Note> notes = config_.store.notes();
    const QHash<QUuid, const Note*> local = indexOf(notes);
    QList<QUuid> resend;
    QList<QUuid> deletionRetries;
    QList<Note> remoteWins;
    bool zoneRequeued = false;
    const auto zoneMissing = [&] {
        if (zoneRequeued) return;
        zoneRequeued = true;
        resend.append(requeueEveryNote());
    };

    for (const CloudNoteRecord& record : saved) {
        storeSystemFields(record);
        const Note* note = local.value(record.id);
        if (!note) continue;
        // Confirmed only when the server holds the current version; else the note changed since.
        if (encodingOf(*note) == record.payload)
            state_.pendingSaves.remove(record.id);
        else
            resend.append(record.id);
    }

    for (const QUuid& id : deleted) {
        state_.pendingDeletions.remove(id);
        state_.systemFields.remove(id);
    }

    for (auto it = saveFailures.cbegin(); it != saveFailures.cend(); ++it) {
        const QUuid& id = it.key();
        const CloudSendFailure& failure = it.value();
        switch (failure.kind) {
        case CloudSendFailure::Kind::conflict: {
            const CloudNoteRecord& server = *failure.server;
            storeSystemFields(server);
            const Note* note = local.value(id);
            if (!note) break;
            if (server.formatVersion > payloadVersion) {
                state_.pendingSaves.remove(id);
                break;
            }
            const std::optional<Note> remote = decodeNotePayload(server.payload);
            if (!remote) {
                // The server's version cannot be read: the local note stays pending and replaces it.
                logger_.error(QStringLiteral("Version du serveur illisible (%1) : la note locale est renvoyée")
                                  .arg(json::uuidString(id)));
                resend.append(id);
                break;
            }
            switch (decide(*note, encodingOf(*note), *remote, server.payload)) {
            case MergeDecision::identical: state_.pendingSaves.remove(id); break;
            case MergeDecision::keepLocal: resend.append(id); break;
            case MergeDecision::takeRemote:
                remoteWins.append(*remote);
                state_.pendingSaves.remove(id);
                break;
            }
            break;
        }
        case CloudSendFailure::Kind::other:
            logger_.error(QStringLiteral("Envoi refusé (%1) : %2").arg(json::uuidString(id), failure.text));
            break;
        case CloudSendFailure::Kind::unknownItem:
            state_.systemFields.remove(id);
            if (local.contains(id)) resend.append(id);
            break;
        case CloudSendFailure::Kind::zoneMissing: zoneMissing(); break;
        case CloudSendFailure::Kind::quotaExceeded: noteQuotaExceeded(); break;
        case CloudSendFailure::Kind::retryLater: resend.append(id); break;
        }
    }

    // Refused deletions stay deletions: they are retried as deletions, never turned into saves.
    for (auto it = deletionFailures.cbegin(); it != deletionFailures.cend(); ++it) {
        const QUuid& id = it.key();
        const CloudSendFailure& failure = it.value();
        switch (failure.kind) {
        case CloudSendFailure::Kind::other:
            logger_.error(QStringLiteral("Envoi refusé (%1) : %2").arg(json::uuidString(id), failure.text));
            break;
        case CloudSendFailure::Kind::quotaExceeded: noteQuotaExceeded(); break;
        case CloudSendFailure::Kind::zoneMissing:
            zoneMissing();
            [[fallthrough]];
        case CloudSendFailure::Kind::unknownItem:
            // The record is gone from the server: the deletion is done.
            state_.pendingDeletions.remove(id);
            state_.systemFields.remove(id);
            break;
        case CloudSendFailure::Kind::conflict:
        case CloudSendFailure::Kind::retryLater:
            if (state_.pendingDeletions.contains(id)) deletionRetries.append(id);
            break;
        }
    }

    if (!remoteWins.isEmpty()) config_.store.applyRemoteChanges(remoteWins, {});
    pruneEncodings(local);
    if (!resend.isEmpty() || !deletionRetries.isEmpty()) {
        for (const QUuid& id : resend) state_.pendingSaves.insert(id);
        needsResend_ = true;
        enqueue(resend, deletionRetries);
    }
    scheduleStateSave();
}

// The end of a full refresh

void CloudSync::finishRefresh() {
    if (!refresh_) return;
    const Refresh refresh = std::move(*refresh_);
    refresh_.reset();
    // A fetch that found nothing at all says nothing about single notes: a record zone that is
    // missing looks just like that. Only a record missing among others counts as gone (deletions
    // made on the server come as deletions, from the fetch made with the saved state).
    if (refresh.seen.isEmpty()) return;

    QSet<QUuid> gone = refresh.known;
    gone.subtract(refresh.seen);
    gone.subtract(state_.pendingSaves);
    if (gone.isEmpty()) return;
    for (const QUuid& id : gone) {
        state_.systemFields.remove(id);
        state_.pendingDeletions.remove(id);
    }
    config_.store.applyRemoteChanges({}, gone);
    scheduleStateSave();
}

}  // namespace brim
