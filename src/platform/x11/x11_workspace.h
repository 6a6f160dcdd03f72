#pragma once
// The workspace on X11 with an EWMH window manager. The frontmost application is the owner of
// _NET_ACTIVE_WINDOW; activation is asked of the window manager with a _NET_ACTIVE_WINDOW client
// message that says it comes from a pager (source indication 2), which window managers carry out
// without focus-stealing checks, and the window is given the keyboard focus directly as well, so
// that it gets it back even from a window manager that believes it still has it. This application is active when the active window, or the
// window that has keyboard focus, belongs to this process. Files are shown through the session's
// file manager (platform/qt/file_manager.h).
//
// In a Wayland session the compositor hands out the keyboard, among windows the X server does not
// know (the native Wayland ones): activation is only the request to its window manager, and
// giving activation up leaves the choice to the compositor, which gives the keyboard back to the
// window it had focused when ours goes.

#include <optional>

#include "platform/display_session.h"
#include "platform/qt/file_manager.h"
#include "platform/workspace.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_window_list.h"
#include "platform/x11/x11_window_owners.h"

namespace brim {

class X11Workspace final : public WorkspacePort {
public:
    // Uses Qt's X connection; without X11 no application is ever frontmost and activation does
    // nothing. `log` (not owned, may be null) receives file-manager failures.
    explicit X11Workspace(FileManagerCalls fileManager = FileManagerCalls::desktop(), LogSink* log = nullptr,
                          DisplaySession session = startupDisplaySession());

    std::optional<RunningApplication> frontmostApplication() const override;
    qint32 currentProcessIdentifier() const override;
    bool isActive() const override;
    void activate() override;
    void activate(const RunningApplication& application) override;
    void deactivate() override;
    bool isTerminated(const RunningApplication& application) const override;
    void showInFileManager(const QString& path) override;

private:
    std::optional<xcb_window_t> activeWindow() const;
    bool isOurs(xcb_window_t window) const;
    // The window to hand activation to: the application's own when the window manager still
    // manages it, else the frontmost other window of the same process.
    std::optional<xcb_window_t> handBackWindow(const RunningApplication& application) const;
    // The window's WM_HINTS let it take the keyboard focus.
    bool takesFocus(xcb_window_t window) const;
    // A visible window of an ordinary layer that takes keyboard focus.
    bool canTakeActivation(const WindowInfo& window) const;
    // Gives the window the keyboard focus when it takes it and is viewable (on X11 only), and asks
    // the window manager to activate it, both stamped with the server's time.
    void requestActivation(xcb_window_t window) const;

    std::optional<X11Connection> x_;
    std::optional<X11WindowOwners> owners_;
    X11WindowList windows_;
    xcb_atom_t activeAtom_ = XCB_ATOM_NONE;
    xcb_atom_t clientListAtom_ = XCB_ATOM_NONE;
    FileManagerCalls fileManager_;
    LogSink* log_;
    DisplaySession session_;
};

}  // namespace brim
