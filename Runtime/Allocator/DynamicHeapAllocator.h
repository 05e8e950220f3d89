#pragma once
// The engine's general-purpose heap. Small and middle-sized requests come from pools: large blocks from the system
// heap, each managed by a two-level segregated-fit allocator and never given back while the heap lives. Requests
// of a sixteenth of the pool block size or more, and requests no pool can serve, get their own system block.
// Every block handed out has a header right before it (size, gap flag, owner, alignment), so a pointer alone tells
// its size. In sanitizer builds every block comes from the system heap one by one, so overflows stay visible.
// Thread-safe: one re-entrant lock guards the pools and the large blocks. In front of it each thread keeps a small
// cache of pool blocks by size class, so that most small requests and frees touch only memory of their own
// thread. Cached blocks go back to their pools when the thread ends and before the histograms are read; the
// statistics add every thread's counters when they are read, so they are exact whenever no thread is busy.

#include "Runtime/Allocator/Allocator.h"
#include "Runtime/Allocator/LargeAllocationTable.h"
#include "Runtime/Threads/Mutex.h"

#include <atomic>

enum class HeapBlockSource
{
    kPools,                 // pools for small requests, own system blocks for large ones
    kSystemBlockPerRequest, // every request gets its own system block (what a sanitizer can watch)
};

#if defined(TAVIX_SANITIZER_BUILD)
constexpr HeapBlockSource kDefaultHeapBlockSource = HeapBlockSource::kSystemBlockPerRequest;
#else
constexpr HeapBlockSource kDefaultHeapBlockSource = HeapBlockSource::kPools;
#endif

class DynamicHeapAllocator : public Allocator
{
public:
    DynamicHeapAllocator(std::size_t poolBlockSize, const char* name, HeapBlockSource source = kDefaultHeapBlockSource);
    ~DynamicHeapAllocator() override;

    void* Allocate(std::size_t size, int alignment) override;
    void* Reallocate(void* pointer, std::size_t size, int alignment) override;
    void Deallocate(void* pointer) override;
    bool Contains(const void* pointer) override;
    std::size_t AllocatedBytes() override;
    std::size_t UsedBytes() override;
    std::size_t ReservedBytes() override;
    std::size_t PeakBytes() override;
    void FreeBlockHistogram(std::uint32_t* counters, int bucketCount) override;
    void UsedBlockHistogram(std::uint32_t* counters, int bucketCount) override;
    std::size_t BlockSize(const void* pointer) override;
    const void* HeaderAddress(const void* pointer) override;

    // Number of pools made so far.
    int PoolCount();
    // True when the pointer is a live block with its own system block.
    bool IsLargeAllocation(const void* pointer);

    // Bytes of bookkeeping that precede every block handed out (before any alignment gap).
    static constexpr std::size_t kHeaderSize = 2 * sizeof(std::size_t);
    // Largest alignment the header can record.
    static constexpr int kMaxAlignment = 1 << 15;

    struct Header;
    struct ThreadCache;

    // Gives back the calling thread's cache, with its blocks and its counters; the thread may make a new one.
    void ReleaseThreadCache(ThreadCache* cache);

private:
    struct Pool;
    // Most threads that ever use one heap at the same time with a cache each; later ones take the lock each time.
    static constexpr int kMaxThreadCaches = 32;

    Pool* FindPool(const void* raw) const;
    bool InPool(const void* raw) const;
    void* AllocateFromPools(std::size_t rawSize);
    char* AllocatePoolBlock(std::size_t rawSize, std::size_t size);
    void* AllocateLarge(std::size_t size, std::size_t alignment, std::size_t rawSize);
    void* AllocateLocked(std::size_t size, std::size_t alignment, std::size_t rawSize);
    void DeallocateLocked(void* pointer);
    void WalkPools(bool countUsed, std::uint32_t* counters, int bucketCount);

    ThreadCache* CacheOfThisThread();
    ThreadCache* ClaimThreadCache();
    void* AllocateCached(ThreadCache* cache, std::size_t size, std::size_t alignment, int sizeClass);
    void DeallocateCached(ThreadCache* cache, char* raw, std::size_t size, std::size_t alignment, int sizeClass);
    void RefillLocked(ThreadCache* cache, int sizeClass);
    void FlushLocked(ThreadCache* cache, int sizeClass, std::uint32_t keep);
    void FlushThreadCaches();
    std::int64_t ThreadCountersLocked(int counter) const;
    void RaisePeakLocked();
    // The heap's own share of the statistics; the peak is raised from the sum over every thread instead.
    void CountAllocationLocked(std::size_t size, std::size_t overhead)
    {
        m_AllocatedBytes += size;
        m_OverheadBytes += overhead;
        ++m_NumAllocations;
    }

    std::atomic<Pool*> m_Pools{nullptr}; // newest first; records never change once published
    Pool* m_CurrentPool = nullptr;       // the pool that served the last pool allocation
    Mutex m_Lock;
    std::size_t m_PoolBlockSize;
    LargeAllocationTable m_LargeAllocations;
    HeapBlockSource m_Source;

    std::atomic<ThreadCache*> m_ThreadCaches[kMaxThreadCaches] = {};
    std::atomic<int> m_ThreadCacheCount{0};
};
