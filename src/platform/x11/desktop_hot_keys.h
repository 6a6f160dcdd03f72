#pragma once
// The global shortcuts of the session the application runs in: key grabs on the X server in an
// X11 session; in a Wayland session, the desktop's shortcut portal where it has one, and the key
// grabs otherwise (they then see keys only while a window of an X application has the focus).

#include <QString>

#include <memory>

#include "platform/display_session.h"
#include "platform/hot_keys.h"

namespace brim {

std::unique_ptr<HotKeyPort> makeDesktopHotKeys(DisplaySession session = startupDisplaySession());

// A combination in the notation of the shortcut portal's preferred triggers: the modifiers, then
// the name of the key's symbol in the X server's current keyboard map, joined by "+"
// ("CTRL+ALT+n", "LOGO+SHIFT+F5"). Empty when the key has no symbol with a name there.
QString portalTriggerName(quint32 keyCode, quint32 carbonModifiers);

}  // namespace brim
