/*
 * Checks two layers against literal numbers: the conversion between Qt's coordinates, where y
 * grows downward, and desktop points, where y grows upward from the main screen's bottom left
 * corner, and the screen list built on top of it. describeScreens takes what Qt reports plus
 * optional per-monitor details, and the tests feed both as plain structs, so no real display is
 * needed. Each expected frame can be worked out by hand as x minus the main screen's left edge,
 * and the main screen's bottom edge minus the rectangle's bottom edge.
 */
#include <gtest/gtest.h>

#include "platform/qt/desktop_coordinates.h"
#include "platform/qt/qt_screens.h"
#include "support/printers.h"

namespace brim {
namespace {

// Builds the facts for one screen. Leaving out the available area means no panel takes space, so
// the whole geometry stands in for it.
QtScreenFacts screen(const char* name, QRect geometry, bool primary = false, QRect available = {}, double dpr = 1) {
    return QtScreenFacts{name, geometry, available.isNull() ? geometry : available, dpr, primary};
}

// The main screen covers y 200 to 1280 in Qt, so its bottom edge 1280 becomes desktop y 0. Going
// back, (10, 20) gives 1280 + 10 = 1290 and 1280 - 20 = 1260.
TEST(DesktopCoordinates, MainScreenTopLeftIsItsHeightAboveTheOrigin) {
    const QRect main(1280, 200, 1920, 1080);
    EXPECT_EQ(toDesktopPoint(QPointF(1280, 200), main), (Point{0, 1080}));
    EXPECT_EQ(toDesktopPoint(QPointF(1280, 1280), main), (Point{0, 0}));
    EXPECT_EQ(toQtPoint(Point{10, 20}, main), QPointF(1290, 1260));
}

TEST(DesktopCoordinates, RectanglesRoundTrip) {
    const QRect main(0, 0, 1440, 900);
    // The third rectangle lies left of and below the main screen, which makes its desktop
    // coordinates negative; the last has fractions that must survive both conversions exactly.
    const QRectF cases[] = {QRectF(0, 0, 1440, 900), QRectF(100, 50, 300, 200), QRectF(-1280, 900, 1280, 1024),
                            QRectF(10.5, 20.25, 1, 2)};
    for (const QRectF& r : cases) EXPECT_EQ(toQtRect(toDesktopRect(r, main), main), r);
    // A desktop rectangle is anchored at its lower edge, so the height counts too: 900 - (50 +
    // 200) = 650.
    EXPECT_EQ(toDesktopRect(QRectF(100, 50, 300, 200), main), Rect(100, 650, 300, 200));
}

TEST(DescribeScreens, NoScreensGiveAnEmptyList) { EXPECT_TRUE(describeScreens({}, {}).isEmpty()); }

TEST(DescribeScreens, SingleScreenIsMainWithItsAvailableAreaAndConnectorId) {
    const auto list =
        describeScreens({screen("HDMI-1", QRect(0, 0, 1920, 1080), true, QRect(0, 24, 1920, 1056))}, {});
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].id, "display-HDMI-1");
    EXPECT_TRUE(list[0].name.isEmpty());  // no model name without the details: the connector's name means nothing
    EXPECT_TRUE(list[0].isMain);
    EXPECT_EQ(list[0].frame, Rect(0, 0, 1920, 1080));
    // A panel along the top: the visible frame ends 24 points below the top of the frame.
    EXPECT_EQ(list[0].visibleFrame, Rect(0, 0, 1920, 1056));
    // Native bounds keep Qt's downward y, unlike the two frames above.
    EXPECT_EQ(list[0].nativeBounds, Rect(0, 0, 1920, 1080));
    EXPECT_EQ(list[0].notchHeight, 0);
}

TEST(DescribeScreens, PrimaryScreenComesFirstAndFramesAreRelativeToIt) {
    // Qt lists the secondary screen first; the primary one is not at Qt's origin.
    const auto list = describeScreens({screen("DP-1", QRect(0, 0, 1280, 1024)), screen("DP-2", QRect(1280, 200, 1920, 1080), true),
                                       screen("DP-3", QRect(3200, 0, 800, 600))},
                                      {});
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].id, "display-DP-2");
    EXPECT_EQ(list[1].id, "display-DP-1");
    EXPECT_EQ(list[2].id, "display-DP-3");
    EXPECT_EQ(list[0].isMain, true);
    EXPECT_EQ(list[1].isMain, false);
    EXPECT_EQ(list[2].isMain, false);
    EXPECT_EQ(list[0].frame, Rect(0, 0, 1920, 1080));
    // DP-1 ends at Qt y 1024 and the main screen at 1280, hence 1280 - 1024 = 256; x is 0 - 1280.
    // DP-3 likewise gives 3200 - 1280 = 1920 and 1280 - 600 = 680.
    EXPECT_EQ(list[1].frame, Rect(-1280, 256, 1280, 1024));
    EXPECT_EQ(list[2].frame, Rect(1920, 680, 800, 600));
}

