#pragma once
// What the X server knows about each monitor beyond Qt's screen list: RandR monitors with their
// native bounds and EDID identity, and, with more than one monitor, the work area of each monitor
// from the panels' struts (the window manager's _NET_WORKAREA, which Qt uses, spans all monitors).

#include <optional>

#include "platform/qt/qt_screens.h"
#include "platform/x11/struts.h"
#include "platform/x11/x11_connection.h"

namespace brim {

class X11RootEvents;

class X11DisplayDetails final : public DisplayDetailsSource {
    Q_OBJECT
public:
    // Uses Qt's X connection; lists nothing when Qt does not run on X11.
    explicit X11DisplayDetails(QObject* parent = nullptr);

    QList<DisplayDetails> displays() const override;

private:
    QList<Strut> panelStruts(QSize screen) const;

    std::optional<X11Connection> x_;
    X11RootEvents* events_ = nullptr;
    xcb_atom_t edid_ = XCB_ATOM_NONE;
    xcb_atom_t workArea_ = XCB_ATOM_NONE;
    xcb_atom_t clientList_ = XCB_ATOM_NONE;
    xcb_atom_t strutPartial_ = XCB_ATOM_NONE;
    xcb_atom_t strut_ = XCB_ATOM_NONE;
    bool hasMonitors_ = false;
};

}  // namespace brim
