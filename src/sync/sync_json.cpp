/*
 * Passes payload decoding to the notes codec and turns its failure into an empty optional.
 */
#include "sync/sync_json.h"

#include "model/notes_file_codec.h"

namespace brim {

std::optional<Note> decodeNotePayload(const QByteArray& payload) {
    auto note = NotesFileCodec::decodeNote(payload);
    if (!note) return std::nullopt;
    return std::move(note).value();
}

}  // namespace brim
