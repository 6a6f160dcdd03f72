/*
 * Turns timer ticks into an observed Option flag, which a pressed mouse button can prolong but not
 * begin.
 */
#include "desktop/modifier_key_monitor.h"

namespace brim {

void ModifierKeyMonitor::start() {
    if (isRunning()) return;
    timer_ = loop_.every(pollInterval, pollTolerance, lifetime_.guard([this] { poll(); }));
}

void ModifierKeyMonitor::stop() {
    if (!isRunning()) return;
    timer_.cancel();
    isOptionDown_.set(false);
}

void ModifierKeyMonitor::poll() {
    // The old flag is part of the test, so pressing a button first never sets it.
    const bool down = pointer_.modifierFlags().testFlag(ModifierKey::option) ||
                      (isOptionDown_.peek() && pointer_.pressedMouseButtons() != 0);
    isOptionDown_.set(down);
}

}  // namespace brim
