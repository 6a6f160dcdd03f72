/*
 * Asks the X server afresh at each displays() call; only the connection, the atoms and whether
 * RandR offers monitors are kept from construction. Without X11 or monitor support the answer is
 * an empty list. A query runs in steps that each need the one before: the monitors, then their
 * names and EDIDs, then, for two or more monitors, the screen size, the window list and the
 * windows' struts. A new work area on the root window is passed on as changed().
 */
#include "platform/x11/x11_display_details.h"

#include <xcb/randr.h>

#include "platform/x11/edid.h"
#include "platform/x11/x11_root_events.h"

namespace brim {

X11DisplayDetails::X11DisplayDetails(QObject* parent) : DisplayDetailsSource(parent), x_(qtX11Connection()) {
    if (!x_) return;
    xcb_connection_t* c = x_->connection;
    // The indexes below follow the order of these names.
    const auto atoms = internAtoms(c, {"EDID", "_NET_WORKAREA", "_NET_CLIENT_LIST", "_NET_WM_STRUT_PARTIAL", "_NET_WM_STRUT"});
    edid_ = atoms[0];
    workArea_ = atoms[1];
    clientList_ = atoms[2];
    strutPartial_ = atoms[3];
    strut_ = atoms[4];

    // Monitors arrived with RandR 1.5.
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c, &xcb_randr_id);
    // xcb owns this reply and caches it with the connection, so unlike the other replies it must
    // not be freed.
    if (randr && randr->present) {
        XcbReply<xcb_randr_query_version_reply_t> version(
            xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
        // A reply of 1.4 or a failed query leaves the flag false, and displays() then sends no
        // monitor request.
        hasMonitors_ = version && (version->major_version > 1 || version->minor_version >= 5);
    }

    // The window manager recomputes _NET_WORKAREA whenever a panel's strut changes.
    events_ = new X11RootEvents(*x_, this);
    // The property serves only as a trigger: its value is not read here, and displays() works the
    // areas out from the struts.
    connect(events_, &X11RootEvents::rootPropertyChanged, this, [this](quint32 atom) {
        if (atom == workArea_) Q_EMIT changed();
    });
}

QList<DisplayDetails> X11DisplayDetails::displays() const {
    if (!x_ || !hasMonitors_) return {};
    xcb_connection_t* c = x_->connection;
    XcbReply<xcb_randr_get_monitors_reply_t> monitors(
        xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, x_->root, 1), nullptr));
    if (!monitors) return {};

    // Holds the cookies of requests already sent. With three monitors, six requests go out before
    // the first reply is read, so they share one wait.
    struct Pending {
        xcb_get_atom_name_cookie_t name;
        std::optional<xcb_randr_get_output_property_cookie_t> edid;
        QRect bounds;
    };
    QList<Pending> pending;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem; xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t* m = it.data;
        Pending p{xcb_get_atom_name(c, m->name), std::nullopt, QRect(m->x, m->y, m->width, m->height)};
        // The first output supplies the EDID when a monitor spans several. A monitor without
        // outputs is still listed, with no identity.
        if (xcb_randr_monitor_info_outputs_length(m) > 0) {
            // An EDID block with its extensions fits in 256 items of 32 bits.
            p.edid = xcb_randr_get_output_property(c, xcb_randr_monitor_info_outputs(m)[0], edid_, XCB_ATOM_ANY, 0,
                                                   256, 0, 0);
        }
        pending.append(p);
    }

    QList<DisplayDetails> out;
    for (const Pending& p : pending) {
        DisplayDetails d;
        XcbReply<xcb_get_atom_name_reply_t> name(xcb_get_atom_name_reply(c, p.name, nullptr));
        if (name) {
            d.connector = QString::fromUtf8(xcb_get_atom_name_name(name.get()), xcb_get_atom_name_name_length(name.get()));
        }
        std::optional<EdidIdentity> identity;
        if (p.edid) {
            XcbReply<xcb_randr_get_output_property_reply_t> edid(
                xcb_randr_get_output_property_reply(c, *p.edid, nullptr));
            if (edid && edid->format == 8) {
                identity = parseEdid(QByteArray(reinterpret_cast<const char*>(xcb_randr_get_output_property_data(edid.get())),
                                                xcb_randr_get_output_property_data_length(edid.get())));
            }
        }
        d.id = screenIdentifier(identity, d.connector);
        d.name = identity ? identity->modelName : QString();
        d.bounds = p.bounds;
        out.append(d);
    }

    // With a single monitor the window manager's work area is exact, and Qt uses it.
    if (out.size() > 1) {
        // Struts count from the edges of the whole X screen, not of a monitor, hence the root
        // window's size.
        XcbReply<xcb_get_geometry_reply_t> root(xcb_get_geometry_reply(c, xcb_get_geometry(c, x_->root), nullptr));
        if (root) {
            const QSize screen(root->width, root->height);
            const QList<Strut> struts = panelStruts(screen);
            for (DisplayDetails& d : out) d.workArea = workArea(d.bounds, screen, struts);
        }
    }
    return out;
}

QList<Strut> X11DisplayDetails::panelStruts(QSize screen) const {
    xcb_connection_t* c = x_->connection;
    const QList<quint32> clients = takeProperty32(c, requestProperty32(c, x_->root, clientList_, XCB_ATOM_WINDOW));
    struct Pending {
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_property_cookie_t partial, full;
    };
    QList<Pending> pending;
    pending.reserve(clients.size());
    for (quint32 w : clients) {
        pending.append({xcb_get_window_attributes(c, w), requestProperty32(c, w, strutPartial_, XCB_ATOM_CARDINAL),
                        requestProperty32(c, w, strut_, XCB_ATOM_CARDINAL)});
    }
    QList<Strut> struts;
    for (const Pending& p : pending) {
        XcbReply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(c, p.attributes, nullptr));
        const QList<quint32> partial = takeProperty32(c, p.partial);
        const QList<quint32> full = takeProperty32(c, p.full);
        // Skipped only after all three replies are taken, since an uncollected one would stay
        // queued in the connection. Attributes are null for a window destroyed since the list was
        // read; an unmapped panel takes no space.
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
        if (auto strut = strutFromProperties(partial, full, screen)) struts.append(*strut);
    }
    return struts;
}

}  // namespace brim
