#pragma once
// The kind of graphical session the application runs in. The application always draws through X
// (under Wayland, through Xwayland), but a Wayland compositor decides the keyboard focus and the
// global shortcuts itself: the backends that meet those limits read the session here. Nothing
// above the ports asks for it.

#include <QStringView>

namespace brim {

enum class DisplaySession {
    x11,
    wayland,
};

// The session named by XDG_SESSION_TYPE ("x11" or "wayland"); for any other value (unset, "tty"
// when a compositor was started from a console, "unspecified"), a Wayland session when
// WAYLAND_DISPLAY names a compositor's socket, else X11.
DisplaySession displaySessionFrom(QStringView xdgSessionType, QStringView waylandDisplay);

// The session this process started in: read from its environment on the first call, the same
// answer afterwards.
DisplaySession startupDisplaySession();

}  // namespace brim
