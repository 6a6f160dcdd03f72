/*
 * A recognised session type wins; only otherwise does a non-blank Wayland display name decide.
 */
#include "platform/display_session.h"

#include <QString>
#include <QtGlobal>

namespace brim {

DisplaySession displaySessionFrom(QStringView xdgSessionType, QStringView waylandDisplay) {
    if (xdgSessionType.compare(u"x11", Qt::CaseInsensitive) == 0) return DisplaySession::x11;
    if (xdgSessionType.compare(u"wayland", Qt::CaseInsensitive) == 0) return DisplaySession::wayland;
    return waylandDisplay.trimmed().isEmpty() ? DisplaySession::x11 : DisplaySession::wayland;
}

DisplaySession startupDisplaySession() {
    // The type is trimmed here because displaySessionFrom compares it as given; the static keeps
    // the first result despite later environment changes.
    static const DisplaySession session = displaySessionFrom(qEnvironmentVariable("XDG_SESSION_TYPE").trimmed(),
                                                             qEnvironmentVariable("WAYLAND_DISPLAY"));
    return session;
}

}  // namespace brim
