#pragma once
// The one way the application reads JSON text, whatever the text holds (the notes file, a stored
// preference, the synchronisation state, a record sent by another machine, the update feed).
//
// Reading is strict (RFC 8259, UTF-8): a control character inside a string, an unknown escape
// ("\q", "\x41"), a lone surrogate escape, malformed UTF-8, a number such as ".5", "1." or "01",
// a trailing comma, a comment or anything after the value is an error, never a guess that changes
// the text. A leading UTF-8 byte order mark is skipped. Integers must fit in 64 bits and other
// numbers in a double. When a name appears twice in an object, the last member counts.
//
// Two ways in:
// - readJsonDocument(bytes) gives Qt's containers, for small texts and code that works on them;
// - JsonText::parse(bytes) gives read-only JsonNode views into the parsed text, for readers that
//   map a large text straight into their own values (the notes file).

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonDocument>
#include <QList>
#include <QString>
#include <QUtf8StringView>

#include <array>
#include <cstddef>
#include <memory>
#include <optional>

#include "platform/result.h"

namespace brim {

// Why bytes are not one JSON text.
struct JsonSyntaxError {
    QString description;  // in English, as the parser words it
    friend bool operator==(const JsonSyntaxError&, const JsonSyntaxError&) = default;
};

// The bytes as an object or an array in Qt's containers. A scalar at the root is an error, since
// QJsonDocument cannot hold one.
Result<QJsonDocument, JsonSyntaxError> readJsonDocument(QByteArrayView bytes);

// One value inside a JsonText; it stays valid as long as that JsonText exists. Asking a value for
// another type than its own gives an empty answer (false, 0, empty text, no elements).
class JsonNode {
public:
    enum class Type { null, boolean, number, string, array, object };

    JsonNode() = default;  // a null value that belongs to no text

    Type type() const;
    bool isNull() const { return type() == Type::null; }
    bool isBool() const { return type() == Type::boolean; }
    bool isNumber() const { return type() == Type::number; }
    bool isString() const { return type() == Type::string; }
    bool isArray() const { return type() == Type::array; }
    bool isObject() const { return type() == Type::object; }

    bool toBool() const;
    // The number as the nearest double.
    double toDouble() const;
    // The number when it is written as a whole number (no fraction, no exponent) that fits in a
    // signed 64-bit integer; none otherwise.
    std::optional<qint64> toExactInteger() const;
    // The text of a string, escapes resolved, as UTF-8 or as a QString.
    QByteArrayView utf8() const;
    QString toString() const;

    // The elements of an array, in order.
    QList<JsonNode> elements() const;
    // The member of an object with this name (the last one when the name appears twice).
    std::optional<JsonNode> member(QUtf8StringView name) const;
    // Elements of an array, members of an object, 0 for anything else.
    qsizetype size() const;

private:
    friend class JsonText;
    friend struct JsonNodeAccess;
    std::array<std::byte, 16> element_{};  // the parser's own handle on the value
    bool valid_ = false;
};

// A parsed JSON text. Move-only; its nodes point into it.
class JsonText {
public:
    static Result<JsonText, JsonSyntaxError> parse(QByteArrayView bytes);

    JsonText(JsonText&&) noexcept;
    JsonText& operator=(JsonText&&) noexcept;
    ~JsonText();

    JsonNode root() const { return root_; }

private:
    struct Parsed;
    JsonText();
    std::unique_ptr<Parsed> parsed_;
    JsonNode root_;
};

}  // namespace brim
