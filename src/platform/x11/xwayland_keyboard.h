#pragma once
// The keyboard for an unmanaged X window under a wlroots compositor (sway, labwc, wayfire, ...),
// which Xwayland serves.
//
// There the compositor, not the X server, decides which window the keys go to, and the X window
// manager built into it puts the X input focus back whenever a client moves it by itself. What
// these compositors do instead is give the keyboard to an unmanaged window that is mapped with a
// window type asking for input (anything but the utility, menu, tooltip, notification, splash,
// combo and drag-and-drop types), and give it back to the window they had focused when that
// window is unmapped while it has it. Their window manager leaves a keyboard grab alone, so a
// grab has the X server deliver the keys to the window.
//
// So taking the keyboard retypes the window as a normal one, maps it again and grabs the
// keyboard for it; releasing it undoes all three. The grab lasts no longer than that: it goes as
// soon as another window becomes the active one (another X window, or a Wayland window after an X
// one), which the window manager publishes, and the window then hears that it lost the focus.
// (A Wayland window taking the keyboard from the unmanaged window itself is not told to X
// clients: there the keys simply stop coming.) One window of the process holds it at a time.
// Main thread only; needs Qt's X connection, and does nothing without one.

#include <QList>

#include <xcb/xcb.h>

#include <memory>

namespace brim {

class X11RootEvents;

class XwaylandKeyboard {
public:
    XwaylandKeyboard();
    ~XwaylandKeyboard();
    XwaylandKeyboard(const XwaylandKeyboard&) = delete;
    XwaylandKeyboard& operator=(const XwaylandKeyboard&) = delete;

    // Takes the keyboard for `window`, which is mapped and unmanaged. Returns whether the X server
    // granted the grab (it refuses while another client holds the keyboard).
    bool take(xcb_window_t window);
    // Gives the keyboard back when `window` took it: its own window type comes back and, when it
    // stays `shown`, it is mapped again, which makes the compositor return the keyboard to the
    // window it had focused before. Nothing when the window had not taken it.
    void release(xcb_window_t window, bool shown);

    // Whether the window manager of the X server is one of the wlroots compositors'.
    static bool servesThisDesktop();

private:
    void ungrab(xcb_window_t window);

    bool taken_ = false;
    QList<quint32> ownTypes_;  // the window's types before it took the keyboard
    std::unique_ptr<X11RootEvents> activation_;  // while taken: changes of the active window
};

}  // namespace brim
