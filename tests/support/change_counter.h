#pragma once
// Counts the real changes of the observed values that `read` reads: it reads them under
// observation tracking and arms again after every change, as a re-running view would.

#include <functional>
#include <utility>

#include "platform/lifetime.h"
#include "platform/observation.h"

namespace brim::test {

class ChangeCounter {
public:
    explicit ChangeCounter(std::function<void()> read) : read_(std::move(read)) { arm(); }
    ChangeCounter(const ChangeCounter&) = delete;
    ChangeCounter& operator=(const ChangeCounter&) = delete;

    int changes() const { return changes_; }

private:
    void arm() {
        withObservationTracking(read_, lifetime_.guard([this] {
            ++changes_;
            arm();
        }));
    }

    std::function<void()> read_;
    int changes_ = 0;
    LifetimeToken lifetime_;  // last
};

}  // namespace brim::test
