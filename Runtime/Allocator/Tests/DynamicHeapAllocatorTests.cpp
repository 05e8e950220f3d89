/*
 * Exercises the heap allocator through its public calls and checks alignment, contents, ownership
 * queries and exact byte counts. The parameterized suites run each test once with pools and once
 * with a system block per request, while the plain tests use pools only, since they look at pool
 * counts, gap words or pool histograms. Two helpers read the bookkeeping in front of a user
 * pointer directly, so they depend on the header layout. The threaded tests join their workers
 * before checking final totals, because the figures are exact only once nothing else is running.
 */
#include "Runtime/Allocator/DynamicHeapAllocator.h"
#include "Runtime/Allocator/Tlsf.h"
#include "Testing/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr std::size_t kMiB = 1024 * 1024;

std::uintptr_t Address(const void* pointer)
{
    return reinterpret_cast<std::uintptr_t>(pointer);
}

// The gap is a 16-bit word directly below the header. It has meaning only when HasGapFlag is true
// for the same pointer; memcpy avoids any alignment demand on the read.
std::uint16_t GapWordOf(const void* pointer)
{
    std::uint16_t gap;
    std::memcpy(&gap, static_cast<const char*>(pointer) - DynamicHeapAllocator::kHeaderSize - 2, 2);
    return gap;
}

// The lowest bit of the size word tells whether a gap word precedes the header.
bool HasGapFlag(const void* pointer)
{
    std::size_t sizeWord;
    std::memcpy(&sizeWord, static_cast<const char*>(pointer) - DynamicHeapAllocator::kHeaderSize, sizeof(sizeWord));
    return (sizeWord & 1) != 0;
}

// Turns the parameter into the suffix of the test name, where GoogleTest accepts only letters,
// digits and underscores.
std::string SourceName(const testing::TestParamInfo<HeapBlockSource>& info)
{
    return info.param == HeapBlockSource::kPools ? "Pools" : "SystemBlocks";
}

class DynamicHeapAllocatorTest : public testing::TestWithParam<HeapBlockSource>
{
};
INSTANTIATE_TEST_SUITE_P(BothBlockSources, DynamicHeapAllocatorTest,
                         testing::Values(HeapBlockSource::kPools, HeapBlockSource::kSystemBlockPerRequest), SourceName);

class DynamicHeapAllocatorThreadTest : public testing::TestWithParam<HeapBlockSource>
{
};
INSTANTIATE_TEST_SUITE_P(BothBlockSources, DynamicHeapAllocatorThreadTest,
                         testing::Values(HeapBlockSource::kPools, HeapBlockSource::kSystemBlockPerRequest), SourceName);
} // namespace

// Each case frees its block before the next begins, so both counters must return to their earlier
// values every time. A request for alignment 4 is expected to come back aligned to 16.
TEST_P(DynamicHeapAllocatorTest, AllocationsAreAlignedSizedAndFreeingRestoresTheStatisticsExactly)
{
    DynamicHeapAllocator heap(32 * kMiB, "ALLOC_TEST", GetParam());
    struct Case
    {
        std::size_t size;
        int alignment;
        int expectedAlignment;
    };
    const Case cases[] = {{1, 4, 16},         {7, 16, 16},     {16, 16, 16},    {100, 16, 16},     {100, 64, 64},
                          {3000, 4096, 4096}, {1, 4096, 4096}, {65536, 32, 32}, {2 * kMiB, 16, 16}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " alignment " << c.alignment);
        std::size_t allocatedBefore = heap.AllocatedBytes();
        std::size_t usedBefore = heap.UsedBytes();
        void* pointer = heap.Allocate(c.size, c.alignment);
        ASSERT_NE(pointer, nullptr);
        EXPECT_EQ(Address(pointer) % c.expectedAlignment, 0u);
        EXPECT_EQ(heap.BlockSize(pointer), c.size);
        EXPECT_TRUE(heap.Contains(pointer));
        EXPECT_EQ(heap.AllocatedBytes(), allocatedBefore + c.size);
        // The used figure charges the worst-case padding, not the actual one: 100 bytes at
        // alignment 64 count as 100 + 64 + kHeaderSize - 1.
        EXPECT_EQ(heap.UsedBytes(), usedBefore + c.size + c.expectedAlignment + DynamicHeapAllocator::kHeaderSize - 1);
        std::memset(pointer, 0xAB, c.size); // the whole block is writable
        heap.Deallocate(pointer);
        EXPECT_EQ(heap.AllocatedBytes(), allocatedBefore);
        EXPECT_EQ(heap.UsedBytes(), usedBefore);
    }
    // No two cases are live together, so the peak is the largest single request and not the sum.
    EXPECT_EQ(heap.PeakBytes(), 2 * kMiB);
}

