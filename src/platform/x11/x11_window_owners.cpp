/*
 * Finds the process behind a window, from a property value or by asking the X server. The
 * constructor settles once whether the server can answer, and fromServer returns none without a
 * request when it cannot. ownerOf chains both ways for a single window; a caller that batches its
 * property reads uses the two steps separately.
 */
#include "platform/x11/x11_window_owners.h"

#include <xcb/res.h>

namespace brim {

X11WindowOwners::X11WindowOwners(xcb_connection_t* c) : c_(c) {
    pidAtom_ = internAtoms(c, {"_NET_WM_PID"}).first();
    const xcb_query_extension_reply_t* res = xcb_get_extension_data(c, &xcb_res_id);
    if (res && res->present) {
        // Client ids (and with them process ids) arrived with version 1.2.
        XcbReply<xcb_res_query_version_reply_t> version(
            xcb_res_query_version_reply(c, xcb_res_query_version(c, 1, 2), nullptr));
        // Versions 1.2 and 2.0 pass, 1.1 does not; a failed query counts as no support.
        serverTellsPids_ =
            version && (version->server_major > 1 || (version->server_major == 1 && version->server_minor >= 2));
    }
}

std::optional<qint32> X11WindowOwners::fromProperty(const QList<quint32>& value) {
    if (value.isEmpty() || value.first() == 0) return std::nullopt;
    return qint32(value.first());
}

std::optional<qint32> X11WindowOwners::fromServer(xcb_window_t window) const {
    if (!serverTellsPids_) return std::nullopt;
    // Any resource id stands for the client that created it, so the window's own id is enough.
    xcb_res_client_id_spec_t query{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    XcbReply<xcb_res_query_client_ids_reply_t> reply(
        xcb_res_query_client_ids_reply(c_, xcb_res_query_client_ids(c_, 1, &query), nullptr));
    if (!reply) return std::nullopt;
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem; xcb_res_client_id_value_next(&it)) {
        // An entry may carry another kind of id or no value, so both are checked before the value
        // is read.
        if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
            xcb_res_client_id_value_value_length(it.data) >= 1) {
            return qint32(*xcb_res_client_id_value_value(it.data));
        }
    }
    return std::nullopt;
}

std::optional<qint32> X11WindowOwners::ownerOf(xcb_window_t window) const {
    if (auto pid = fromProperty(takeProperty32(c_, requestProperty32(c_, window, pidAtom_, XCB_ATOM_CARDINAL)))) return pid;
    return fromServer(window);
}

}  // namespace brim
