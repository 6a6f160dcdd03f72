#pragma once
// Captures log lines so that tests can check what was logged, in which category and at which level.

#include <QList>

#include "platform/log.h"

namespace brim::test {

struct LogLine {
    LogLevel level;
    QString category;
    QString message;
    friend bool operator==(const LogLine&, const LogLine&) = default;
};

class RecordingLogSink final : public LogSink {
public:
    QList<LogLine> lines;
    void write(LogLevel level, const QString& category, const QString& message) override {
        lines.append(LogLine{level, category, message});
    }
    QStringList messages() const {
        QStringList out;
        for (const auto& l : lines) out << l.message;
        return out;
    }
};

}  // namespace brim::test