// Walks one block through growing and shrinking sizes and changing alignments. With pools, a
// sixteenth of 1 MiB is 65536 bytes, so the step from 5000 to 70000 leaves the pools and the step
// from 300000 to 90 returns to them.
TEST_P(DynamicHeapAllocatorTest, ReallocationKeepsTheContentsAcrossPoolsAndLargeBlocks)
{
    DynamicHeapAllocator heap(1 * kMiB, "ALLOC_TEST", GetParam());
    const std::size_t sizes[] = {24, 200, 5000, 70000, 300000, 90, 64};
    const int alignments[] = {16, 16, 64, 16, 4096, 16, 32};
    char* pointer = static_cast<char*>(heap.Reallocate(nullptr, 10, 16)); // null allocates
    ASSERT_NE(pointer, nullptr);
    std::memcpy(pointer, "0123456789", 10);
    std::size_t previous = 10;
    for (std::size_t i = 0; i < std::size(sizes); ++i)
    {
        SCOPED_TRACE(testing::Message() << "to size " << sizes[i]);
        // The first ten bytes keep their digits throughout; the rest is refilled at the current
        // size, so the check after the next resize covers every byte that had to survive.
        for (std::size_t b = 10; b < previous; ++b)
            pointer[b] = char(b * 7);
        pointer = static_cast<char*>(heap.Reallocate(pointer, sizes[i], alignments[i]));
        ASSERT_NE(pointer, nullptr);
        EXPECT_EQ(Address(pointer) % alignments[i], 0u);
        EXPECT_EQ(std::memcmp(pointer, "0123456789", 10), 0);
        // Only the smaller of both sizes is preserved: going from 300000 to 90, bytes 10 to 89 are
        // compared.
        std::size_t kept = previous < sizes[i] ? previous : sizes[i];
        for (std::size_t b = 10; b < kept; ++b)
            ASSERT_EQ(pointer[b], char(b * 7)) << "byte " << b;
        // The old block must have left the statistics entirely, wherever the new one was placed.
        EXPECT_EQ(heap.AllocatedBytes(), sizes[i]);
        EXPECT_EQ(heap.UsedBytes(), sizes[i] + alignments[i] + DynamicHeapAllocator::kHeaderSize - 1);
        previous = sizes[i];
    }
    heap.Deallocate(pointer);
    EXPECT_EQ(heap.UsedBytes(), 0u);
}

TEST_P(DynamicHeapAllocatorTest, ContainsOnlyWhatItHandedOut)
{
    DynamicHeapAllocator heap(1 * kMiB, "ALLOC_TEST", GetParam());
    void* small = heap.Allocate(64, 16);
    void* large = heap.Allocate(2 * kMiB, 16); // no 1 MiB pool can hold it
    void* foreign = std::malloc(64);
    EXPECT_TRUE(heap.Contains(small));
    EXPECT_TRUE(heap.Contains(large));
    EXPECT_FALSE(heap.Contains(foreign));
    // The address is used only for the lookup after this point and is never read through.
    heap.Deallocate(large);
    EXPECT_FALSE(heap.Contains(large));
    heap.Deallocate(small);
    std::free(foreign);
}

