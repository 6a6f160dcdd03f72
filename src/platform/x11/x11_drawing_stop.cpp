/*
 * Two filters on the application share one flag and let everything through until it is set.
 * Without an application object at construction, neither is installed.
 */
#include "platform/x11/x11_drawing_stop.h"

#include <QCoreApplication>
#include <QEvent>

#include <xcb/xcb.h>

namespace brim {

X11DrawingStop::X11DrawingStop(const std::atomic<bool>& quitting) : quitting_(quitting) {
    if (QCoreApplication* application = QCoreApplication::instance()) {
        application->installNativeEventFilter(this);
        application->installEventFilter(this);
    }
}

X11DrawingStop::~X11DrawingStop() {
    if (QCoreApplication* application = QCoreApplication::instance()) application->removeNativeEventFilter(this);
}

bool X11DrawingStop::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    // Relaxed order is enough, as no other data is read on the strength of the flag.
    if (!quitting_.load(std::memory_order_relaxed) || eventType != "xcb_generic_event_t") return false;
    // The top bit marks events sent by a client; without it, 0x8c and 0x0c both read as Expose
    // (12).
    return (static_cast<const xcb_generic_event_t*>(message)->response_type & ~0x80) == XCB_EXPOSE;
}

bool X11DrawingStop::eventFilter(QObject*, QEvent* event) {
    if (!quitting_.load(std::memory_order_relaxed)) return false;
    switch (event->type()) {
    case QEvent::Expose:
    case QEvent::UpdateRequest:
    case QEvent::UpdateLater:
    case QEvent::Paint: return true;
    default: return false;
    }
}

}  // namespace brim
