#pragma once
// The process that owns a window: the _NET_WM_PID property that the client set, else what the X
// server knows of the client through the X-Resource extension (clients on this machine only).

#include <QList>
#include <optional>

#include "platform/x11/x11_connection.h"

namespace brim {

class X11WindowOwners {
public:
    // Interns _NET_WM_PID and asks once whether the server tells client processes.
    explicit X11WindowOwners(xcb_connection_t* c);

    // The atom of _NET_WM_PID, for callers that read the property together with others.
    xcb_atom_t pidAtom() const { return pidAtom_; }
    // The process named by a _NET_WM_PID value; none when it is missing or 0.
    static std::optional<qint32> fromProperty(const QList<quint32>& value);
    // The process of the client that created the window, from the X server.
    std::optional<qint32> fromServer(xcb_window_t window) const;
    // The property first, else the server: two round trips at most.
    std::optional<qint32> ownerOf(xcb_window_t window) const;

private:
    xcb_connection_t* c_;
    xcb_atom_t pidAtom_ = XCB_ATOM_NONE;
    bool serverTellsPids_ = false;
};

}  // namespace brim
