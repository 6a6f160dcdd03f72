#pragma once
// Turns SIGTERM, SIGINT and SIGHUP (logging out, `kill`, Ctrl+C) into a call on the main thread, so
// that quitting by a signal runs the same path as quitting from the menu and saves the notes.

#include <QObject>

#include <atomic>
#include <functional>

class QSocketNotifier;

namespace brim {

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // Catches the signals from now on, before the main loop exists: each one waits until a watcher
    // hears it. Also lets them through when they were blocked (the launcher program blocks them
    // while it holds the lock, so that one sent then reaches the application). The program calls
    // it first thing, so that a signal during start-up gives a clean quit too.
    static void catchFromNowOn();
    // Whether a signal was caught that no watcher has heard yet.
    static bool arrived();
    // Whether a signal was ever caught; set by the signal handler itself, so that a reader on any
    // thread knows before the main loop gets to the signal.
    static const std::atomic<bool>& caught();

    // Only one watcher may exist at a time; it catches the signals (catchFromNowOn()), hears those
    // already caught, and restores the defaults when destroyed.
    explicit TerminationSignals(std::function<void(int signal)> onSignal, QObject* parent = nullptr);
    ~TerminationSignals() override;

private:
    std::function<void(int)> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace brim
