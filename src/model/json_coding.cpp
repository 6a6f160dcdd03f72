/*
 * Reads single JSON nodes into typed values and converts UUIDs to and from text. A reader first
 * checks the JSON type, which fails as a type mismatch, and then the content, which fails as
 * corrupted data. Errors start with an empty path, and the callers add keys and indexes with
 * inside as the error travels outwards. singleCase resolves objects whose one recognised key says
 * which kind of value they hold.
 */
#include "model/json_coding.h"

#include <cmath>

#include "model/iso_date.h"

namespace brim {

// Works on a copy and leaves this error unchanged. Since callers wrap from the inside out, adding
// "0" and then "notes" gives the path notes.0.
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

QString typeName(const JsonNode& value) {
    switch (value.type()) {
    case JsonNode::Type::null: return QStringLiteral("null");
    case JsonNode::Type::boolean: return QStringLiteral("a boolean");
    case JsonNode::Type::number: return QStringLiteral("a number");
    case JsonNode::Type::string: return QStringLiteral("a string");
    case JsonNode::Type::array: return QStringLiteral("an array");
    case JsonNode::Type::object: return QStringLiteral("an object");
    }
    // Reached if the type is none of the listed enumerators; without it the function could end
    // without returning a value.
    return QStringLiteral("nothing");
}

JsonDecodingError mismatch(const QString& expected, const JsonNode& found) {
    return JsonDecodingError::typeMismatch(
        QStringLiteral("Expected to decode %1 but found %2 instead.").arg(expected, typeName(found)));
}

// Returns -1 for a character that is not a hexadecimal digit, which callers must test before
// shifting.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<QUuid> parsedUuid(QByteArrayView text) {
    if (text.size() != 36) return std::nullopt;
    std::array<uchar, 16> bytes{};
    qsizetype byte = 0;
    // The index moves by one over a hyphen and by two over a byte. The groups between hyphens have
    // even lengths, so a pair cannot straddle a hyphen, and the last pair starts at 34, which
    // keeps i + 1 within the 36 characters.
    for (qsizetype i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        const int high = hexValue(text[i]);
        const int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // The first digit is the high half: "4F" gives 4 << 4 | 15 = 79.
        bytes[size_t(byte++)] = uchar(high << 4 | low);
        i += 2;
    }
    return QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char*>(bytes.data()), 16));
}

JsonDecodingError notJson(const JsonSyntaxError& error) {
    return JsonDecodingError::dataCorrupted(QStringLiteral("The given data was not valid JSON: %1").arg(error.description));
}

JsonDecodingError notAnArray(const JsonNode& value) { return mismatch(QStringLiteral("an array"), value); }

// Hands the same node back once it is known to be an object, so that callers can go on to look up
// members.
Decoded<JsonNode> object(const JsonNode& value) {
    if (!value.isObject()) return mismatch(QStringLiteral("an object"), value);
    return value;
}

Decoded<double> number(const JsonNode& value) {
    if (!value.isNumber()) return mismatch(QStringLiteral("a number"), value);
    return value.toDouble();
}

Decoded<qint64> integer(const JsonNode& value) {
    if (!value.isNumber()) return mismatch(QStringLiteral("an integer"), value);
    // Tried before the double, whose 53 bits of precision would turn 9007199254740993 into
    // 9007199254740992.
    if (const std::optional<qint64> exact = value.toExactInteger()) return *exact;
    const double d = value.toDouble();
    // 2^63 itself is out of range; every double below it in magnitude converts exactly.
    constexpr double limit = 9223372036854775808.0;
    // The bounds are uneven because -2^63 fits in qint64 and 2^63 does not. NaN fails the first
    // comparison and the infinities fail the bounds, so the cast below gets a value it can
    // represent. 1e2 gives 100; 1.5 is refused.
    if (d != std::trunc(d) || d >= limit || d < -limit)
        return JsonDecodingError::dataCorrupted(
            QStringLiteral("Parsed JSON number <%1> does not fit in an integer.").arg(d, 0, 'g', 17));
    return static_cast<qint64>(d);
}

Decoded<bool> boolean(const JsonNode& value) {
    if (!value.isBool()) return mismatch(QStringLiteral("a boolean"), value);
    return value.toBool();
}

Decoded<QString> string(const JsonNode& value) {
    if (!value.isString()) return mismatch(QStringLiteral("a string"), value);
    return value.toString();
}

// A value that is not a string is a type mismatch, while a string in the wrong form is corrupted
// data.
Decoded<QUuid> uuid(const JsonNode& value) {
    if (!value.isString()) return mismatch(QStringLiteral("a string"), value);
    if (const std::optional<QUuid> id = parsedUuid(value.utf8())) return *id;
    return JsonDecodingError::dataCorrupted(QStringLiteral("Attempted to decode UUID from invalid UUID string."));
}

Decoded<QDateTime> date(const JsonNode& value) {
    if (!value.isString()) return mismatch(QStringLiteral("a string"), value);
    if (std::optional<QDateTime> parsed = dateFromIsoString(value.utf8())) return *parsed;
    return JsonDecodingError::dataCorrupted(QStringLiteral("Expected date string to be ISO8601-formatted."));
}

std::array<char, 36> uuidText(const QUuid& id) {
    static constexpr char digits[] = "0123456789ABCDEF";
    const QByteArray bytes = id.toRfc4122();
    std::array<char, 36> text{};
    size_t at = 0;
    for (int i = 0; i < 16; ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 land at text positions 8, 13, 18 and 23, where
        // parsedUuid expects them. 32 digits and 4 hyphens fill the array exactly.
        if (i == 4 || i == 6 || i == 8 || i == 10) text[at++] = '-';
        // char may be signed; without the cast a byte from 0x80 up could give a negative index
        // into digits.
        const auto byte = static_cast<uchar>(bytes[i]);
        text[at++] = digits[byte >> 4];
        text[at++] = digits[byte & 0xF];
    }
    return text;
}

QString uuidString(const QUuid& id) {
    const std::array<char, 36> text = uuidText(id);
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

void writeUuid(JsonWriter& writer, const QUuid& id) {
    const std::array<char, 36> text = uuidText(id);
    writer.string(QLatin1StringView(text.data(), qsizetype(text.size())));
}

// The index returned refers to the caller's list, so the order of that list matters to whoever
// interprets it.
Decoded<CaseEntry> singleCase(const JsonNode& object, std::span<const QLatin1StringView> cases) {
    std::optional<CaseEntry> found;
    int count = 0;
    for (qsizetype i = 0; i < qsizetype(cases.size()); ++i) {
        const QLatin1StringView name = cases[size_t(i)];
        if (std::optional<JsonNode> member = object.member(QUtf8StringView(name.data(), name.size()))) {
            found = CaseEntry{i, *member};
            ++count;
        }
    }
    // Zero matches and two matches both fail. This test also guarantees that found holds a value
    // when it is dereferenced below.
    if (count != 1) return JsonDecodingError::typeMismatch(invalidNumberOfKeys);
    // The json:: prefix is needed because the parameter named object hides the function.
    auto payload = json::object(found->payload);
    if (!payload) return payload.error().inside(cases[size_t(found->index)]);
    return *found;
}

}  // namespace json
}  // namespace brim
