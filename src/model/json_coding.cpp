#include "model/json_coding.h"

#include <QRegularExpression>

#include <cmath>

#include "model/iso_date.h"

namespace brim {

JsonDecodingError JsonDecodingError::inside(const QString& component) const {
    JsonDecodingError deeper = *this;
    deeper.codingPath.prepend(component);
    return deeper;
}

QString JsonDecodingError::message() const {
    if (codingPath.isEmpty()) return description;
    return codingPath.join(u'.') + QStringLiteral(": ") + description;
}

namespace json {

namespace {

QString typeName(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Bool: return QStringLiteral("a boolean");
    case QJsonValue::Double: return QStringLiteral("a number");
    case QJsonValue::String: return QStringLiteral("a string");
    case QJsonValue::Array: return QStringLiteral("an array");
    case QJsonValue::Object: return QStringLiteral("an object");
    case QJsonValue::Undefined: break;
    }
    return QStringLiteral("nothing");
}

JsonDecodingError mismatch(const QString& expected, const QJsonValue& found) {
    return JsonDecodingError::typeMismatch(
        QStringLiteral("Expected to decode %1 but found %2 instead.").arg(expected, typeName(found)));
}

}  // namespace

Decoded<QJsonObject> object(const QJsonValue& value) {
    if (!value.isObject()) return mismatch(QStringLiteral("an object"), value);
    return value.toObject();
}

Decoded<QJsonArray> array(const QJsonValue& value) {
    if (!value.isArray()) return mismatch(QStringLiteral("an array"), value);
    return value.toArray();
}

Decoded<double> number(const QJsonValue& value) {
    if (!value.isDouble()) return mismatch(QStringLiteral("a number"), value);
    return value.toDouble();
}

Decoded<qint64> integer(const QJsonValue& value) {
    if (!value.isDouble()) return mismatch(QStringLiteral("an integer"), value);
    const double d = value.toDouble();
    // 2^63 itself is out of range; every double below it in magnitude converts exactly.
    constexpr double limit = 9223372036854775808.0;
    if (d != std::trunc(d) || d >= limit || d < -limit)
        return JsonDecodingError::dataCorrupted(
            QStringLiteral("Parsed JSON number <%1> does not fit in an integer.").arg(d, 0, 'g', 17));
    return static_cast<qint64>(d);
}

Decoded<bool> boolean(const QJsonValue& value) {
    if (!value.isBool()) return mismatch(QStringLiteral("a boolean"), value);
    return value.toBool();
}

Decoded<QString> string(const QJsonValue& value) {
    if (!value.isString()) return mismatch(QStringLiteral("a string"), value);
    return value.toString();
}

Decoded<QUuid> uuid(const QJsonValue& value) {
    auto text = string(value);
    if (!text) return text.error();
    static const QRegularExpression pattern(QStringLiteral(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    if (!pattern.match(text.value()).hasMatch())
        return JsonDecodingError::dataCorrupted(QStringLiteral("Attempted to decode UUID from invalid UUID string."));
    return QUuid::fromString(text.value());
}

Decoded<QDateTime> date(const QJsonValue& value) {
    auto text = string(value);
    if (!text) return text.error();
    std::optional<QDateTime> parsed = dateFromIsoString(text.value());
    if (!parsed) return JsonDecodingError::dataCorrupted(QStringLiteral("Expected date string to be ISO8601-formatted."));
    return *parsed;
}

QString uuidString(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

Decoded<CaseEntry> singleCase(const QJsonObject& object, const QStringList& cases) {
    const QString* found = nullptr;
    int count = 0;
    for (const QString& name : cases) {
        if (object.contains(name)) {
            found = &name;
            ++count;
        }
    }
    if (count != 1) return JsonDecodingError::typeMismatch(invalidNumberOfKeys);
    auto payload = json::object(object.value(*found));
    if (!payload) return payload.error().inside(*found);
    return CaseEntry{*found, payload.value()};
}

std::optional<QString> firstNonFiniteNumber(const QJsonValue& value) {
    if (value.isDouble()) {
        if (std::isfinite(value.toDouble())) return std::nullopt;
        return QString();
    }
    const auto located = [](const QString& component, const std::optional<QString>& below) -> std::optional<QString> {
        if (!below) return std::nullopt;
        return below->isEmpty() ? component : component + u'.' + *below;
    };
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            if (auto found = located(it.key(), firstNonFiniteNumber(it.value()))) return found;
    } else if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i)
            if (auto found = located(QString::number(i), firstNonFiniteNumber(array.at(i)))) return found;
    }
    return std::nullopt;
}

}  // namespace json
}  // namespace brim
