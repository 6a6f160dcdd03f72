/*
 * Wraps the raw xcb calls that the X11 code shares: finding Qt's connection and root window,
 * interning atoms, reading the server's clock, asking for window activation and reading 32-bit
 * properties. Most functions work on a connection passed in, but serverTime keeps a private one,
 * so that waiting there takes no events from Qt's queue. Failures come back as empty values,
 * XCB_ATOM_NONE or XCB_CURRENT_TIME.
 */
#include "platform/x11/x11_connection.h"

#include <QGuiApplication>
#include <cstring>

namespace brim {

// The connection belongs to Qt, so callers must not close it. The result is empty without a
// QGuiApplication or when Qt runs on another platform than X11.
std::optional<X11Connection> qtX11Connection() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app) return std::nullopt;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return std::nullopt;
    xcb_connection_t* c = x11->connection();

    // The default screen named by DISPLAY, as Qt itself picks it.
    int screenNumber = 0;
    char* host = nullptr;
    int display = 0;
    // Zero means that the display name could not be parsed; screen 0 is used then. The host string
    // is allocated by xcb and freed here, and freeing null is harmless.
    if (xcb_parse_display(nullptr, &host, &display, &screenNumber) == 0) screenNumber = 0;
    std::free(host);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // Stops at the last screen: with two screens, a DISPLAY of ":0.3" ends on the second.
    for (int i = 0; i < screenNumber && it.rem > 1; ++i) xcb_screen_next(&it);
    if (it.rem == 0) return std::nullopt;
    return X11Connection{c, it.data->root};
}

// Sends the requests together before reading a reply, so several names cost about one round trip.
// The result keeps the size and order of the names, with XCB_ATOM_NONE where a request failed, so
// callers can index it by position.
QList<xcb_atom_t> internAtoms(xcb_connection_t* c, const QList<QByteArray>& names) {
    QList<xcb_intern_atom_cookie_t> cookies;
    cookies.reserve(names.size());
    for (const QByteArray& name : names) cookies.append(xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()));
    QList<xcb_atom_t> atoms;
    atoms.reserve(names.size());
    for (auto cookie : cookies) {
        XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookie, nullptr));
        atoms.append(reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE));
    }
    return atoms;
}

namespace {

// A connection and an unmapped window that only serve to read the server's time.
struct TimeSource {
    xcb_connection_t* connection = nullptr;
    xcb_window_t window = XCB_NONE;
    xcb_atom_t property = XCB_ATOM_NONE;

    TimeSource() {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        // xcb_connect returns an object even on failure, and that object must still be
        // disconnected. The connection member then stays null, which serverTime checks.
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return;
        }
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        window = xcb_generate_id(c);
        // Without this mask the server would send no property events here, and serverTime would
        // wait for good.
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        property = internAtoms(c, {"_BRIMOLETA_TIME"}).value(0, XCB_ATOM_NONE);
        connection = c;
    }
    // Kept for the life of the process: the server closes it when the process ends.
};

}  // namespace

xcb_timestamp_t serverTime() {
    static TimeSource source;
    xcb_connection_t* c = source.connection;
    if (!c || source.property == XCB_ATOM_NONE || xcb_connection_has_error(c)) return XCB_CURRENT_TIME;
    // Appending zero bytes leaves the property as it is, yet the server still reports a change
    // stamped with its current time.
    xcb_change_property(c, XCB_PROP_MODE_APPEND, source.window, source.property, XCB_ATOM_STRING, 8, 0, nullptr);
    // The request has to leave the output buffer before the wait below, which blocks until its
    // event arrives.
    xcb_flush(c);
    // Only this window's property events are selected on this connection.
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        const XcbReply<xcb_generic_event_t> owned(event);
        // The top bit marks events sent by another client and is not part of the type.
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) continue;
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (notify->window == source.window) return notify->time;
    }
    // Reached when the wait returns null because the connection broke.
    return XCB_CURRENT_TIME;
}

void requestActiveWindow(const X11Connection& x, xcb_window_t window, xcb_timestamp_t time, xcb_window_t current) {
    constexpr uint32_t sourcePager = 2;
    static xcb_connection_t* internedOn = nullptr;
    static xcb_atom_t active = XCB_ATOM_NONE;
    // Atom values belong to one server, so the cached one is looked up again when the connection
    // changes.
    if (internedOn != x.connection) {
        active = internAtoms(x.connection, {"_NET_ACTIVE_WINDOW"}).value(0, XCB_ATOM_NONE);
        internedOn = x.connection;
    }
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = active;
    event.data.data32[0] = sourcePager;
    event.data.data32[1] = time;
    event.data.data32[2] = current;
    // The message goes to the root window with the masks that window managers select there; the
    // managed window itself is not the recipient.
    xcb_send_event(x.connection, 0, x.root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(x.connection);
}

xcb_get_property_cookie_t requestProperty32(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                            xcb_atom_t type) {
    // 4096 items are far more than any property read here holds.
    return xcb_get_property(c, 0, window, property, type, 0, 4096);
}

// Each cookie can be redeemed once. A missing property has type none and gives an empty list; one
// of another type than requested arrives without its value and gives an empty list too.
QList<quint32> takeProperty32(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr));
    if (!reply || reply->format != 32 || reply->type == XCB_ATOM_NONE) return {};
    // The length is in bytes: 48 bytes make 12 items.
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    QList<quint32> items(count);
    std::memcpy(items.data(), xcb_get_property_value(reply.get()), size_t(count) * 4);
    return items;
}

}  // namespace brim
