#pragma once
// Dates as they are stored: ISO-8601 date and time in UTC with a "Z" and whole seconds, for
// example "2025-03-01T08:30:00Z". A fraction of a second is dropped when written.
//
// One range holds for reading and writing: 0001-01-01T00:00:00Z to 9999-12-31T23:59:59Z. A date
// outside it is neither written nor read (a text whose offset carries it out of the range is not a
// date), so whatever is read can be written back.

#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <array>
#include <optional>

namespace brim {

// The date rounded down to its whole second, in UTC. An invalid date stays invalid.
QDateTime wholeSeconds(const QDateTime& date);

// The stored text of a date ("yyyy-MM-ddTHH:mm:ssZ", 20 characters), or none when it cannot be
// written: an invalid date, or one outside the range above.
std::optional<std::array<char, 20>> isoDateText(const QDateTime& date);
std::optional<QString> isoDateString(const QDateTime& date);

// Reads "yyyy-MM-ddTHH:mm:ss" followed by "Z" or a "+HH:MM" / "-HH:MM" offset; the result is in
// UTC. Anything else (no zone, a fraction of a second, a date only, an impossible day, a result
// outside the range above) gives none.
std::optional<QDateTime> dateFromIsoString(QByteArrayView text);

}  // namespace brim
