#pragma once
// Notes and printers shared by the tests of the note values and their codec.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <ostream>
#include <vector>

#include "model/note.h"
#include "model/notes_file_codec.h"
#include "platform/json_reader.h"
#include "platform/json_writer.h"

// Readable failure messages for Qt text.
static inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
static inline void PrintTo(const QStringList& list, std::ostream* os) {
    *os << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}

namespace brim {

static inline void PrintTo(const Rect& r, std::ostream* os) {
    *os << "Rect(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ')';
}
static inline void PrintTo(const NotePlacement& p, std::ostream* os) {
    *os << rawValue(p.kind()).toStdString();
    if (p.isFree()) *os << '(' << p.left() << ", " << p.top() << ')';
}
static inline void PrintTo(const JsonDecodingError& e, std::ostream* os) { *os << e.message().toStdString(); }
static inline void PrintTo(const Note& note, std::ostream* os) {
    auto json = NotesFileCodec::encodeNote(note);
    *os << (json ? json.value().toStdString() : std::string("<unencodable note>"));
}

namespace test {

inline QDateTime utc(const char* iso) { return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs); }

// A visible text note with the default style, created and modified at the same whole second.
inline Note sampleNote(const QString& text = QStringLiteral("Note"), NotePlacement placement = NotePlacement::belowNotch(),
                       std::optional<QString> screenID = std::nullopt) {
    return Note(QUuid::createUuid(), NoteContent::text(text), NoteStyle::defaultStyle(), placement, std::move(screenID),
                false, false, utc("2025-03-01T08:30:00Z"));
}

// An object in Qt's containers, to build or inspect JSON in a test.
inline QJsonObject parsedObject(const QByteArray& json) { return QJsonDocument::fromJson(json).object(); }

// Reads JSON text, or an object built in Qt's containers, with `read` through the strict reader.
template <typename Read>
auto readJson(Read read, const QByteArray& json) -> decltype(read(JsonNode{})) {
    const auto text = JsonText::parse(json);
    if (!text) return json::notJson(text.error());
    return read(text.value().root());
}
template <typename Read>
auto readJson(Read read, const QJsonObject& object) -> decltype(read(JsonNode{})) {
    return readJson(read, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The compact JSON a value writes.
template <typename T>
QByteArray compactJson(const T& value) {
    JsonWriter writer;
    value.writeJson(writer);
    return writer.take();
}

// A JSON object that must not decode, and how it fails.
struct FailingJson {
    const char* json;
    JsonDecodingError::Kind kind;
    QStringList path;
    QString description = {};  // checked when not empty
};

// Decodes each object with `read` and checks the error.
template <typename Read>
void expectDecodingFailures(Read read, const std::vector<FailingJson>& cases) {
    for (const FailingJson& c : cases) {
        SCOPED_TRACE(c.json);
        const auto result = readJson(read, QByteArray(c.json));
        if (result.ok()) {
            ADD_FAILURE() << "decoded";
            continue;
        }
        EXPECT_EQ(result.error().kind, c.kind);
        EXPECT_EQ(result.error().codingPath, c.path);
        if (!c.description.isEmpty()) {
            EXPECT_EQ(result.error().description, c.description);
        }
    }
}

}  // namespace test
}  // namespace brim
