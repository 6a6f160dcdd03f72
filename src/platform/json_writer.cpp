/*
 * Builds JSON text by appending to one byte buffer, with a stack of open containers that decides
 * where commas and line breaks go. Values inside an array, and containers opened there, get their
 * separator from beforeValue, while inside an object key writes it ahead of the name. Strings and
 * most numbers claim worst-case room with grow, write through a raw pointer and cut the surplus
 * with shrinkTo. Callers must pair each begin with its matching end and call key before each
 * member's value, as nothing here checks it.
 */
#include "platform/json_writer.h"

#include <QLocale>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

namespace brim {

namespace {

// For each ASCII character: 0 when written as it is, else the letter of its escape ('u' for
// \u00xx).
constexpr std::array<char, 128> asciiEscapes = [] {
    // Zero-filled first, so unlisted characters pass through unchanged; the named escapes must
    // come after the loop, as they replace its 'u' for \b, \f, \n, \r and \t.
    std::array<char, 128> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = 'u';
    table['\b'] = 'b';
    table['\f'] = 'f';
    table['\n'] = 'n';
    table['\r'] = 'r';
    table['\t'] = 't';
    table['"'] = '"';
    table['\\'] = '\\';
    table['/'] = '/';
    return table;
}();

constexpr char hexDigits[] = "0123456789abcdef";
constexpr double twoTo53 = 9007199254740992.0;
constexpr double twoTo63 = 9223372036854775808.0;
constexpr qsizetype indentWidth = 4;

char* writeAscii(char* out, char16_t c) {
    const char escape = asciiEscapes[c];
    if (!escape) {
        *out++ = char(c);
    } else if (escape != 'u') {
        *out++ = '\\';
        *out++ = escape;
    } else {
        std::memcpy(out, "\\u00", 4);
        out[4] = hexDigits[c >> 4];
        out[5] = hexDigits[c & 0xF];
        out += 6;
    }
    return out;
}

}  // namespace

JsonWriter::JsonWriter(Format format, qsizetype reserve) : format_(format) {
    if (reserve > 0) out_.reserve(reserve);
}

// Returns the first of atMost new bytes, whose content is unspecified until written. The pointer
// holds only until the buffer changes again. Doubling the capacity keeps many small appends from
// copying the text each time.
char* JsonWriter::grow(qsizetype atMost) {
    const qsizetype size = out_.size();
    if (out_.capacity() < size + atMost) out_.reserve(std::max(2 * out_.capacity(), size + atMost));
    out_.resize(size + atMost);
    return out_.data() + size;
}

// The end pointer must come from the latest grow, with nothing appended since.
void JsonWriter::shrinkTo(const char* end) { out_.truncate(end - out_.constData()); }

void JsonWriter::newLine(qsizetype level) {
    char* out = grow(1 + level * indentWidth);
    *out++ = '\n';
    // Fills exactly what grow added, so no shrinkTo follows: level 2 takes 9 bytes, a line feed
    // and 8 spaces.
    std::memset(out, ' ', size_t(level * indentWidth));
}

void JsonWriter::beforeValue() {
    // The root has no separator either, hence the test for an empty stack, which also guards
    // back().
    if (levels_.empty() || levels_.back().isObject) return;  // a member's name came first
    Level& array = levels_.back();
    if (!array.empty) out_.append(',');
    array.empty = false;
    if (format_ == Format::indented) newLine(qsizetype(levels_.size()));
}

void JsonWriter::open(char bracket) {
    // Must run before the push, because the comma and line break belong to the enclosing
    // container.
    beforeValue();
    out_.append(bracket);
    levels_.push_back(Level{bracket == '{', true});
}

void JsonWriter::close(char bracket) {
    // Popped before the line break so that the closing bracket lines up with the parent's level. A
    // container must be open here.
    levels_.pop_back();
    // An empty container breaks the line too: "{\n}" at the root, "{\n    }" one level below.
    if (format_ == Format::indented) newLine(qsizetype(levels_.size()));
    out_.append(bracket);
    if (levels_.empty() && format_ == Format::indented) out_.append('\n');
}

void JsonWriter::beginObject() { open('{'); }
void JsonWriter::endObject() { close('}'); }
void JsonWriter::beginArray() { open('['); }
void JsonWriter::endArray() { close(']'); }

void JsonWriter::key(QLatin1StringView name) {
    Level& object = levels_.back();
    if (!object.empty) out_.append(',');
    object.empty = false;
    if (format_ == Format::indented) newLine(qsizetype(levels_.size()));
    // The name passes through beforeValue too, which returns at once because the innermost level
    // is an object, so no second comma appears.
    string(name);
    if (format_ == Format::indented) out_.append(": ");
    else out_.append(':');
    // The value that follows belongs to this name: it adds no separator of its own.
}

void JsonWriter::string(QLatin1StringView text) {
    // Comes before grow, since a separator appended later could move the buffer and would land
    // after the reserved bytes.
    beforeValue();
    char* out = grow(2 + 6 * text.size());
    *out++ = '"';
    for (const char byte : text) {
        const auto c = static_cast<unsigned char>(byte);
        // Latin-1 values equal their code points, so two UTF-8 bytes cover the upper half: 0xE9
        // becomes C3 A9.
        if (c < 0x80) {
            out = writeAscii(out, c);
        } else {
            *out++ = char(0xC0 | (c >> 6));
            *out++ = char(0x80 | (c & 0x3F));
        }
    }
    *out++ = '"';
    shrinkTo(out);
}

void JsonWriter::string(QStringView text) {
    beforeValue();
    // At most 6 bytes for one UTF-16 unit (an escaped control character).
    char* out = grow(2 + 6 * text.size());
    *out++ = '"';
    const char16_t* it = text.utf16();
    const char16_t* const end = it + text.size();
    while (it < end) {
        const char16_t c = *it++;
        if (c < 0x80) {
            out = writeAscii(out, c);
        } else if (c < 0x800) {
            *out++ = char(0xC0 | (c >> 6));
            *out++ = char(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c) && it < end && QChar::isLowSurrogate(*it)) {
            // Consumes both units of the pair: D83D DE00 is U+1F600, written as F0 9F 98 80.
            const char32_t scalar = QChar::surrogateToUcs4(c, *it++);
            *out++ = char(0xF0 | (scalar >> 18));
            *out++ = char(0x80 | ((scalar >> 12) & 0x3F));
            *out++ = char(0x80 | ((scalar >> 6) & 0x3F));
            *out++ = char(0x80 | (scalar & 0x3F));
        } else {
            // Surrogates arriving here have no partner; the replacement character goes out as EF
            // BF BD.
            const char16_t unit = QChar::isSurrogate(c) ? char16_t(0xFFFD) : c;
            *out++ = char(0xE0 | (unit >> 12));
            *out++ = char(0x80 | ((unit >> 6) & 0x3F));
            *out++ = char(0x80 | (unit & 0x3F));
        }
    }
    *out++ = '"';
    shrinkTo(out);
}

void JsonWriter::number(double value) {
    Q_ASSERT(std::isfinite(value));
    const double magnitude = std::fabs(value);
    // The cast is exact in this range and turns -0.0 into 0. It returns before beforeValue because
    // integer calls that itself; otherwise an array element would get two commas.
    if (magnitude < twoTo53 && value == std::trunc(value)) return integer(static_cast<qint64>(value));
    beforeValue();
    if (magnitude >= twoTo53 && magnitude < twoTo63) {
        // Whole numbers of this size: the shortest digits, then zeros, as QJsonDocument writes them.
        out_.append(QByteArray::number(value, 'g', QLocale::FloatingPointShortest));
        return;
    }
    char* out = grow(32);
    // Plain to_chars picks the shorter of fixed and exponent form, so the exponent is forced from
    // 2^63 on. The longest shortest-form double has 24 characters, so 32 suffice.
    const std::to_chars_result written = magnitude >= twoTo63
                                             ? std::to_chars(out, out + 32, value, std::chars_format::scientific)
                                             : std::to_chars(out, out + 32, value);
    shrinkTo(written.ptr);
}

void JsonWriter::integer(qint64 value) {
    beforeValue();
    // The longest value, the minimum of qint64, takes 20 characters.
    char* out = grow(24);
    shrinkTo(std::to_chars(out, out + 24, value).ptr);
}

void JsonWriter::boolean(bool value) {
    beforeValue();
    out_.append(value ? "true" : "false");
}

QByteArray JsonWriter::take() {
    // Forgets open containers, so the next value starts a new root; the format stays.
    levels_.clear();
    return std::exchange(out_, QByteArray());
}

}  // namespace brim
