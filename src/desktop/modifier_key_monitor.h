#pragma once
// Whether Option (Alt) is held, for the notes that let clicks pass through and take mouse events
// only while Option is down. Polls every 0.1 s (0.03 s tolerance) while running; the first
// reading comes with the first tick. A press that began with Option held keeps `isOptionDown()`
// true until the last mouse button is released, even when Option is let go first, so that a drag
// is not cut off halfway. Main thread only.

#include <chrono>

#include "platform/lifetime.h"
#include "platform/main_loop.h"
#include "platform/observation.h"
#include "platform/pointer.h"

namespace brim {

class ModifierKeyMonitor {
public:
    static constexpr std::chrono::milliseconds pollInterval{100};
    static constexpr std::chrono::milliseconds pollTolerance{30};

    // Neither is owned; both must outlive the monitor. Created stopped.
    ModifierKeyMonitor(const PointerPort& pointer, MainLoop& loop) : pointer_(pointer), loop_(loop) {}
    ModifierKeyMonitor(const ModifierKeyMonitor&) = delete;
    ModifierKeyMonitor& operator=(const ModifierKeyMonitor&) = delete;

    // An observed read; stop() clears it.
    bool isOptionDown() const { return isOptionDown_.get(); }

    // Both do nothing when the monitor already is in the asked state.
    void start();
    void stop();
    bool isRunning() const { return timer_.isActive(); }
    // One reading of the keyboard and mouse state.
    void poll();

private:
    const PointerPort& pointer_;
    MainLoop& loop_;
    Observable<bool> isOptionDown_{false};
    TimerHandle timer_;  // active exactly while the monitor runs
    LifetimeToken lifetime_;  // last
};

}  // namespace brim
