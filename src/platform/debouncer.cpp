#include "platform/debouncer.h"

namespace brim {

Debouncer::Debouncer(MainLoop& loop, MainLoop::Duration delay, std::function<void()> action)
    : loop_(loop), delay_(delay), action_(std::move(action)) {}

void Debouncer::schedule() {
    if (pending_.isActive()) return;
    pending_ = loop_.after(delay_, [this] {
        const auto action = action_;  // the action may destroy this debouncer
        action();
    });
}

}  // namespace brim
