#pragma once
// The notes file, notes.json: {"notes": [...], "version": 1}, pretty-printed with sorted keys, and
// the compact JSON of a single note that the synchronisation sends and compares. Both are read with
// the strict reader of platform/json_reader.h and written with platform/json_writer.h: the file and
// the single note hold the same bytes apart from white space.

#include <QByteArray>
#include <QList>
#include <QString>

#include "model/json_coding.h"
#include "model/note.h"
#include "platform/file_system.h"

namespace brim {

struct NotesFile {
    int version = 1;
    QList<Note> notes;  // in the store's order

    friend bool operator==(const NotesFile&, const NotesFile&) = default;
};

struct NotesFileCodec {
    NotesFileCodec() = delete;

    // The version written. Files of this version or below are read; later ones are refused.
    static constexpr int formatVersion = 1;
    // No real notes file comes near this size (10,000 notes of two lines take 18 MB); a larger one
    // is taken for a damaged file, without being read, and set aside like any undecodable file.
    static constexpr qint64 maxFileSize = 32 * 1024 * 1024;

    // Why a notes file could not be read: a later format, or bytes that are not a valid notes file.
    struct DecodingFailure {
        enum class Kind { unsupportedVersion, invalidData };
        Kind kind = Kind::invalidData;
        qint64 version = 0;        // the version found, for unsupportedVersion
        JsonDecodingError error;   // what was wrong, for invalidData

        static DecodingFailure unsupportedVersion(qint64 version) { return {Kind::unsupportedVersion, version, {}}; }
        static DecodingFailure invalidData(JsonDecodingError error) { return {Kind::invalidData, 0, std::move(error)}; }
        bool isUnsupportedVersion() const { return kind == Kind::unsupportedVersion; }
        QString description() const;

        friend bool operator==(const DecodingFailure&, const DecodingFailure&) = default;
    };

    // The version of a notes file, read on its own so that a later format is recognised without
    // reading its notes. None when the bytes are not an object with a whole-number "version".
    static std::optional<qint64> probeVersion(const QByteArray& data);

    // The notes of a file in file order, each with its style clamped. A file whose "version" is 2
    // or more is refused whatever it holds; otherwise "version" and "notes" are both required and
    // one unreadable note makes the whole file unreadable.
    static Result<QList<Note>, DecodingFailure> decode(const QByteArray& data);

    // One note as compact UTF-8 JSON with sorted keys and "/" escaped as "\/"; the same note always
    // gives the same bytes (platform/json_writer.h fixes the form).
    static Result<QByteArray, JsonEncodingError> encodeNote(const Note& note);
    // The note of a single-note JSON (a record's payload), read strictly, with its style clamped.
    static Decoded<Note> decodeNote(const QByteArray& data);

    // The whole file, pretty-printed with sorted keys; the bytes the store writes.
    static Result<QByteArray, JsonEncodingError> encodeFile(const NotesFile& file);
    static Result<QByteArray, JsonEncodingError> encodeFile(const QList<Note>& notes);

    // <application data folder>/Brimoleta/notes.json. Nothing is created.
    static QString defaultFileURL(const FileSystem& fileSystem);
    // <temporary folder>/brimoleta-hote-tests/notes.json, used while the application runs as a
    // test host.
    static QString testHostFileURL(const FileSystem& fileSystem);
};

}  // namespace brim
