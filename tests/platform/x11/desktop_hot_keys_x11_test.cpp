// The portal's names for stored combinations, from the keyboard map of the test desktop's X server
// (the US layout of Xvfb).
#include <gtest/gtest.h>

#include "platform/x11/desktop_hot_keys.h"

namespace brim {
namespace {

using namespace hotKeyModifier;

TEST(DesktopHotKeysX11Test, NamesCombinationsAsThePortalWritesTriggers) {
    struct Case {
        quint32 keyCode;
        quint32 modifiers;
        const char* expected;
    };
    const Case cases[] = {
        {45, control | option, "CTRL+ALT+n"},          // the N position
        {35, control | option | shift, "CTRL+ALT+SHIFT+p"},
        {18, command | option, "ALT+LOGO+1"},
        {96, control, "CTRL+F5"},
        {36, control, "CTRL+Return"},
        {49, control | shift, "CTRL+SHIFT+space"},
        {123, control | command, "CTRL+LOGO+Left"},
        {50, control, ""},   // grave: not among the names written, so no preference rather than a wrong one
        {300, control, ""},  // no key at that position
    };
    for (const Case& c : cases)
        EXPECT_EQ(portalTriggerName(c.keyCode, c.modifiers), QString::fromLatin1(c.expected)) << "key code " << c.keyCode;
}

}  // namespace
}  // namespace brim
