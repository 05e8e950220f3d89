/*
 * Tests a pool that hands out fixed-size blocks carved from larger bubbles and keeps freed blocks
 * in a free list. AllocatorBytesProbe measures what the pool takes under its memory label, which
 * is the bubbles plus the buffer that lists them. Allocate() takes a new bubble when no block is
 * free, unless growth is turned off, and DeallocateAll() gives everything back while leaving the
 * pool usable.
 */
#include "Testing/LogCapture.h"
#include "Runtime/Utilities/MemoryPool.h"
#include "Testing/AllocatorBytesProbe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace
{
constexpr int kPointerSize = int(sizeof(void*));
// The bubble list's buffer, held under the pool's label beside the bubbles.
constexpr std::ptrdiff_t BubbleListBytes(int capacity)
{
    return capacity * std::ptrdiff_t(sizeof(void*));
}
} // namespace

TEST(MemoryPoolTest, EightByteBlocksInSixtyFourByteBubblesTakeASecondBubbleOnTheNinthAllocation)
{
    AllocatorBytesProbe texture(kMemTexture);
    MemoryPool pool(8, 64, kMemTexture);
    EXPECT_EQ(0, pool.GetBubbleCount());
    // Constructing a pool takes no memory under the label; the first bubble comes with the first
    // request.
    EXPECT_EQ(0, texture.GainedBytes());
    // A set drops duplicates and sorts by address, so its size shows that the blocks are distinct
    // and its ends give their span.
    std::set<char*> blocks;
    for (int i = 0; i < 8; ++i)
    {
        char* block = static_cast<char*>(pool.Allocate(8));
        ASSERT_NE(nullptr, block);
        std::memset(block, 0xab, 8); // every byte of a block is the caller's
        blocks.insert(block);
    }
    EXPECT_EQ(1, pool.GetBubbleCount());
    EXPECT_EQ(64 + BubbleListBytes(1), texture.GainedBytes());
    EXPECT_EQ(8u, blocks.size());
    // Eight blocks of 8 bytes without gaps put the last one 7 * 8 = 56 bytes after the first, so
    // no header lies between them.
    EXPECT_EQ(7 * 8, *blocks.rbegin() - *blocks.begin()); // side by side in one bubble

    EXPECT_NE(nullptr, pool.Allocate(8));
    EXPECT_EQ(2, pool.GetBubbleCount());
    EXPECT_EQ(2 * 64 + BubbleListBytes(2), texture.GainedBytes());
}

TEST(MemoryPoolTest, BlocksAreWholePointersSoTheFreeListFits)
{
    struct Case
    {
        int requested;
        int blockSize;
    };
    // A free block stores the link to the next one inside itself, so sizes are rounded up to whole
    // pointers. With 8-byte pointers a request of 9 gives blocks of 16, and 256 / 16 = 16 of them
    // fit in a bubble.
    const Case cases[] = {{0, kPointerSize},
                          {2, kPointerSize},
                          {4, kPointerSize},
                          {kPointerSize, kPointerSize},
                          {kPointerSize + 1, 2 * kPointerSize},
                          {24, 24}};
    for (const Case& test : cases)
    {
        MemoryPool pool(test.requested, 256, kMemPoolAlloc);
        EXPECT_EQ(test.blockSize, pool.GetBlockSize()) << test.requested;
        EXPECT_EQ(256 / test.blockSize, pool.GetBlocksPerBubble()) << test.requested;
    }
}

TEST(MemoryPoolTest, FreedBlocksAreReusedLastFreedFirst)
{
    MemoryPool pool(16, 256, kMemPoolAlloc);
    void* a = pool.Allocate(16);
    void* b = pool.Allocate(16);
    pool.Deallocate(a);
    pool.Deallocate(b);
    // Freeing null must not put an entry on the free list: the next two requests still get b and
    // then a.
    pool.Deallocate(nullptr);
    EXPECT_EQ(b, pool.Allocate(16));
    EXPECT_EQ(a, pool.Allocate(16));
    EXPECT_EQ(1, pool.GetBubbleCount());
}

TEST(MemoryPoolTest, ARequestLargerThanTheBlockIsLoggedAndRefusedWithoutTouchingTheFreeList)
{
    MemoryPool pool(16, 256, kMemPoolAlloc);
    void* block = pool.Allocate(16);
    pool.Deallocate(block);

    void* refused;
    std::string log;
    {
        // The inner scope ends the capture before the checks, so their own output isn't captured;
        // the text is copied out first.
        LogCapture capture;
        refused = pool.Allocate(17);
        log = capture.Text();
    }
    EXPECT_EQ(nullptr, refused);
    EXPECT_NE(std::string::npos, log.find("requested larger amount than block size! requested: 17, blocksize: 16"));
    EXPECT_NE(std::string::npos, log.find("Runtime/Utilities/MemoryPool"));
    // The refused request must not have used up the free block, so the next valid request gets it.
    EXPECT_EQ(block, pool.Allocate(16));
}

// A bubble smaller than one block used to yield no block at all, so every request took (and lost) a new bubble
// and failed; the bubble now holds at least one block.
TEST(MemoryPoolTest, ABubbleSmallerThanABlockStillHoldsOneBlock)
{
    AllocatorBytesProbe texture(kMemTexture);
    MemoryPool pool(64, 16, kMemTexture);
    // The requested 16 bytes are raised to the block size of 64, so each bubble holds exactly one
    // block and the second request takes a second bubble.
    EXPECT_EQ(64, pool.GetBubbleSize());
    EXPECT_EQ(1, pool.GetBlocksPerBubble());
    void* first = pool.Allocate(64);
    void* second = pool.Allocate(64);
    EXPECT_NE(nullptr, first);
    EXPECT_NE(nullptr, second);
    EXPECT_NE(first, second);
    EXPECT_EQ(2, pool.GetBubbleCount());
    EXPECT_EQ(2 * 64 + BubbleListBytes(2), texture.GainedBytes());
}

TEST(MemoryPoolTest, APoolThatDoesNotGrowTakesNoBubble)
{
    AllocatorBytesProbe texture(kMemTexture);
    MemoryPool pool(16, 256, kMemTexture, false);
    // With growth off even the first request fails, because the constructor took no bubble in
    // advance.
    EXPECT_EQ(nullptr, pool.Allocate(16));
    EXPECT_EQ(0, pool.GetBubbleCount());
    EXPECT_EQ(0, texture.GainedBytes());
}

TEST(MemoryPoolTest, DeallocateAllReturnsEveryBubbleAndThePoolStartsOver)
{
    AllocatorBytesProbe texture(kMemTexture);
    MemoryPool pool(8, 64, kMemTexture);
    for (int i = 0; i < 20; ++i)
        pool.Allocate(8);
    // With 64 / 8 = 8 blocks per bubble, 20 blocks fill two bubbles and take four from a third.
    EXPECT_EQ(3, pool.GetBubbleCount());
    pool.DeallocateAll();
    EXPECT_EQ(0, pool.GetBubbleCount());
    // Zero means that the buffer of the bubble list was released too, not just the bubbles.
    EXPECT_EQ(0, texture.GainedBytes());
    EXPECT_NE(nullptr, pool.Allocate(8));
    EXPECT_EQ(1, pool.GetBubbleCount());
}
