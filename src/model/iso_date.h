#pragma once
// Dates as they are stored: ISO-8601 date and time in UTC with a "Z" and whole seconds, for
// example "2025-03-01T08:30:00Z". A fraction of a second is dropped when written.

#include <QDateTime>
#include <QString>

#include <optional>

namespace brim {

// The date rounded down to its whole second, in UTC. An invalid date stays invalid.
QDateTime wholeSeconds(const QDateTime& date);

// The stored text of a date, or none when it cannot be written: an invalid date, or a year outside
// 1...9999.
std::optional<QString> isoDateString(const QDateTime& date);

// Reads "yyyy-MM-ddTHH:mm:ss" followed by "Z" or a "+HH:MM" / "-HH:MM" offset; the result is in
// UTC. Anything else (no zone, a fraction of a second, a date only, an impossible day) gives none.
std::optional<QDateTime> dateFromIsoString(const QString& text);

}  // namespace brim
