#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Allocator/StackAllocator.h"

#include "Runtime/Allocator/Allocator.h"
#include "Runtime/Utilities/SanitizerFeatures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace
{
constexpr std::size_t kStackSize = 131072;
constexpr std::size_t kHeaderRoom = (sizeof(StackAllocator::Header) + 15) & ~std::size_t(15);

std::size_t TempOverflowBytes()
{
    return MemoryManager::Instance().GetAllocator(kMemTempOverflow)->AllocatedBytes();
}
} // namespace

TEST(StackAllocatorTest, FreeingTheTopPopsEveryAllocationBelowItThatWasFreedBefore)
{
    StackAllocator stack(kStackSize, "ALLOC_TEMP_THREAD");
    char* a = static_cast<char*>(stack.Allocate(100, 16));
    char* b = static_cast<char*>(stack.Allocate(200, 16));
    char* c = static_cast<char*>(stack.Allocate(300, 16));
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(b, a + ((100 + 15) & ~15) + kHeaderRoom); // consecutive chunks, each after its header
    EXPECT_EQ(stack.AllocatedBytes(), 600u);

    stack.Deallocate(b); // a lower allocation: only the statistics change
    EXPECT_EQ(stack.AllocatedBytes(), 400u);
    char* d = static_cast<char*>(stack.Allocate(10, 16));
    EXPECT_GT(d, c);
    stack.Deallocate(d);

    stack.Deallocate(c); // pops c and the freed b
    EXPECT_EQ(stack.AllocatedBytes(), 100u);
    char* e = static_cast<char*>(stack.Allocate(50, 16));
    EXPECT_EQ(e, b);
    stack.Deallocate(e);
    stack.Deallocate(a);
    EXPECT_EQ(stack.AllocatedBytes(), 0u);
    EXPECT_EQ(stack.UsedBytes(), 0u);
    EXPECT_FALSE(stack.Contains(a)); // an empty stack contains nothing
    EXPECT_EQ(static_cast<char*>(stack.Allocate(8, 16)), a);
    stack.Deallocate(a);
}

TEST(StackAllocatorTest, WhatDoesNotFitOverflowsToTheHeapUntilTheOverflowIsFreed)
{
    StackAllocator stack(kStackSize, "ALLOC_TEMP_THREAD");
    std::size_t overflowBefore = TempOverflowBytes();
    const std::size_t fillSize = kStackSize - 4 * kHeaderRoom;
    const std::size_t rest = kStackSize - (kHeaderRoom + fillSize);
    void* fill = stack.Allocate(fillSize, 16);
    ASSERT_TRUE(stack.InBlock(fill));
    std::memset(fill, 1, fillSize);

    // A chunk that would exactly fill the rest of the block does not fit.
    void* overflow = stack.Allocate(rest - kHeaderRoom, 16);
    ASSERT_NE(overflow, nullptr);
    EXPECT_FALSE(stack.InBlock(overflow));
    EXPECT_TRUE(stack.Contains(overflow));
    EXPECT_EQ(std::uintptr_t(overflow) % 16, 0u);
    EXPECT_EQ(TempOverflowBytes(), overflowBefore + rest);

    void* next = stack.Allocate(1, 16); // above an overflow allocation everything overflows
    EXPECT_FALSE(stack.InBlock(next));
    EXPECT_TRUE(stack.Contains(next));
    stack.Deallocate(next);
    stack.Deallocate(overflow);
    EXPECT_FALSE(stack.Contains(overflow));
    EXPECT_EQ(TempOverflowBytes(), overflowBefore); // the heap chunks went back

    void* fits = stack.Allocate(rest - kHeaderRoom - 16, 16);
    EXPECT_TRUE(stack.InBlock(fits));
    stack.Deallocate(fits);
    stack.Deallocate(fill);
    EXPECT_EQ(stack.UsedBytes(), 0u);
}

TEST(StackAllocatorTest, ReallocatingTheTopInPlaceKeepsThePointer)
{
    StackAllocator stack(kStackSize, "ALLOC_TEMP_THREAD");
    void* below = stack.Allocate(32, 16);
    char* top = static_cast<char*>(stack.Allocate(100, 16));
    std::memcpy(top, "contents", 9);
    EXPECT_EQ(stack.Reallocate(top, 5000, 16), top);
    EXPECT_EQ(stack.BlockSize(top), 5000u);
    EXPECT_EQ(stack.Reallocate(top, 10, 16), top);
    EXPECT_STREQ(top, "contents");
    EXPECT_EQ(stack.AllocatedBytes(), 42u);

    // Not the top: it moves, keeping its contents.
    std::memcpy(below, "low", 4);
    char* moved = static_cast<char*>(stack.Reallocate(below, 64, 16));
    EXPECT_NE(moved, below);
    EXPECT_STREQ(moved, "low");
    EXPECT_EQ(stack.AllocatedBytes(), 74u);
    stack.Deallocate(moved);
    stack.Deallocate(top);
    EXPECT_EQ(stack.UsedBytes(), 0u);
    EXPECT_EQ(stack.HeaderAddress(below), static_cast<char*>(below) - sizeof(StackAllocator::Header));
}

