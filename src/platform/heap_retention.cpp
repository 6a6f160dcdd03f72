#include "platform/heap_retention.h"

#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace brim {

namespace {

int holders = 0;

void keep(bool kept) {
#if defined(__GLIBC__)
    // The C library's defaults when nothing is kept: 128 KiB for each.
    constexpr int defaultBytes = 128 * 1024;
    // Blocks up to an image of a large window at scale 2 come from the heap rather than from
    // mappings of their own (each made and dropped with its block), and the heap grows by whole
    // steps, so that a series of new images does not fault in a few pages at a time.
    mallopt(M_MMAP_THRESHOLD, kept ? 32 << 20 : defaultBytes);
    mallopt(M_TOP_PAD, kept ? 16 << 20 : defaultBytes);
    mallopt(M_TRIM_THRESHOLD, kept ? static_cast<int>(HeapRetention::keptBytes) : defaultBytes);
    if (!kept) malloc_trim(0);
#else
    (void)kept;
#endif
}

}  // namespace

HeapRetention HeapRetention::hold() {
    if (holders++ == 0) keep(true);
    HeapRetention handle;
    handle.held_ = true;
    return handle;
}

HeapRetention::~HeapRetention() { reset(); }

HeapRetention::HeapRetention(HeapRetention&& other) noexcept : held_(std::exchange(other.held_, false)) {}

HeapRetention& HeapRetention::operator=(HeapRetention&& other) noexcept {
    if (this != &other) {
        reset();
        held_ = std::exchange(other.held_, false);
    }
    return *this;
}

void HeapRetention::reset() {
    if (!std::exchange(held_, false)) return;
    if (--holders == 0) keep(false);
}

}  // namespace brim
