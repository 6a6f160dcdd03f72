/*
 * Turns the screen port's list into the forms that note placement and full-screen detection use,
 * with entries that have an empty identifier dropped from each query.
 */
#include "desktop/screen_resolver.h"

namespace brim {

namespace {
// A screen without an identifier cannot be remembered by a note and is left out everywhere.
bool hasIdentifier(const ScreenInfo& screen) { return !screen.id.isEmpty(); }
}  // namespace

QList<ScreenInfo> ScreenResolver::screens() const {
    QList<ScreenInfo> result = screens_.screens();
    result.removeIf([](const ScreenInfo& s) { return !hasIdentifier(s); });
    return result;
}

QList<ScreenGeometry> ScreenResolver::geometries() const {
    const QList<ScreenInfo> screens = screens_.screens();
    QList<ScreenGeometry> result;
    for (qsizetype i = 0; i < screens.size(); ++i) {
        const ScreenInfo& s = screens[i];
        if (!hasIdentifier(s)) continue;
        // The index counts the unfiltered list: if screen 0 has no identifier, the next one is not
        // promoted and no geometry is marked as main.
        result.append(ScreenGeometry{s.id, s.frame, s.visibleFrame, s.notchHeight, i == 0});
    }
    return result;
}

QList<DisplaySnapshot> ScreenResolver::displaySnapshots() const {
    QList<DisplaySnapshot> result;
    for (const ScreenInfo& s : screens_.screens()) {
        if (!hasIdentifier(s)) continue;
        // With y pointing up, a frame top of 900 and a visible top of 875 give an inset of 25.
        result.append(DisplaySnapshot{s.id, s.nativeBounds, s.notchHeight, s.frame.maxY() - s.visibleFrame.maxY()});
    }
    return result;
}

std::optional<ScreenInfo> ScreenResolver::screen(const QString& withID) const {
    for (const ScreenInfo& s : screens_.screens()) {
        if (hasIdentifier(s) && s.id == withID) return s;
    }
    return std::nullopt;
}

}  // namespace brim
