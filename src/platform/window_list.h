#pragma once
// The other windows on the desktop, as the full-screen detection needs them.

#include <QList>
#include <QObject>
#include <QtGlobal>
#include <optional>

#include "platform/geometry.h"

namespace brim {

// Layers, from back to front. Ordinary application windows are all in layer 0.
namespace WindowLayer {
inline constexpr int normal = 0;     // normal and dialog windows, and windows without a type
inline constexpr int floating = 3;   // utility windows, tool bars, torn-off menus
inline constexpr int splash = 5;
inline constexpr int dock = 20;      // panels and docks
inline constexpr int popup = 101;    // menus, tooltips, notifications and other transient surfaces
}  // namespace WindowLayer

struct WindowInfo {
    quint32 windowId = 0;
    // The owning process; none when neither the window nor the X server tells it (a client on
    // another machine, for one).
    std::optional<qint32> ownerPid;
    int layer = WindowLayer::normal;
    // Display coordinates (origin at the top left, y downwards), window-manager frame included.
    Rect bounds;
    // Mapped and viewable: on the current desktop and not minimised.
    bool isOnScreen = false;

    friend bool operator==(const WindowInfo&, const WindowInfo&) = default;
};

class WindowListPort : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~WindowListPort() override = default;

    // The windows the window manager manages, front to back. Desktop backgrounds are not listed.
    virtual QList<WindowInfo> windows() const = 0;
    // This process, so that callers can leave out their own windows.
    virtual qint32 ownProcessId() const = 0;

Q_SIGNALS:
    // Another window (and so possibly another application) became active.
    void activeWindowChanged();
    // The user switched to another desktop (workspace).
    void currentDesktopChanged();
};

}  // namespace brim
