#pragma once
// The desktop around the application: which application is in front, activation of this one and
// of others, and showing a file in the user's file manager. The real backend is X11Workspace
// (platform/x11); tests use test::FakeWorkspace.

#include <QString>
#include <QtGlobal>
#include <optional>

namespace brim {

// Another application, or this one, as seen through one of its windows. A plain value: whether
// it still runs is asked of the port (`WorkspacePort::isTerminated`).
struct RunningApplication {
    // The owning process; `unknownProcess` when neither the window nor the display server tells it
    // (a client on another machine, for one). Never equal to this process then.
    qint32 processIdentifier = unknownProcess;
    // The window that was active; activation is handed back through it.
    quint32 window = 0;

    static constexpr qint32 unknownProcess = -1;

    friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

class WorkspacePort {
public:
    virtual ~WorkspacePort() = default;

    // The application of the active window; none when no window is active.
    virtual std::optional<RunningApplication> frontmostApplication() const = 0;
    // This process.
    virtual qint32 currentProcessIdentifier() const = 0;
    // This application is active: the active window is one of ours.
    virtual bool isActive() const = 0;

    // Activates this application by activating its frontmost visible window that takes keyboard
    // focus; nothing when it is already active or shows no such window.
    virtual void activate() = 0;
    // Hands activation to `application`: its window is activated, or, when that window is gone,
    // the frontmost other window of the same process. Yielding activation and asking the other
    // application to activate are one request to the window manager. Nothing when the
    // application has terminated.
    virtual void activate(const RunningApplication& application) = 0;
    // Gives up activation: the frontmost visible window that is not ours becomes active; with no
    // such window, none of ours stays active. Nothing when this application is not active.
    virtual void deactivate() = 0;
    // The application has no window left to hand activation to: neither the remembered window nor
    // any other of its process.
    virtual bool isTerminated(const RunningApplication& application) const = 0;

    // Shows the file selected in the user's file manager, or at least opens its folder. Returns
    // at once; the file manager may come up later.
    virtual void showInFileManager(const QString& path) = 0;
};

}  // namespace brim