// An allocation aligned beyond the default leaves a gap below its chunk; once it is popped, the next allocation
// starts right after the one below again, whichever order the releases come in.
TEST(StackAllocatorTest, AnAlignmentGapGoesAwayWithItsAllocation)
{
    StackAllocator stack(kStackSize, "ALLOC_TEMP_THREAD");
    const std::size_t step = ((8 + 15) & ~std::size_t(15)) + kHeaderRoom; // from one 8-byte allocation to the next
    for (bool lowerFirst : {false, true})
    {
        SCOPED_TRACE(lowerFirst ? "aligned one freed before the top" : "top freed first");
        char* a = static_cast<char*>(stack.Allocate(8, 16));
        char* b = static_cast<char*>(stack.Allocate(8, 256));
        char* c = static_cast<char*>(stack.Allocate(8, 16));
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(b) % 256, 0u);
        ASSERT_GT(c, b);
        if (lowerFirst)
        {
            stack.Deallocate(b);
            stack.Deallocate(c);
        }
        else
        {
            stack.Deallocate(c);
            stack.Deallocate(b);
        }
        char* d = static_cast<char*>(stack.Allocate(8, 16));
        EXPECT_EQ(d, a + step);
        stack.Deallocate(d);
        stack.Deallocate(a);
        EXPECT_EQ(stack.UsedBytes(), 0u);
        EXPECT_EQ(static_cast<char*>(stack.Allocate(8, 16)), a); // the stack is empty again
        stack.Deallocate(a);
    }
}

TEST(StackAllocatorTest, ReallocatingAnOverflowAllocationBelowTheTopRelinksTheOneAbove)
{
    StackAllocator stack(4096, "ALLOC_TEMP_THREAD");
    void* fill = stack.Allocate(4096 - 3 * kHeaderRoom, 16);
    char* lower = static_cast<char*>(stack.Allocate(100, 16));
    char* upper = static_cast<char*>(stack.Allocate(100, 16));
    ASSERT_FALSE(stack.InBlock(lower));
    ASSERT_FALSE(stack.InBlock(upper));
    std::memcpy(lower, "lower", 6);

    char* grown = static_cast<char*>(stack.Reallocate(lower, 100000, 16));
    ASSERT_NE(grown, nullptr);
    EXPECT_STREQ(grown, "lower");
    EXPECT_TRUE(stack.Contains(grown));
    EXPECT_EQ(stack.AllocatedBytes(), 4096 - 3 * kHeaderRoom + 100000 + 100);

    // Popping the upper one must reach the moved lower one through the relinked chain.
    stack.Deallocate(grown); // only marked
    std::size_t overflowBefore = TempOverflowBytes();
    stack.Deallocate(upper); // pops upper and the freed lower
    EXPECT_EQ(TempOverflowBytes(), overflowBefore - (kHeaderRoom + 100000) - (kHeaderRoom + 112));
    EXPECT_FALSE(stack.Contains(grown));
    stack.Deallocate(fill);
    EXPECT_EQ(stack.UsedBytes(), 0u);
}

#if defined(TAVIX_ADDRESS_SANITIZER)
// Inside the stack's block the sanitizer only sees what the allocator tells it: memory of a freed allocation that
// is still below the top, and the room above the top, must read as poisoned.
TEST(StackAllocatorDeathTest, TheSanitizerSeesFreedTemporariesAndTheRoomAboveTheTop)
{
    StackAllocator stack(kStackSize, "ALLOC_TEMP_THREAD");
    char* lower = static_cast<char*>(stack.Allocate(64, 16));
    char* upper = static_cast<char*>(stack.Allocate(64, 16));
    stack.Deallocate(lower);
    EXPECT_DEATH(lower[0] = 1, "use-after-poison");
    EXPECT_DEATH(upper[64 + 8] = 1, "use-after-poison");
    stack.Deallocate(upper);
    EXPECT_DEATH(upper[0] = 1, "use-after-poison");
}
#endif