TEST(DescribeScreens, WithoutAPrimaryScreenTheFirstIsMain) {
    const auto list = describeScreens({screen("A", QRect(0, 0, 100, 100)), screen("B", QRect(100, 0, 100, 100))}, {});
    ASSERT_EQ(list.size(), 2);
    EXPECT_TRUE(list[0].isMain);
    EXPECT_EQ(list[0].id, "display-A");
    EXPECT_FALSE(list[1].isMain);
}

TEST(DescribeScreens, DetailsGiveIdNameNativeBoundsAndPerMonitorWorkArea) {
    // Qt reports the whole monitor as available; the details know the panel on the left monitor.
    DisplayDetails left{"DP-1", "UUID-LEFT", "Monitor L", QRect(0, 0, 1200, 1080), QRect(0, 40, 1200, 1040)};
    DisplayDetails right{"DP-2", "display-DP-2", "", QRect(1200, 0, 720, 600), QRect(1200, 0, 720, 600)};
    // The details come in the opposite order to the screens, so they have to be matched by
    // connector name and not by position.
    const auto list = describeScreens({screen("DP-1", QRect(0, 0, 1200, 1080), true), screen("DP-2", QRect(1200, 0, 720, 600))},
                                      {right, left});
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].id, "UUID-LEFT");
    EXPECT_EQ(list[0].name, "Monitor L");
    // The panel takes the top 40 rows: the work area ends at 40 + 1040 = 1080, the monitor's
    // bottom edge, so y stays 0 and only the height shrinks.
    EXPECT_EQ(list[0].visibleFrame, Rect(0, 0, 1200, 1040));
    EXPECT_EQ(list[1].id, "display-DP-2");
    EXPECT_TRUE(list[1].name.isEmpty());  // no model name, and never the connector's
    EXPECT_EQ(list[1].frame, Rect(1200, 480, 720, 600));
    EXPECT_EQ(list[1].visibleFrame, list[1].frame);
    EXPECT_EQ(list[1].nativeBounds, Rect(1200, 0, 720, 600));
}

TEST(DescribeScreens, ScaledScreenMapsNativeWorkAreaIntoPoints) {
    // Scale factor 2: Qt keeps the origin and halves the size.
    DisplayDetails d{"eDP-1", "display-eDP-1", "", QRect(0, 0, 2560, 1440), QRect(0, 60, 2560, 1380)};
    const auto list = describeScreens({screen("eDP-1", QRect(0, 0, 1280, 720), true, {}, 2)}, {d});
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].frame, Rect(0, 0, 1280, 720));
    // The native work area is divided by the scale: top 60 / 2 = 30, height 1380 / 2 = 690. It
    // reaches the bottom edge, 30 + 690 = 720, so its desktop y is 0.
    EXPECT_EQ(list[0].visibleFrame, Rect(0, 0, 1280, 690));
    EXPECT_EQ(list[0].nativeBounds, Rect(0, 0, 2560, 1440));
}

// With no details to ask, the size is multiplied back by the scale factor: 1280 x 2 = 2560 and 720
// x 2 = 1440.
TEST(DescribeScreens, WithoutDetailsNativeBoundsAreScaledFromQt) {
    const auto list = describeScreens({screen("eDP-1", QRect(0, 0, 1280, 720), true, {}, 2)}, {});
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].nativeBounds, Rect(0, 0, 2560, 1440));
}

// The work area starts at x 2000 while the monitor ends at 1000. They share nothing, and an empty
// visible frame would leave no room for windows, so the full frame is used.
TEST(DescribeScreens, WorkAreaOutsideTheMonitorLeavesTheWholeFrameVisible) {
    DisplayDetails d{"DP-1", "x", "", QRect(0, 0, 1000, 800), QRect(2000, 0, 100, 100)};
    const auto list = describeScreens({screen("DP-1", QRect(0, 0, 1000, 800), true)}, {d});
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].visibleFrame, list[0].frame);
}

}  // namespace
}  // namespace brim
