// CloudSync: the records to send, the merge of fetched records, the outcome of a send, and the end
// of a full refresh.

#include <QSet>

#include "model/notes_file_codec.h"
#include "sync/cloud_sync.h"
#include "sync/sync_json.h"

namespace brim {

namespace {

constexpr qint64 payloadVersion = 1;

// The versions of a note kept as known: the one agreed on, and enough of those sent since for the
// answers that can go missing in a row.
constexpr qsizetype maxKnownVersions = 8;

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
    encodings_.insert(note.id, Encoding{note, bytes.value(), {}});
    return std::move(bytes).value();
}

void CloudSync::pruneEncodings(const QHash<QUuid, const Note*>& notes) {
    if (encodings_.size() <= notes.size()) return;
    encodings_.removeIf([&](const auto& entry) { return !notes.contains(entry.key()); });
}

void CloudSync::queueUnsentNotes() {
    // The notes file is written before the state file: a note or an edit saved just before the
    // program was stopped can be missing from the pending saves. A note the server never
    // confirmed, or whose content is none of the versions known to have gone out, goes again.
    // (A note confirmed before versions were kept has none: it is taken as sent.)
    bool queued = false;
    for (const Note& note : config_.store.notes()) {
        if (state_.pendingSaves.contains(note.id) || state_.pendingDeletions.contains(note.id)) continue;
        bool sent = state_.systemFields.contains(note.id);
        if (sent && !state_.knownVersions.value(note.id).isEmpty()) sent = isKnownVersion(note.id, encodingOf(note), std::nullopt);
        if (sent) continue;
        state_.pendingSaves.insert(note.id);
        queued = true;
    }
    if (queued) saveState();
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

void CloudSync::noteProblem(Problem problem) {
    setStatus(Status::failed(problem));
    if (isSyncing_) passProblem_ = problem;
}

void CloudSync::noteRefused(const QUuid& id, Problem problem) {
    refused_.insert(id, problem);
    noteProblem(problem);
}

std::optional<CloudSync::Problem> CloudSync::refusedProblem() {
    refused_.removeIf([this](const auto& entry) {
        return !state_.pendingSaves.contains(entry.key()) && !state_.pendingDeletions.contains(entry.key());
    });
    if (refused_.isEmpty()) return std::nullopt;
    for (const Problem problem : std::as_const(refused_))
        if (problem == Problem::tooLarge) return problem;
    return Problem::other;
}

QByteArray CloudSync::digestOf(const QUuid& id, const QByteArray& payload) const {
    // The local note's own encoding keeps its digest: a full refresh that finds every note as it
    // is hashes nothing.
    const auto cached = encodings_.find(id);
    if (cached == encodings_.end() || cached->bytes != payload) return payloadDigest(payload);
    if (cached->digest.isEmpty()) cached->digest = payloadDigest(payload);
    return cached->digest;
}

void CloudSync::agreed(const QUuid& id, const QByteArray& payload) {
    QList<QByteArray>& known = state_.knownVersions[id];
    const QByteArray digest = digestOf(id, payload);
    if (known.size() != 1 || known.first() != digest) known = {digest};
    refused_.remove(id);
}

void CloudSync::forget(const QUuid& id) {
    state_.knownVersions.remove(id);
    refused_.remove(id);
}

std::optional<Note> CloudSync::remoteNote(const CloudNoteRecord& record, const QString& consequence) const {
    std::optional<Note> note = decodeNotePayload(record.payload);
    // A payload of another note would change that one: it is not this record's.
    if (note && note->id == record.id) return note;
    logger_.error(QStringLiteral("Version du serveur illisible (%1) : %2").arg(json::uuidString(record.id), consequence));
    return std::nullopt;
}

// The conflict rule

CloudSync::MergeDecision CloudSync::resolveConflict(const QUuid& id, const Note& remote,
                                                    const std::optional<QByteArray>& remotePayload) const {
    const std::optional<Note> local = config_.store.note(id);
    if (!local) return MergeDecision::takeRemote;
    return decide(*local, encodingOf(*local), remote, remotePayload);
}

CloudSync::MergeDecision CloudSync::decide(const Note& local, const std::optional<QByteArray>& localPayload,
                                           const Note& remote, const std::optional<QByteArray>& remotePayload,
                                           const std::optional<QByteArray>& remoteSystemFields) const {
    if (localPayload == remotePayload) return MergeDecision::identical;
    // Our own echo, or the version the local edit was made on: the local note is newer, whatever
    // the clock says (an edit in the same second as the version it changes is still later).
    if (isKnownVersion(local.id, remotePayload, remoteSystemFields)) return MergeDecision::keepLocal;
    // Two computers changed the note: the later by whole seconds wins, and a tie goes to the server.
    if (state_.pendingSaves.contains(local.id) && wholeSecondsOf(local.modifiedAt) > wholeSecondsOf(remote.modifiedAt))
        return MergeDecision::keepLocal;
    return MergeDecision::takeRemote;
}

bool CloudSync::isKnownVersion(const QUuid& id, const std::optional<QByteArray>& payload,
                               const std::optional<QByteArray>& systemFields) const {
    if (systemFields) {
        const auto seen = state_.systemFields.constFind(id);
        if (seen != state_.systemFields.cend() && *seen == *systemFields) return true;
    }
    if (payload) {
        const auto known = state_.knownVersions.constFind(id);
        if (known != state_.knownVersions.cend() && known->contains(digestOf(id, *payload))) return true;
    }
    return false;
}

// Sending

QHash<QUuid, CloudNoteRecord> CloudSync::recordsToSend(const QList<QUuid>& ids) {
    QHash<QUuid, CloudNoteRecord> records;
    const QList<Note> notes = config_.store.notes();
    const QHash<QUuid, const Note*> local = indexOf(notes);
    bool sentNew = false;
    for (const QUuid& id : ids) {
        if (!state_.pendingSaves.contains(id)) continue;
        const Note* note = local.value(id);
        if (!note) continue;
        std::optional<QByteArray> payload = encodingOf(*note);
        if (!payload) {
            logger_.error(
                QStringLiteral("Note impossible à envoyer (%1) : elle ne peut pas être écrite").arg(json::uuidString(id)));
            noteRefused(id, Problem::other);
            continue;
        }
        // Known as sent before it can reach the server, so that its echo is known for ours even
        // when the answer never comes back.
        const QByteArray digest = digestOf(id, *payload);
        QList<QByteArray>& known = state_.knownVersions[id];
        if (!known.contains(digest)) {
            known.append(digest);
            if (known.size() > maxKnownVersions) known.removeFirst();
            sentNew = true;
        }
        const auto fields = state_.systemFields.constFind(id);
        records.insert(id, CloudNoteRecord{id, payloadVersion, std::move(*payload),
                                           fields == state_.systemFields.cend() ? std::nullopt
                                                                                : std::optional<QByteArray>(*fields)});
    }
    pruneEncodings(local);
    if (sentNew) saveState();
    return records;
}

// Fetching

void CloudSync::transportDidFetch(const QList<CloudNoteRecord>& records, const QList<QUuid>& deletions,
                                  const QList<QUuid>& unreadable) {
    if (refresh_) {
        // Records that do not read exist all the same: none of them is a deletion.
        for (const CloudNoteRecord& record : records) refresh_->seen.insert(record.id);
        for (const QUuid& id : unreadable) refresh_->seen.insert(id);
        if (refresh_->restarted) refresh_->listed = true;
    }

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
            remote = remoteNote(record, mine ? QStringLiteral("la note locale est gardée")
                                             : QStringLiteral("elle est ignorée"));
            if (!remote) continue;
        }

        if (!mine) {
            storeSystemFields(record);
            // A note deleted here whose deletion has not reached the server stays deleted.
            if (!state_.pendingDeletions.contains(record.id)) {
                upserts.append(std::move(*remote));
                agreed(record.id, record.payload);
            }
            continue;
        }
        // Decided before the record's system fields replace those last seen.
        const MergeDecision decision =
            sameBytes ? MergeDecision::identical : decide(*mine, minePayload, *remote, record.payload, record.systemFields);
        storeSystemFields(record);
        switch (decision) {
        case MergeDecision::identical:
            state_.pendingSaves.remove(record.id);
            agreed(record.id, record.payload);
            break;
        case MergeDecision::keepLocal: resend.append(record.id); break;
        case MergeDecision::takeRemote:
            upserts.append(std::move(*remote));
            state_.pendingSaves.remove(record.id);
            agreed(record.id, record.payload);
            break;
        }
    }

