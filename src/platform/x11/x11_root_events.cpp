/*
 * Turns two kinds of X event into Qt signals: property changes on the root window and keyboard
 * mapping changes. The constructor widens the root window's event mask and registers the object as
 * a native filter; from then on nativeEventFilter looks at the xcb events and returns false, so Qt
 * still handles them itself.
 */
#include "platform/x11/x11_root_events.h"

#include <QCoreApplication>

namespace brim {

X11RootEvents::X11RootEvents(X11Connection x, QObject* parent) : QObject(parent), x_(x) {
    // Event masks are per client and per window, and Qt shares this connection: add to its mask.
    XcbReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(x_.connection, xcb_get_window_attributes(x_.connection, x_.root), nullptr));
    const uint32_t current = attributes ? attributes->your_event_mask : 0;
    if (!(current & XCB_EVENT_MASK_PROPERTY_CHANGE)) {
        const uint32_t mask = current | XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(x_.connection, x_.root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(x_.connection);
    }
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11RootEvents::~X11RootEvents() {
    // The application object may already be gone when this runs at shutdown.
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool X11RootEvents::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks events sent by a client with SendEvent; without the mask those would match
    // no case.
    switch (event->response_type & 0x7f) {
    case XCB_PROPERTY_NOTIFY: {
        const auto* e = static_cast<const xcb_property_notify_event_t*>(message);
        if (e->window == x_.root) Q_EMIT rootPropertyChanged(e->atom);
        break;
    }
    case XCB_MAPPING_NOTIFY:
        Q_EMIT keyboardMappingChanged();
        break;
    default:
        break;
    }
    return false;
}

}  // namespace brim
