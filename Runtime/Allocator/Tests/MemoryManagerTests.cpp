/*
 * Exercises label-based allocation end to end: which allocator serves a label, how a block finds
 * its way back to its owner, and what is written when a request fails. Tests on the shared manager
 * compare byte totals with a value read beforehand, since its heaps may already hold other blocks.
 * Tests that need a refusing allocator build a local MemoryManager and attach FailingAllocator to
 * it, which leaves the shared one untouched. A thread that creates a temporary stack also destroys
 * it, because other tests expect temporary labels to fall back to the default heap.
 */
#include "Runtime/Allocator/Allocator.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Testing/LogCapture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>

namespace
{
MemoryManager& Manager()
{
    return MemoryManager::Instance();
}

// Turns a null allocator into "none", so a label that nothing serves can be compared like the
// others without dereferencing null.
std::string NameOfAllocatorFor(MemLabel label)
{
    Allocator* allocator = Manager().GetAllocator(label);
    return allocator != nullptr ? allocator->Name() : "none";
}

// Refuses every request; its histograms hold a few fixed counts so that the report's table can be checked.
class FailingAllocator : public Allocator
{
public:
    FailingAllocator() : Allocator("ALLOC_FAILING") {}
    void* Allocate(std::size_t, int) override { return nullptr; }
    void Deallocate(void*) override {}
    bool Contains(const void*) override { return false; }
    void FreeBlockHistogram(std::uint32_t* counters, int bucketCount) override
    {
        // Clears the whole buffer before setting two buckets; bucketCount must be at least 30 for
        // index 29 to be in range.
        for (int i = 0; i < bucketCount; ++i)
            counters[i] = 0;
        counters[4] = 2;
        counters[29] = 7; // the last bucket is never printed
    }
    void UsedBlockHistogram(std::uint32_t* counters, int) override
    {
        // Adds to the counters instead of setting them, so the expected 1 and 3 appear only if the
        // buffer arrives zeroed. Bucket n spans 2^n to 2^(n+1)-1 bytes: index 0 is printed as 1-1
        // and index 10 as 1024-2047.
        counters[0] += 1;
        counters[10] += 3;
    }
};

int CountOf(const std::string& text, const std::string& part)
{
    int count = 0;
    // Resumes one character after each hit, so overlapping matches count too: "aa" is found twice
    // in "aaa".
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}
} // namespace

