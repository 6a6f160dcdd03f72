#pragma once
// The screens as the rest of the desktop code sees them: geometries for the placement of notes,
// display descriptions for the full-screen detection, and the screen that has a given identifier.
// Holds no state of its own: every call reads the screen list anew. Main thread only.

#include <QList>
#include <QString>
#include <optional>

#include "model/note_placement.h"
#include "platform/geometry.h"
#include "platform/screens.h"

namespace brim {

// One display as the full-screen detection sees it.
struct DisplaySnapshot {
    QString id;
    // Display coordinates, the space of the window list: origin at the top left, y downwards.
    Rect bounds;
    // Height of a camera housing at the top of the display.
    double notchHeight = 0;
    // How much of the top of the display panels take: the frame's top minus the visible frame's
    // top; 0 when the visible frame reaches the top.
    double menuBarInset = 0;

    friend bool operator==(const DisplaySnapshot&, const DisplaySnapshot&) = default;
};

class ScreenResolver {
public:
    // Not owned; must outlive the resolver.
    explicit ScreenResolver(const ScreenPort& screens) : screens_(screens) {}

    // Every screen that has an identifier, as the screen port describes it, in its order.
    QList<ScreenInfo> screens() const;
    // One geometry per screen that has an identifier, in the order of the screen list. The first
    // screen of the list is the main one.
    QList<ScreenGeometry> geometries() const;
    // One snapshot per screen that has an identifier, in the same order.
    QList<DisplaySnapshot> displaySnapshots() const;
    // The first screen with this identifier; none when no connected screen has it.
    std::optional<ScreenInfo> screen(const QString& withID) const;

private:
    const ScreenPort& screens_;
};

}  // namespace brim
