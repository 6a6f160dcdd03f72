#pragma once
// What the synchronisation remembers between runs, and its file icloud.json beside notes.json.
//
// The file is one compact JSON object with sorted keys:
//   {"engineState":"<base64>","knownVersions":["<ID>","<base64>","<ID>","<base64>",...],
//    "lastSyncDate":"2025-03-01T08:30:00Z","pendingDeletions":["<ID>",...],
//    "pendingSaves":["<ID>",...],"systemFields":["<ID>","<base64>","<ID>","<base64>",...]}
// "engineState" and "lastSyncDate" are left out when absent (and read as absent when null), and
// so is "knownVersions" when empty; in it an id comes once per version, oldest first. Ids are
// upper-case canonical UUIDs, written in sorted order; dates are UTC with whole seconds; "/" is
// written "\/" like the rest of the application's JSON.

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QUuid>

#include <optional>

#include "model/json_coding.h"
#include "model/notes_file_codec.h"
#include "platform/result.h"

namespace brim {

struct CloudSyncState {
    // It holds less for each note than the notes file: a larger file is not read (the empty
    // state). Whatever is not a regular file is not read either.
    static constexpr qint64 maxFileSize = NotesFileCodec::maxFileSize;

    // The engine's serialised state as the transport handed it over; absent before the first
    // report and after a restart from scratch.
    std::optional<QByteArray> engineState;
    // For each record the server knows, its server metadata (opaque).
    QHash<QUuid, QByteArray> systemFields;
    QSet<QUuid> pendingSaves;       // notes whose current version must still reach the server
    QSet<QUuid> pendingDeletions;   // notes whose deletion must still reach the server
    // For each note, the digests (payloadDigest) of versions the local one descends from, oldest
    // first: the last version this computer and the server agreed on, then the versions it handed
    // over for sending since. The server may hold any of them without this computer having heard
    // so (an answer lost, a process killed, a zone reset and filled again by another computer):
    // none of them is ever news.
    QHash<QUuid, QList<QByteArray>> knownVersions;
    std::optional<QDateTime> lastSyncDate;  // when the last pass completed

    // The bytes of icloud.json. Fails only for a date that cannot be written.
    Result<QByteArray, JsonEncodingError> encode() const;

    // The state in icloud.json. Anything unreadable (not JSON, a required member missing, a value
    // of the wrong type) gives the empty state. A "systemFields" array of odd length loses only
    // the system fields, which the server hands back, and keeps the pending work; a "knownVersions"
    // member that does not read is dropped alone.
    static CloudSyncState decode(const QByteArray& data);

    friend bool operator==(const CloudSyncState&, const CloudSyncState&) = default;
};

// What names one version of a note's payload in CloudSyncState::knownVersions: its first 16 bytes
// of SHA-256.
QByteArray payloadDigest(const QByteArray& payload);

}  // namespace brim