TEST(DynamicHeapAllocatorPoolTest, AlignmentOf4096PutsAGapWordAbove255BeforeTheHeader)
{
    DynamicHeapAllocator heap(32 * kMiB, "ALLOC_TEST", HeapBlockSource::kPools);
    // Consecutive raw blocks shift by 128 bytes modulo 4096, so at most three in a row can need a gap below 256.
    void* pointers[4];
    bool sawLargeGap = false;
    for (void*& pointer : pointers)
    {
        pointer = heap.Allocate(100, 4096);
        ASSERT_NE(pointer, nullptr);
        EXPECT_EQ(Address(pointer) % 4096, 0u);
        // A gap of 256 or more needs both bytes of the word: 256 is 0x0100, whose low byte alone
        // would read as 0. The flag is tested first because without it those two bytes are no gap.
        if (HasGapFlag(pointer) && GapWordOf(pointer) > 255)
            sawLargeGap = true;
    }
    EXPECT_TRUE(sawLargeGap);
    for (void* pointer : pointers)
        heap.Deallocate(pointer);
    EXPECT_EQ(heap.UsedBytes(), 0u);
    // The raw blocks went back: the pool serves the same requests again from the same memory.
    std::uint32_t used[30] = {};
    heap.UsedBlockHistogram(used, 30);
    for (std::uint32_t count : used)
        EXPECT_EQ(count, 0u);
}

// Pins the boundary from both sides: for a 32 MiB block size the limit is 2 MiB, so one byte less
// is served from a pool and exactly 2 MiB is not. Each half uses a fresh heap so that its pool
// count starts at zero.
TEST(DynamicHeapAllocatorPoolTest, RequestsOfASixteenthOfTheBlockSizeBecomeLargeAllocations)
{
    {
        DynamicHeapAllocator heap(32 * kMiB, "ALLOC_TEST", HeapBlockSource::kPools);
        void* pointer = heap.Allocate(2 * kMiB - 1, 16);
        EXPECT_EQ(heap.PoolCount(), 1);
        EXPECT_FALSE(heap.IsLargeAllocation(pointer));
        EXPECT_EQ(heap.ReservedBytes(), 32 * kMiB);
        heap.Deallocate(pointer);
        EXPECT_EQ(heap.ReservedBytes(), 32 * kMiB); // pools stay
    }
    {
        DynamicHeapAllocator heap(32 * kMiB, "ALLOC_TEST", HeapBlockSource::kPools);
        void* pointer = heap.Allocate(2 * kMiB, 16);
        EXPECT_EQ(heap.PoolCount(), 0);
        EXPECT_TRUE(heap.IsLargeAllocation(pointer));
        // Only the large block is reserved, since no pool was needed, and freeing it brings the
        // reservation back to zero.
        EXPECT_EQ(heap.ReservedBytes(), 2 * kMiB);
        heap.Deallocate(pointer);
        EXPECT_EQ(heap.ReservedBytes(), 0u);
        EXPECT_FALSE(heap.Contains(pointer));
    }
}

TEST(DynamicHeapAllocatorPoolTest, AFullPoolLeadsToANewPoolAndTheCurrentPoolServesFirst)
{
    DynamicHeapAllocator heap(1 * kMiB, "ALLOC_TEST", HeapBlockSource::kPools);
    std::vector<void*> pointers;
    // 60000 bytes lie below the large-allocation limit of 65536, so each request goes to a pool.
    // At most 17 of them fit in 1 MiB, so the second pool must appear by the eighteenth request;
    // the loop relies on that to end.
    while (heap.PoolCount() < 2)
        pointers.push_back(heap.Allocate(60000, 16));
    EXPECT_EQ(heap.ReservedBytes(), 2 * kMiB);
    for (void* pointer : pointers)
        heap.Deallocate(pointer);
    EXPECT_EQ(heap.AllocatedBytes(), 0u);
    // Empty pools are kept, so the count stays at two after every block is freed.
    EXPECT_EQ(heap.PoolCount(), 2);
}

