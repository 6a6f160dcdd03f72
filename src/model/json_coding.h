#pragma once
// Errors and small readers shared by the JSON forms of the note values.
//
// Every reader returns a Result: a value, or a JsonDecodingError that says what was wrong and where
// (the coding path, outermost key first). The descriptions follow the wording of a keyed JSON
// decoder, so that a log line reads the same whatever value failed.

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <type_traits>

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

Decoded<QJsonObject> object(const QJsonValue& value);
Decoded<QJsonArray> array(const QJsonValue& value);
Decoded<double> number(const QJsonValue& value);
Decoded<qint64> integer(const QJsonValue& value);  // a whole number
Decoded<bool> boolean(const QJsonValue& value);
Decoded<QString> string(const QJsonValue& value);
Decoded<QUuid> uuid(const QJsonValue& value);      // 8-4-4-4-12 hexadecimal, either case
Decoded<QDateTime> date(const QJsonValue& value);  // see iso_date.h

// The UUID text that is written: upper-case hexadecimal with hyphens, no braces.
QString uuidString(const QUuid& id);

// A required member read with `read`; errors carry the key in their path.
template <typename Read>
auto field(const QJsonObject& object, const QString& key, Read read) -> decltype(read(QJsonValue{})) {
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        return JsonDecodingError{JsonDecodingError::Kind::keyNotFound,
                                 QStringLiteral("No value associated with key \"%1\".").arg(key), {key}};
    if (it->isNull())
        return JsonDecodingError{JsonDecodingError::Kind::valueNotFound,
                                 QStringLiteral("Expected a value for key \"%1\" but found null instead.").arg(key), {key}};
    auto result = read(*it);
    if (!result) return result.error().inside(key);
    return result;
}

// An optional member: absent and null both give no value.
template <typename Read>
auto optionalField(const QJsonObject& object, const QString& key, Read read)
    -> Decoded<std::optional<std::remove_cvref_t<decltype(read(QJsonValue{}).value())>>> {
    using T = std::remove_cvref_t<decltype(read(QJsonValue{}).value())>;
    const auto it = object.constFind(key);
    if (it == object.constEnd() || it->isNull()) return std::optional<T>{};
    auto result = read(*it);
    if (!result) return result.error().inside(key);
    return std::optional<T>{std::move(result).value()};
}

// An array whose every element is read with `read`; errors carry the element's index in their path.
template <typename Read>
auto arrayOf(const QJsonValue& value, Read read) -> Decoded<QList<std::remove_cvref_t<decltype(read(QJsonValue{}).value())>>> {
    using T = std::remove_cvref_t<decltype(read(QJsonValue{}).value())>;
    auto elements = array(value);
    if (!elements) return elements.error();
    QList<T> result;
    result.reserve(elements.value().size());
    for (qsizetype i = 0; i < elements.value().size(); ++i) {
        auto element = read(elements.value().at(i));
        if (!element) return element.error().inside(QString::number(i));
        result.append(std::move(element).value());
    }
    return result;
}

// The one key of a case object among `cases` (other keys are not counted), with the object it holds.
struct CaseEntry {
    QString key;
    QJsonObject payload;
};
Decoded<CaseEntry> singleCase(const QJsonObject& object, const QStringList& cases);

// Whether a JSON tree holds a number that JSON text cannot represent (NaN or an infinity); the path
// of the first one, if any.
std::optional<QString> firstNonFiniteNumber(const QJsonValue& value);

}  // namespace json
}  // namespace brim
