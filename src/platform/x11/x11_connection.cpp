#include "platform/x11/x11_connection.h"

#include <QGuiApplication>
#include <cstring>

namespace brim {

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
    if (xcb_parse_display(nullptr, &host, &display, &screenNumber) == 0) screenNumber = 0;
    std::free(host);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && it.rem > 1; ++i) xcb_screen_next(&it);
    if (it.rem == 0) return std::nullopt;
    return X11Connection{c, it.data->root};
}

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

xcb_get_property_cookie_t requestProperty32(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                            xcb_atom_t type) {
    // 4096 items are far more than any property read here holds.
    return xcb_get_property(c, 0, window, property, type, 0, 4096);
}

QList<quint32> takeProperty32(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr));
    if (!reply || reply->format != 32 || reply->type == XCB_ATOM_NONE) return {};
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    QList<quint32> items(count);
    std::memcpy(items.data(), xcb_get_property_value(reply.get()), size_t(count) * 4);
    return items;
}

}  // namespace brim
