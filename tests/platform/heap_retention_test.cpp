#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/heap_retention.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace brim;

namespace {

#if defined(__GLIBC__)
// More than the C library ever keeps on its own (twice its largest threshold for large blocks).
constexpr std::size_t freedBytes = std::size_t(96) << 20;

// The heap's size after `freedBytes` of blocks were allocated and freed again; blocks of 2 MiB
// (an image of a window) by default go to mappings of their own.
std::size_t heapAfterFreeing(std::size_t blockBytes) {
    std::vector<void*> blocks;
    blocks.reserve(freedBytes / blockBytes);  // below the blocks, so that freeing them frees the heap's end
    for (std::size_t i = 0; i < freedBytes / blockBytes; ++i) {
        void* block = std::malloc(blockBytes);
        static_cast<char*>(block)[0] = 1;
        blocks.push_back(block);
    }
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) std::free(*it);
    return mallinfo2().arena;
}
#endif

}  // namespace

TEST(HeapRetentionTest, KeepsFreedMemoryWhileHeldByAnyoneAndGivesItBackAfter) {
#if !defined(__GLIBC__)
    GTEST_SKIP() << "the C library has no such setting";
#else
    constexpr std::size_t small = 64 * 1024;
    constexpr std::size_t image = 2 << 20;
    EXPECT_LT(heapAfterFreeing(small), freedBytes);  // given back, in part at least, by default

    HeapRetention first = HeapRetention::hold();
    HeapRetention second = HeapRetention::hold();
    EXPECT_GE(heapAfterFreeing(small), freedBytes);
    first = {};
    EXPECT_GE(heapAfterFreeing(image), freedBytes);  // the other one still holds, large blocks too

    HeapRetention moved = std::move(second);
    EXPECT_FALSE(second);
    moved = {};
    EXPECT_LT(mallinfo2().arena, std::size_t(8) << 20);
    EXPECT_LT(heapAfterFreeing(small), std::size_t(8) << 20);
    EXPECT_LT(heapAfterFreeing(image), std::size_t(8) << 20);
#endif
}
