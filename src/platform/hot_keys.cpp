/*
 * Looks for an enabled match among the shortcuts the backend reports.
 */
#include "platform/hot_keys.h"

namespace brim {

bool HotKeyPort::isReservedBySystem(quint32 keyCode, quint32 carbonModifiers) const {
    // Masking both sides lets 0x10100 match 0x100.
    const quint32 wanted = carbonModifiers & hotKeyModifier::all;
    for (const SystemHotKey& k : systemHotKeys())
        if (k.enabled && k.keyCode == keyCode && (k.modifiers & hotKeyModifier::all) == wanted) return true;
    return false;
}

}  // namespace brim
