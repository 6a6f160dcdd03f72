#pragma once
// Once the application is to quit, drawing is of no use, and just after thousands of notes were
// shown it held the quit up for seconds: the main loop reaches the request to quit only after it
// has handled every expose event that the X server sent (Qt gathers their rectangles per window)
// and repainted every window. From the moment `quitting` is set (by a signal handler, say), this
// filter drops all of that: the X server's expose events before Qt looks at them, and the
// expose, update and paint events of every window.

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <atomic>

namespace brim {

class X11DrawingStop final : public QObject, public QAbstractNativeEventFilter {
public:
    // Filters the application's events from now on; `quitting` must outlive the filter.
    explicit X11DrawingStop(const std::atomic<bool>& quitting);
    ~X11DrawingStop() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const std::atomic<bool>& quitting_;
};

}  // namespace brim
