/*
 * Works out which displays are covered by a window of the normal layer and publishes their ids,
 * leaving out this process's own windows when its id is known. Once started, it looks again on a
 * timer and when the active window or the desktop changes, with one more look after settleDelay.
 * refresh() turns the on-screen windows into snapshots, and fullScreenDisplayIDs() compares their
 * edges with those of the displays. Setting the result is the last step of refresh(), because an
 * observer may react by destroying the monitor.
 */
#include "desktop/full_screen_monitor.h"

#include <cmath>

namespace brim {

namespace {

constexpr double edgeTolerance = 2;  // left edge, width, bottom edge
constexpr double topTolerance = 1.5;
constexpr double notchSlack = 0.5;
constexpr double menuBarTallerThanNotch = 1;

bool startsAtTheTop(double topOffset, const DisplaySnapshot& display) {
    if (std::abs(topOffset) <= topTolerance) return true;
    if (display.notchHeight <= 0) return false;
    // With a notch of 32 and a menu bar of 37, 37 > 33 picks the band, which accepts offsets from
    // 31.5 up to but not including 36.5. With a menu bar of 32, the comparison after this block
    // accepts 30.5 to 33.5 instead.
    if (display.menuBarInset > display.notchHeight + menuBarTallerThanNotch) {
        // Anywhere in the band below the housing and above the bottom of the menu bar.
        return display.notchHeight - notchSlack <= topOffset && topOffset < display.menuBarInset - notchSlack;
    }
    return std::abs(topOffset - display.notchHeight) <= topTolerance;
}

// A window stretched over two displays of width 1920 is 3840 wide and so covers neither.
bool covers(const WindowSnapshot& window, const DisplaySnapshot& display) {
    const Rect& w = window.bounds;
    const Rect& d = display.bounds;
    // The bottom edge is compared and not the height, because a window that starts under the notch
    // is shorter than the display yet still ends at its bottom.
    return std::abs(w.minX() - d.minX()) <= edgeTolerance && std::abs(w.width - d.width) <= edgeTolerance &&
           std::abs(w.maxY() - d.maxY()) <= edgeTolerance && startsAtTheTop(w.minY() - d.minY(), display);
}

}  // namespace

std::optional<WindowSnapshot> WindowSnapshot::fromInfo(const WindowInfo& info) {
    // Without an owner the window could not be told from this process's own, so it is left out.
    if (!info.ownerPid) return std::nullopt;
    return WindowSnapshot{*info.ownerPid, info.layer, info.bounds};
}

FullScreenMonitor::FullScreenMonitor(WindowListPort& windows, const ScreenPort& screens, MainLoop& loop)
    : windows_(windows), resolver_(screens), loop_(loop) {}

void FullScreenMonitor::start() {
    if (isRunning()) return;
    const auto onChange = lifetime_.guard([this] { refreshNowAndLater(); });
    observers_.append(QObject::connect(&windows_, &WindowListPort::activeWindowChanged, &observerContext_, onChange));
    observers_.append(QObject::connect(&windows_, &WindowListPort::currentDesktopChanged, &observerContext_, onChange));
    timer_ = loop_.every(pollInterval, pollTolerance, lifetime_.guard([this] { refresh(); }));
    // Gives a first result without waiting for the timer.
    refresh();
}

void FullScreenMonitor::stop() {
    if (!isRunning()) return;
    timer_.cancel();
    for (const QMetaObject::Connection& c : std::as_const(observers_)) QObject::disconnect(c);
    observers_.clear();
    // Nothing is watched any more, so no display stays reported as covered.
    fullScreenDisplayIDs_.set({});
}

void FullScreenMonitor::refreshNowAndLater() {
    // Not cancelled by stop(): refresh() does nothing then, and a restart may use the look.
    // Scheduled first because an observer of the refresh may destroy the monitor.
    loop_.after(settleDelay, lifetime_.guard([this] { refresh(); })).detach();
    refresh();
}

void FullScreenMonitor::refresh() {
    if (!isRunning()) return;
    QList<WindowSnapshot> snapshots;
    for (const WindowInfo& info : windows_.windows()) {
        if (!info.isOnScreen) continue;
        if (const auto snapshot = WindowSnapshot::fromInfo(info)) snapshots.append(*snapshot);
    }
    fullScreenDisplayIDs_.set(fullScreenDisplayIDs(snapshots, resolver_.displaySnapshots(), windows_.ownProcessId()));
}

QSet<QString> FullScreenMonitor::fullScreenDisplayIDs(const QList<WindowSnapshot>& windows,
                                                       const QList<DisplaySnapshot>& displays,
                                                       std::optional<qint32> excludingPID) {
    QList<WindowSnapshot> candidates;
    for (const WindowSnapshot& w : windows) {
        // With no id to exclude, windows of every process count.
        if (w.layer == WindowLayer::normal && (!excludingPID || w.ownerPID != *excludingPID)) candidates.append(w);
    }
    QSet<QString> result;
    for (const DisplaySnapshot& display : displays) {
        for (const WindowSnapshot& w : candidates) {
            if (covers(w, display)) {
                result.insert(display.id);
                break;
            }
        }
    }
    return result;
}

}  // namespace brim
