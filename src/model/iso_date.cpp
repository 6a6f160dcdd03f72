#include "model/iso_date.h"

#include <QRegularExpression>

namespace brim {

QDateTime wholeSeconds(const QDateTime& date) {
    if (!date.isValid()) return date;
    const qint64 ms = date.toMSecsSinceEpoch();
    // Round towards the past, also before 1970, so that the second matches the written text.
    const qint64 floored = ms - ((ms % 1000) + 1000) % 1000;
    return QDateTime::fromMSecsSinceEpoch(floored, Qt::UTC);
}

std::optional<QString> isoDateString(const QDateTime& date) {
    if (!date.isValid()) return std::nullopt;
    const QDateTime utc = wholeSeconds(date);
    const int year = utc.date().year();
    if (year < 1 || year > 9999) return std::nullopt;
    return utc.toString(Qt::ISODate);  // whole seconds and "Z" for a UTC date
}

std::optional<QDateTime> dateFromIsoString(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:(Z)|([+-])(\d{2}):(\d{2}))$)"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch()) return std::nullopt;
    const auto part = [&m](int i) { return m.capturedView(i).toInt(); };
    const QDate day(part(1), part(2), part(3));
    const QTime time(part(4), part(5), part(6));
    if (!day.isValid() || !time.isValid()) return std::nullopt;
    int offsetSeconds = 0;
    if (!m.hasCaptured(7)) {
        const int hours = part(9);
        const int minutes = part(10);
        if (hours > 23 || minutes > 59) return std::nullopt;
        offsetSeconds = (hours * 3600 + minutes * 60) * (m.capturedView(8) == u'-' ? -1 : 1);
    }
    return QDateTime(day, time, Qt::UTC).addSecs(-offsetSeconds);
}

}  // namespace brim
