#include "desktop/note_drag.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "model/note_placement.h"

namespace brim {

namespace {

// Display pixels per point of a monitor, across and down.
struct Scale {
    double x = 1;
    double y = 1;
};

Scale scaleOf(const ScreenInfo& screen) {
    Scale scale;
    const Rect& pixels = screen.nativeBounds;
    if (screen.frame.width > 0 && pixels.width > 0) scale.x = pixels.width / screen.frame.width;
    if (screen.frame.height > 0 && pixels.height > 0) scale.y = pixels.height / screen.frame.height;
    return scale;
}

// A point of the display in desktop coordinates, counted in the points of `screen`.
Point toDesktop(Point display, const ScreenInfo& screen) {
    const Scale scale = scaleOf(screen);
    return {screen.frame.minX() + (display.x - screen.nativeBounds.minX()) / scale.x,
            screen.frame.maxY() - (display.y - screen.nativeBounds.minY()) / scale.y};
}

Point centre(const Rect& r) { return {r.midX(), r.midY()}; }

// The part of a monitor (display coordinates) where a panel's centre makes it the panel's.
Rect holdingArea(const ScreenInfo& screen) {
    const Scale scale = scaleOf(screen);
    const double dx = NoteDrag::centreMargin * scale.x, dy = NoteDrag::centreMargin * scale.y;
    const Rect& bounds = screen.nativeBounds;
    if (bounds.width <= 2 * dx || bounds.height <= 2 * dy) return bounds;
    return {bounds.x + dx, bounds.y + dy, bounds.width - 2 * dx, bounds.height - 2 * dy};
}

const ScreenInfo* withID(const QString& id, const QList<ScreenInfo>& screens) {
    for (const ScreenInfo& screen : screens)
        if (screen.id == id) return &screen;
    return nullptr;
}

}  // namespace

NoteDrag::NoteDrag(Point mouse, const Rect& frame, QList<ScreenInfo> screens)
    : size_(frame.size()), screens_(std::move(screens)) {
    if (screens_.isEmpty()) return;
    // The panel is drawn at the scale of the monitor that holds its centre (the one it overlaps
    // most, or the nearest, when none does): the pointer's spot on it is measured in its points.
    const ScreenInfo* holder = nullptr;
    for (const ScreenInfo& screen : screens_) {
        if (screen.frame.contains(centre(frame))) {
            holder = &screen;
            break;
        }
    }
    if (!holder) {
        QList<ScreenGeometry> geometries;
        for (const ScreenInfo& s : screens_)
            geometries.append(ScreenGeometry{s.id, s.frame, s.visibleFrame, s.notchHeight, s.isMain});
        holder = withID(ScreenGeometry::best(frame, geometries)->id, screens_);
    }
    const Point held = toDesktop(mouse, *holder);
    grab_ = {held.x - frame.minX(), frame.maxY() - held.y};
    screenID_ = holder->id;
}

std::optional<Rect> NoteDrag::follow(Point mouse) {
    if (screens_.isEmpty()) return std::nullopt;
    // The panel in display coordinates when drawn at the scale of `screen`.
    const auto placedOn = [&](const ScreenInfo& screen) {
        const Scale scale = scaleOf(screen);
        return Rect{mouse.x - grab_.x * scale.x, mouse.y - grab_.y * scale.y, size_.width * scale.x,
                    size_.height * scale.y};
    };

    const ScreenInfo* under = nullptr;
    for (const ScreenInfo& screen : screens_) {
        if (screen.nativeBounds.contains(mouse)) {
            under = &screen;
            break;
        }
    }
    // The monitor under the pointer first: near a border, where the panel at one scale and at the
    // other might each have its centre on its own monitor, it wins.
    QList<const ScreenInfo*> candidates;
    if (under) candidates.append(under);
    for (const ScreenInfo& screen : screens_)
        if (&screen != under) candidates.append(&screen);

    const ScreenInfo* chosen = nullptr;
    Rect placed;
    for (const ScreenInfo* screen : candidates) {
        placed = placedOn(*screen);
        if (holdingArea(*screen).contains(centre(placed))) {
            chosen = screen;
            break;
        }
    }
    if (!chosen) {
        chosen = under ? under : withID(screenID_, screens_);
        if (!chosen) chosen = &screens_.first();
        placed = placedOn(*chosen);
        const Rect area = holdingArea(*chosen);
        const Point c = centre(placed);
        placed.x += std::clamp(c.x, area.minX(), area.maxX()) - c.x;
        placed.y += std::clamp(c.y, area.minY(), area.maxY()) - c.y;
    }

    screenID_ = chosen->id;
    // On whole points, where the window system can put it (a pixel at scale 2 is half a point), so
    // that the place stored at the drop is the one the note has.
    const Point topLeft = toDesktop(placed.origin(), *chosen);
    const double top = std::round(topLeft.y);
    return Rect{std::round(topLeft.x), top - size_.height, size_.width, size_.height};
}

}  // namespace brim
