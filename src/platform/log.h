#pragma once
// The system log. Faults go to the journal under the identifier "com.ovandel.brimoleta" with a
// category field ("notes", "icloud", "hotkeys", "login"); without a journal they go to stderr.

#include <QString>

namespace brim {

enum class LogLevel { debug, info, error };

class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void write(LogLevel level, const QString& category, const QString& message) = 0;
};

// The process-wide sink: the journal (or stderr) unless a test installed another one.
LogSink& systemLogSink();

// A category of the system log, cheap to copy. Messages are already formatted.
class Logger {
public:
    explicit Logger(QString category, LogSink* sink = nullptr) : category_(std::move(category)), sink_(sink) {}

    void error(const QString& message) const { sink().write(LogLevel::error, category_, message); }
    void info(const QString& message) const { sink().write(LogLevel::info, category_, message); }
    const QString& category() const { return category_; }

private:
    LogSink& sink() const { return sink_ ? *sink_ : systemLogSink(); }
    QString category_;
    LogSink* sink_;
};

// Writes to the systemd journal through its native socket, or to stderr when there is none.
class JournalLogSink final : public LogSink {
public:
    static constexpr const char* identifier = "com.ovandel.brimoleta";
    explicit JournalLogSink(QString socketPath = QStringLiteral("/run/systemd/journal/socket"));
    ~JournalLogSink() override;
    void write(LogLevel level, const QString& category, const QString& message) override;

private:
    QString socketPath_;
    int fd_ = -1;
};

}  // namespace brim
