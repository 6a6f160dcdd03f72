#pragma once
// Which displays show a full-screen window of another application. Runs while notes should make
// way for full-screen windows; the notes of the displays in `fullScreenDisplayIDs()` are then
// kept off screen.
//
// While running, the monitor looks at the window list every 2 s (0.5 s tolerance), and at once
// and again 0.8 s later whenever another window becomes active or the user switches desktops, so
// that a window that goes full screen by animation is caught when it has settled. The published
// set changes only when the detection finds another set. Main thread only.

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QtGlobal>
#include <chrono>
#include <optional>

#include "desktop/screen_resolver.h"
#include "platform/geometry.h"
#include "platform/lifetime.h"
#include "platform/main_loop.h"
#include "platform/observation.h"
#include "platform/window_list.h"

namespace brim {

// One on-screen window as the detection sees it.
struct WindowSnapshot {
    qint32 ownerPID = 0;
    int layer = WindowLayer::normal;
    // Display coordinates: origin at the top left, y downwards.
    Rect bounds;

    // None for a window whose owning process is unknown.
    static std::optional<WindowSnapshot> fromInfo(const WindowInfo& info);

    friend bool operator==(const WindowSnapshot&, const WindowSnapshot&) = default;
};

class FullScreenMonitor {
public:
    static constexpr std::chrono::milliseconds pollInterval{2000};
    static constexpr std::chrono::milliseconds pollTolerance{500};
    // The second look after an activation or a desktop switch.
    static constexpr std::chrono::milliseconds settleDelay{800};

    // None of the ports is owned; all must outlive the monitor. Created stopped.
    FullScreenMonitor(WindowListPort& windows, const ScreenPort& screens, MainLoop& loop);
    FullScreenMonitor(const FullScreenMonitor&) = delete;
    FullScreenMonitor& operator=(const FullScreenMonitor&) = delete;

    // The identifiers of the displays that show a full-screen window of another application;
    // empty while stopped. An observed read.
    const QSet<QString>& fullScreenDisplayIDs() const { return fullScreenDisplayIDs_.get(); }

    // Both do nothing when the monitor already is in the asked state. start() looks at once;
    // stop() forgets the displays found so far.
    void start();
    void stop();
    bool isRunning() const { return timer_.isActive(); }
    // One look at the windows; nothing while stopped.
    void refresh();

    // The detection rule. A window of layer 0, not owned by `excludingPID`, covers a display when
    // its left edge and its width match the display's within 2, its bottom edge within 2, and it
    // starts at the display's top within 1.5 or, on a display with a camera housing, just below
    // the housing (anywhere down to the bottom of the menu bar when the menu bar is taller).
    static QSet<QString> fullScreenDisplayIDs(const QList<WindowSnapshot>& windows,
                                              const QList<DisplaySnapshot>& displays,
                                              std::optional<qint32> excludingPID);

private:
    void refreshNowAndLater();

    WindowListPort& windows_;
    ScreenResolver resolver_;
    MainLoop& loop_;
    Observable<QSet<QString>> fullScreenDisplayIDs_;
    QObject observerContext_;  // receiver of the window list's signals; disconnects them when gone
    QList<QMetaObject::Connection> observers_;
    TimerHandle timer_;  // active exactly while the monitor runs
    LifetimeToken lifetime_;  // last
};

}  // namespace brim
