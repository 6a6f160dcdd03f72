#pragma once
// Access to the X server through the connection Qt already holds, and small helpers for the
// requests the X11 backends share. Requests go out together and replies are collected afterwards,
// so a whole query costs one round trip.

#include <xcb/xcb.h>

#include <QByteArray>
#include <QList>
#include <cstdlib>
#include <memory>
#include <optional>

namespace brim {

struct X11Connection {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
};

// Qt's connection and the root window of its default screen; none when Qt does not run on X11.
std::optional<X11Connection> qtX11Connection();

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
// An xcb reply, freed when it goes out of scope.
template <typename T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;

// Interns the names in one round trip; an atom that could not be interned is XCB_ATOM_NONE.
QList<xcb_atom_t> internAtoms(xcb_connection_t* c, const QList<QByteArray>& names);

// The X server's time now, for requests that must name the moment they stand for (activation
// requests to the window manager, changes of the input focus). A zero-length append to a property
// of a window of our own comes back as a PropertyNotify event stamped by the server; it is asked on
// a connection of its own, so that the event is not one that Qt reads. XCB_CURRENT_TIME when the
// server cannot be asked.
xcb_timestamp_t serverTime();

// Asks the window manager to make `window` the active window, as a pager does (source
// indication 2): window managers, and the X window managers of Wayland compositors, carry that out
// without their focus-stealing checks. `time` is the moment the request stands for (serverTime(),
// so that it is never older than the focus it takes over); `current` is the window active now, or
// XCB_WINDOW_NONE.
void requestActiveWindow(const X11Connection& x, xcb_window_t window, xcb_timestamp_t time, xcb_window_t current);

// Asks for a whole property of 32-bit items (CARDINAL, WINDOW, ATOM, ...).
xcb_get_property_cookie_t requestProperty32(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                            xcb_atom_t type);
// The items of such a property; empty when it is missing or has another type or format.
QList<quint32> takeProperty32(xcb_connection_t* c, xcb_get_property_cookie_t cookie);

}  // namespace brim
