#pragma once
// Global shortcuts on X11: each registration grabs its key on every root window, once for each
// state of Caps Lock and Num Lock, so that the locks never hide a press. Presses are read from
// the application's own X connection through a native event filter.

#include <QAbstractNativeEventFilter>
#include <QMap>

#include <optional>

#include <xcb/xcb.h>

#include "platform/hot_keys.h"

namespace brim {

class X11HotKeys final : public HotKeyPort, private QAbstractNativeEventFilter {
public:
    // Uses the X connection of the running QGuiApplication. Without one (no application object,
    // or another platform), installation and registration fail with internalError.
    X11HotKeys();
    // Releases every grab that is still held.
    ~X11HotKeys() override;

    X11HotKeys(const X11HotKeys&) = delete;
    X11HotKeys& operator=(const X11HotKeys&) = delete;

    HotKeyStatus installEventHandler(HotKeyEventHandler handler) override;
    bool isEventHandlerInstalled() const override;
    HotKeyRegistration registerHotKey(HotKeyID id, quint32 keyCode, quint32 carbonModifiers) override;
    HotKeyStatus unregisterHotKey(HotKeyRef reference) override;
    QList<SystemHotKey> systemHotKeys() const override;

    // The combinations that the X server or the session consume before any client sees them:
    // switching to a virtual terminal (Control-Option-F1 to F12), killing the server
    // (Control-Option-Backspace) and the session's Control-Option-Delete. All enabled.
    static QList<SystemHotKey> reservedCombinations();

private:
    struct Grab {
        xcb_window_t root;
        quint16 modifiers;
    };
    struct Registration {
        HotKeyID id;
        xcb_keycode_t keycode = 0;
        quint16 modifiers = 0;     // the X modifiers of the combination, without any lock
        quint16 lockModifiers = 0; // Caps Lock and Num Lock, ignored when matching a press
        QList<Grab> grabs;
        // Held keys repeat. Repeats come either as further presses while the key is down, or as
        // a release and a press with the same time stamp; neither is a new press.
        bool down = false;
        std::optional<xcb_timestamp_t> releasedAt;
    };

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    void ungrab(xcb_keycode_t keycode, const QList<Grab>& grabs);

    xcb_connection_t* connection_ = nullptr;
    HotKeyEventHandler handler_;
    bool filterInstalled_ = false;
    QMap<quint64, Registration> registrations_;
    quint64 nextReference_ = 1;
};

}  // namespace brim
