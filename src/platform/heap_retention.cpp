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
    // Blocks up to an image of a large window at scale 2 come from the heap rather than from
    // mappings of their own (each made and dropped with its block), and the heap grows by whole
    // steps, so that a series of new images does not fault in a few pages at a time. Once set,
    // the C library no longer adjusts these by itself: afterwards they stay about where its own
    // adjustment brings them in this program (images of a few MiB come from the heap, which is
    // trimmed beyond twice that), and what is free is given back now.
    mallopt(M_MMAP_THRESHOLD, kept ? 32 << 20 : 4 << 20);
    mallopt(M_TOP_PAD, kept ? 16 << 20 : 128 << 10);
    mallopt(M_TRIM_THRESHOLD, kept ? static_cast<int>(HeapRetention::keptBytes) : 8 << 20);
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
