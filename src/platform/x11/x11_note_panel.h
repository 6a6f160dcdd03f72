#pragma once
// The note panel on X11: a frameless Qt tool window that the window manager does not manage
// (override-redirect). Unmanaged, it has no frame, stays above the managed windows, shows on every
// workspace, has no taskbar or pager entry and never receives the focus from the window manager;
// and no window-manager binding on the window (openbox's Alt+drag, for one) takes its clicks.
// It still carries the matching EWMH hints (above, sticky, skip taskbar and pager, all desktops)
// for the tools that read them. While one of the application's own windows is up (an alert, the
// settings or About window), a panel leaves out the part that would cover it (X11OwnWindowGuard).
//
// Click-through and focus acceptance are window flags changed on the live native window (an empty
// input shape, the input hint). The native window is made once, when the panel is first shown
// (or its window first asked for), and never replaced. Key status is X input focus, given
// directly.
//
// In a Wayland session the compositor hands out the keyboard, and mutter and kwin never give it to
// an unmanaged window. There a panel that takes key status becomes, for the time of the edit, a
// window the compositor manages: a normal window, undecorated, above the others, on every
// workspace, out of the taskbar and the pager, that accepts input, at the same place and size. It
// asks the window manager to activate it as a pager does, stamped with the server's time (it
// carries the token of a later launch that asked for it: launch_token.h), and takes no keyboard
// grab. When key status is no longer allowed it is unmanaged again, and the
// compositor gives the keyboard back to the window it had focused. The wlroots compositors (sway)
// would tile such a window, or centre it and centre it again at each resize: there the panel stays
// unmanaged and takes the keyboard the way they allow (XwaylandKeyboard), with a grab that lasts
// no longer than the edit. Not every compositor honours X shapes: in a Wayland session a panel
// over one of the application's own windows leaves the screen while that window is up, rather
// than having a part cut out.
//
// The window is translucent when a compositing manager runs as the panel is made, and opaque
// otherwise. X11 has no way to keep a window out of screen captures.

#include <QDeadlineTimer>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QTimer>

#include <functional>
#include <memory>

#include "platform/display_session.h"
#include "platform/note_panel.h"
#include "platform/x11/x11_own_window_guard.h"
#include "platform/x11/xwayland_keyboard.h"

namespace brim {

class X11NotePanel final : public NotePanelPort, private X11OwnWindowGuard::Panel {
public:
    // Needs a QApplication on the xcb platform; on another platform the panel still works as a
    // Qt window, without the X11 hints. `session` decides how the panel takes the keyboard.
    explicit X11NotePanel(DisplaySession session = startupDisplaySession());
    ~X11NotePanel() override;

    X11NotePanel(const X11NotePanel&) = delete;
    X11NotePanel& operator=(const X11NotePanel&) = delete;

    Rect frame() const override;
    void setFrame(const Rect& frame) override;
    void orderFrontRegardless() override;
    void orderOut() override;
    bool isVisible() const override;
    bool ignoresMouseEvents() const override;
    void setIgnoresMouseEvents(bool ignores) override;
    NoteSharingType sharingType() const override;
    bool setSharingType(NoteSharingType type) override;
    bool allowsKeyStatus() const override;
    void setAllowsKeyStatus(bool allows) override;
    void makeKeyAndOrderFront() override;
    bool isKeyWindow() const override;
    void setKeyStatusHandler(std::function<void(bool isKey)> handler) override;
    void invalidateShadow() override;
    void close() override;
    bool isClosed() const override;
    void setContent(QWidget* content) override;
    QWidget* content() const override;
    QWidget* contentParent() const override;
    bool isTranslucent() const override;

    // The native window; the same for the panel's whole life.
    quint32 nativeWindow() const;

    // Whether a compositing manager owns the _NET_WM_CM_Sn selection of the default screen.
    static bool compositorRunning();

private:
    class Window;

    quint32 guardedWindow() const override { return nativeWindow(); }
    bool staysWhole() const override { return allowsKeyStatus() && !closed_; }
    void leaveOut(const QList<QRect>& areas) override;

    void changeWindowFlag(Qt::WindowType flag, bool on);
    void writeDesktopHints();
    // In a Wayland session: the window is managed (editing) or unmanaged (floating); a shown
    // window is shown again in its new form.
    void setManaged(bool managed);
    // In a Wayland session: whether the compositor gives the keyboard to unmanaged windows, and
    // would misplace a managed panel (the wlroots compositors).
    static bool takesKeyboardUnmanaged();
    // In a Wayland session: once the window manager has let the withdrawn window go (or has had
    // long enough), maps it again unmanaged when it is still shown.
    void finishWithdrawal();
    void writeManagedType();
    // In a Wayland session: the panel stays off the screen while it would cover one of the
    // application's windows, even while it counts as shown.
    void setSteppedAside(bool aside);
    void applySteppedAside();
    void keyStatusChanged(bool isKey);

    std::unique_ptr<Window> window_;
    QPointer<X11OwnWindowGuard> guard_;  // none without X11
    QRegion mask_;                       // the part shown, in the window's coordinates; empty: never cut
    bool translucent_ = false;
    NoteSharingType sharingType_ = NoteSharingType::readOnly;
    bool closed_ = false;
    std::function<void(bool)> keyStatusHandler_;
    DisplaySession session_;
    XwaylandKeyboard compositorKeyboard_;  // Wayland session, wlroots compositors
    bool managed_ = false;      // Wayland session: managed by the compositor's window manager while editing
    bool steppedAside_ = false; // Wayland session: kept off the screen over an own window
    // Wayland session: after an edit, until the window manager lets the window go.
    QTimer withdrawal_;
    QDeadlineTimer withdrawalLimit_;
    // The frame as last set, and where it went in Qt's coordinates with the main screen then:
    // frame() returns it as long as neither has moved, so that a fractional frame reads back
    // exactly as it was set.
    Rect frame_{0, 0, 220, 40};
    QRect placed_;
    QRect placedMainScreen_;
};

}  // namespace brim
