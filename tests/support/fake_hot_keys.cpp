/*
 * Keeps registrations in a list and plays key presses against it. registerHotKey() hands out
 * increasing references that are not reused, press() finds the registration by key code and
 * modifiers, and deliver() passes its id to the installed handler. Calls are logged before their
 * outcome is known, so refused ones show up too.
 */
#include "support/fake_hot_keys.h"

#include <utility>

namespace brim::test {

namespace {
QString signatureText(quint32 s) {
    // Most significant byte first: 0x41424344 gives "ABCD". There is no terminating zero, hence
    // the explicit length.
    const char text[] = {char(s >> 24), char(s >> 16), char(s >> 8), char(s)};
    return QString::fromLatin1(text, 4);
}
}  // namespace

HotKeyStatus FakeHotKeys::installEventHandler(HotKeyEventHandler handler) {
    calls << QStringLiteral("install");
    if (installStatus != hotKeyStatus::ok) return installStatus;
    handler_ = std::move(handler);
    return hotKeyStatus::ok;
}

HotKeyRegistration FakeHotKeys::registerHotKey(HotKeyID id, quint32 keyCode, quint32 carbonModifiers) {
    calls << QStringLiteral("register %1 %2 %3 %4").arg(keyCode).arg(carbonModifiers).arg(signatureText(id.signature)).arg(id.id);
    // The exchange clears the refusal, so it hits one call. It is tested before the search for
    // duplicates, so a combination already held uses it up too.
    if (const auto refusal = std::exchange(refusal_, std::nullopt)) return {*refusal, std::nullopt};
    // Other bits are dropped before comparing and storing, as in press(), so both sides match;
    // `calls` keeps the value as given.
    const quint32 modifiers = carbonModifiers & hotKeyModifier::all;
    for (const Registration& r : std::as_const(registrations))
        if (r.keyCode == keyCode && r.carbonModifiers == modifiers) return {hotKeyStatus::alreadyTaken, std::nullopt};
    const HotKeyRef reference{nextReference_++};
    registrations.append(Registration{reference, id, keyCode, modifiers});
    return {hotKeyStatus::ok, reference};
}

HotKeyStatus FakeHotKeys::unregisterHotKey(HotKeyRef reference) {
    calls << QStringLiteral("unregister %1").arg(reference.value);
    for (qsizetype i = 0; i < registrations.size(); ++i)
        if (registrations[i].reference == reference) {
            registrations.removeAt(i);
            return hotKeyStatus::ok;
        }
    return hotKeyStatus::unknownHotKey;
}

QList<SystemHotKey> FakeHotKeys::systemHotKeys() const {
    ++systemHotKeyReads;
    return systemKeys;
}

HotKeyStatus FakeHotKeys::press(quint32 keyCode, quint32 carbonModifiers) {
    const quint32 modifiers = carbonModifiers & hotKeyModifier::all;
    for (const Registration& r : std::as_const(registrations))
        if (r.keyCode == keyCode && r.carbonModifiers == modifiers) return deliver(r.id);
    return hotKeyStatus::eventNotHandled;
}

HotKeyStatus FakeHotKeys::deliver(HotKeyID id) {
    if (!handler_) return hotKeyStatus::eventNotHandled;
    // The copy keeps the running handler alive if it installs another one meanwhile.
    const HotKeyEventHandler handler = handler_;
    return handler(id);
}

}  // namespace brim::test
