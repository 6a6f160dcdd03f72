#include "platform/x11/xwayland_keyboard.h"

#include "platform/x11/x11_connection.h"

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

}  // namespace

bool XwaylandKeyboard::take(xcb_window_t window) {
    const auto x11 = qtX11Connection();
    if (!x11) return false;
    xcb_connection_t* c = x11->connection;
    const QList<xcb_atom_t> atoms = internAtoms(c, {"_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL"});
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
    return granted;
}

void XwaylandKeyboard::release(xcb_window_t window, bool shown) {
    if (!taken_) return;
    taken_ = false;
    const auto x11 = qtX11Connection();
    if (!x11) return;
    xcb_connection_t* c = x11->connection;
    // Another window of ours may have taken the keyboard since: its grab stays.
    if (currentHolder == window) {
        xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
        currentHolder = XCB_WINDOW_NONE;
    }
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
