/*
 * Pins down how a key combination is built from a key event, shown to the user, judged, compared
 * and stored as JSON. An event passes through keyLabelFor for its label and carbonModifiersFrom
 * for its mask, and fromEvent joins both with the key code or gives nothing when there is no
 * label. Whether the modifiers are acceptable is a separate question, put to hasAcceptedModifiers.
 * Most rules stand in parameter tables: a small struct per table, a fixture taking it, and one
 * TEST_P that checks each row.
 */
#include <gtest/gtest.h>

#include <QJsonObject>
#include <QSet>

#include <optional>
#include <ostream>
#include <type_traits>

#include "model/hot_key_combo.h"
#include "support/qstring_printer.h"

namespace brim {
namespace {

// These are bits of the stored mask, not the ModifierFlag bits of a key event; carbonModifiersFrom
// translates from one to the other.
constexpr quint32 cmd = CarbonModifier::command;
constexpr quint32 shift = CarbonModifier::shift;
constexpr quint32 opt = CarbonModifier::option;
constexpr quint32 ctrl = CarbonModifier::control;

// Every table case below has a name, which GoogleTest prints for the failing case.
template <typename Case>
    requires std::is_same_v<decltype(Case::name), const char*>
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

// ---- Key labels -----------------------------------------------------------------------------

struct LabelCase {
    // The type must be exactly const char*, since the constraint on PrintTo above tests for it;
    // with another type GoogleTest would not print the name.
    const char* name;
    quint32 keyCode;
    QString characters;
    // No value means the key has no usable label, and fromEvent then gives no combination.
    std::optional<QString> label;
};

// Serves two tables, Characters and SpecialKeys, which run through the same TEST_P.
class KeyLabel : public ::testing::TestWithParam<LabelCase> {};

TEST_P(KeyLabel, IsTheExpectedOneOrNone) {
    const LabelCase& c = GetParam();
    EXPECT_EQ(HotKeyCombo::keyLabelFor(c.keyCode, c.characters), c.label);
}

// Key code 0 is the key in the A position; it is in neither table, so its characters decide.
INSTANTIATE_TEST_SUITE_P(
    Characters, KeyLabel,
    ::testing::Values(
        LabelCase{"plain letter in upper case", 35, u"p"_qs, u"P"_qs},
        LabelCase{"accented letter", 0, u"é"_qs, u"É"_qs},
        LabelCase{"sharp s grows to two letters", 0, u"ß"_qs, u"SS"_qs},
        LabelCase{"ligature grows too", 0, u"ﬁ"_qs, u"FI"_qs},
        LabelCase{"digit", 18, u"1"_qs, u"1"_qs},
        LabelCase{"white space trimmed from both ends", 0, u" \tk\r\n"_qs, u"K"_qs},
        LabelCase{"no-break space trimmed", 0, u"\u00A0x\u00A0"_qs, u"X"_qs},
        LabelCase{"whole trimmed text, not only its first letter", 0, u"ab c"_qs, u"AB C"_qs},
        LabelCase{"character beyond the basic plane", 0, u"\U0001F600"_qs, u"\U0001F600"_qs},
        LabelCase{"private use outside the excluded range", 0, u"\uE000"_qs, u"\uE000"_qs},
        LabelCase{"only the first character is checked", 0, u"a\u001B"_qs, u"A\u001B"_qs},
        LabelCase{"empty", 0, u""_qs, std::nullopt},
        LabelCase{"null", 0, QString(), std::nullopt},
        LabelCase{"white space only", 0, u" \t\n\u00A0"_qs, std::nullopt},
        LabelCase{"escape types a control character", 53, u"\u001B"_qs, std::nullopt},
        LabelCase{"delete character", 0, u"\u007F"_qs, std::nullopt},
        LabelCase{"C1 control character", 0, u"\u0080x"_qs, std::nullopt},
        LabelCase{"first of the private-use range", 0, u"\uF700"_qs, std::nullopt},
        LabelCase{"last of the private-use range", 0, u"\uF8FF"_qs, std::nullopt},
        LabelCase{"private use followed by a letter", 0, u"\uF72Ca"_qs, std::nullopt}));

// The key code is looked up before the characters. It has to be: by the rules of the table above,
// these characters alone would give no label, being white space, control characters or in the
// range U+F700 to U+F8FF. Space, for instance, would be trimmed to nothing.
INSTANTIATE_TEST_SUITE_P(
    SpecialKeys, KeyLabel,
    ::testing::Values(LabelCase{"return", 36, u"\r"_qs, u"↩"_qs},
                      LabelCase{"tab", 48, u"\t"_qs, u"⇥"_qs},
                      LabelCase{"space, although it types white space", 49, u" "_qs, u"␣"_qs},
                      LabelCase{"delete", 51, u"\u007F"_qs, u"⌫"_qs},
                      LabelCase{"enter", 76, u"\u0003"_qs, u"⌤"_qs},
                      LabelCase{"home", 115, u"\uF729"_qs, u"↖"_qs},
                      LabelCase{"page up", 116, u"\uF72C"_qs, u"⇞"_qs},
                      LabelCase{"forward delete", 117, u"\uF728"_qs, u"⌦"_qs},
                      LabelCase{"end", 119, u"\uF72B"_qs, u"↘"_qs},
                      LabelCase{"page down", 121, u"\uF72D"_qs, u"⇟"_qs},
                      LabelCase{"left", 123, u"\uF702"_qs, u"←"_qs},
                      LabelCase{"right", 124, u"\uF703"_qs, u"→"_qs},
                      LabelCase{"down", 125, u"\uF701"_qs, u"↓"_qs},
                      LabelCase{"up", 126, u"\uF700"_qs, u"↑"_qs}));

TEST(KeyLabelFunctionKeys, EachCodeGivesItsNumberWhateverTheCharacters) {
    // Ordered by function key number, F1 first. The codes follow no arithmetic rule, so each one
    // has to be listed.
    const quint32 codes[] = {122, 120, 99, 118, 96, 97, 98, 100, 101, 109,
                             103, 111, 105, 107, 113, 106, 64, 79, 80, 90};
    for (int number = 1; number <= 20; ++number) {
        // Numbers start at 1 and the array at 0: number 5 takes codes[4] = 96 and expects "F5".
        const quint32 code = codes[number - 1];
        SCOPED_TRACE(number);
        const QString expected = u"F"_qs + QString::number(number);
        // The characters must not matter: "x" alone would give "X", while the null text and U+F708
        // alone would give no label.
        EXPECT_EQ(HotKeyCombo::keyLabelFor(code, u"x"_qs), expected);
        EXPECT_EQ(HotKeyCombo::keyLabelFor(code, QString()), expected);
        EXPECT_EQ(HotKeyCombo::keyLabelFor(code, u"\uF708"_qs), expected);
    }
}

// ---- Modifier mask --------------------------------------------------------------------------

struct MaskCase {
    const char* name;
    ModifierFlags flags;
    // The expected result in stored mask bits, written as numbers so that the mask constants are
    // pinned as well.
    quint32 mask;
};

class ModifierMask : public ::testing::TestWithParam<MaskCase> {};

TEST_P(ModifierMask, KeepsOnlyTheFourModifiers) {
    EXPECT_EQ(HotKeyCombo::carbonModifiersFrom(GetParam().flags), GetParam().mask);
}

// The four bits add up to 0x100 + 0x200 + 0x800 + 0x1000 = 0x1B00. The last two rows set further
// flags, which must vanish without disturbing control or option; otherwise the same shortcut
// pressed with caps lock on would give a different combination.
INSTANTIATE_TEST_SUITE_P(
    Flags, ModifierMask,
    ::testing::Values(
        MaskCase{"none", {}, 0},
        MaskCase{"command", ModifierFlag::command, 0x100},
        MaskCase{"shift", ModifierFlag::shift, 0x200},
        MaskCase{"option", ModifierFlag::option, 0x800},
        MaskCase{"control", ModifierFlag::control, 0x1000},
        MaskCase{"all four",
                 ModifierFlag::command | ModifierFlag::shift | ModifierFlag::option |
                     ModifierFlag::control,
                 0x1B00},
        MaskCase{"caps lock and function dropped",
                 ModifierFlag::capsLock | ModifierFlag::function | ModifierFlag::control, 0x1000},
        MaskCase{"unknown flags dropped", ModifierFlags::fromInt(0xFF00FFFF) | ModifierFlag::option,
                 0x800}));

// ---- Building from a key event --------------------------------------------------------------

TEST(HotKeyComboFromEvent, TakesKeyCodeLabelAndMask) {
    // Caps lock is dropped, control and option give 0x1000 + 0x800 = 0x1800, and "p" becomes "P",
    // so the result equals the default combination.
    const KeyEvent event{35, ModifierFlag::control | ModifierFlag::option | ModifierFlag::capsLock,
                         u"p"_qs};
    EXPECT_EQ(HotKeyCombo::fromEvent(event), HotKeyCombo::defaultToggleAll());
}

TEST(HotKeyComboFromEvent, FunctionKeyWinsOverItsCharacters) {
    // U+F708 lies in the excluded range and would give no label, so "F5" can only come from code
    // 96. The function flag does not reach the mask.
    const KeyEvent event{96, ModifierFlag::command | ModifierFlag::function, u"\uF708"_qs};
    EXPECT_EQ(HotKeyCombo::fromEvent(event), (HotKeyCombo{96, cmd, u"F5"_qs}));
}

TEST(HotKeyComboFromEvent, KeyWithoutLabelGivesNoCombination) {
    // Four ways to end without a label: a control character, null text, nothing left after
    // trimming, and a private-use character. Control is held in each, so the modifiers are not the
    // reason.
    EXPECT_EQ(HotKeyCombo::fromEvent({53, ModifierFlag::control, u"\u001B"_qs}), std::nullopt);
    EXPECT_EQ(HotKeyCombo::fromEvent({0, ModifierFlag::control, QString()}), std::nullopt);
    EXPECT_EQ(HotKeyCombo::fromEvent({0, ModifierFlag::control, u"  "_qs}), std::nullopt);
    EXPECT_EQ(HotKeyCombo::fromEvent({0, ModifierFlag::control, u"\uF704"_qs}), std::nullopt);
}

TEST(HotKeyComboFromEvent, KeepsRefusedModifierSetsForTheCallerToJudge) {
    // Command alone is refused by the acceptance rule, yet fromEvent still returns the
    // combination. Callers must therefore ask hasAcceptedModifiers themselves before using it.
    const auto combo = HotKeyCombo::fromEvent({40, ModifierFlag::command, u"k"_qs});
    // Has to be an ASSERT, because the lines below dereference the optional.
    ASSERT_TRUE(combo);
    EXPECT_EQ(*combo, (HotKeyCombo{40, cmd, u"K"_qs}));
    EXPECT_FALSE(combo->hasAcceptedModifiers());
}

// ---- Display and acceptance -----------------------------------------------------------------

TEST(HotKeyComboDisplay, ModifiersInFixedOrderThenLabel) {
    const HotKeyCombo combo{40, cmd | shift | opt | ctrl, u"K"_qs};
    // The order is fixed as control, option, shift, command, whatever order the mask was put
    // together in. Shift appears as "Maj" and command as "Super".
    EXPECT_EQ(combo.displayPieces(), (QStringList{u"Ctrl"_qs, u"Alt"_qs, u"Maj"_qs, u"Super"_qs, u"K"_qs}));
}

TEST(HotKeyComboDisplay, StoredLowerCaseLabelIsShownInUpperCase) {
    // Upper case is applied when displaying, so a label stored in lower case keeps its stored form
    // and still looks right.
    EXPECT_EQ((HotKeyCombo{40, ctrl, u"k"_qs}.displayPieces()), (QStringList{u"Ctrl"_qs, u"K"_qs}));
    // Upper-casing may lengthen the label: "ß" becomes the two letters "SS".
    EXPECT_EQ((HotKeyCombo{1, cmd | opt, u"ß"_qs}.displayPieces()),
              (QStringList{u"Alt"_qs, u"Super"_qs, u"SS"_qs}));
}

TEST(HotKeyComboDisplay, NoModifiersGivesTheLabelAlone) {
    EXPECT_EQ((HotKeyCombo{96, 0, u"F5"_qs}.displayPieces()), QStringList{u"F5"_qs});
}

struct AcceptanceCase {
    const char* name;
    quint32 mask;
    bool accepted;
};

class Acceptance : public ::testing::TestWithParam<AcceptanceCase> {};

// A mask is accepted if it contains control, or if it contains option and command together. So
// option with command (0x900) passes, while shift with command (0x300) does not. Shift never
// changes the outcome.
TEST_P(Acceptance, NeedsControlOrCommandWithOption) {
    // Key code and label are the same for each row, so only the mask can decide.
    const HotKeyCombo combo{7, GetParam().mask, u"X"_qs};
    EXPECT_EQ(combo.hasAcceptedModifiers(), GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Masks, Acceptance,
    ::testing::Values(AcceptanceCase{"control", ctrl, true},
                      AcceptanceCase{"control shift", ctrl | shift, true},
                      AcceptanceCase{"control command", ctrl | cmd, true},
                      AcceptanceCase{"option command", opt | cmd, true},
                      AcceptanceCase{"option shift command", opt | shift | cmd, true},
                      AcceptanceCase{"control option", ctrl | opt, true},
                      AcceptanceCase{"all four", ctrl | opt | shift | cmd, true},
                      AcceptanceCase{"none", 0, false},
                      AcceptanceCase{"shift", shift, false},
                      AcceptanceCase{"option", opt, false},
                      AcceptanceCase{"option shift", opt | shift, false},
                      AcceptanceCase{"command", cmd, false},
                      AcceptanceCase{"shift command", shift | cmd, false}));

// ---- Defaults, equality, hashing ------------------------------------------------------------

TEST(HotKeyComboDefaults, ControlOptionPAndN) {
    // 6144 is 0x1800, control plus option.
    EXPECT_EQ(HotKeyCombo::defaultToggleAll(), (HotKeyCombo{35, 6144, u"P"_qs}));
    EXPECT_EQ(HotKeyCombo::defaultNewNote(), (HotKeyCombo{45, 6144, u"N"_qs}));
    // The defaults have to satisfy the same rule that is applied to other combinations.
    EXPECT_TRUE(HotKeyCombo::defaultToggleAll().hasAcceptedModifiers());
    EXPECT_TRUE(HotKeyCombo::defaultNewNote().hasAcceptedModifiers());
}

TEST(HotKeyComboEquality, EveryFieldCountsForEqualityAndHash) {
    const HotKeyCombo base{45, 6144, u"N"_qs};
    // Each entry differs from base in exactly one field: the key code, the mask (4096 is control
    // alone), or the case of the label.
    const HotKeyCombo others[] = {{46, 6144, u"N"_qs}, {45, 4096, u"N"_qs}, {45, 6144, u"n"_qs}};
    // Both initial elements are equal, so the set keeps just one of them.
    QSet<HotKeyCombo> set{base, HotKeyCombo::defaultNewNote()};
    EXPECT_EQ(set.size(), 1);
    for (const HotKeyCombo& other : others) {
        EXPECT_NE(base, other);
        set.insert(other);
    }
    // One base element plus three distinct others. A field left out of the comparison would merge
    // two of them and give a smaller number.
    EXPECT_EQ(set.size(), 4);
    // Equal values must hash equally for the same seed, or a QSet could miss an element it holds.
    EXPECT_EQ(qHash(base, 7), qHash(HotKeyCombo::defaultNewNote(), 7));
}

// ---- JSON -----------------------------------------------------------------------------------

TEST(HotKeyComboJson, WritesAllThreeMembers) {
    const QJsonObject object = HotKeyCombo::defaultNewNote().toJson();
    EXPECT_EQ(object, (QJsonObject{{"keyCode", 45}, {"carbonModifiers", 6144}, {"keyLabel", "N"}}));
    // The exact bytes are compared. The members come out in alphabetical order because QJsonObject
    // keeps its keys sorted.
    EXPECT_EQ(HotKeyCombo::defaultNewNote().toJsonData(),
              QByteArray(R"({"carbonModifiers":6144,"keyCode":45,"keyLabel":"N"})"));
}

TEST(HotKeyComboJson, RoundTrips) {
    // The extremes matter here: 0xFFFFFFFF is the largest 32-bit key code, which a JSON number
    // held as a double still represents exactly. The last entry has a null label; it may come back
    // as empty text, since QString compares null and empty as equal.
    const HotKeyCombo combos[] = {
        HotKeyCombo::defaultToggleAll(),
        {96, cmd | shift | opt | ctrl, u"F5"_qs},
        {49, ctrl, u"␣"_qs},
        {0xFFFFFFFFu, 0, u"SS"_qs},
        {0, 0, QString()},
    };
    for (const HotKeyCombo& combo : combos) {
        SCOPED_TRACE(combo.keyLabel.toStdString());
        // Both ways in are tried, through the object and through the bytes, as each has its own
        // reading function.
        const auto fromObject = HotKeyCombo::fromJson(combo.toJson());
        ASSERT_TRUE(fromObject.ok());
        EXPECT_EQ(fromObject.value(), combo);
        const auto fromData = HotKeyCombo::fromJsonData(combo.toJsonData());
        ASSERT_TRUE(fromData.ok());
        EXPECT_EQ(fromData.value(), combo);
    }
}

TEST(HotKeyComboJson, ReadsStoredFormAndIgnoresOtherMembers) {
    // The members are not in the order toJsonData writes, and an extra one is present; neither may
    // prevent reading.
    const auto stored = HotKeyCombo::fromJsonData(
        R"({"keyCode":45,"carbonModifiers":6144,"keyLabel":"N","note":"ignored"})");
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(stored.value(), HotKeyCombo::defaultNewNote());
}

struct DecodeCase {
    const char* name;
    QByteArray data;
    // Holds the reason and the member concerned; the member is empty when the data as a whole is
    // at fault.
    HotKeyComboDecodeError error;
};

class UnreadableJson : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(UnreadableJson, FailsWithItsReason) {
    const auto result = HotKeyCombo::fromJsonData(GetParam().data);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), GetParam().error);
}

using Code = HotKeyComboDecodeError::Code;

// Failures fall into stages: the bytes must be JSON, the JSON must be an object, and then each
// member must exist with the right type. A null label is present, so it is a type mismatch and not
// a missing member. Numbers must be whole and fit 32 unsigned bits: -1, 6144.5 and 4294967296
// (2^32, one too many) are refused, not rounded or cut. Parsing is strict too: .35e2 would equal
// 35, but is invalid JSON without its leading digit.
INSTANTIATE_TEST_SUITE_P(
    Data, UnreadableJson,
    ::testing::Values(
        DecodeCase{"label missing", R"({"keyCode":35,"carbonModifiers":6144})",
                   {Code::missingMember, u"keyLabel"_qs}},
        DecodeCase{"key code missing", R"({"carbonModifiers":6144,"keyLabel":"P"})",
                   {Code::missingMember, u"keyCode"_qs}},
        DecodeCase{"modifiers missing", R"({"keyCode":35,"keyLabel":"P"})",
                   {Code::missingMember, u"carbonModifiers"_qs}},
        DecodeCase{"key code as text", R"({"keyCode":"35","carbonModifiers":6144,"keyLabel":"P"})",
                   {Code::typeMismatch, u"keyCode"_qs}},
        DecodeCase{"label as number", R"({"keyCode":35,"carbonModifiers":6144,"keyLabel":5})",
                   {Code::typeMismatch, u"keyLabel"_qs}},
        DecodeCase{"label null", R"({"keyCode":35,"carbonModifiers":6144,"keyLabel":null})",
                   {Code::typeMismatch, u"keyLabel"_qs}},
        DecodeCase{"negative key code", R"({"keyCode":-1,"carbonModifiers":6144,"keyLabel":"P"})",
                   {Code::typeMismatch, u"keyCode"_qs}},
        DecodeCase{"fractional modifiers",
                   R"({"keyCode":35,"carbonModifiers":6144.5,"keyLabel":"P"})",
                   {Code::typeMismatch, u"carbonModifiers"_qs}},
        DecodeCase{"modifiers beyond 32 bits",
                   R"({"keyCode":35,"carbonModifiers":4294967296,"keyLabel":"P"})",
                   {Code::typeMismatch, u"carbonModifiers"_qs}},
        DecodeCase{"not JSON", "{\"keyCode\":35,", {Code::invalidJson, {}}},
        DecodeCase{"not strictly JSON: unknown escape", R"({"keyCode":35,"carbonModifiers":6144,"keyLabel":"\P"})",
                   {Code::invalidJson, {}}},
        DecodeCase{"not strictly JSON: number without integer part",
                   R"({"keyCode":.35e2,"carbonModifiers":6144,"keyLabel":"P"})", {Code::invalidJson, {}}},
        DecodeCase{"empty data", "", {Code::invalidJson, {}}},
        DecodeCase{"array", "[35,6144,\"P\"]", {Code::notAnObject, {}}}));

TEST(HotKeyComboJson, ObjectFormReportsTheSameErrors) {
    // The same mistake as in the "label missing" row, entering after the parsing step; the error
    // must not depend on the way in.
    const auto result = HotKeyCombo::fromJson(QJsonObject{{"keyCode", 35}, {"carbonModifiers", 6144}});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), (HotKeyComboDecodeError{Code::missingMember, u"keyLabel"_qs}));
}

}  // namespace
}  // namespace brim
