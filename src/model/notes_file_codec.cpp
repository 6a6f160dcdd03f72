/*
 * Converts notes to JSON bytes and back, for the whole notes file and for one note alone. Both
 * readers parse the bytes, decode the fields and then clamp the styles, because decoding a style
 * does not clamp it. The file reader puts a version check ahead of the rest and returns either the
 * full list or one DecodingFailure, which tells a later format from damaged data. The writers pass
 * an encoding error up and return bytes only once the output is complete.
 */
#include "model/notes_file_codec.h"

#include <QDir>

namespace brim {

namespace {

using namespace Qt::StringLiterals;

constexpr QLatin1StringView versionKey = "version"_L1;
constexpr QLatin1StringView notesKey = "notes"_L1;

// None stands for a root that is no object, a missing version and one that is not a whole number.
// decode() lets none pass its version check and gets the precise error by reading the field again.
std::optional<qint64> versionOf(const JsonNode& root) {
    if (!root.isObject()) return std::nullopt;
    auto version = json::field(root, versionKey, json::integer);
    if (!version) return std::nullopt;
    return version.value();
}

Decoded<QList<Note>> notesFromJson(const JsonNode& value) { return json::arrayOf(value, Note::fromJson); }

}  // namespace

QString NotesFileCodec::DecodingFailure::description() const {
    if (kind == Kind::unsupportedVersion)
        return QStringLiteral("Unsupported notes file version %1 (this version reads up to %2).").arg(version).arg(formatVersion);
    return error.message();
}

std::optional<qint64> NotesFileCodec::probeVersion(const QByteArray& data) {
    const auto text = JsonText::parse(data);
    if (!text) return std::nullopt;
    return versionOf(text.value().root());
}

Result<QList<Note>, NotesFileCodec::DecodingFailure> NotesFileCodec::decode(const QByteArray& data) {
    const auto text = JsonText::parse(data);
    if (!text) return DecodingFailure::invalidData(json::notJson(text.error()));
    const JsonNode root = text.value().root();
    // Compared before the other fields, so a version 2 file whose notes have a new shape counts as
    // unsupported and not as invalid. NotesStore::load() leaves the first kind in place and sets
    // the second aside.
    if (const std::optional<qint64> version = versionOf(root); version && *version > formatVersion)
        return DecodingFailure::unsupportedVersion(*version);

    auto object = json::object(root);
    if (!object) return DecodingFailure::invalidData(object.error());
    // The version itself (1, 0 or below) only has to be a whole number.
    if (auto version = json::field(root, versionKey, json::integer); !version)
        return DecodingFailure::invalidData(version.error());
    auto notes = json::field(root, notesKey, notesFromJson);
    if (!notes) return DecodingFailure::invalidData(notes.error());

    QList<Note> result = std::move(notes).value();
    // An opacity of 0.1 in the file becomes 0.4 here, and a width of 900 becomes 480.
    for (Note& note : result) note.style = note.style.clamped();
    return result;
}

Decoded<Note> NotesFileCodec::decodeNote(const QByteArray& data) {
    const auto text = JsonText::parse(data);
    if (!text) return json::notJson(text.error());
    auto note = Note::fromJson(text.value().root());
    if (!note) return note.error();
    Note result = std::move(note).value();
    result.style = result.style.clamped();
    return result;
}

Result<QByteArray, JsonEncodingError> NotesFileCodec::encodeNote(const Note& note) {
    JsonWriter writer(JsonWriter::Format::compact, 1024);
    if (auto written = note.writeJson(writer); !written) return written.error();
    return writer.take();
}

Result<QByteArray, JsonEncodingError> NotesFileCodec::encodeFile(const NotesFile& file) {
    // About 1.5 KiB per pretty-printed note; the writer grows past it when needed.
    JsonWriter writer(JsonWriter::Format::indented, 64 + file.notes.size() * 1536);
    writer.beginObject();
    // Written before "version" to keep the keys in sorted order.
    writer.key(notesKey);
    writer.beginArray();
    // The first note that fails ends the encoding, so the caller never gets a file that lacks a
    // note.
    for (const Note& note : file.notes)
        if (auto written = note.writeJson(writer); !written) return written.error();
    writer.endArray();
    writer.key(versionKey);
    writer.integer(file.version);
    writer.endObject();
    return writer.take();
}

Result<QByteArray, JsonEncodingError> NotesFileCodec::encodeFile(const QList<Note>& notes) {
    return encodeFile(NotesFile{formatVersion, notes});
}

QString NotesFileCodec::defaultFileURL(const FileSystem& fileSystem) {
    return QDir::cleanPath(fileSystem.applicationSupportDirectory() + QStringLiteral("/Brimoleta/notes.json"));
}

QString NotesFileCodec::testHostFileURL(const FileSystem& fileSystem) {
    return QDir::cleanPath(fileSystem.temporaryDirectory() + QStringLiteral("/brimoleta-hote-tests/notes.json"));
}

}  // namespace brim
