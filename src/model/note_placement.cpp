/*
 * Turns a note's placement into a rectangle, resolves which screen a note or rectangle belongs to,
 * and reads and writes placements as JSON. A placement holds no screen size, so frame() works the
 * rectangle out from the geometry it is given, with y growing upwards. nextFree() relies on
 * ScreenGeometry::screen() to decide which notes share the target screen before it looks for an
 * unoccupied fixed position.
 */
#include "model/note_placement.h"

#include <algorithm>
#include <cmath>

#include "model/note.h"

namespace brim {

namespace {

using namespace Qt::StringLiterals;

constexpr QLatin1StringView leftKey = "left"_L1;
constexpr QLatin1StringView topKey = "top"_L1;

// The JSON keys of the six cases, in the order of NotePlacement::Kind.
constexpr std::array<QLatin1StringView, 6> caseKeys{"belowNotch"_L1, "topLeft"_L1,     "topRight"_L1,
                                                   "bottomLeft"_L1, "bottomRight"_L1, "free"_L1};

// Lower bound first, then the upper bound, which wins when the two cross.
double clampedPreferringUpper(double value, double lower, double upper) { return std::min(std::max(value, lower), upper); }

}  // namespace

// The enum value is the index into caseKeys, here and in both JSON functions, so reordering the
// cases or the keys alone would change what stored placements mean.
QString rawValue(NotePlacement::Kind kind) { return caseKeys[size_t(kind)]; }

// Fixed cases measure from the visible frame, except that belowNotch centres on the full frame; a
// free position measures from the full frame. With a 1440 x 900 frame at the origin, a visible
// height of 875 and a notch of 32, a 240 x 100 note below the notch gets x = 720 - 120 = 600 and y
// = min(868, 875) - 10 - 100 = 758.
Rect NotePlacement::frame(Size size, const ScreenGeometry& screen) const {
    const Rect& vf = screen.visibleFrame;
    const Rect& f = screen.frame;
    const double w = std::floor(std::min(vf.width - 2 * margin, size.width));
    const double h = std::floor(std::min(vf.height - 2 * margin, size.height));

    double x = 0;
    double y = 0;
    switch (kind_) {
    case Kind::belowNotch:
        x = f.midX() - w / 2;
        y = std::min(f.maxY() - screen.notchHeight, vf.maxY()) - margin - h;
        break;
    case Kind::topLeft:
        x = vf.minX() + margin;
        y = vf.maxY() - margin - h;
        break;
    case Kind::topRight:
        x = vf.maxX() - margin - w;
        y = vf.maxY() - margin - h;
        break;
    case Kind::bottomLeft:
        x = vf.minX() + margin;
        y = vf.minY() + margin;
        break;
    case Kind::bottomRight:
        x = vf.maxX() - margin - w;
        y = vf.minY() + margin;
        break;
    case Kind::free:
        x = f.minX() + left_;
        // `top_` runs downwards from the upper edge while y names the lower edge, so the height is
        // subtracted too: 900 - 50 - 100 = 750 for a top of 50.
        y = f.maxY() - top_ - h;
        break;
    }

    // std::round rounds halves away from zero.
    x = clampedPreferringUpper(std::round(x), std::ceil(vf.minX()), std::floor(vf.maxX() - w));
    // The bounds are rounded inwards, so a position moved to a bound is still a whole number
    // within the visible area.
    y = clampedPreferringUpper(std::round(y), std::ceil(vf.minY()), std::floor(vf.maxY() - h));
    return Rect{x, y, w, h};
}

NotePlacement NotePlacement::nextFree(const std::optional<ScreenGeometry>& onScreen, const QList<Note>& notes,
                                      const QList<ScreenGeometry>& screens) {
    if (!onScreen) return belowNotch();
    QList<NotePlacement> taken;
    for (const Note& note : notes) {
        if (note.isHidden || note.placement.isFree()) continue;
        // Resolved by the same fallback as elsewhere, so a note without a screen identifier, or
        // with an unknown one, counts against the main screen.
        const std::optional<ScreenGeometry> screen = ScreenGeometry::screen(note.screenID, screens);
        if (screen && screen->id == onScreen->id) taken.append(note.placement);
    }
    // With belowNotch and topRight taken, the result is topLeft.
    for (const NotePlacement& candidate : allFixed())
        if (!taken.contains(candidate)) return candidate;
    return belowNotch();
}

void NotePlacement::writeJson(JsonWriter& writer) const {
    writer.beginObject();
    writer.key(caseKeys[size_t(kind_)]);
    writer.beginObject();
    if (isFree()) {
        writer.key(leftKey);
        writer.number(left_);
        writer.key(topKey);
        writer.number(top_);
    }
    writer.endObject();
    writer.endObject();
}

Decoded<NotePlacement> NotePlacement::fromJson(const JsonNode& value) {
    auto object = json::object(value);
    if (!object) return object.error();
    auto entry = json::singleCase(object.value(), caseKeys);
    if (!entry) return entry.error();
    const auto kind = static_cast<Kind>(entry.value().index);
    // A fixed case returns before its payload is looked at, so whatever members it has are
    // ignored.
    if (kind != Kind::free) return NotePlacement(kind);
    const JsonNode& inner = entry.value().payload;
    const QLatin1StringView key = caseKeys[size_t(kind)];
    auto left = json::field(inner, leftKey, json::number);
    if (!left) return left.error().inside(key);
    auto top = json::field(inner, topKey, json::number);
    if (!top) return top.error().inside(key);
    return free(left.value(), top.value());
}

std::optional<ScreenGeometry> ScreenGeometry::screen(const std::optional<QString>& id,
                                                     const QList<ScreenGeometry>& screens) {
    if (id) {
        for (const ScreenGeometry& screen : screens)
            if (screen.id == *id) return screen;
    }
    // Reached without an identifier and also when no screen matches it, for example after that
    // screen was disconnected.
    for (const ScreenGeometry& screen : screens)
        if (screen.isMain) return screen;
    if (screens.isEmpty()) return std::nullopt;
    return screens.first();
}

std::optional<ScreenGeometry> ScreenGeometry::best(const Rect& rect, const QList<ScreenGeometry>& screens) {
    if (screens.isEmpty()) return std::nullopt;
    const auto overlap = [&rect](const ScreenGeometry& screen) {
        const Rect common = rect.intersected(screen.frame);
        return common.width * common.height;
    };
    // Later screens replace the kept one only when strictly better, so ties keep the earlier one.
    qsizetype kept = 0;
    for (qsizetype i = 1; i < screens.size(); ++i)
        if (overlap(screens[i]) > overlap(screens[kept])) kept = i;
    // A zero area, as when the rectangle merely shares an edge with a screen, does not count as
    // overlap and leads to the distance search.
    if (overlap(screens[kept]) > 0) return screens[kept];

    const auto distance = [&rect](const ScreenGeometry& screen) {
        return std::hypot(screen.frame.midX() - rect.midX(), screen.frame.midY() - rect.midY());
    };
    kept = 0;
    for (qsizetype i = 1; i < screens.size(); ++i)
        if (distance(screens[i]) < distance(screens[kept])) kept = i;
    return screens[kept];
}

// Covers the same three fields as the equality operator, so equal placements hash alike.
size_t qHash(const NotePlacement& placement, size_t seed) noexcept {
    return qHashMulti(seed, static_cast<int>(placement.kind()), placement.left(), placement.top());
}

}  // namespace brim