TEST(DynamicHeapAllocatorPoolTest, HistogramsCountPoolBlocksByHighestBit)
{
    DynamicHeapAllocator heap(1 * kMiB, "ALLOC_TEST", HeapBlockSource::kPools);
    void* a = heap.Allocate(100, 16);
    void* b = heap.Allocate(100, 16);
    void* c = heap.Allocate(3000, 16);
    void* large = heap.Allocate(2 * kMiB, 16); // large allocations are not counted
    std::uint32_t used[30] = {};
    std::uint32_t free[30];
    // Filled with a value other than zero to show that the call overwrites the buckets; if it
    // added to them, the total of 1 expected below would fail.
    std::fill(std::begin(free), std::end(free), 99u);
    heap.UsedBlockHistogram(used, 30);
    heap.FreeBlockHistogram(free, 30);
    // Blocks of 100 bytes plus header and alignment room fall in bucket 7 (128..255), 3000 in bucket 11.
    EXPECT_EQ(used[7], 2u);
    EXPECT_EQ(used[11], 1u);
    std::uint32_t usedTotal = 0, freeTotal = 0;
    for (int i = 0; i < 30; ++i)
    {
        usedTotal += used[i];
        freeTotal += free[i];
    }
    EXPECT_EQ(usedTotal, 3u);
    EXPECT_EQ(freeTotal, 1u); // the rest of the pool
    heap.Deallocate(a);
    heap.FreeBlockHistogram(free, 30);
    freeTotal = 0;
    for (std::uint32_t count : free)
        freeTotal += count;
    EXPECT_EQ(freeTotal, 2u); // a's block cannot merge: b is used after it
    heap.Deallocate(b);
    heap.Deallocate(c);
    heap.Deallocate(large);
    heap.FreeBlockHistogram(free, 30);
    // Bucket 19 covers 524288 to 1048575 bytes, which fits a single free block slightly smaller
    // than the pool.
    EXPECT_EQ(free[19], 1u); // everything merged back into one block of almost 1 MiB
}

TEST(DynamicHeapAllocatorPoolTest, PoolSizeOutOfRangeIsRefusedWithItsMessage)
{
    // 64-bit elements give the pool memory 8-byte alignment, and the extra element covers the
    // division rounding down.
    std::vector<std::uint64_t> memory(tlsf::MinimumPoolBytes() / 8 + 1);
    testing::internal::CaptureStdout();
    // Eight bytes under the minimum is refused, while the exact minimum is accepted at the end, so
    // the lower limit is inclusive.
    EXPECT_EQ(tlsf::Create(memory.data(), tlsf::MinimumPoolBytes() - 8), nullptr);
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(output, "tlsf_create: Pool size must be between " + std::to_string(tlsf::MinimumPoolBytes()) + " and " +
                          std::to_string(tlsf::MaximumPoolBytes()) + " bytes.\n");
    EXPECT_NE(tlsf::Create(memory.data(), tlsf::MinimumPoolBytes()), nullptr);
}

TEST(DynamicHeapAllocatorPoolTest, PoolBookkeepingSurvivesARandomWorkload)
{
    DynamicHeapAllocator heap(1 * kMiB, "ALLOC_TEST", HeapBlockSource::kPools);
    // A fixed seed gives the same sequence of requests on every run, so a failure can be repeated.
    std::mt19937 random(1234);
    struct Live
    {
        unsigned char* pointer;
        std::size_t size;
        unsigned char fill;
    };
    std::vector<Live> live;
    std::size_t expectedBytes = 0;
    for (int step = 0; step < 20000; ++step)
    {
        // About two steps in three allocate, so the live set grows to several thousand blocks, far
        // beyond one 1 MiB pool, while frees keep opening holes at random places.
        if (live.empty() || random() % 3 != 0)
        {
            std::size_t size = 1 + random() % 5000;
            // Gives 16, 32, 64 or 128.
            int alignment = 16 << (random() % 4);
            auto* pointer = static_cast<unsigned char*>(heap.Allocate(size, alignment));
            ASSERT_NE(pointer, nullptr);
            ASSERT_EQ(Address(pointer) % alignment, 0u);
            // The low byte of the step marks the block, for example 44 at step 300, so blocks made
            // close together in time carry different values.
            unsigned char fill = static_cast<unsigned char>(step);
            std::memset(pointer, fill, size);
            live.push_back({pointer, size, fill});
            expectedBytes += size;
        }
        else
        {
            std::size_t index = random() % live.size();
            Live entry = live[index];
            // Moving the last entry into the hole removes one without shifting the others; the
            // order of the list does not matter.
            live[index] = live.back();
            live.pop_back();
            for (std::size_t i = 0; i < entry.size; ++i)
                ASSERT_EQ(entry.pointer[i], entry.fill) << "a neighbour overwrote this block";
            heap.Deallocate(entry.pointer);
            expectedBytes -= entry.size;
        }
        // Checked after every step, so a counting error shows up at the operation that caused it.
        ASSERT_EQ(heap.AllocatedBytes(), expectedBytes);
    }
    for (const Live& entry : live)
        heap.Deallocate(entry.pointer);
    EXPECT_EQ(heap.UsedBytes(), 0u);
}

