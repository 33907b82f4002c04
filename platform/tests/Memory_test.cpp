// Large blocks are mapped on their own and given back when freed, however many came before.
#include <malloc.h>

#include <gtest/gtest.h>

#include <climits>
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

// The C library takes the threshold as an int: a larger value is refused, not cut to whatever its
// low bits say.
TEST(Memory, AThresholdBeyondWhatTheLibraryTakesIsRefused) {
    for (const size_t bytes : {size_t{INT_MAX} + 1, size_t{UINT_MAX} + 1 + kThreshold, SIZE_MAX}) {
        EXPECT_FALSE(platform::PinLargeBlockThreshold(bytes)) << bytes;
    }
}

}  // namespace
