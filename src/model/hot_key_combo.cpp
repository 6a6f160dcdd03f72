/*
 * Turns key-down events into shortcuts, renders them as key caps and moves them to and from JSON.
 * An event passes through keyLabelFor first, and without a label there is no shortcut; its flags
 * are then reduced to the stored mask. One modifier table drives both the flag-to-mask step and
 * the mask-to-cap step, so the two cannot drift apart. Stored bytes go through fromJsonData to
 * fromJson, which returns the first failure it meets. The tables are constant and the functions
 * keep no state between calls.
 */
#include "model/hot_key_combo.h"

#include <QChar>
#include <QJsonDocument>
#include <QJsonValue>

#include <array>
#include <cmath>
#include <utility>

#include "platform/json_reader.h"

namespace brim {

namespace {

// Virtual key codes of F1..F20, by function key number minus one.
constexpr std::array<quint32, 20> functionKeyCodes = {
    122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111, 105, 107, 113, 106, 64, 79, 80, 90,
};

struct SpecialKey {
    quint32 keyCode;
    // A single UTF-16 unit, so a glyph must lie in the Basic Multilingual Plane.
    char16_t glyph;
};

// No code here also occurs in functionKeyCodes, so the order in which keyLabelFor searches the two
// tables does not change a label.
constexpr std::array<SpecialKey, 14> specialKeys = {{
    {36, u'\u21A9'},   // Return ↩
    {48, u'\u21E5'},   // Tab ⇥
    {49, u'\u2423'},   // Space ␣
    {51, u'\u232B'},   // Delete ⌫
    {76, u'\u2324'},   // Enter ⌤
    {115, u'\u2196'},  // Home ↖
    {116, u'\u21DE'},  // Page Up ⇞
    {117, u'\u2326'},  // Forward Delete ⌦
    {119, u'\u2198'},  // End ↘
    {121, u'\u21DF'},  // Page Down ⇟
    {123, u'\u2190'},  // Left Arrow ←
    {124, u'\u2192'},  // Right Arrow →
    {125, u'\u2193'},  // Down Arrow ↓
    {126, u'\u2191'},  // Up Arrow ↑
}};

// Event flag -> mask bit -> key cap, in the order the key caps are shown. The caps carry the
// names a Linux desktop gives these keys in French: Option is Alt, Shift is Maj, Command is Super.
struct ModifierCap {
    ModifierFlag flag;
    quint32 mask;
    // Must end in a zero unit, as a u"" literal does, because displayPieces converts it without
    // passing a length.
    const char16_t* name;
};

// Row order fixes the order of the key caps; it has no effect on the mask, whose bits are combined
// with OR.
constexpr std::array<ModifierCap, 4> modifiers = {{
    {ModifierFlag::control, CarbonModifier::control, u"Ctrl"},
    {ModifierFlag::option, CarbonModifier::option, u"Alt"},
    {ModifierFlag::shift, CarbonModifier::shift, u"Maj"},
    {ModifierFlag::command, CarbonModifier::command, u"Super"},
}};

// Keys whose text starts in this private-use range (arrows, function keys and the like on some
// keyboards) type nothing printable and get no label.
constexpr char32_t privateUseFirst = 0xF700;
constexpr char32_t privateUseLast = 0xF8FF;

// The text must not be empty. A surrogate pair is joined, so D83D DE00 gives U+1F600, while an
// unpaired surrogate is returned as its own value.
char32_t firstScalar(const QString& text) {
    const QChar first = text.at(0);
    if (first.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate())
        return QChar::surrogateToUcs4(first, text.at(1));
    return first.unicode();
}

const QString keyCodeName = QStringLiteral("keyCode");
const QString carbonModifiersName = QStringLiteral("carbonModifiers");
const QString keyLabelName = QStringLiteral("keyLabel");

using DecodeResult = Result<HotKeyCombo, HotKeyComboDecodeError>;

HotKeyComboDecodeError memberError(HotKeyComboDecodeError::Code code, const QString& member) {
    return HotKeyComboDecodeError{code, member};
}

// Reads an unsigned 32-bit member: a JSON number with an integral value in range.
Result<quint32, HotKeyComboDecodeError> readUnsigned(const QJsonObject& object,
                                                     const QString& name) {
    const auto it = object.constFind(name);
    if (it == object.constEnd())
        return memberError(HotKeyComboDecodeError::Code::missingMember, name);
    if (!it->isDouble())
        return memberError(HotKeyComboDecodeError::Code::typeMismatch, name);
    const double number = it->toDouble();
    // The negated comparison also rejects NaN. The range has to be settled before the cast below,
    // since converting an out-of-range double to an unsigned integer is undefined. 35 passes;
    // 35.5, -1 and 4294967296 do not.
    if (!(number >= 0 && number <= 4294967295.0) || std::trunc(number) != number)
        return memberError(HotKeyComboDecodeError::Code::typeMismatch, name);
    return static_cast<quint32>(number);
}

}  // namespace

// The mask is 0x1000 | 0x800 = 0x1800. The label is fixed text and is not derived from the
// keyboard in use.
HotKeyCombo HotKeyCombo::defaultToggleAll() {
    return {35, CarbonModifier::control | CarbonModifier::option, QStringLiteral("P")};
}

HotKeyCombo HotKeyCombo::defaultNewNote() {
    return {45, CarbonModifier::control | CarbonModifier::option, QStringLiteral("N")};
}

// Does not judge the modifiers: a bare letter also yields a shortcut, and hasAcceptedModifiers has
// to be asked separately.
std::optional<HotKeyCombo> HotKeyCombo::fromEvent(const KeyEvent& event) {
    std::optional<QString> label = keyLabelFor(event.keyCode, event.charactersIgnoringModifiers);
    if (!label)
        return std::nullopt;
    return HotKeyCombo{event.keyCode, carbonModifiersFrom(event.modifierFlags), std::move(*label)};
}

// The key code is looked up before the typed text is considered. Space depends on this: its text
// would be trimmed to nothing and give no label.
std::optional<QString> HotKeyCombo::keyLabelFor(quint32 keyCode, const QString& characters) {
    for (std::size_t i = 0; i < functionKeyCodes.size(); ++i) {
        // The position carries the number: code 122 at index 0 gives F1, code 99 at index 2 gives
        // F3.
        if (functionKeyCodes[i] == keyCode)
            return QStringLiteral("F%1").arg(i + 1);
    }
    for (const SpecialKey& key : specialKeys) {
        if (key.keyCode == keyCode)
            return QString(QChar(key.glyph));
    }
    const QString trimmed = characters.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const char32_t first = firstScalar(trimmed);
    // Only the first character is tested here and in the range check below; whatever follows it
    // goes into the label.
    if (QChar::category(first) == QChar::Other_Control)
        return std::nullopt;
    if (first >= privateUseFirst && first <= privateUseLast)
        return std::nullopt;
    return trimmed.toUpper();
}

// Flags without a row in the table leave no bit. Caps Lock, Shift and Control together (0x70000)
// become 0x1200.
quint32 HotKeyCombo::carbonModifiersFrom(ModifierFlags flags) {
    quint32 mask = 0;
    for (const ModifierCap& modifier : modifiers) {
        if (flags.testFlag(modifier.flag))
            mask |= modifier.mask;
    }
    return mask;
}

// A mask of 0x1900 gives Ctrl, Alt, Super and then the label. Bits that match no row are skipped.
QStringList HotKeyCombo::displayPieces() const {
    QStringList pieces;
    for (const ModifierCap& modifier : modifiers) {
        if (carbonModifiers & modifier.mask)
            pieces.append(QString::fromUtf16(modifier.name));
    }
    // A label read from JSON is kept as it was stored, so the upper case is applied again for
    // display.
    pieces.append(keyLabel.toUpper());
    return pieces;
}

// 0x900 (Command, Option) and 0x1000 (Control) are accepted; 0x100, 0x300 (Command, Shift) and
// 0x800 (Option) are not.
bool HotKeyCombo::hasAcceptedModifiers() const {
    if (carbonModifiers & CarbonModifier::command)
        return (carbonModifiers & (CarbonModifier::option | CarbonModifier::control)) != 0;
    return (carbonModifiers & CarbonModifier::control) != 0;
}

QJsonObject HotKeyCombo::toJson() const {
    // The casts pick the 64-bit integer constructor of QJsonValue, which holds the whole unsigned
    // 32-bit range without a negative result.
    return QJsonObject{
        {keyCodeName, static_cast<qint64>(keyCode)},
        {carbonModifiersName, static_cast<qint64>(carbonModifiers)},
        {keyLabelName, keyLabel},
    };
}

// Checks types and number ranges, not meaning: an unknown key code, stray mask bits or an empty
// label are all accepted.
DecodeResult HotKeyCombo::fromJson(const QJsonObject& object) {
    const auto keyCode = readUnsigned(object, keyCodeName);
    if (!keyCode)
        return keyCode.error();
    // This local hides the modifier table of the same name for the rest of the function.
    const auto modifiers = readUnsigned(object, carbonModifiersName);
    if (!modifiers)
        return modifiers.error();
    const auto label = object.constFind(keyLabelName);
    if (label == object.constEnd())
        return memberError(HotKeyComboDecodeError::Code::missingMember, keyLabelName);
    if (!label->isString())
        return memberError(HotKeyComboDecodeError::Code::typeMismatch, keyLabelName);
    return HotKeyCombo{keyCode.value(), modifiers.value(), label->toString()};
}

QByteArray HotKeyCombo::toJsonData() const {
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

DecodeResult HotKeyCombo::fromJsonData(const QByteArray& data) {
    const auto document = readJsonDocument(data);
    // The parser's own error is dropped; the caller learns just the code, with an empty member.
    if (!document) return HotKeyComboDecodeError{HotKeyComboDecodeError::Code::invalidJson, {}};
    if (!document.value().isObject())
        return HotKeyComboDecodeError{HotKeyComboDecodeError::Code::notAnObject, {}};
    return fromJson(document.value().object());
}

// Hashes the three fields that equality compares, so equal shortcuts hash alike. A field that
// equality ignores must not be added.
size_t qHash(const HotKeyCombo& combo, size_t seed) noexcept {
    return qHashMulti(seed, combo.keyCode, combo.carbonModifiers, combo.keyLabel);
}

}  // namespace brim
