#include <gtest/gtest.h>

#include "platform/x11/struts.h"

namespace brim {
namespace {

// Two monitors side by side on a 1920 x 1080 X screen.
const QSize screen(1920, 1080);
const QRect left(0, 0, 960, 1080);
const QRect right(960, 0, 960, 1080);

Strut top(quint32 height, quint32 from, quint32 to) { return Strut{0, 0, height, 0, 0, 0, 0, 0, from, to, 0, 0}; }

TEST(Struts, PartialStrutIsPreferredAndFullStrutSpansTheWholeEdge) {
    const QList<quint32> partial{0, 0, 30, 0, 0, 0, 0, 0, 0, 959, 0, 0};
    EXPECT_EQ(strutFromProperties(partial, {5, 0, 0, 0}, screen), top(30, 0, 959));
    EXPECT_EQ(strutFromProperties({}, {0, 0, 0, 40}, screen),
              (Strut{0, 0, 0, 40, 0, 1079, 0, 1079, 0, 1919, 0, 1919}));
    EXPECT_FALSE(strutFromProperties({}, {}, screen).has_value());
    EXPECT_FALSE(strutFromProperties({1, 2, 3}, {1, 2}, screen).has_value());
}

TEST(Struts, PanelReservesSpaceOnlyOnTheMonitorsItSpans) {
    struct Case {
        const char* name;
        QList<Strut> struts;
        QRect left, right;
    };
    const Case cases[] = {
        {"no panel", {}, left, right},
        {"top panel over the left monitor", {top(30, 0, 959)}, QRect(0, 30, 960, 1050), right},
        {"top panel over the right monitor", {top(30, 960, 1919)}, left, QRect(960, 30, 960, 1050)},
        {"top panel that ends on the first pixel of the right monitor", {top(30, 0, 960)}, QRect(0, 30, 960, 1050),
         QRect(960, 30, 960, 1050)},
        {"bottom panel across both", {Strut{0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 0, 1919}}, QRect(0, 0, 960, 1040),
         QRect(960, 0, 960, 1040)},
        {"left panel on the outer edge", {Strut{50, 0, 0, 0, 0, 1079, 0, 0, 0, 0, 0, 0}}, QRect(50, 0, 910, 1080), right},
        // A panel 40 wide on the inner edge of the right monitor reserves x 0..999 from the left.
        {"left panel on an inner edge", {Strut{1000, 0, 0, 0, 0, 1079, 0, 0, 0, 0, 0, 0}}, left,
         QRect(1000, 0, 920, 1080)},
        {"right panel on an inner edge", {Strut{0, 1000, 0, 0, 0, 0, 0, 1079, 0, 0, 0, 0}}, QRect(0, 0, 920, 1080), right},
        {"right panel on the outer edge", {Strut{0, 60, 0, 0, 0, 0, 0, 1079, 0, 0, 0, 0}}, left, QRect(960, 0, 900, 1080)},
        {"two panels on one monitor", {top(30, 0, 959), top(45, 0, 500)}, QRect(0, 45, 960, 1035), right},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(workArea(left, screen, c.struts), c.left);
        EXPECT_EQ(workArea(right, screen, c.struts), c.right);
    }
}

TEST(Struts, PanelBesideAShorterMonitorDoesNotTouchIt) {
    // The right monitor is 600 high; a bottom panel of the left monitor (y 1040..1079) is below it.
    const QRect shortRight(960, 0, 960, 600);
    const Strut bottomLeft{0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 0, 959};
    EXPECT_EQ(workArea(shortRight, screen, {bottomLeft}), shortRight);
    // A left panel that spans only y 700..1079 misses it as well.
    const Strut lowLeft{1000, 0, 0, 0, 700, 1079, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(workArea(shortRight, screen, {lowLeft}), shortRight);
}

}  // namespace
}  // namespace brim
