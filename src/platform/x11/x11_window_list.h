#pragma once
// The window list from the window manager's _NET_CLIENT_LIST_STACKING, with frame extents,
// window types and owning processes; activation and desktop switches from root property changes.

#include <optional>

#include "platform/window_list.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_window_owners.h"

namespace brim {

class X11RootEvents;

class X11WindowList final : public WindowListPort {
    Q_OBJECT
public:
    // Uses Qt's X connection; lists nothing when Qt does not run on X11.
    explicit X11WindowList(QObject* parent = nullptr);

    QList<WindowInfo> windows() const override;
    qint32 ownProcessId() const override;

private:
    // The layer of a window from its _NET_WM_WINDOW_TYPE list; none for a desktop background.
    std::optional<int> layerOf(const QList<quint32>& types) const;

    std::optional<X11Connection> x_;
    std::optional<X11WindowOwners> owners_;
    X11RootEvents* events_ = nullptr;
    struct Atoms {
        xcb_atom_t stacking, active, currentDesktop, frameExtents, type;
        xcb_atom_t desktop, dock, toolbar, menu, utility, splash, dialog, normal;
        xcb_atom_t dropdownMenu, popupMenu, tooltip, notification, combo, dnd;
    } atoms_{};
};

}  // namespace brim