TEST(MemoryManagerTest, LabelsRouteToTheirAllocators)
{
    // The last two labels have no allocator; the lookup gives null for them and does not fall back
    // to the default heap.
    struct Case
    {
        MemLabel label;
        const char* allocator;
    } const cases[] = {
        {kMemDefault, "ALLOC_DEFAULT"},
        {kMemNewDelete, "ALLOC_DEFAULT"},
        {kMemDynamicGeometry, "ALLOC_GFX"},
        {kMemBatchedGeometry, "ALLOC_GFX"},
        {kMemTexture, "ALLOC_GFX"},
        {kMemParticles, "ALLOC_DEFAULT"},
        {kMemTextureCache, "ALLOC_CACHEOBJECTS"},
        {kMemSerialization, "ALLOC_CACHEOBJECTS"},
        {kMemFile, "ALLOC_CACHEOBJECTS"},
        {kMemBaseObject, "ALLOC_GAMEOBJECT"},
        {kMemProfiler, "ALLOC_PROFILER"},
        {kMemMemoryProfilerString, "ALLOC_PROFILER"},
        {kMemTempOverflow, "ALLOC_DEFAULT"},
        {kMemPS3RSXBuffers, "ALLOC_DEFAULT"},
        {MemLabel(147), "none"},
        {MemLabel(5000), "none"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NameOfAllocatorFor(c.label), c.allocator) << GetMemLabelName(c.label);

    // An assertion, because the loop below dereferences six entries. The report tests expect the
    // allocators listed in this same order.
    ASSERT_EQ(Manager().AllocatorCount(), 6);
    const char* order[] = {"ALLOC_TEMP_THREAD", "ALLOC_DEFAULT",      "ALLOC_GAMEOBJECT",
                           "ALLOC_GFX",         "ALLOC_CACHEOBJECTS", "ALLOC_PROFILER"};
    for (int i = 0; i < 6; ++i)
        EXPECT_STREQ(Manager().GetAllocatorAt(i)->Name(), order[i]);
}

TEST(MemoryManagerTest, TemporaryLabelsUseTheThreadsStackAllocatorOnceItHasOne)
{
    // Holds only while this thread has no stack, so no earlier test may leave one behind.
    EXPECT_EQ(NameOfAllocatorFor(kMemTempAlloc), "ALLOC_DEFAULT");
    MemoryManager::CreateThreadTempAllocator(262144);
    MemoryManager::CreateThreadTempAllocator(1024); // the first one stays
    Allocator* proxy = Manager().GetAllocator(kMemTempAlloc);
    EXPECT_STREQ(proxy->Name(), "ALLOC_TEMP_THREAD");
    // Still the size from the first call; 1024 here would mean that the second call had replaced
    // the stack.
    EXPECT_EQ(proxy->ReservedBytes(), 262144u);
    EXPECT_EQ(NameOfAllocatorFor(kMemLabelSeparator), "ALLOC_TEMP_THREAD");
    // 146 is still routed as a temporary label, while the next value, 147, gets no allocator in
    // the routing test.
    EXPECT_EQ(NameOfAllocatorFor(MemLabel(146)), "ALLOC_TEMP_THREAD");

    void* temp = TAVIX_MALLOC(kMemSTLTemp, 100);
    EXPECT_TRUE(proxy->Contains(temp));
    EXPECT_EQ(proxy->AllocatedBytes(), 100u);
    temp = TAVIX_REALLOC(kMemSTLTemp, temp, 200);
    EXPECT_EQ(proxy->BlockSize(temp), 200u);
    TAVIX_FREE(kMemDefault, temp); // wrong label: found through its owner
    EXPECT_EQ(proxy->AllocatedBytes(), 0u);
    MemoryManager::DestroyThreadTempAllocator();
    EXPECT_EQ(NameOfAllocatorFor(kMemTempAlloc), "ALLOC_DEFAULT");
}

TEST(MemoryManagerThreadTest, TemporaryLabelOnAThreadWithoutStackIsServedAndFreedByTheDefaultHeap)
{
    Allocator* defaultHeap = Manager().GetAllocator(kMemDefault);
    // Written inside the thread and read only after join(), which orders the accesses, so plain
    // variables are enough.
    bool servedByDefault = false;
    bool freed = false;
    std::thread(
        [&]
        {
            // Read inside the thread, so that anything starting the thread took from this heap
            // through operator new is already in the total.
            std::size_t before = defaultHeap->AllocatedBytes();
            void* pointer = TAVIX_MALLOC(kMemTempAlloc, 48);
            servedByDefault = defaultHeap->Contains(pointer) && defaultHeap->BlockSize(pointer) == 48;
            TAVIX_FREE(kMemTempAlloc, pointer);
            freed = defaultHeap->AllocatedBytes() == before;
        })
        .join();
    EXPECT_TRUE(servedByDefault);
    EXPECT_TRUE(freed);
}

TEST(MemoryManagerThreadTest, EachThreadHasItsOwnStackAllocator)
{
    void* fromOther = nullptr;
    bool otherOwnsIt = false;
    std::thread(
        [&]
        {
            MemoryManager::CreateThreadTempAllocator(131072);
            fromOther = TAVIX_MALLOC(kMemTempAlloc, 64);
            otherOwnsIt = Manager().GetAllocator(kMemTempAlloc)->Contains(fromOther);
            // The thread already has a stack and keeps it, so fromOther stays valid and the next
            // block comes from the same stack.
            MemoryManager::CreateThreadTempAllocator(131072);
            void* mine = TAVIX_MALLOC(kMemTempAlloc, 64);
            // This thread's own allocation does not show in another thread's stack allocator.
            bool seenElsewhere = false;
            std::thread([&] { seenElsewhere = Manager().GetAllocator(kMemTempAlloc)->Contains(mine); }).join();
            EXPECT_FALSE(seenElsewhere);
            // Released newest first, the reverse of allocation; the total is then checked to be
            // zero before the stack is destroyed.
            TAVIX_FREE(kMemTempAlloc, mine);
            TAVIX_FREE(kMemTempAlloc, fromOther);
            EXPECT_EQ(Manager().GetAllocator(kMemTempAlloc)->AllocatedBytes(), 0u);
            MemoryManager::DestroyThreadTempAllocator();
        })
        .join();
    EXPECT_TRUE(otherOwnsIt);
    // The other thread's stack never became visible here: this thread has none, so the temporary
    // label gives the default heap.
    EXPECT_EQ(Manager().GetAllocator(kMemTempAlloc), Manager().GetAllocator(kMemDefault));
}

TEST(MemoryManagerTest, SizeZeroReturnsNullAndTouchesNoAllocator)
{
    Allocator* heap = Manager().GetAllocator(kMemTexture);
    std::size_t before = heap->UsedBytes();
    EXPECT_EQ(TAVIX_MALLOC(kMemTexture, 0), nullptr);
    EXPECT_EQ(heap->UsedBytes(), before);
}

TEST(MemoryManagerTest, FreeingWithAWrongLabelStillFreesThroughTheOwner)
{
    Allocator* gfx = Manager().GetAllocator(kMemTexture);
    std::size_t before = gfx->AllocatedBytes();
    void* pointer = TAVIX_MALLOC(kMemTexture, 1000);
    EXPECT_EQ(gfx->AllocatedBytes(), before + 1000);
    EXPECT_EQ(Manager().FindOwner(pointer), gfx);
    pointer = TAVIX_REALLOC(kMemBaseObject, pointer, 2000); // reallocated by its owner too
    // The total goes from before + 1000 to before + 2000: the old block was released and the new
    // one came from the same heap, although kMemBaseObject routes to ALLOC_GAMEOBJECT.
    EXPECT_EQ(gfx->AllocatedBytes(), before + 2000);
    TAVIX_FREE(kMemBaseObject, pointer);
    EXPECT_EQ(gfx->AllocatedBytes(), before);
}

TEST(MemoryManagerTest, PointersOfTheCLibraryGoBackToIt)
{
    void* pointer = std::malloc(32);
    EXPECT_EQ(Manager().FindOwner(pointer), nullptr);
    // No allocator owns the block, so kMemDefault must not decide who resizes it. The result is
    // unowned again, which shows that it stayed with the C library.
    pointer = ReallocateMemory(pointer, 64, 16, kMemDefault, 0, __FILE__, __LINE__);
    ASSERT_NE(pointer, nullptr);
    EXPECT_EQ(Manager().FindOwner(pointer), nullptr);
    FreeMemory(pointer, kMemDefault); // the sanitizer would report a leak or a mismatch otherwise
}

TEST(MemoryManagerTest, EveryAllocationIsAlignedToTheDefaultAlignment)
{
    for (std::size_t size : {1, 3, 4, 17, 100, 4000})
    {
        // Whatever the Align4 in the name suggests, the result has to meet
        // kDefaultMemoryAlignment, even for odd sizes such as 1 or 17.
        void* pointer = AllocateMemoryAlign4(size, kMemDefault, __FILE__, __LINE__);
        EXPECT_EQ(std::uintptr_t(pointer) % kDefaultMemoryAlignment, 0u);
        FreeMemory(pointer, kMemDefault);
        char* object = new char[size];
        EXPECT_EQ(std::uintptr_t(object) % kDefaultMemoryAlignment, 0u);
        delete[] object;
    }
}

TEST(MemoryManagerTest, OperatorNewGoesToNewDeleteAndSizeZeroGetsFourBytes)
{
    Allocator* heap = Manager().GetAllocator(kMemNewDelete);
    // The throwing form has to return a non-null pointer even for size zero, hence the real
    // four-byte block. The nothrow form below returns null for the same size.
    void* zero = ::operator new(0);
    EXPECT_EQ(Manager().FindOwner(zero), heap);
    EXPECT_EQ(heap->BlockSize(zero), 4u);
    ::operator delete(zero);
    EXPECT_EQ(::operator new(0, std::nothrow), nullptr);

    // An alignment of 256 exceeds what plain operator new guarantees, so new and delete pick the
    // overloads that take an alignment. Those must reach the same heap.
    struct alignas(256) Wide
    {
        char bytes[256];
    };
    Wide* wide = new Wide;
    EXPECT_EQ(std::uintptr_t(wide) % 256, 0u);
    EXPECT_EQ(Manager().FindOwner(wide), heap);
    delete wide;
    // Calls the sized array form of delete explicitly, so that this overload is also covered with
    // memory from the matching new.
    int* sized = new int[10];
    ::operator delete[](sized, 10 * sizeof(int));
}

TEST(MemoryManagerTest, AQuietFailureReturnsNullAndWritesNothing)
{
    // Both the log and standard output are captured, since a report could show up in either. Two
    // failures follow: a label without an allocator, then an allocator that refuses.
    LogCapture log;
    testing::internal::CaptureStdout();
    EXPECT_EQ(AllocateMemory(64, 16, MemLabel(200), kAllocateOptionQuiet, "Game/Quiet.cpp", 3), nullptr);
    MemoryManager manager;
    FailingAllocator failing;
    manager.SetLabelAllocator(kMemAudio, &failing);
    EXPECT_EQ(manager.Allocate(64, 16, kMemAudio, kAllocateOptionQuiet, "Game/Quiet.cpp", 4), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(log.Text(), "");
}

TEST(MemoryManagerTest, ReportOfALabelWithoutAllocatorNamesItCustom)
{
    LogCapture log;
    EXPECT_EQ(AllocateMemory(64, 16, MemLabel(147), 0, "Game/Custom.cpp", 77), nullptr);
    std::string output = log.Text();
    // The expected text stops at "used: " for the default heap because the shared manager's usage
    // there varies from run to run. The temporary entry is exactly 0B, as this thread has no
    // stack.
    const std::string head = "Could not allocate memory: System out of memory!\n"
                             "Trying to allocate: 64B with 16 alignment. MemoryLabel: Custom\n"
                             "Allocation happend at: Line:77 in Game/Custom.cpp\n"
                             "Memory overview\n\n"
                             "\n[ ALLOC_TEMP_THREAD ] used: 0B | peak: 0B | reserved: 0B \n"
                             "\n[ ALLOC_DEFAULT ] used: ";
    EXPECT_EQ(output.substr(0, head.size()), head);
    EXPECT_EQ(CountOf(output, "Num Used"), 0);                  // no allocator serves the label: no histogram
    EXPECT_EQ(CountOf(output, "Could not allocate memory"), 2); // written out, then logged
    // The trailer with file and line belongs to the log entry only, so it occurs once although the
    // message itself occurs twice.
    EXPECT_EQ(CountOf(output, "(Filename: Runtime/Allocator/MemoryManager_Report Line: "), 1);
}

TEST(MemoryManagerTest, ReportShowsTheHistogramsOfTheFailingAllocatorWithNonEmptyBucketsOnly)
{
    // A fresh manager has served nothing, so each total is 0B and the whole report can be compared
    // exactly. The added allocator is listed last, followed by its histogram.
    MemoryManager manager;
    FailingAllocator failing;
    ASSERT_TRUE(manager.AddAllocator(&failing));
    manager.SetLabelAllocator(kMemTexture, &failing);
    LogCapture log;
    EXPECT_EQ(manager.Allocate(100, 16, kMemTexture, 0, "Game/Texture.cpp", 12), nullptr);
    std::string output = log.Text();
    const std::string report = "Could not allocate memory: System out of memory!\n"
                               "Trying to allocate: 100B with 16 alignment. MemoryLabel: Texture\n"
                               "Allocation happend at: Line:12 in Game/Texture.cpp\n"
                               "Memory overview\n\n"
                               "\n[ ALLOC_TEMP_THREAD ] used: 0B | peak: 0B | reserved: 0B \n"
                               "\n[ ALLOC_DEFAULT ] used: 0B | peak: 0B | reserved: 0B \n"
                               "\n[ ALLOC_GAMEOBJECT ] used: 0B | peak: 0B | reserved: 0B \n"
                               "\n[ ALLOC_GFX ] used: 0B | peak: 0B | reserved: 0B \n"
                               "\n[ ALLOC_CACHEOBJECTS ] used: 0B | peak: 0B | reserved: 0B \n"
                               "\n[ ALLOC_PROFILER ] used: 0B | peak: 0B | reserved: 0B \n"
                               "\n[ ALLOC_FAILING ] used: 0B | peak: 0B | reserved: 0B \n"
                               "Size           |  Num Used|  Num Free|\n"
                               "      1-1      |         1|         0|\n"
                               "     16-31     |         0|         2|\n"
                               "   1024-2047   |         3|         0|\n";
    // Compares only the start of the output, because the log entry with the second copy follows
    // it.
    EXPECT_EQ(output.substr(0, report.size()), report);
    EXPECT_EQ(CountOf(output, report), 2); // the log entry carries the same text
}

TEST(MemoryManagerTest, OverviewListsEveryAllocatorWithTheHistogramOfTheLabelsAllocator)
{
    // Keeps one block alive in the game object heap while the overview is taken.
    void* pointer = TAVIX_MALLOC(kMemBaseObject, 100);
    char text[8192];
    std::size_t length = MemoryOverview(kMemBaseObject, text, sizeof(text));
    EXPECT_EQ(std::strlen(text), length);
    std::string overview(text);
    EXPECT_EQ(overview.rfind("Memory overview\n\n", 0), 0u);
    EXPECT_EQ(CountOf(overview, "\n[ ALLOC_"), 6);
    std::size_t header = overview.find("Size           |  Num Used|  Num Free|\n");
    ASSERT_NE(header, std::string::npos);
    // The table has to sit between the entry of the label's allocator and the next one in
    // registration order, not at the end of the text.
    EXPECT_GT(header, overview.find("[ ALLOC_GAMEOBJECT ]"));
    EXPECT_LT(header, overview.find("[ ALLOC_GFX ]"));

    char small[16];
    EXPECT_EQ(MemoryOverview(kMemBaseObject, small, sizeof(small)), length); // cut, the length still whole
    // Fifteen characters plus the terminator fill the 16-byte buffer, so a cut overview is still a
    // valid string.
    EXPECT_EQ(std::strlen(small), 15u);
    FreeMemory(pointer, kMemBaseObject);
}

TEST(MemoryManagerDeathTest, AFailedThrowingNewAbortsAfterTheReport)
{
    // Volatile keeps the compiler from treating the size as a constant. At 64 below the largest
    // size_t, no heap can satisfy it.
    volatile std::size_t impossible = ~std::size_t(0) - 64;
    // The statement runs in a child process, so the abort ends only the child and the test goes on
    // to the nothrow form, which returns null for the same size.
    EXPECT_EXIT(
        {
            void* pointer = ::operator new(impossible);
            std::printf("%p", pointer);
        },
        testing::KilledBySignal(SIGABRT), "");
    EXPECT_EQ(::operator new(impossible, std::nothrow), nullptr);
}
