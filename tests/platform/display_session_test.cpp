// Which session the environment names.
#include <gtest/gtest.h>

#include <QString>

#include "platform/display_session.h"

namespace brim {
namespace {

TEST(DisplaySessionTest, TheSessionTypeDecidesAndTheWaylandSocketOnlyWhenItIsSilent) {
    struct Case {
        const char16_t* sessionType;
        const char16_t* waylandDisplay;
        DisplaySession expected;
    };
    const Case cases[] = {
        {u"wayland", u"wayland-0", DisplaySession::wayland},
        {u"wayland", u"", DisplaySession::wayland},
        {u"Wayland", u"", DisplaySession::wayland},
        {u"x11", u"", DisplaySession::x11},
        // An X session that also has a nested compositor running is still an X session.
        {u"x11", u"wayland-1", DisplaySession::x11},
        // A compositor started from a console: logind calls the session "tty".
        {u"tty", u"wayland-1", DisplaySession::wayland},
        {u"", u"wayland-0", DisplaySession::wayland},
        {u"unspecified", u"", DisplaySession::x11},
        {u"", u"", DisplaySession::x11},
        {u"", u"  ", DisplaySession::x11},
    };
    for (const Case& c : cases)
        EXPECT_EQ(displaySessionFrom(c.sessionType, c.waylandDisplay), c.expected)
            << "XDG_SESSION_TYPE=" << QStringView(c.sessionType).toString().toStdString()
            << " WAYLAND_DISPLAY=" << QStringView(c.waylandDisplay).toString().toStdString();
}

}  // namespace
}  // namespace brim
