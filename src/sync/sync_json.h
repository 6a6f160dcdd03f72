#pragma once
// Reading the JSON that synchronisation meets: icloud.json and the record payloads.

#include <QByteArray>
#include <QJsonValue>

#include <optional>

#include "model/note.h"

namespace brim {

// The one place where synchronisation parses JSON text; none when the bytes are not JSON.
std::optional<QJsonValue> parseJson(const QByteArray& data);

// A record's payload: one note in the single-note JSON of the notes codec, its style clamped.
// None when it does not decode.
std::optional<Note> decodeNotePayload(const QByteArray& payload);

}  // namespace brim
