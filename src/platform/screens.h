#pragma once
// The screens of the desktop as notes and the full-screen detection see them.

#include <QList>
#include <QObject>
#include <QString>

#include "platform/geometry.h"

namespace brim {

struct ScreenInfo {
    // Stays the same across launches and reconnections: a name-based UUID from the monitor's own
    // identity (manufacturer, model, serial) when it reports one, else "display-" + connector name.
    QString id;
    // The monitor's model name, as its EDID gives it; empty when the monitor does not tell (the
    // connector's name, "HDMI-1" or "screen", means nothing to the user).
    QString name;
    // Desktop coordinates (origin at the bottom left of the main screen, y upwards).
    Rect frame;
    // The part of `frame` that panels and docks on this monitor leave free.
    Rect visibleFrame;
    // Display coordinates, the same space as the window list's bounds: pixels of the X screen,
    // origin at its top left, y downwards.
    Rect nativeBounds;
    // Height of a camera housing at the top of the screen; always 0 on this platform.
    double notchHeight = 0;
    // The primary monitor; it is always listed first.
    bool isMain = false;

    friend bool operator==(const ScreenInfo&, const ScreenInfo&) = default;
};

class ScreenPort : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ScreenPort() override = default;

    // The connected screens, read anew on every call: the main screen first, then the others.
    // Empty when no screen is connected.
    virtual QList<ScreenInfo> screens() const = 0;

Q_SIGNALS:
    // A screen was added or removed, the main screen changed, or a frame or visible frame moved.
    // Delivered on the main thread, once per burst of changes.
    void screensChanged();
};

}  // namespace brim
