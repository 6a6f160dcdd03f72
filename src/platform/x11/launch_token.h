#pragma once
// The startup-notification or activation token of a launch (DESKTOP_STARTUP_ID, or
// XDG_ACTIVATION_TOKEN, which the desktop's launchers set for the programs they start). A later
// launch hands the running instance its request together with its token; the window that the
// request activates carries it (_NET_STARTUP_ID, read by the window managers of mutter and kwin,
// which match it with the launch they started), and the desktop is told that the launch is
// complete (the startup-notification "remove" message), which ends its launch feedback.
// Main thread only; without Qt's X connection nothing is sent.

#include <QByteArray>
#include <QString>

#include <xcb/xcb.h>

namespace brim {

// Whether `token` can stand for a launch (isLaunchTokenText). Anything else is never passed on.
bool isLaunchToken(QStringView token);

// Keeps `token` (when it is one) for the window about to be activated, for a few seconds at most.
void rememberLaunchToken(const QString& token);
// Sets the remembered token, if any and still fresh, as the _NET_STARTUP_ID of `window`, which is
// about to be mapped, and tells the desktop that the launch is complete. Takes the token: the next
// call finds none.
void attachLaunchToken(xcb_window_t window);
// Tells the desktop that the launch of the remembered token is complete, when no window took it.
void finishLaunch();

}  // namespace brim
