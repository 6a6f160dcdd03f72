#pragma once
// A view that re-renders from observation, the way a declarative view does.
//
// `renderNow()` runs the render function under an observation tracking scope. After any value it
// read really changes, a task on the main loop runs it again (and tracks again), so a burst of
// changes costs one render and no render runs inside a change. Calling `renderNow()` directly, for
// example right after the view wrote through a binding, renders at once and drops the re-render
// that was waiting.
//
//     class Row : public QWidget {
//         TrackedRender render_{loop, [this] { title_->setText(store_.note(id_).title()); }};
//     public:
//         Row(...) { ...; render_.renderNow(); }
//     };
//
// Main thread only. Nothing runs once the object is destroyed.

#include <cstdint>
#include <functional>

#include "platform/lifetime.h"
#include "platform/main_loop.h"

namespace brim {

class TrackedRender {
public:
    TrackedRender(MainLoop& loop, std::function<void()> render);
    TrackedRender(const TrackedRender&) = delete;
    TrackedRender& operator=(const TrackedRender&) = delete;

    void renderNow();
    // A change was seen and its re-render waits on the loop.
    bool isPending() const { return pending_; }

private:
    void changed(std::uint64_t generation);

    MainLoop& loop_;
    std::function<void()> render_;
    std::uint64_t generation_ = 0;
    bool pending_ = false;
    bool rendering_ = false;
    LifetimeToken lifetime_;  // last
};

}  // namespace brim
