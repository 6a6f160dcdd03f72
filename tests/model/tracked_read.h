#pragma once
// Arms one tracking scope on what `read` reads and counts how often the scope is called back.

#include "platform/observation.h"

namespace brim::test {

struct TrackedRead {
    int calls = 0;
    template <typename Read>
    explicit TrackedRead(Read read) {
        withObservationTracking(read, [this] { ++calls; });
    }
    TrackedRead(const TrackedRead&) = delete;
    TrackedRead& operator=(const TrackedRead&) = delete;
};

}  // namespace brim::test
