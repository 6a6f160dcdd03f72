// A drag across monitors of different scales, as Qt lays them out: each monitor keeps its origin in
// pixels and has its size in points. The arrangements below are those of a laptop at scale 2 with
// a monitor at scale 1 beside it, or below it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop/note_drag.h"
#include "support/printers.h"

using namespace brim;

namespace {

// Main monitor, 3840 x 2160 pixels at scale 2: 1920 x 1080 points, at the desktop's origin.
const ScreenInfo retina{QStringLiteral("retina"), QStringLiteral("retina"), Rect{0, 0, 1920, 1080},
                        Rect{0, 0, 1920, 1080},   Rect{0, 0, 3840, 2160},   0,
                        true};
// 1920 x 1080 pixels at scale 1, right of it: in Qt's coordinates it starts at x = 3840, leaving a
// gap after the 1920 points of the main monitor.
const ScreenInfo beside{QStringLiteral("beside"), QStringLiteral("beside"), Rect{3840, 0, 1920, 1080},
                        Rect{3840, 0, 1920, 1080}, Rect{3840, 0, 1920, 1080}, 0,
                        false};
// The same monitor below the main one: it starts 2160 pixels down, 1080 points below the main
// monitor's bottom.
const ScreenInfo below{QStringLiteral("below"), QStringLiteral("below"), Rect{0, -2160, 1920, 1080},
                       Rect{0, -2160, 1920, 1080}, Rect{0, 2160, 1920, 1080}, 0,
                       false};

// Left 100, top 100 on the main monitor: pixels 200...600 across, 200...300 down.
constexpr Rect onRetina{100, 1080 - 100 - 50, 200, 50};
// Left 160, top 270 on the monitor beside it: pixels 4000...4200 across, 270...320 down.
constexpr Rect onBeside{4000, 1080 - 270 - 50, 200, 50};

struct DragCase {
    const char* name;
    QList<ScreenInfo> screens;
    Rect from;
    Point pressedAt;  // display coordinates, on the note
    Point movedTo;    // display coordinates
    Rect expected;
    QString expectedScreen;
};

TEST(NoteDrag, ThePointerIsFollowedInPixelsAndTheNoteTakesThePointsOfTheMonitorHoldingItsCentre) {
    const DragCase cases[] = {
        // Held 100 x 60 pixels from its corner: 50 x 30 points.
        {"on the monitor at scale 2, 200 pixels are 100 points", {retina, beside}, onRetina, {300, 260},
         {500, 460}, Rect{200, 1080 - 200 - 50, 200, 50}, QStringLiteral("retina")},
        {"onto the monitor at scale 1, the spot held is under the pointer", {retina, beside}, onRetina, {300, 260},
         {4000, 300}, Rect{3950, 1080 - 270 - 50, 200, 50}, QStringLiteral("beside")},
        {"onto the monitor below, down the gap in Qt's coordinates", {retina, below}, onRetina, {300, 260},
         {300, 2400}, Rect{250, -1080 - 210 - 50, 200, 50}, QStringLiteral("below")},
        // At scale 2 its centre would still be past the border; at scale 1 it is on the new monitor.
        {"across the border, the monitor that holds the centre takes it", {retina, beside}, onRetina,
         {300, 260}, {3830, 300}, Rect{3780, 1080 - 270 - 50, 200, 50}, QStringLiteral("beside")},
        {"back onto the monitor at scale 2", {retina, beside}, onBeside, {4050, 300}, {1000, 500},
         Rect{450, 1080 - 220 - 50, 200, 50}, QStringLiteral("retina")},
        // An odd pixel at scale 2 is half a point; the note rests on whole points.
        {"held half a point off the grid", {retina, beside}, onRetina, {301, 261}, {4000, 300},
         Rect{3950, 1080 - 269 - 50, 200, 50}, QStringLiteral("beside")},
        // The centre stops two points inside the desktop's right edge (5760).
        {"past the edge of the desktop, the centre stays on the monitor", {retina, beside}, onBeside,
         {4050, 300}, {5750, 300}, Rect{5758 - 100, 1080 - 270 - 50, 200, 50}, QStringLiteral("beside")},
    };
    for (const DragCase& c : cases) {
        NoteDrag drag(c.pressedAt, c.from, c.screens);
        EXPECT_EQ(drag.follow(c.movedTo), c.expected) << c.name;
        EXPECT_EQ(drag.screenID(), c.expectedScreen) << c.name;
    }
}

TEST(NoteDrag, TheSpotHeldIsMeasuredInThePointsOfTheMonitorThatHoldsTheNote) {
    const NoteDrag fromRetina({300, 260}, onRetina, {retina, beside});
    EXPECT_EQ(fromRetina.grab(), (Point{50, 30}));
    EXPECT_EQ(fromRetina.screenID(), QStringLiteral("retina"));
    const NoteDrag fromBeside({4050, 300}, onBeside, {retina, beside});
    EXPECT_EQ(fromBeside.grab(), (Point{50, 30}));
    EXPECT_EQ(fromBeside.screenID(), QStringLiteral("beside"));
    // A pointer still where it was pressed leaves the note where it is.
    NoteDrag drag({300, 260}, onRetina, {retina, beside});
    EXPECT_EQ(drag.follow({300, 260}), onRetina);
}

TEST(NoteDrag, WithoutScreensNothingMoves) {
    NoteDrag drag({300, 260}, onRetina, {});
    EXPECT_EQ(drag.follow({500, 500}), std::nullopt);
    EXPECT_TRUE(drag.screenID().isEmpty());
}

}  // namespace
