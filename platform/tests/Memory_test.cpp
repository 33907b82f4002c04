// Large blocks are mapped on their own and given back when freed, however many came before.
#include <malloc.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/Memory.h"

namespace {

constexpr size_t kThreshold = 256 * 1024;

// Bytes the C library holds in blocks mapped on their own.
size_t MappedBytes() {
    return mallinfo2().hblkhd;
}

// Keeps the compiler from leaving out an allocation nothing reads.
void Touch(void* block) {
    asm volatile("" : : "r"(block) : "memory");
}

TEST(Memory, EveryLargeBlockIsMappedOnItsOwnAfterThePin) {
    if (!platform::PinLargeBlockThreshold(kThreshold))
        GTEST_SKIP() << "this allocator takes no threshold (a sanitizer's, for one)";
    // Unpinned, the first free would raise the threshold above this size, and the later blocks would
    // come from the heap and stay with it.
    for (int round = 0; round < 3; ++round) {
        const size_t before = MappedBytes();
        void* block = std::malloc(4 * kThreshold);
        ASSERT_NE(block, nullptr);
        Touch(block);
        EXPECT_GE(MappedBytes(), before + 4 * kThreshold) << "round " << round;
        std::free(block);
        EXPECT_EQ(MappedBytes(), before) << "round " << round;
    }
}

}  // namespace
