#pragma once
// Reading a record's payload.

#include <QByteArray>

#include <optional>

#include "model/note.h"

namespace brim {

// A record's payload: one note in the single-note JSON of the notes codec (read strictly), its
// style clamped. None when it does not decode.
std::optional<Note> decodeNotePayload(const QByteArray& payload);

}  // namespace brim
