#pragma once
// Errors and small readers shared by the JSON forms of the note values.
//
// The values are read from JsonNode views of a strictly parsed text (platform/json_reader.h) and
// written with a JsonWriter (platform/json_writer.h). Every reader returns a Result: a value, or a
// JsonDecodingError that says what was wrong and where (the coding path, outermost key first). The
// descriptions follow the wording of a keyed JSON decoder, so that a log line reads the same
// whatever value failed.

#include <QDateTime>
#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <array>
#include <optional>
#include <span>
#include <type_traits>

#include "platform/json_reader.h"
#include "platform/json_writer.h"
#include "platform/result.h"

namespace brim {

struct JsonDecodingError {
    enum class Kind {
        dataCorrupted,  // not JSON, or a value that cannot be interpreted (bad UUID, date, name)
        keyNotFound,    // a required key is absent
        valueNotFound,  // a required key holds null
        typeMismatch,   // a value of the wrong JSON type, or a case object with zero or two keys
    };
    Kind kind = Kind::dataCorrupted;
    QString description;
    QStringList codingPath;  // keys and array indexes from the root to the failing value

    static JsonDecodingError dataCorrupted(QString description) { return {Kind::dataCorrupted, std::move(description), {}}; }
    static JsonDecodingError typeMismatch(QString description) { return {Kind::typeMismatch, std::move(description), {}}; }

    // The same error one level deeper: `component` is put in front of the path.
    JsonDecodingError inside(const QString& component) const;
    JsonDecodingError inside(QLatin1StringView component) const { return inside(QString(component)); }
    // "notes.0.style.alignment: Cannot initialize ..." (just the description at the root).
    QString message() const;

    friend bool operator==(const JsonDecodingError&, const JsonDecodingError&) = default;
};

struct JsonEncodingError {
    QString description;
    friend bool operator==(const JsonEncodingError&, const JsonEncodingError&) = default;
};

template <typename T>
using Decoded = Result<T, JsonDecodingError>;

namespace json {

// The description of a case object that names no case, or more than one.
inline const QString invalidNumberOfKeys = QStringLiteral("Invalid number of keys found, expected one.");

// A text that is not JSON at all, as a decoding error.
JsonDecodingError notJson(const JsonSyntaxError& error);

Decoded<JsonNode> object(const JsonNode& value);
Decoded<double> number(const JsonNode& value);
// A whole number that fits in 64 bits: written as an integer, or as a number without a fraction
// below 2^63 in magnitude (1.0, 1e2).
Decoded<qint64> integer(const JsonNode& value);
Decoded<bool> boolean(const JsonNode& value);
Decoded<QString> string(const JsonNode& value);
Decoded<QUuid> uuid(const JsonNode& value);      // 8-4-4-4-12 hexadecimal, either case
// The same text form outside JSON: 8-4-4-4-12 hexadecimal digits, either case, nothing else.
std::optional<QUuid> parsedUuid(QByteArrayView text);
Decoded<QDateTime> date(const JsonNode& value);  // see iso_date.h

// The UUID text that is written: upper-case hexadecimal with hyphens, no braces.
std::array<char, 36> uuidText(const QUuid& id);
QString uuidString(const QUuid& id);
void writeUuid(JsonWriter& writer, const QUuid& id);

// A required member read with `read`; errors carry the key in their path.
template <typename Read>
auto field(const JsonNode& object, QLatin1StringView key, Read read) -> decltype(read(JsonNode{})) {
    const std::optional<JsonNode> member = object.member(QUtf8StringView(key.data(), key.size()));
    if (!member)
        return JsonDecodingError{JsonDecodingError::Kind::keyNotFound,
                                 QStringLiteral("No value associated with key \"%1\".").arg(key), {QString(key)}};
    if (member->isNull())
        return JsonDecodingError{JsonDecodingError::Kind::valueNotFound,
                                 QStringLiteral("Expected a value for key \"%1\" but found null instead.").arg(key),
                                 {QString(key)}};
    auto result = read(*member);
    if (!result) return result.error().inside(key);
    return result;
}

// An optional member: absent and null both give no value.
template <typename Read>
auto optionalField(const JsonNode& object, QLatin1StringView key, Read read)
    -> Decoded<std::optional<std::remove_cvref_t<decltype(read(JsonNode{}).value())>>> {
    using T = std::remove_cvref_t<decltype(read(JsonNode{}).value())>;
    const std::optional<JsonNode> member = object.member(QUtf8StringView(key.data(), key.size()));
    if (!member || member->isNull()) return std::optional<T>{};
    auto result = read(*member);
    if (!result) return result.error().inside(key);
    return std::optional<T>{std::move(result).value()};
}

// The type mismatch of a value that is not an array.
JsonDecodingError notAnArray(const JsonNode& value);

// An array whose every element is read with `read`; errors carry the element's index in their path.
template <typename Read>
auto arrayOf(const JsonNode& value, Read read) -> Decoded<QList<std::remove_cvref_t<decltype(read(JsonNode{}).value())>>> {
    using T = std::remove_cvref_t<decltype(read(JsonNode{}).value())>;
    if (!value.isArray()) return notAnArray(value);
    const QList<JsonNode> elements = value.elements();
    QList<T> result;
    result.reserve(elements.size());
    for (qsizetype i = 0; i < elements.size(); ++i) {
        auto element = read(elements.at(i));
        if (!element) return element.error().inside(QString::number(i));
        result.append(std::move(element).value());
    }
    return result;
}

// The one key of a case object among `cases` (other keys are not counted), with the object it holds.
struct CaseEntry {
    qsizetype index = 0;  // in `cases`
    JsonNode payload;
};
Decoded<CaseEntry> singleCase(const JsonNode& object, std::span<const QLatin1StringView> cases);

}  // namespace json
}  // namespace brim
