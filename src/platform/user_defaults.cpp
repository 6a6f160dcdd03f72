/*
 * Turns the raw variants a backend keeps into typed readings while preserving the difference
 * between a missing key and a stored value. The typed readers fetch through the virtual value()
 * and setData() writes through store(), so a backend supplies just lookup, writing and removal.
 */
#include "platform/user_defaults.h"

namespace brim {

std::optional<bool> UserDefaults::boolValue(const QString& key) const {
    const auto v = value(key);
    if (!v) return std::nullopt;
    return booleanReading(*v);
}

std::optional<QByteArray> UserDefaults::data(const QString& key) const {
    const auto v = value(key);
    if (!v || v->typeId() != QMetaType::QByteArray) return std::nullopt;
    QByteArray bytes = v->toByteArray();
    // toByteArray() may hand back a null array; the literal makes it empty but not null, so
    // callers testing isNull() see stored data.
    if (bytes.isNull()) bytes = QByteArray("");
    return bytes;
}

void UserDefaults::setData(const QString& key, const QByteArray& value) {
    store(key, QVariant(value.isNull() ? QByteArray("") : value));
}

bool UserDefaults::booleanReading(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble() != 0.0;
    case QMetaType::QString: {
        const QString text = value.toString();
        qsizetype i = 0;
        while (i < text.size() && text.at(i).isSpace()) ++i;
        if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-')) ++i;
        while (i < text.size() && text.at(i) == u'0') ++i;
        // "-007" stops at '7' and is true; "000" or an empty text runs to the end and is false; "+
        // 1" stops at the blank and is false.
        if (i == text.size()) return false;
        const QChar c = text.at(i);
        return c == u'y' || c == u'Y' || c == u't' || c == u'T' || (c >= u'1' && c <= u'9');
    }
    default:
        return false;
    }
}

std::optional<QVariant> InMemoryUserDefaults::value(const QString& key) const {
    const auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it.value();
}

}  // namespace brim
