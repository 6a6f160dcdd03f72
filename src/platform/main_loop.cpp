/*
 * Marks a timer inactive before running its backend's stop function.
 */
#include "platform/main_loop.h"

namespace brim {

void TimerHandle::cancel() {
    if (!state_ || !state_->active) return;
    state_->active = false;
    if (const auto stop = std::move(state_->stop)) stop();
}

}  // namespace brim
