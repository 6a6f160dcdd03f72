#pragma once
// One global shortcut: a key, the modifier keys held with it and a short label for display.
//
// Key codes are positional virtual key codes (the ones the recorder reports and the preferences
// store, e.g. 35 for the key in the P position, 122 for F1); the key-grab backend translates them
// to the keyboard of the X server. The modifier mask uses fixed bit values, also stored in the
// preferences: Command 0x100, Shift 0x200, Option 0x800, Control 0x1000.

#include <QByteArray>
#include <QFlags>
#include <QHashFunctions>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

#include "platform/result.h"

namespace brim {

// Modifier flags as a key event reports them. Only the four modifiers matter to a shortcut; Caps
// Lock and Function are listed so that the code reading events can pass them on.
enum class ModifierFlag : quint32 {
    capsLock = 0x10000,
    shift = 0x20000,
    control = 0x40000,
    option = 0x80000,
    command = 0x100000,
    function = 0x800000,
};
Q_DECLARE_FLAGS(ModifierFlags, ModifierFlag)

// A key-down event, reduced to what building a shortcut needs.
struct KeyEvent {
    quint16 keyCode = 0;                  // positional virtual key code
    ModifierFlags modifierFlags;          // every modifier held, Caps Lock and Function included
    QString charactersIgnoringModifiers;  // what the key types without its modifiers; may be empty
};

// The bits of a shortcut's modifier mask.
struct CarbonModifier {
    static constexpr quint32 command = 0x100;
    static constexpr quint32 shift = 0x200;
    static constexpr quint32 option = 0x800;
    static constexpr quint32 control = 0x1000;
    static constexpr quint32 all = command | shift | option | control;
};

// Why a stored shortcut could not be read.
struct HotKeyComboDecodeError {
    enum class Code {
        invalidJson,    // the bytes are not a JSON document
        notAnObject,    // the document is not a JSON object
        missingMember,  // "keyCode", "carbonModifiers" or "keyLabel" is absent
        typeMismatch,   // a member has the wrong type, or a number is not an unsigned 32-bit one
    };
    Code code = Code::invalidJson;
    QString member;  // the offending member, empty for the first two codes
    friend bool operator==(const HotKeyComboDecodeError&, const HotKeyComboDecodeError&) = default;
};

struct HotKeyCombo {
    quint32 keyCode = 0;
    quint32 carbonModifiers = 0;
    QString keyLabel;

    friend bool operator==(const HotKeyCombo&, const HotKeyCombo&) = default;

    // Control-Option-P: shows or hides all notes.
    static HotKeyCombo defaultToggleAll();
    // Control-Option-N: creates a note.
    static HotKeyCombo defaultNewNote();

    // The shortcut of a key-down event, or none when the key has no label.
    static std::optional<HotKeyCombo> fromEvent(const KeyEvent& event);

    // The label of a key: "F1".."F20" for the function keys, a glyph for the special keys
    // (Return, Tab, Space, Delete, Enter, Home, End, Page Up/Down, Forward Delete, the arrows),
    // otherwise the typed text trimmed and in upper case. None when the text is empty, or starts with a control
    // character or a character in U+F700..U+F8FF.
    static std::optional<QString> keyLabelFor(quint32 keyCode, const QString& characters);

    // The modifier mask of a set of event flags; any flag but the four modifiers is dropped.
    static quint32 carbonModifiersFrom(ModifierFlags flags);

    // The key caps to show: "Ctrl", "Alt", "Maj", "Super" for Control, Option, Shift and Command
    // when present, in that order, then the label in upper case. Joined without a separator they
    // give the spoken form.
    QStringList displayPieces() const;

    // A shortcut needs Control, or Command together with Option. Shift is free.
    bool hasAcceptedModifiers() const;

    // The JSON form: {"carbonModifiers": number, "keyCode": number, "keyLabel": string}. Reading
    // needs all three members with the right types and ignores any other member.
    QJsonObject toJson() const;
    static Result<HotKeyCombo, HotKeyComboDecodeError> fromJson(const QJsonObject& object);

    // The same as compact UTF-8 JSON, the form kept in the preferences.
    QByteArray toJsonData() const;
    static Result<HotKeyCombo, HotKeyComboDecodeError> fromJsonData(const QByteArray& data);
};

size_t qHash(const HotKeyCombo& combo, size_t seed = 0) noexcept;

}  // namespace brim

Q_DECLARE_OPERATORS_FOR_FLAGS(brim::ModifierFlags)
