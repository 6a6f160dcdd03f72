#include "platform/x11/xwayland_keyboard.h"

#include <QByteArray>

#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_root_events.h"

namespace brim {

namespace {

// The window whose grab holds the keyboard; one for the whole process.
xcb_window_t currentHolder = XCB_WINDOW_NONE;

// Unmapping and mapping again: the compositor sees the window leave and come back with the type it
// has now.
void remap(xcb_connection_t* c, xcb_window_t window) {
    xcb_unmap_window(c, window);
    xcb_map_window(c, window);
}

xcb_window_t activeWindow(const X11Connection& x, xcb_atom_t active) {
    return takeProperty32(x.connection, requestProperty32(x.connection, x.root, active, XCB_ATOM_WINDOW))
        .value(0, XCB_WINDOW_NONE);
}

}  // namespace

XwaylandKeyboard::XwaylandKeyboard() = default;

XwaylandKeyboard::~XwaylandKeyboard() = default;

bool XwaylandKeyboard::servesThisDesktop() {
    const auto x11 = qtX11Connection();
    if (!x11) return false;
    xcb_connection_t* c = x11->connection;
    const QList<xcb_atom_t> atoms = internAtoms(c, {"_NET_SUPPORTING_WM_CHECK", "_NET_WM_NAME", "UTF8_STRING"});
    const xcb_window_t check =
        takeProperty32(c, requestProperty32(c, x11->root, atoms[0], XCB_ATOM_WINDOW)).value(0, XCB_WINDOW_NONE);
    if (check == XCB_WINDOW_NONE) return false;
    XcbReply<xcb_get_property_reply_t> name(
        xcb_get_property_reply(c, xcb_get_property(c, 0, check, atoms[1], atoms[2], 0, 64), nullptr));
    if (!name || name->format != 8) return false;
    const QByteArray text(static_cast<const char*>(xcb_get_property_value(name.get())),
                          xcb_get_property_value_length(name.get()));
    return text == "wlroots wm";
}

bool XwaylandKeyboard::take(xcb_window_t window) {
    const auto x11 = qtX11Connection();
    if (!x11) return false;
    xcb_connection_t* c = x11->connection;
    const QList<xcb_atom_t> atoms =
        internAtoms(c, {"_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_ACTIVE_WINDOW"});
    if (!taken_) {
        ownTypes_ = takeProperty32(c, requestProperty32(c, window, atoms[0], XCB_ATOM_ATOM));
        taken_ = true;
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atoms[0], XCB_ATOM_ATOM, 32, 1, &atoms[1]);
    remap(c, window);
    // Owner events: keys over the application's other windows still reach them as usual.
    XcbReply<xcb_grab_keyboard_reply_t> grab(xcb_grab_keyboard_reply(
        c, xcb_grab_keyboard(c, 1, window, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr));
    const bool granted = grab && grab->status == XCB_GRAB_STATUS_SUCCESS;
    // A refused grab leaves none of ours: the caller released any before.
    currentHolder = granted ? window : xcb_window_t(XCB_WINDOW_NONE);
    xcb_flush(c);
    if (granted) {
        // Another window made active takes the keys from here on: the grab goes with it.
        const xcb_atom_t active = atoms[2];
        const xcb_window_t activeAtTake = activeWindow(*x11, active);
        activation_ = std::make_unique<X11RootEvents>(*x11);
        QObject::connect(activation_.get(), &X11RootEvents::rootPropertyChanged, activation_.get(),
                         [this, window, active, activeAtTake, x = *x11](quint32 atom) {
                             if (atom != active || activeWindow(x, active) == activeAtTake) return;
                             ungrab(window);
                         });
    }
    return granted;
}

void XwaylandKeyboard::ungrab(xcb_window_t window) {
    // Dropped later: this may run inside one of its own signals.
    if (activation_) activation_.release()->deleteLater();
    // Another window of ours may have taken the keyboard since: its grab stays.
    if (currentHolder != window) return;
    const auto x11 = qtX11Connection();
    if (!x11) return;
    xcb_ungrab_keyboard(x11->connection, XCB_CURRENT_TIME);
    xcb_flush(x11->connection);
    currentHolder = XCB_WINDOW_NONE;
}

void XwaylandKeyboard::release(xcb_window_t window, bool shown) {
    if (!taken_) return;
    taken_ = false;
    ungrab(window);
    const auto x11 = qtX11Connection();
    if (!x11) return;
    xcb_connection_t* c = x11->connection;
    const xcb_atom_t type = internAtoms(c, {"_NET_WM_WINDOW_TYPE"}).value(0, XCB_ATOM_NONE);
    if (ownTypes_.isEmpty())
        xcb_delete_property(c, window, type);
    else
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, type, XCB_ATOM_ATOM, 32, uint32_t(ownTypes_.size()),
                            ownTypes_.constData());
    ownTypes_.clear();
    if (shown) remap(c, window);
    xcb_flush(c);
}

}  // namespace brim
