#include "platform/x11/launch_token.h"

#include <QElapsedTimer>

#include <algorithm>
#include <utility>

#include "platform/launch_token_text.h"
#include "platform/x11/x11_connection.h"

namespace brim {

namespace {

// A launch is followed at once by what it asked for; a token is not kept for anything later.
constexpr qint64 tokenLifetimeMs = 10000;

QByteArray pendingToken;
QElapsedTimer pendingAge;

QByteArray takeToken() {
    if (pendingToken.isEmpty() || !pendingAge.isValid() || pendingAge.elapsed() > tokenLifetimeMs) {
        pendingToken.clear();
        return {};
    }
    return std::exchange(pendingToken, QByteArray());
}

// The startup-notification message "remove: ID=<token>", sent to the root window in pieces of 20
// bytes, the first as _NET_STARTUP_INFO_BEGIN, the last ending with a zero byte.
void sendRemove(const X11Connection& x, xcb_window_t from, const QByteArray& token) {
    const QList<xcb_atom_t> atoms = internAtoms(x.connection, {"_NET_STARTUP_INFO_BEGIN", "_NET_STARTUP_INFO"});
    QByteArray message = "remove: ID=" + token;
    message.append('\0');
    for (qsizetype offset = 0; offset < message.size(); offset += 20) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 8;
        event.window = from;
        event.type = offset == 0 ? atoms[0] : atoms[1];
        const QByteArray piece = message.mid(offset, 20);
        std::copy(piece.cbegin(), piece.cend(), event.data.data8);
        xcb_send_event(x.connection, 0, x.root, XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char*>(&event));
    }
    xcb_flush(x.connection);
}

}  // namespace

bool isLaunchToken(QStringView token) {
    // Anything beyond ASCII is more than one byte here, and refused for it.
    const QByteArray bytes = token.toUtf8();
    return isLaunchTokenText(std::string_view(bytes.constData(), size_t(bytes.size())));
}

void rememberLaunchToken(const QString& token) {
    if (!isLaunchToken(token)) return;
    pendingToken = token.toLatin1();
    pendingAge.start();
}

void attachLaunchToken(xcb_window_t window) {
    const QByteArray token = takeToken();
    const auto x11 = qtX11Connection();
    if (token.isEmpty() || !x11) return;
    const QList<xcb_atom_t> atoms = internAtoms(x11->connection, {"_NET_STARTUP_ID", "UTF8_STRING"});
    xcb_change_property(x11->connection, XCB_PROP_MODE_REPLACE, window, atoms[0], atoms[1], 8,
                        uint32_t(token.size()), token.constData());
    sendRemove(*x11, window, token);
}

void finishLaunch() {
    const QByteArray token = takeToken();
    const auto x11 = qtX11Connection();
    if (token.isEmpty() || !x11) return;
    // The message names a window of the sender: one made for it.
    const xcb_window_t window = xcb_generate_id(x11->connection);
    xcb_create_window(x11->connection, XCB_COPY_FROM_PARENT, window, x11->root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    sendRemove(*x11, window, token);
    xcb_destroy_window(x11->connection, window);
    xcb_flush(x11->connection);
}

}  // namespace brim