    for (const QUuid& id : deletions) {
        state_.systemFields.remove(id);
        state_.pendingDeletions.remove(id);
        // A note edited here since: kept, and sent again as a new record.
        if (state_.pendingSaves.contains(id) && local.contains(id)) {
            resend.append(id);
        } else {
            removals.insert(id);
            state_.pendingSaves.remove(id);
            forget(id);
        }
    }

    config_.store.applyRemoteChanges(upserts, removals);
    pruneEncodings(local);
    if (!resend.isEmpty()) {
        for (const QUuid& id : resend) state_.pendingSaves.insert(id);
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
    // A save to make again. A note deleted here meanwhile is not saved again: its deletion goes
    // instead when the server may hold it, and nothing when it never did.
    const auto saveAgain = [&](const QUuid& id) {
        if (local.contains(id)) {
            resend.append(id);
            return;
        }
        state_.pendingSaves.remove(id);
        if (state_.pendingDeletions.contains(id) || state_.systemFields.contains(id)) {
            state_.pendingDeletions.insert(id);
            deletionRetries.append(id);
        }
    };

    for (const CloudNoteRecord& record : saved) {
        storeSystemFields(record);
        const Note* note = local.value(record.id);
        if (!note) continue;
        // Confirmed only when the server holds the current version; else the note changed since.
        if (encodingOf(*note) == record.payload) {
            state_.pendingSaves.remove(record.id);
            agreed(record.id, record.payload);
        } else {
            resend.append(record.id);
        }
    }

    for (const QUuid& id : deleted) {
        state_.pendingDeletions.remove(id);
        state_.systemFields.remove(id);
        forget(id);
    }

    for (auto it = saveFailures.cbegin(); it != saveFailures.cend(); ++it) {
        const QUuid& id = it.key();
        const CloudSendFailure& failure = it.value();
        switch (failure.kind) {
        case CloudSendFailure::Kind::conflict: {
            const CloudNoteRecord& server = *failure.server;
            const Note* note = local.value(id);
            if (!note) {
                storeSystemFields(server);
                saveAgain(id);
                break;
            }
            if (server.formatVersion > payloadVersion) {
                storeSystemFields(server);
                state_.pendingSaves.remove(id);
                break;
            }
            // The server's version cannot be read, so nothing says that it is older than the local
            // note: it may be another computer's later edit that cannot be read for now (a file
            // being written). It is not replaced: the local note stays pending, is not sent again
            // before the server's version has been read (the next start or full refresh), and the
            // pass ends in a failure until then.
            const std::optional<Note> remote = remoteNote(server, QStringLiteral("la note locale attend de pouvoir la lire"));
            if (!remote) {
                noteRefused(id, Problem::other);
                break;
            }
            const MergeDecision decision = decide(*note, encodingOf(*note), *remote, server.payload, server.systemFields);
            storeSystemFields(server);
            switch (decision) {
            case MergeDecision::identical:
                state_.pendingSaves.remove(id);
                agreed(id, server.payload);
                break;
            case MergeDecision::keepLocal: resend.append(id); break;
            case MergeDecision::takeRemote:
                remoteWins.append(*remote);
                state_.pendingSaves.remove(id);
                agreed(id, server.payload);
                break;
            }
            break;
        }
        case CloudSendFailure::Kind::other:
            logger_.error(QStringLiteral("Envoi refusé (%1) : %2").arg(json::uuidString(id), failure.text));
            noteRefused(id, Problem::other);
            break;
        case CloudSendFailure::Kind::tooLarge:
            logger_.error(QStringLiteral("Envoi refusé (%1) : la note est trop longue pour le serveur, "
                                         "elle reste sur cet ordinateur")
                              .arg(json::uuidString(id)));
            noteRefused(id, Problem::tooLarge);
            break;
        case CloudSendFailure::Kind::unknownItem:
            state_.systemFields.remove(id);
            saveAgain(id);
            break;
        case CloudSendFailure::Kind::zoneMissing: zoneMissing(); break;
        case CloudSendFailure::Kind::quotaExceeded: noteProblem(Problem::quota); break;
        case CloudSendFailure::Kind::retryLater: saveAgain(id); break;
        }
    }

    // Refused deletions stay deletions: they are retried as deletions, never turned into saves.
    for (auto it = deletionFailures.cbegin(); it != deletionFailures.cend(); ++it) {
        const QUuid& id = it.key();
        const CloudSendFailure& failure = it.value();
        switch (failure.kind) {
        case CloudSendFailure::Kind::other:
        case CloudSendFailure::Kind::tooLarge:
            logger_.error(QStringLiteral("Envoi refusé (%1) : %2").arg(json::uuidString(id), failure.text));
            noteRefused(id, Problem::other);
            break;
        case CloudSendFailure::Kind::quotaExceeded: noteProblem(Problem::quota); break;
        case CloudSendFailure::Kind::zoneMissing:
            zoneMissing();
            [[fallthrough]];
        case CloudSendFailure::Kind::unknownItem:
            // The record is gone from the server: the deletion is done.
            state_.pendingDeletions.remove(id);
            state_.systemFields.remove(id);
            forget(id);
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
    // A zone that was not listed whole says nothing about single notes: it is missing (a missing
    // zone lists nothing at all). An empty zone that was listed does: its notes are gone.
    if (!refresh.listed) return;

    QSet<QUuid> gone = refresh.known;
    gone.subtract(refresh.seen);
    gone.subtract(state_.pendingSaves);
    if (gone.isEmpty()) return;
    for (const QUuid& id : gone) {
        state_.systemFields.remove(id);
        state_.pendingDeletions.remove(id);
        forget(id);
    }
    config_.store.applyRemoteChanges({}, gone);
    scheduleStateSave();
}

}  // namespace brim
