#include "sync/async.h"

#include <algorithm>
#include <cassert>

namespace brim {

namespace detail {

void AsyncFrame::adopt(std::coroutine_handle<> handle) {
    handle_ = handle;
    context_->frames_.push_back(handle);
}

AsyncFrame::~AsyncFrame() {
    auto& frames = context_->frames_;
    const auto found = std::find(frames.begin(), frames.end(), handle_);
    if (found != frames.end()) frames.erase(found);
}

}  // namespace detail

AsyncContext::~AsyncContext() {
    // Destroying a frame removes it from the list (and may destroy others that it owned).
    while (!frames_.empty()) {
        const std::coroutine_handle<> frame = frames_.back();
        frame.destroy();
        assert(frames_.empty() || frames_.back() != frame);
    }
}

void AsyncContext::post(std::function<void()> task) { loop_.post(lifetime_.guard(std::move(task))); }

}  // namespace brim
