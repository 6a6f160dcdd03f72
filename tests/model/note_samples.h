#pragma once
// Notes and printers shared by the tests of the note values and their codec.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonDocument>
#include <QStringList>

#include <ostream>
#include <vector>

#include "model/note.h"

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
    auto json = note.toJson();
    *os << (json ? QJsonDocument(json.value()).toJson(QJsonDocument::Compact).toStdString() : std::string("<unencodable note>"));
}

namespace test {

inline QDateTime utc(const char* iso) { return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs); }

// A visible text note with the default style, created and modified at the same whole second.
inline Note sampleNote(const QString& text = QStringLiteral("Note"), NotePlacement placement = NotePlacement::belowNotch(),
                       std::optional<QString> screenID = std::nullopt) {
    return Note(QUuid::createUuid(), NoteContent::text(text), NoteStyle::defaultStyle(), placement, std::move(screenID),
                false, false, utc("2025-03-01T08:30:00Z"));
}

inline QJsonObject parsedObject(const char* json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }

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
        const auto result = read(parsedObject(c.json));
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
