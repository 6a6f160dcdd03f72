#include "model/notes_file_codec.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonParseError>

namespace brim {

namespace {

const QString versionKey = QStringLiteral("version");
const QString notesKey = QStringLiteral("notes");

Decoded<QJsonValue> parse(const QByteArray& data) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError)
        return JsonDecodingError::dataCorrupted(QStringLiteral("The given data was not valid JSON: %1 at offset %2.")
                                                    .arg(error.errorString())
                                                    .arg(error.offset));
    if (document.isArray()) return QJsonValue(document.array());
    return QJsonValue(document.object());
}

std::optional<qint64> versionOf(const QJsonValue& root) {
    if (!root.isObject()) return std::nullopt;
    auto version = json::field(root.toObject(), versionKey, json::integer);
    if (!version) return std::nullopt;
    return version.value();
}

Decoded<QList<Note>> notesFromJson(const QJsonValue& value) { return json::arrayOf(value, Note::fromJson); }

}  // namespace

QString NotesFileCodec::DecodingFailure::description() const {
    if (kind == Kind::unsupportedVersion)
        return QStringLiteral("Unsupported notes file version %1 (this version reads up to %2).").arg(version).arg(formatVersion);
    return error.message();
}

std::optional<qint64> NotesFileCodec::probeVersion(const QByteArray& data) {
    auto root = parse(data);
    if (!root) return std::nullopt;
    return versionOf(root.value());
}

Result<QList<Note>, NotesFileCodec::DecodingFailure> NotesFileCodec::decode(const QByteArray& data) {
    auto root = parse(data);
    if (!root) return DecodingFailure::invalidData(root.error());
    if (const std::optional<qint64> version = versionOf(root.value()); version && *version > formatVersion)
        return DecodingFailure::unsupportedVersion(*version);

    auto object = json::object(root.value());
    if (!object) return DecodingFailure::invalidData(object.error());
    // The version itself (1, 0 or below) only has to be a whole number.
    if (auto version = json::field(object.value(), versionKey, json::integer); !version)
        return DecodingFailure::invalidData(version.error());
    auto notes = json::field(object.value(), notesKey, notesFromJson);
    if (!notes) return DecodingFailure::invalidData(notes.error());

    QList<Note> result = std::move(notes).value();
    for (Note& note : result) note.style = note.style.clamped();
    return result;
}

Result<QByteArray, JsonEncodingError> NotesFileCodec::encodeNote(const Note& note) {
    auto object = note.toJson();
    if (!object) return object.error();
    return QJsonDocument(object.value()).toJson(QJsonDocument::Compact);
}

Result<QByteArray, JsonEncodingError> NotesFileCodec::encodeFile(const NotesFile& file) {
    QJsonArray notes;
    for (const Note& note : file.notes) {
        auto object = note.toJson();
        if (!object) return object.error();
        notes.append(object.value());
    }
    const QJsonObject root{{notesKey, notes}, {versionKey, file.version}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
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