// Contains, the statistics and the histograms are asked from any thread while others allocate and free, with
// pools being made and large blocks coming and going.
TEST_P(DynamicHeapAllocatorThreadTest, QueriesAreSafeWhileOtherThreadsAllocateAndFree)
{
    DynamicHeapAllocator heap(1 * kMiB, "ALLOC_TEST", GetParam());
    std::atomic<bool> done{false};
    // Stays allocated until all threads have ended, so the reader can expect Contains to be true
    // at any moment.
    void* probe = heap.Allocate(32, 16);
    auto worker = [&heap](unsigned seed)
    {
        std::mt19937 random(seed);
        std::vector<void*> live;
        for (int i = 0; i < 3000; ++i)
        {
            // Half of the requests are 16 to 4015 bytes and half 70000 to 79999. The latter exceed
            // a sixteenth of the block size, so with pools both kinds of bookkeeping change while
            // the reader runs.
            if (live.size() < 50 && random() % 2 == 0)
                live.push_back(heap.Allocate(random() % 2 ? 16 + random() % 4000 : 70000 + random() % 10000, 16));
            else if (!live.empty())
            {
                heap.Deallocate(live.back());
                live.pop_back();
            }
        }
        for (void* pointer : live)
            heap.Deallocate(pointer);
    };
    std::thread reader(
        [&]
        {
            std::uint32_t counters[30];
            while (!done.load())
            {
                EXPECT_TRUE(heap.Contains(probe));
                (void)heap.AllocatedBytes();
                (void)heap.UsedBytes();
                (void)heap.PeakBytes();
                (void)heap.ReservedBytes();
                heap.FreeBlockHistogram(counters, 30);
                heap.UsedBlockHistogram(counters, 30);
            }
        });
    std::thread first(worker, 1u);
    std::thread second(worker, 2u);
    first.join();
    second.join();
    // Set only after both workers have finished, so the reader overlaps their whole run, and
    // before the join, which would otherwise never return.
    done = true;
    reader.join();
    heap.Deallocate(probe);
    EXPECT_EQ(heap.UsedBytes(), 0u);
}

TEST(DynamicHeapAllocatorPoolTest, FreeingAPointerItCannotPlaceLogsAndFreesNothing)
{
    DynamicHeapAllocator heap(1 * kMiB, "ALLOC_TEST", HeapBlockSource::kPools);
    void* live = heap.Allocate(100, 16);
    // A block that looks like one of ours but lies in no pool and no large record.
    alignas(16) unsigned char foreign[64] = {};
    void* pointer = foreign + 32;
    // Encodes a size of 8 with the flag bit clear, so the block claims to have no gap word.
    std::size_t sizeWord = 8 * 2;
    std::memcpy(foreign + 32 - DynamicHeapAllocator::kHeaderSize, &sizeWord, sizeof(sizeWord));
    std::size_t usedBefore = heap.UsedBytes();
    std::string output;
    {
        // The capture covers only the faulty free, and its text is copied out before the scope
        // ends.
        LogCapture log;
        heap.Deallocate(pointer);
        output = log.Text();
    }
    EXPECT_NE(output.find("Could not find reallocpointer in LargeAllocationlist"), std::string::npos);
    EXPECT_NE(output.find("Runtime/Allocator/DynamicHeapAllocator"), std::string::npos);
    // The block claims a size, yet nothing may be subtracted for a pointer that was refused.
    EXPECT_EQ(heap.UsedBytes(), usedBefore);
    heap.Deallocate(live);
}

