/*
 * Picks the shortcut backend for the session and translates key combinations into the portal's
 * text notation. For a session other than X11, the portal backend receives both the key grabs and
 * portalTriggerName, which looks keys up over Qt's X connection and gives an empty name when it
 * cannot.
 */
#include "platform/x11/desktop_hot_keys.h"

#include <xcb/xcb_keysyms.h>

#include "platform/key_codes.h"
#include "platform/qt/portal_hot_keys.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_hot_keys.h"

namespace brim {

namespace {

// The names of the symbols a shortcut is likely to use; letters and digits are their own names.
QString keysymName(xcb_keysym_t keysym) {
    // The keysyms of these characters equal their character codes, so a cast is enough; capitals
    // are folded to lower case below.
    if ((keysym >= '0' && keysym <= '9') || (keysym >= 'a' && keysym <= 'z')) return QString(QChar(char16_t(keysym)));
    if (keysym >= 'A' && keysym <= 'Z') return QString(QChar(char16_t(keysym - 'A' + 'a')));
    constexpr xcb_keysym_t f1 = 0xffbe, f35 = 0xffe0;
    // Function keysyms are consecutive: 0xffc2 - 0xffbe + 1 = 5 gives "F5".
    if (keysym >= f1 && keysym <= f35) return QStringLiteral("F%1").arg(keysym - f1 + 1);
    struct Named {
        xcb_keysym_t keysym;
        const char* name;
    };
    static constexpr Named named[] = {
        {0x0020, "space"},     {0xff08, "BackSpace"}, {0xff09, "Tab"},       {0xff0d, "Return"},
        {0xff1b, "Escape"},    {0xff50, "Home"},      {0xff51, "Left"},      {0xff52, "Up"},
        {0xff53, "Right"},     {0xff54, "Down"},      {0xff55, "Page_Up"},   {0xff56, "Page_Down"},
        {0xff57, "End"},       {0xff63, "Insert"},    {0xffff, "Delete"},    {0xff8d, "KP_Enter"},
    };
    for (const Named& n : named)
        if (n.keysym == keysym) return QString::fromLatin1(n.name);
    return {};
}

}  // namespace

QString portalTriggerName(quint32 keyCode, quint32 carbonModifiers) {
    const auto x11 = qtX11Connection();
    const auto keycode = xKeycodeForKeyCode(keyCode);
    // X keycodes fit in 8 bits; a larger one would be cut by the cast below and name a different
    // key.
    if (!x11 || !keycode || *keycode > 255) return {};
    std::unique_ptr<xcb_key_symbols_t, decltype(&xcb_key_symbols_free)> symbols(xcb_key_symbols_alloc(x11->connection),
                                                                               &xcb_key_symbols_free);
    if (!symbols) return {};
    // Column 0 holds the symbol without Shift, so Shift shows up only as a modifier: Shift with N
    // gives "SHIFT+n".
    const QString key = keysymName(xcb_key_symbols_get_keysym(symbols.get(), xcb_keycode_t(*keycode), 0));
    if (key.isEmpty()) return {};
    // The order is fixed, whatever the bits: command and shift with F5 give "SHIFT+LOGO+F5".
    QStringList parts;
    if (carbonModifiers & hotKeyModifier::control) parts << QStringLiteral("CTRL");
    if (carbonModifiers & hotKeyModifier::option) parts << QStringLiteral("ALT");
    if (carbonModifiers & hotKeyModifier::shift) parts << QStringLiteral("SHIFT");
    if (carbonModifiers & hotKeyModifier::command) parts << QStringLiteral("LOGO");
    parts << key;
    return parts.join(QLatin1Char('+'));
}

std::unique_ptr<HotKeyPort> makeDesktopHotKeys(DisplaySession session) {
    auto keyGrabs = std::make_unique<X11HotKeys>();
    if (session == DisplaySession::x11) return keyGrabs;
    // Ownership of the grabs moves into the portal backend, which can then fall back on them.
    return std::make_unique<PortalHotKeys>(std::move(keyGrabs), &portalTriggerName);
}

}  // namespace brim
