/*
 * Checks the packing of four-character codes and the test for whether a system shortcut already
 * takes a key combination. The fake supplies the list of system shortcuts and counts how often it
 * is read, while isReservedBySystem does the comparing.
 */
#include <gmock/gmock.h>

#include "platform/hot_keys.h"
#include "support/fake_hot_keys.h"

namespace brim {
namespace {

using namespace hotKeyModifier;

TEST(HotKeysTest, FourCharCodeIsBigEndian) {
    static_assert(fourCharCode("BRML") == 0x42524D4Cu);
    EXPECT_EQ(fourCharCode("abcd"), 0x61626364u);
}

TEST(HotKeysTest, ReservedWhenAnEnabledSystemShortcutHasTheSameKeyAndModifiers) {
    struct Case {
        const char* name;
        SystemHotKey system;
        quint32 keyCode;
        quint32 modifiers;
        bool reserved;
    };
    // Bits outside the known modifiers are dropped on both sides before comparing: 0x400 and
    // 0x20000 in the system entry, 0x8000 in the request. What is left must be equal, so a subset
    // such as control against control | option does not match.
    const Case cases[] = {
        {"same key and modifiers", {49, control, true}, 49, control, true},
        {"disabled system shortcut", {49, control, false}, 49, control, false},
        {"other key", {49, control, true}, 48, control, false},
        {"Shift decides too", {49, control, true}, 49, control | shift, false},
        {"fewer modifiers", {49, control | option, true}, 49, control, false},
        {"other system bits are ignored", {49, command | 0x400 | 0x20000, true}, 49, command, true},
        {"other combination bits are ignored", {49, command | option, true}, 49, command | option | 0x8000, true},
        {"no modifiers on either side", {122, 0, true}, 122, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeHotKeys hotKeys;
        // An unrelated enabled shortcut comes first, so a match has to be found past the first
        // entry.
        hotKeys.systemKeys = {SystemHotKey{1, command, true}, c.system};
        EXPECT_EQ(hotKeys.isReservedBySystem(c.keyCode, c.modifiers), c.reserved);
    }
}

TEST(HotKeysTest, ReservationReadsTheSystemShortcutsAfresh) {
    test::FakeHotKeys hotKeys;
    EXPECT_FALSE(hotKeys.isReservedBySystem(45, control));
    hotKeys.systemKeys = {SystemHotKey{45, control, true}};
    EXPECT_TRUE(hotKeys.isReservedBySystem(45, control));
    EXPECT_EQ(hotKeys.systemHotKeyReads, 2);
}

}  // namespace
}  // namespace brim
