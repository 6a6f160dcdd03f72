#pragma once
// Helpers for tests on the X server of the test desktop (Xvfb with openbox, evdev key codes, Alt
// on Mod1 and Num Lock on Mod2): key presses from outside through xdotool, as the user's would
// be, waiting on the event loop, and a second X client. Only the x11 tests include this header;
// they link xcb through the X11 backends.

#include <gmock/gmock.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStringList>

#include <xcb/xcb.h>

#include <cstdlib>

namespace brim::test {

inline void xdotool(const QStringList& arguments) {
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), arguments), 0) << arguments.join(' ').toStdString();
}

// Presses and releases `keys` ("ctrl+alt+n") with every other modifier released.
inline void pressKeys(const QString& keys) {
    xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys});
}

// Processes events until `done` holds; false when it never does within a generous deadline.
template <typename Predicate>
bool waitUntil(Predicate done) {
    QDeadlineTimer deadline(10000);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The X modifiers of Control-Option and of Num Lock on the test desktop.
inline constexpr quint16 xControlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
inline constexpr quint16 xNumLock = XCB_MOD_MASK_2;
inline constexpr int xBadAccess = 10;
// The X key code of the key in the N position.
inline constexpr xcb_keycode_t xKeyN = 57;

// Another X client, holding grabs of its own.
class OtherClient {
public:
    OtherClient() : connection_(xcb_connect(nullptr, nullptr)) {
        if (connected()) root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }
    ~OtherClient() { xcb_disconnect(connection_); }
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;

    bool connected() const { return !xcb_connection_has_error(connection_); }

    // The X error code of the grab, 0 when it was granted.
    int grab(xcb_keycode_t keycode, quint16 modifiers) {
        xcb_generic_error_t* error = xcb_request_check(
            connection_, xcb_grab_key_checked(connection_, 0, root_, modifiers, keycode, XCB_GRAB_MODE_ASYNC,
                                              XCB_GRAB_MODE_ASYNC));
        const int code = error ? error->error_code : 0;
        std::free(error);
        return code;
    }

private:
    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
};

// Whether another client may grab the combination: nobody holds it on the server.
inline bool isFreeOnServer(xcb_keycode_t keycode, quint16 modifiers) {
    OtherClient other;
    return other.connected() && other.grab(keycode, modifiers) == 0;
}

}  // namespace brim::test
