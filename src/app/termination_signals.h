#pragma once
// Turns SIGTERM, SIGINT and SIGHUP (logging out, `kill`, Ctrl+C) into a call on the main thread, so
// that quitting by a signal runs the same path as quitting from the menu and saves the notes.

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace brim {

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // Only one watcher may exist at a time; it installs the handlers and restores the defaults
    // when destroyed.
    explicit TerminationSignals(std::function<void(int signal)> onSignal, QObject* parent = nullptr);
    ~TerminationSignals() override;

private:
    std::function<void(int)> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace brim