// Blocks made on one thread and freed on another, with each thread keeping freed blocks for itself: once the
// threads are gone, the statistics and the pools are exactly as if nothing had happened.
TEST_P(DynamicHeapAllocatorThreadTest, BlocksFreedOnAnotherThreadLeaveExactStatisticsAndEmptyPools)
{
    DynamicHeapAllocator heap(1 * kMiB, "ALLOC_TEST", GetParam());
    constexpr int kBlocks = 2000;
    std::vector<void*> handedOver(kBlocks);
    std::size_t expectedBytes = 0;
    std::thread maker(
        [&]
        {
            for (int i = 0; i < kBlocks; ++i)
            {
                handedOver[i] = heap.Allocate(16 + i % 3000, 16);
                // The smallest block is 16 bytes, so this write stays inside every one of them.
                std::memset(handedOver[i], 0x5A, 16);
            }
        });
    maker.join();
    // Sizes run from 16 to 2015, since i stays below 3000, which adds up to 2031000 bytes.
    for (int i = 0; i < kBlocks; ++i)
        expectedBytes += 16 + i % 3000;
    EXPECT_EQ(heap.AllocatedBytes(), expectedBytes);
    // Nothing has been freed yet, so the peak equals the live total, including what a thread that
    // has already ended allocated.
    EXPECT_EQ(heap.PeakBytes(), expectedBytes);

    std::thread freer(
        [&]
        {
            // Even entries are freed here and odd ones later on the main thread, so blocks from
            // one maker return through two different threads.
            for (int i = 0; i < kBlocks; i += 2)
                heap.Deallocate(handedOver[i]);
            // Freed blocks come back for new requests of this thread.
            void* again = heap.Allocate(100, 16);
            heap.Deallocate(again);
        });
    freer.join();
    for (int i = 1; i < kBlocks; i += 2)
        heap.Deallocate(handedOver[i]);

    EXPECT_EQ(heap.AllocatedBytes(), 0u);
    EXPECT_EQ(heap.UsedBytes(), 0u);
    // The extra 100 bytes were requested when about half of the blocks were already freed, so they
    // cannot have raised the peak.
    EXPECT_EQ(heap.PeakBytes(), expectedBytes);
    std::uint32_t used[30] = {};
    heap.UsedBlockHistogram(used, 30);
    for (std::uint32_t count : used)
        EXPECT_EQ(count, 0u);
}

// A thread that used a heap outlives it and then uses a new one before it ends.
TEST_P(DynamicHeapAllocatorThreadTest, AThreadOutlivesAHeapItUsedAndEndsCleanly)
{
    std::mutex lock;
    std::condition_variable changed;
    // Orders the two threads: 1 means the user thread is done with the first heap, 2 that the
    // second heap exists. Both heap pointers are handed over under the lock.
    int step = 0;
    auto* first = new DynamicHeapAllocator(1 * kMiB, "ALLOC_TEST", GetParam());
    DynamicHeapAllocator* second = nullptr;
    std::thread user(
        [&]
        {
            first->Deallocate(first->Allocate(64, 16)); // the thread keeps the block for later
            {
                std::unique_lock<std::mutex> hold(lock);
                step = 1;
                changed.notify_all();
                // The predicate is checked before sleeping, so a notification sent early is not
                // lost.
                changed.wait(hold, [&] { return step == 2; });
            }
            void* pointer = second->Allocate(64, 16);
            ASSERT_NE(pointer, nullptr);
            // A block kept from the first heap must not be served here: it would not belong to the
            // second heap, and the count of 64 would be wrong.
            EXPECT_TRUE(second->Contains(pointer));
            EXPECT_EQ(second->AllocatedBytes(), 64u);
            second->Deallocate(pointer);
        });
    {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return step == 1; });
        // A block the thread keeps for reuse already counts as freed.
        EXPECT_EQ(first->UsedBytes(), 0u);
        delete first;
        second = new DynamicHeapAllocator(1 * kMiB, "ALLOC_TEST", GetParam());
        step = 2;
        changed.notify_all();
    }
    // The second heap must stay alive until the thread has ended, so that whatever the thread
    // still keeps can go back to it; only then are the totals checked and the heap deleted.
    user.join();
    EXPECT_EQ(second->AllocatedBytes(), 0u);
    std::uint32_t used[30] = {};
    second->UsedBlockHistogram(used, 30);
    for (std::uint32_t count : used)
        EXPECT_EQ(count, 0u);
    delete second;
}
