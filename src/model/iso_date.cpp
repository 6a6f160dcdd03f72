/*
 * Converts between QDateTime and fixed-width ISO text with integer arithmetic on seconds and days
 * counted from 1970. Writing floors the instant to a second, splits it into day and second of day,
 * and fills a 20-character array. Reading checks length, separators, digits and field ranges
 * before it computes anything, then removes the zone offset. Both directions test the same two
 * limits on the UTC second.
 */
#include "model/iso_date.h"

#include <QDate>

namespace brim {

namespace {

constexpr qint64 secondsPerDay = 86400;
constexpr qint64 unixEpochJulianDay = 2440588;  // 1970-01-01
// 0001-01-01T00:00:00Z and 9999-12-31T23:59:59Z, in seconds since 1970.
constexpr qint64 firstWritableSecond = -62135596800;
constexpr qint64 lastWritableSecond = 253402300799;

// C++ division truncates towards zero, so a negative remainder takes one more off: -1500 by 1000
// is -1 with remainder -500, giving -2. The divisor must be positive.
qint64 floorDivide(qint64 value, qint64 by) { return value / by - (value % by < 0 ? 1 : 0); }

// The value of `count` decimal digits at `at`, or -1.
int digits(QByteArrayView text, qsizetype at, qsizetype count) {
    int value = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        // Nothing checks the index, so the caller must have verified the length of the text first.
        const char c = text[i];
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Fills from the right and pads with zeros, so year 33 in four places is 0033. Digits beyond the
// count would be lost, and the value must not be negative.
void putDigits(char* out, int value, int count) {
    for (int i = count - 1; i >= 0; --i, value /= 10) out[i] = char('0' + value % 10);
}

}  // namespace

QDateTime wholeSeconds(const QDateTime& date) {
    if (!date.isValid()) return date;
    const qint64 ms = date.toMSecsSinceEpoch();
    // Round towards the past, also before 1970, so that the second matches the written text.
    return QDateTime::fromMSecsSinceEpoch(floorDivide(ms, 1000) * 1000, Qt::UTC);
}

std::optional<std::array<char, 20>> isoDateText(const QDateTime& date) {
    if (!date.isValid()) return std::nullopt;
    const qint64 seconds = floorDivide(date.toMSecsSinceEpoch(), 1000);
    // Besides enforcing the range, this keeps the year between 1 and 9999, which is what four
    // digits can hold.
    if (seconds < firstWritableSecond || seconds > lastWritableSecond) return std::nullopt;
    const qint64 days = floorDivide(seconds, secondsPerDay);
    // Flooring the days keeps this within 0..86399: second -1 is day -1, second 86399, written as
    // 1969-12-31T23:59:59Z.
    const int secondOfDay = int(seconds - days * secondsPerDay);
    int year = 0, month = 0, day = 0;
    QDate::fromJulianDay(days + unixEpochJulianDay).getDate(&year, &month, &day);
    std::array<char, 20> text{};
    char* out = text.data();
    putDigits(out, year, 4);
    out[4] = '-';
    putDigits(out + 5, month, 2);
    out[7] = '-';
    putDigits(out + 8, day, 2);
    out[10] = 'T';
    putDigits(out + 11, secondOfDay / 3600, 2);
    out[13] = ':';
    putDigits(out + 14, secondOfDay / 60 % 60, 2);
    out[16] = ':';
    putDigits(out + 17, secondOfDay % 60, 2);
    out[19] = 'Z';
    return text;
}

std::optional<QString> isoDateString(const QDateTime& date) {
    const auto text = isoDateText(date);
    if (!text) return std::nullopt;
    return QString::fromLatin1(text->data(), qsizetype(text->size()));
}

std::optional<QDateTime> dateFromIsoString(QByteArrayView text) {
    // yyyy-MM-ddTHH:mm:ss, then Z (20 characters) or +HH:MM / -HH:MM (25 characters).
    if (text.size() != 20 && text.size() != 25) return std::nullopt;
    // These fixed positions exist because both accepted lengths reach past them.
    if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':') return std::nullopt;
    const int year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) return std::nullopt;
    // QDate refuses year 0 and days such as 30 February; a leap second written as 60 is refused
    // too.
    if (!QDate::isValid(year, month, day) || hour > 23 || minute > 59 || second > 59) return std::nullopt;

    qint64 offset = 0;
    if (text.size() == 20) {
        if (text[19] != 'Z') return std::nullopt;
    } else {
        const char sign = text[19];
        if ((sign != '+' && sign != '-') || text[22] != ':') return std::nullopt;
        const int offsetHours = digits(text, 20, 2), offsetMinutes = digits(text, 23, 2);
        if (offsetHours < 0 || offsetMinutes < 0 || offsetHours > 23 || offsetMinutes > 59) return std::nullopt;
        // Seconds the written time is ahead of UTC. They are subtracted below, so 10:30:00+02:00
        // gives 7200 and becomes 08:30:00Z.
        offset = (offsetHours * 3600 + offsetMinutes * 60) * (sign == '-' ? -1 : 1);
    }
    const qint64 days = QDate(year, month, day).toJulianDay() - unixEpochJulianDay;
    const qint64 seconds = days * secondsPerDay + hour * 3600 + minute * 60 + second - offset;
    // Tested after the offset is applied: 0001-01-01T00:00:00+01:00 falls 3600 seconds before the
    // first limit and is refused.
    if (seconds < firstWritableSecond || seconds > lastWritableSecond) return std::nullopt;
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

}  // namespace brim
