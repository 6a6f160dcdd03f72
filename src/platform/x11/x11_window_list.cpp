/*
 * Takes a snapshot of the windows that the window manager lists, front to back, and signals
 * changes of the active window and the current desktop from root property events. A snapshot is
 * made in passes: the requests for all windows are sent first, then the replies are collected, so
 * that the waiting does not add up per request. Windows left without a process id are then looked
 * up one at a time. The constructor prepares the atoms and the owner lookup that the snapshot
 * relies on.
 */
#include "platform/x11/x11_window_list.h"

#include <QCoreApplication>

#include "platform/x11/x11_root_events.h"

namespace brim {

X11WindowList::X11WindowList(QObject* parent) : WindowListPort(parent), x_(qtX11Connection()) {
    if (!x_) return;
    xcb_connection_t* c = x_->connection;
    const auto a = internAtoms(c, {"_NET_CLIENT_LIST_STACKING",
                                   "_NET_ACTIVE_WINDOW",
                                   "_NET_CURRENT_DESKTOP",
                                   "_NET_FRAME_EXTENTS",
                                   "_NET_WM_WINDOW_TYPE",
                                   "_NET_WM_WINDOW_TYPE_DESKTOP",
                                   "_NET_WM_WINDOW_TYPE_DOCK",
                                   "_NET_WM_WINDOW_TYPE_TOOLBAR",
                                   "_NET_WM_WINDOW_TYPE_MENU",
                                   "_NET_WM_WINDOW_TYPE_UTILITY",
                                   "_NET_WM_WINDOW_TYPE_SPLASH",
                                   "_NET_WM_WINDOW_TYPE_DIALOG",
                                   "_NET_WM_WINDOW_TYPE_NORMAL",
                                   "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
                                   "_NET_WM_WINDOW_TYPE_POPUP_MENU",
                                   "_NET_WM_WINDOW_TYPE_TOOLTIP",
                                   "_NET_WM_WINDOW_TYPE_NOTIFICATION",
                                   "_NET_WM_WINDOW_TYPE_COMBO",
                                   "_NET_WM_WINDOW_TYPE_DND"});
    // Filled by position: the names above must stay in the order of the fields of Atoms, so that
    // a[0] is stacking, a[5] desktop and a[18] dnd. A name added in one place only would shift the
    // ones after it.
    atoms_ = Atoms{a[0],  a[1],  a[2],  a[3],  a[4],  a[5],  a[6],  a[7],  a[8],  a[9],
                   a[10], a[11], a[12], a[13], a[14], a[15], a[16], a[17], a[18]};
    owners_.emplace(c);

    // Parented to this object, so Qt deletes it along with the list.
    events_ = new X11RootEvents(*x_, this);
    connect(events_, &X11RootEvents::rootPropertyChanged, this, [this](quint32 atom) {
        if (atom == atoms_.active) Q_EMIT activeWindowChanged();
        if (atom == atoms_.currentDesktop) Q_EMIT currentDesktopChanged();
    });
}

qint32 X11WindowList::ownProcessId() const { return qint32(QCoreApplication::applicationPid()); }

// None tells windows() to leave the window out. Unknown types are skipped: an unknown type
// followed by dock gives the dock layer.
std::optional<int> X11WindowList::layerOf(const QList<quint32>& types) const {
    // The list is in order of preference; the first type we know decides.
    for (quint32 t : types) {
        if (t == atoms_.desktop) return std::nullopt;
        if (t == atoms_.normal || t == atoms_.dialog) return WindowLayer::normal;
        if (t == atoms_.dock) return WindowLayer::dock;
        if (t == atoms_.toolbar || t == atoms_.menu || t == atoms_.utility) return WindowLayer::floating;
        if (t == atoms_.splash) return WindowLayer::splash;
        if (t == atoms_.dropdownMenu || t == atoms_.popupMenu || t == atoms_.tooltip || t == atoms_.notification ||
            t == atoms_.combo || t == atoms_.dnd)
            return WindowLayer::popup;
    }
    // Reached with an empty list too, so a window that sets no type counts as an ordinary one.
    return WindowLayer::normal;
}

QList<WindowInfo> X11WindowList::windows() const {
    if (!x_) return {};
    xcb_connection_t* c = x_->connection;
    // This reply has to be waited for, since the requests below need the window ids. A missing or
    // empty property gives an empty result.
    const QList<quint32> stacking = takeProperty32(c, requestProperty32(c, x_->root, atoms_.stacking, XCB_ATOM_WINDOW));

    struct Pending {
        xcb_window_t window;
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t origin;
        xcb_get_property_cookie_t extents, pid, type;
    };
    QList<Pending> pending;
    pending.reserve(stacking.size());
    // The property lists bottom to top; callers want front to back.
    for (auto it = stacking.crbegin(); it != stacking.crend(); ++it) {
        const xcb_window_t w = *it;
        pending.append({w, xcb_get_window_attributes(c, w), xcb_get_geometry(c, w),
                        xcb_translate_coordinates(c, w, x_->root, 0, 0),
                        requestProperty32(c, w, atoms_.frameExtents, XCB_ATOM_CARDINAL),
                        requestProperty32(c, w, owners_->pidAtom(), XCB_ATOM_CARDINAL),
                        requestProperty32(c, w, atoms_.type, XCB_ATOM_ATOM)});
    }

    QList<WindowInfo> out;
    for (const Pending& p : pending) {
        // All six replies are taken before any check, even for a window that is gone: xcb keeps a
        // reply that nobody collects until the connection closes.
        XcbReply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(c, p.attributes, nullptr));
        XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, p.geometry, nullptr));
        XcbReply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(c, p.origin, nullptr));
        const QList<quint32> extents = takeProperty32(c, p.extents);
        const QList<quint32> pid = takeProperty32(c, p.pid);
        const QList<quint32> types = takeProperty32(c, p.type);
        if (!attributes || !geometry || !origin) continue;  // the window went away meanwhile
        const std::optional<int> layer = layerOf(types);
        if (!layer) continue;

        WindowInfo info;
        info.windowId = p.window;
        info.layer = *layer;
        // Viewable means that the window and all its ancestors are mapped. Other windows stay in
        // the list, marked as not on screen.
        info.isOnScreen = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        // Frame extents: left, right, top, bottom.
        const double left = extents.size() >= 4 ? extents[0] : 0, right = extents.size() >= 4 ? extents[1] : 0;
        const double top = extents.size() >= 4 ? extents[2] : 0, bottom = extents.size() >= 4 ? extents[3] : 0;
        // The origin is that of the client area, so the frame is added around it. A client of
        // 800x600 at (105, 130) with extents 5, 5, 30, 5 gives 810x635 at (100, 100).
        info.bounds = Rect(origin->dst_x - left, origin->dst_y - top, geometry->width + left + right,
                           geometry->height + top + bottom);
        info.ownerPid = X11WindowOwners::fromProperty(pid);
        out.append(info);
    }
    // Each lookup here waits for its own reply, so it is made only for windows that passed the
    // filters and have no usable property. The owner stays empty when the server cannot tell
    // either.
    for (WindowInfo& info : out) {
        if (!info.ownerPid) info.ownerPid = owners_->fromServer(info.windowId);
    }
    return out;
}

}  // namespace brim
