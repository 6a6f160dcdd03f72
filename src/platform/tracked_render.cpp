#include "platform/tracked_render.h"

#include <utility>

#include "platform/observation.h"

namespace brim {

TrackedRender::TrackedRender(MainLoop& loop, std::function<void()> render)
    : loop_(loop), render_(std::move(render)) {}

void TrackedRender::renderNow() {
    if (rendering_) {
        // A render that asks for itself: once it is done, render again from the loop.
        changed(generation_);
        return;
    }
    const std::uint64_t generation = ++generation_;
    pending_ = false;
    rendering_ = true;
    withObservationTracking([this] { render_(); },
                            lifetime_.guard([this, generation] { changed(generation); }));
    rendering_ = false;
}

void TrackedRender::changed(std::uint64_t generation) {
    if (generation != generation_ || pending_) return;
    pending_ = true;
    loop_.post(lifetime_.guard([this, generation] {
        if (generation == generation_) renderNow();
    }));
}

}  // namespace brim
