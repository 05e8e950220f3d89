#include "Runtime/Allocator/DynamicHeapAllocator.h"

#include "Runtime/Allocator/DynamicHeapAllocator_ThreadCache.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Allocator/Tlsf.h"
#include "Runtime/Utilities/LogAssert.h"

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

// One pool: a block from the system heap with a two-level segregated-fit allocator over it.
struct DynamicHeapAllocator::Pool
{
    Pool* next;
    tlsf::Control* tlsf;
    char* block;
    std::size_t blockSize;
    std::uint32_t liveAllocations;
};

// Right before every user pointer. When the gap flag is set, the 16-bit word right before the header holds the
// gap between the raw block and the header.
struct DynamicHeapAllocator::Header
{
    std::size_t sizeAndGapFlag; // requested size * 2, + 1 when a gap lies before the header
    std::uint16_t allocatorIdentifier;
    std::uint16_t alignmentInfo; // log2(alignment) in the low 4 bits, ORed with kAlignmentMarker
};

namespace
{
constexpr std::uint16_t kAlignmentMarker = 0x0DF0;
// Requests of this share of the pool block size or more get their own system block.
constexpr std::size_t kLargeAllocationDivisor = 16;

std::size_t EffectiveAlignment(int alignment)
{
    return alignment < kDefaultMemoryAlignment ? std::size_t(kDefaultMemoryAlignment) : std::size_t(alignment);
}

// What the heap asks of its pools or of the system for a request: room for the header and any alignment gap.
// 0 when the request cannot be described.
std::size_t RawSizeFor(std::size_t size, std::size_t alignment)
{
    std::size_t extra = alignment + DynamicHeapAllocator::kHeaderSize - 1;
    if (size > std::numeric_limits<std::size_t>::max() / 2 - extra)
        return 0;
    return size + extra;
}

// Everything a header says about its block.
struct BlockInfo
{
    std::size_t size;
    std::size_t alignment;
    std::size_t gap;
    char* raw;
};
} // namespace

static_assert(sizeof(DynamicHeapAllocator::Header) == DynamicHeapAllocator::kHeaderSize,
              "the header is one size word and two 16-bit words, padded to the pointer width");

namespace
{
BlockInfo ReadHeader(const void* pointer)
{
    const char* user = static_cast<const char*>(pointer);
    std::size_t sizeAndGapFlag;
    std::uint16_t alignmentInfo;
    std::memcpy(&sizeAndGapFlag, user - DynamicHeapAllocator::kHeaderSize, sizeof(sizeAndGapFlag));
    std::memcpy(&alignmentInfo, user - DynamicHeapAllocator::kHeaderSize + sizeof(std::size_t) + 2, 2);
    BlockInfo info;
    info.size = sizeAndGapFlag >> 1;
    info.alignment = std::size_t(1) << (alignmentInfo & 0xF);
    info.gap = 0;
    if (sizeAndGapFlag & 1)
    {
        std::uint16_t gap;
        std::memcpy(&gap, user - DynamicHeapAllocator::kHeaderSize - sizeof(gap), sizeof(gap));
        info.gap = gap;
    }
    info.raw = const_cast<char*>(user) - DynamicHeapAllocator::kHeaderSize - info.gap;
    return info;
}

// Places the header inside the raw block so that the user pointer that follows it is aligned; returns that pointer.
void* WriteHeader(char* raw, std::size_t size, std::size_t alignment, std::uint32_t allocatorIdentifier)
{
    std::uintptr_t rawAddress = reinterpret_cast<std::uintptr_t>(raw);
    std::size_t gap = RoundUpToAlignment(rawAddress + DynamicHeapAllocator::kHeaderSize, alignment) - rawAddress -
                      DynamicHeapAllocator::kHeaderSize;
    char* header = raw + gap;
    if (gap != 0)
    {
        std::uint16_t gapWord = std::uint16_t(gap);
        std::memcpy(header - sizeof(gapWord), &gapWord, sizeof(gapWord));
    }
    std::size_t sizeAndGapFlag = size * 2 + (gap != 0 ? 1 : 0);
    std::uint16_t identifier = std::uint16_t(allocatorIdentifier);
    std::uint16_t alignmentInfo = std::uint16_t(kAlignmentMarker | std::countr_zero(alignment));
    std::memcpy(header, &sizeAndGapFlag, sizeof(sizeAndGapFlag));
    std::memcpy(header + sizeof(std::size_t), &identifier, 2);
    std::memcpy(header + sizeof(std::size_t) + 2, &alignmentInfo, 2);
    return header + DynamicHeapAllocator::kHeaderSize;
}

// Holds the heap's lock for its scope. Threads hold it only for a few pool operations at a time, so a waiter spins
// a little before it sleeps: going to sleep and being woken costs far more than the wait.
class HeapLock
{
public:
    explicit HeapLock(Mutex& mutex) : m_Mutex(mutex)
    {
        for (int attempt = 0; attempt < 64; ++attempt)
        {
            if (m_Mutex.TryLock())
                return;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        m_Mutex.Lock();
    }
    ~HeapLock()
    {
        m_Mutex.Unlock();
    }
    HeapLock(const HeapLock&) = delete;
    HeapLock& operator=(const HeapLock&) = delete;

private:
    Mutex& m_Mutex;
};

std::size_t OverheadFor(std::size_t alignment)
{
    return alignment + DynamicHeapAllocator::kHeaderSize - 1;
}
} // namespace

DynamicHeapAllocator::DynamicHeapAllocator(std::size_t poolBlockSize, const char* name, HeapBlockSource source)
    : Allocator(name), m_PoolBlockSize(poolBlockSize), m_Source(source)
{
}

DynamicHeapAllocator::Pool* DynamicHeapAllocator::FindPool(const void* raw) const
{
    auto holds = [raw](const Pool* pool) { return raw >= pool->block && raw < pool->block + pool->blockSize; };
    if (m_CurrentPool != nullptr && holds(m_CurrentPool))
        return m_CurrentPool;
    for (Pool* pool = m_Pools.load(std::memory_order_acquire); pool != nullptr; pool = pool->next)
        if (holds(pool))
            return pool;
    return nullptr;
}

// Takes no lock: pools are published whole and never taken away while the heap lives.
bool DynamicHeapAllocator::InPool(const void* raw) const
{
    for (Pool* pool = m_Pools.load(std::memory_order_acquire); pool != nullptr; pool = pool->next)
        if (raw >= pool->block && raw < pool->block + pool->blockSize)
            return true;
    return false;
}

void* DynamicHeapAllocator::AllocateFromPools(std::size_t rawSize)
{
    if (m_CurrentPool != nullptr)
    {
        if (void* raw = tlsf::Allocate(m_CurrentPool->tlsf, rawSize))
            return raw;
    }
    for (Pool* pool = m_Pools.load(std::memory_order_relaxed); pool != nullptr; pool = pool->next)
    {
        if (pool == m_CurrentPool)
            continue;
        if (void* raw = tlsf::Allocate(pool->tlsf, rawSize))
        {
            m_CurrentPool = pool;
            return raw;
        }
    }
    return nullptr;
}

void* DynamicHeapAllocator::AllocateLarge(std::size_t size, std::size_t alignment, std::size_t rawSize)
{
    char* raw = static_cast<char*>(std::malloc(rawSize));
    if (raw == nullptr)
    {
        ConsolePrintf("DynamicHeapAllocator out of memory - Could not get memory for large allocation");
        return nullptr;
    }
    void* user = WriteHeader(raw, size, alignment, m_Identifier);
    if (!m_LargeAllocations.Insert(user))
    {
        std::free(raw);
        ConsolePrintf("DynamicHeapAllocator out of memory - Could not get memory for large allocation");
        return nullptr;
    }
    m_ReservedBytes += size;
    return user;
}

// A pool block for a raw request, from the pools that exist or from a new one; null when the request must go the
// large way. Under the lock.
char* DynamicHeapAllocator::AllocatePoolBlock(std::size_t rawSize, std::size_t size)
{
    std::size_t request = heapcache::PoolRequestSize(rawSize);
    char* raw = static_cast<char*>(AllocateFromPools(request));
    if (raw == nullptr && size < m_PoolBlockSize / kLargeAllocationDivisor)
    {
        // When a full block cannot be had, settle for smaller ones while they still hold two such requests.
        std::size_t blockSize = m_PoolBlockSize;
        char* block = static_cast<char*>(std::malloc(blockSize));
        while (block == nullptr && blockSize / 2 > 2 * rawSize)
        {
            blockSize /= 2;
            block = static_cast<char*>(std::malloc(blockSize));
        }
        Pool* record = nullptr;
        if (block != nullptr && blockSize >= tlsf::MinimumPoolBytes() && blockSize <= tlsf::MaximumPoolBytes())
            record = static_cast<Pool*>(std::malloc(sizeof(Pool)));
        if (record != nullptr)
        {
            record->next = m_Pools.load(std::memory_order_relaxed);
            record->tlsf = tlsf::Create(block, blockSize);
            record->block = block;
            record->blockSize = blockSize;
            record->liveAllocations = 0;
            m_Pools.store(record, std::memory_order_release);
            m_CurrentPool = record;
            m_ReservedBytes += blockSize;
            raw = static_cast<char*>(tlsf::Allocate(record->tlsf, request));
        }
        else
        {
            std::free(block);
        }
    }
    if (raw != nullptr)
        ++m_CurrentPool->liveAllocations;
    return raw;
}

void* DynamicHeapAllocator::AllocateLocked(std::size_t size, std::size_t alignment, std::size_t rawSize)
{
    HeapLock lock(m_Lock);
    char* raw = m_Source == HeapBlockSource::kPools ? AllocatePoolBlock(rawSize, size) : nullptr;
    void* user;
    if (raw != nullptr)
    {
        user = WriteHeader(raw, size, alignment, m_Identifier);
    }
    else
    {
        user = AllocateLarge(size, alignment, rawSize);
        if (user == nullptr)
            return nullptr;
    }
    CountAllocationLocked(size, OverheadFor(alignment));
    RaisePeakLocked();
    return user;
}

void* DynamicHeapAllocator::Allocate(std::size_t size, int requestedAlignment)
{
    std::size_t alignment = EffectiveAlignment(requestedAlignment);
    if (size == 0 || alignment > std::size_t(kMaxAlignment) || (alignment & (alignment - 1)) != 0)
        return nullptr;
    std::size_t rawSize = RawSizeFor(size, alignment);
    if (rawSize == 0)
    {
        ConsolePrintf("DynamicHeapAllocator out of memory - Could not get memory for large allocation");
        return nullptr;
    }
    if (m_Source == HeapBlockSource::kPools && size < m_PoolBlockSize / kLargeAllocationDivisor)
    {
        int sizeClass = heapcache::ClassOf(rawSize);
        if (sizeClass >= 0)
        {
            if (ThreadCache* cache = CacheOfThisThread())
            {
                if (void* user = AllocateCached(cache, size, alignment, sizeClass))
                    return user;
            }
        }
    }
    return AllocateLocked(size, alignment, rawSize);
}

void DynamicHeapAllocator::Deallocate(void* pointer)
{
    if (pointer == nullptr)
        return;
    if (m_Source == HeapBlockSource::kPools)
    {
        BlockInfo info = ReadHeader(pointer);
        if (info.size < m_PoolBlockSize / kLargeAllocationDivisor)
        {
            int sizeClass = heapcache::ClassOf(RawSizeFor(info.size, info.alignment));
            if (sizeClass >= 0 && InPool(info.raw))
            {
                if (ThreadCache* cache = CacheOfThisThread())
                {
                    DeallocateCached(cache, info.raw, info.size, info.alignment, sizeClass);
                    return;
                }
            }
        }
    }
    HeapLock lock(m_Lock);
    DeallocateLocked(pointer);
}

void DynamicHeapAllocator::DeallocateLocked(void* pointer)
{
    BlockInfo info = ReadHeader(pointer);
    if (Pool* pool = FindPool(info.raw))
    {
        tlsf::Free(pool->tlsf, info.raw);
        --pool->liveAllocations; // an empty pool stays for the next requests
    }
    else if (m_LargeAllocations.Remove(pointer))
    {
        std::free(info.raw);
        m_ReservedBytes -= info.size;
    }
    else
    {
        // Not ours: the statistics stay as they are, since nothing was freed.
        ErrorString("Could not find reallocpointer in LargeAllocationlist");
        return;
    }
    RegisterDeallocation(info.size, OverheadFor(info.alignment));
}

void* DynamicHeapAllocator::Reallocate(void* pointer, std::size_t size, int requestedAlignment)
{
    if (pointer == nullptr)
        return Allocate(size, requestedAlignment);
    std::size_t alignment = EffectiveAlignment(requestedAlignment);
    if (alignment > std::size_t(kMaxAlignment) || (alignment & (alignment - 1)) != 0)
        return nullptr;

    HeapLock lock(m_Lock);
    BlockInfo old = ReadHeader(pointer);
    Pool* pool = FindPool(old.raw);
    if (pool != nullptr)
    {
        // Room for the larger of the two alignments, so that the old contents, which sit after the old gap, are
        // still inside the block when the pool resizes it in place.
        std::size_t rawSize = RawSizeFor(size, alignment > old.alignment ? alignment : old.alignment);
        char* raw = rawSize != 0
                        ? static_cast<char*>(tlsf::Reallocate(pool->tlsf, old.raw, heapcache::PoolRequestSize(rawSize)))
                        : nullptr;
        if (raw != nullptr)
        {
            std::uintptr_t rawAddress = reinterpret_cast<std::uintptr_t>(raw);
            std::size_t newGap = RoundUpToAlignment(rawAddress + kHeaderSize, alignment) - rawAddress - kHeaderSize;
            if (newGap != old.gap)
                std::memmove(raw + newGap + kHeaderSize, raw + old.gap + kHeaderSize,
                             old.size < size ? old.size : size);
            void* user = WriteHeader(raw, size, alignment, m_Identifier);
            RegisterDeallocation(old.size, OverheadFor(old.alignment));
            CountAllocationLocked(size, OverheadFor(alignment));
            RaisePeakLocked();
            return user;
        }
    }

    // A large block, or a pool that cannot resize it: move it. On failure the old block stays untouched. The
    // thread's cache stays out of it: its lock is taken before the heap's, never under it.
    std::size_t movedRawSize = RawSizeFor(size, alignment);
    void* moved = movedRawSize != 0 ? AllocateLocked(size, alignment, movedRawSize) : nullptr;
    if (moved == nullptr)
        return nullptr;
    std::memcpy(moved, pointer, old.size < size ? old.size : size);
    DeallocateLocked(pointer);
    return moved;
}

bool DynamicHeapAllocator::Contains(const void* pointer)
{
    if (InPool(pointer))
        return true;
    HeapLock lock(m_Lock);
    return m_LargeAllocations.Contains(pointer);
}

std::size_t DynamicHeapAllocator::AllocatedBytes()
{
    HeapLock lock(m_Lock);
    return std::size_t(std::int64_t(m_AllocatedBytes) + ThreadCountersLocked(0));
}

std::size_t DynamicHeapAllocator::UsedBytes()
{
    HeapLock lock(m_Lock);
    return std::size_t(std::int64_t(m_AllocatedBytes + m_OverheadBytes) + ThreadCountersLocked(0) +
                       ThreadCountersLocked(1));
}

std::size_t DynamicHeapAllocator::ReservedBytes()
{
    HeapLock lock(m_Lock);
    return Allocator::ReservedBytes();
}

std::size_t DynamicHeapAllocator::PeakBytes()
{
    HeapLock lock(m_Lock);
    RaisePeakLocked();
    return Allocator::PeakBytes();
}

void DynamicHeapAllocator::WalkPools(bool countUsed, std::uint32_t* counters, int bucketCount)
{
    struct Walk
    {
        bool countUsed;
        std::uint32_t* counters;
        int bucketCount;
    } walk{countUsed, counters, bucketCount};
    // Cached blocks are free for the program: they go back to their pools first so that they count as free.
    FlushThreadCaches();
    HeapLock lock(m_Lock);
    for (Pool* pool = m_Pools.load(std::memory_order_relaxed); pool != nullptr; pool = pool->next)
    {
        tlsf::Walk(
            pool->tlsf,
            [](void*, std::size_t size, bool used, void* user)
            {
                auto* state = static_cast<Walk*>(user);
                if (used == state->countUsed)
                    ++state->counters[HistogramBucket(size, state->bucketCount)];
            },
            &walk);
    }
}

void DynamicHeapAllocator::FreeBlockHistogram(std::uint32_t* counters, int bucketCount)
{
    for (int i = 0; i < bucketCount; ++i)
        counters[i] = 0;
    WalkPools(false, counters, bucketCount);
}

void DynamicHeapAllocator::UsedBlockHistogram(std::uint32_t* counters, int bucketCount)
{
    WalkPools(true, counters, bucketCount);
}

std::size_t DynamicHeapAllocator::BlockSize(const void* pointer)
{
    return ReadHeader(pointer).size;
}

const void* DynamicHeapAllocator::HeaderAddress(const void* pointer)
{
    return pointer;
}

int DynamicHeapAllocator::PoolCount()
{
    HeapLock lock(m_Lock);
    int count = 0;
    for (Pool* pool = m_Pools.load(std::memory_order_relaxed); pool != nullptr; pool = pool->next)
        ++count;
    return count;
}

bool DynamicHeapAllocator::IsLargeAllocation(const void* pointer)
{
    HeapLock lock(m_Lock);
    return m_LargeAllocations.Contains(pointer);
}

// ---- Per-thread caches ----
//
// Lock order: the registry lock, then a cache's lock, then the heap's lock. A thread finds its cache of a heap in
// a small thread-local table keyed by the heap's identifier, which no later heap reuses, so an entry of a heap
// that is gone never matches again. The registry knows which heaps with caches are alive, so that a thread that
// ends gives its blocks only to heaps that still exist.

namespace
{
constexpr int kThreadEntries = 8;
constexpr int kMaxRegisteredHeaps = 64;
constexpr std::size_t kCacheLineBytes = 64;

struct ThreadEntry
{
    std::uint32_t heapIdentifier;
    DynamicHeapAllocator::ThreadCache* cache;
};

// Plain data, so reading them costs nothing and works at any time of the thread's life.
thread_local ThreadEntry t_Entries[kThreadEntries] = {};
thread_local bool t_Ending = false;

std::mutex s_RegistryLock;
struct RegisteredHeap
{
    std::uint32_t identifier;
    DynamicHeapAllocator* heap;
} s_Registry[kMaxRegisteredHeaps] = {};

DynamicHeapAllocator* LiveHeap(std::uint32_t identifier) // under the registry lock
{
    for (RegisteredHeap& entry : s_Registry)
        if (entry.heap != nullptr && entry.identifier == identifier)
            return entry.heap;
    return nullptr;
}

// Gives every cache of the ending thread back to its heap.
struct ThreadCacheReleaser
{
    ~ThreadCacheReleaser()
    {
        t_Ending = true;
        std::lock_guard<std::mutex> lock(s_RegistryLock);
        for (ThreadEntry& entry : t_Entries)
        {
            if (entry.cache != nullptr)
                if (DynamicHeapAllocator* heap = LiveHeap(entry.heapIdentifier))
                    heap->ReleaseThreadCache(entry.cache);
            entry = ThreadEntry{};
        }
    }
};
thread_local ThreadCacheReleaser t_Releaser;
} // namespace

DynamicHeapAllocator::~DynamicHeapAllocator()
{
    if (m_ThreadCacheCount.load() > 0)
    {
        std::lock_guard<std::mutex> lock(s_RegistryLock);
        for (RegisteredHeap& entry : s_Registry)
            if (entry.heap == this)
                entry = RegisteredHeap{};
    }
    // Cached blocks live in the pools, which go as a whole.
    for (int i = 0; i < m_ThreadCacheCount.load(); ++i)
    {
        ThreadCache* cache = m_ThreadCaches[i].load();
        void* memory = cache->memory;
        cache->~ThreadCache();
        std::free(memory);
    }
    Pool* pool = m_Pools.load();
    while (pool != nullptr)
    {
        Pool* next = pool->next;
        std::free(pool->block);
        std::free(pool);
        pool = next;
    }
}

DynamicHeapAllocator::ThreadCache* DynamicHeapAllocator::CacheOfThisThread()
{
    ThreadEntry& entry = t_Entries[m_Identifier % kThreadEntries];
    if (entry.heapIdentifier == m_Identifier && entry.cache != nullptr)
        return entry.cache;
    for (ThreadEntry& other : t_Entries)
        if (other.heapIdentifier == m_Identifier && other.cache != nullptr)
            return other.cache;
    return ClaimThreadCache();
}

// Gives the calling thread a cache of this heap; null when it cannot have one (it then takes the lock each time).
DynamicHeapAllocator::ThreadCache* DynamicHeapAllocator::ClaimThreadCache()
{
    if (t_Ending)
        return nullptr;
    std::lock_guard<std::mutex> registryLock(s_RegistryLock);
    // A free entry of the table, or one whose heap is gone.
    ThreadEntry* free = nullptr;
    for (ThreadEntry& entry : t_Entries)
    {
        if (entry.cache == nullptr || LiveHeap(entry.heapIdentifier) == nullptr)
        {
            free = &entry;
            break;
        }
    }
    if (free == nullptr)
        return nullptr;
    if (LiveHeap(m_Identifier) == nullptr)
    {
        RegisteredHeap* slot = nullptr;
        for (RegisteredHeap& entry : s_Registry)
            if (entry.heap == nullptr)
            {
                slot = &entry;
                break;
            }
        if (slot == nullptr)
            return nullptr;
        *slot = RegisteredHeap{m_Identifier, this};
    }

    ThreadCache* cache = nullptr;
    {
        HeapLock lock(m_Lock);
        int count = m_ThreadCacheCount.load(std::memory_order_relaxed);
        for (int i = 0; i < count && cache == nullptr; ++i)
        {
            ThreadCache* candidate = m_ThreadCaches[i].load(std::memory_order_relaxed);
            if (!candidate->owned)
                cache = candidate;
        }
        if (cache == nullptr && count < kMaxThreadCaches)
        {
            // On cache lines of its own, so that two threads' caches never share one.
            void* memory = std::malloc(sizeof(ThreadCache) + kCacheLineBytes);
            if (memory != nullptr)
            {
                cache = new (reinterpret_cast<void*>(
                    RoundUpToAlignment(reinterpret_cast<std::uintptr_t>(memory) + 1, kCacheLineBytes))) ThreadCache();
                cache->memory = memory;
                m_ThreadCaches[count].store(cache, std::memory_order_release);
                m_ThreadCacheCount.store(count + 1, std::memory_order_release);
            }
        }
        if (cache == nullptr)
            return nullptr;
        cache->owned = true;
    }
    (void)&t_Releaser; // its destructor gives the caches back when the thread ends
    *free = ThreadEntry{m_Identifier, cache};
    return cache;
}

void DynamicHeapAllocator::ReleaseThreadCache(ThreadCache* cache)
{
    cache->Lock();
    {
        HeapLock lock(m_Lock);
        for (int sizeClass = 0; sizeClass < heapcache::kClassCount; ++sizeClass)
            FlushLocked(cache, sizeClass, 0);
        // The heap's own counters take over this thread's share.
        std::int64_t allocated = cache->allocatedBytes.load(std::memory_order_relaxed);
        std::int64_t overhead = cache->overheadBytes.load(std::memory_order_relaxed);
        std::int64_t allocations = cache->allocations.load(std::memory_order_relaxed);
        m_AllocatedBytes = std::size_t(std::int64_t(m_AllocatedBytes) + allocated);
        m_OverheadBytes = std::size_t(std::int64_t(m_OverheadBytes) + overhead);
        m_NumAllocations = std::uint32_t(std::int64_t(m_NumAllocations) + allocations);
        cache->allocatedBytes.store(0, std::memory_order_relaxed);
        cache->overheadBytes.store(0, std::memory_order_relaxed);
        cache->allocations.store(0, std::memory_order_relaxed);
        cache->highWater = 0;
        cache->owned = false;
    }
    cache->Unlock();
}

void* DynamicHeapAllocator::AllocateCached(ThreadCache* cache, std::size_t size, std::size_t alignment, int sizeClass)
{
    cache->Lock();
    ThreadCache::List& list = cache->lists[sizeClass];
    if (list.head == nullptr)
    {
        HeapLock lock(m_Lock);
        RefillLocked(cache, sizeClass);
    }
    char* raw = list.head;
    if (raw == nullptr)
    {
        cache->Unlock();
        return nullptr;
    }
    std::memcpy(&list.head, raw, sizeof(char*));
    --list.count;
    cache->cachedBytes -= heapcache::ClassSize(sizeClass);
    void* user = WriteHeader(raw, size, alignment, m_Identifier);

    std::int64_t allocated = cache->allocatedBytes.load(std::memory_order_relaxed) + std::int64_t(size);
    cache->allocatedBytes.store(allocated, std::memory_order_relaxed);
    cache->overheadBytes.store(cache->overheadBytes.load(std::memory_order_relaxed) +
                                   std::int64_t(OverheadFor(alignment)),
                               std::memory_order_relaxed);
    cache->allocations.store(cache->allocations.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    if (allocated > cache->highWater)
    {
        // This thread holds more than it ever did: the heap as a whole may be at a new peak.
        cache->highWater = allocated;
        HeapLock lock(m_Lock);
        RaisePeakLocked();
    }
    cache->Unlock();
    return user;
}

void DynamicHeapAllocator::DeallocateCached(ThreadCache* cache, char* raw, std::size_t size, std::size_t alignment,
                                            int sizeClass)
{
    cache->Lock();
    ThreadCache::List& list = cache->lists[sizeClass];
    std::memcpy(raw, &list.head, sizeof(char*));
    list.head = raw;
    ++list.count;
    cache->cachedBytes += heapcache::ClassSize(sizeClass);
    cache->allocatedBytes.store(cache->allocatedBytes.load(std::memory_order_relaxed) - std::int64_t(size),
                                std::memory_order_relaxed);
    cache->overheadBytes.store(cache->overheadBytes.load(std::memory_order_relaxed) -
                                   std::int64_t(OverheadFor(alignment)),
                               std::memory_order_relaxed);
    cache->allocations.store(cache->allocations.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    if (list.count > heapcache::ClassLimit(sizeClass) || cache->cachedBytes > heapcache::kMaxCachedBytes)
    {
        HeapLock lock(m_Lock);
        FlushLocked(cache, sizeClass, list.count / 2);
    }
    cache->Unlock();
}

// Takes one block of the class from the pools, from a new pool when none has room. One at a time, so that blocks
// lie in a pool as they would without the caches. Under the cache's lock and the heap's.
void DynamicHeapAllocator::RefillLocked(ThreadCache* cache, int sizeClass)
{
    std::size_t classSize = heapcache::ClassSize(sizeClass);
    ThreadCache::List& list = cache->lists[sizeClass];
    if (char* raw = AllocatePoolBlock(classSize, classSize))
    {
        std::memcpy(raw, &list.head, sizeof(char*));
        list.head = raw;
        ++list.count;
        cache->cachedBytes += classSize;
    }
}

// Gives blocks of the class back to their pools until `keep` are left. Under the cache's lock and the heap's.
void DynamicHeapAllocator::FlushLocked(ThreadCache* cache, int sizeClass, std::uint32_t keep)
{
    ThreadCache::List& list = cache->lists[sizeClass];
    while (list.count > keep)
    {
        char* raw = list.head;
        std::memcpy(&list.head, raw, sizeof(char*));
        --list.count;
        cache->cachedBytes -= heapcache::ClassSize(sizeClass);
        Pool* pool = FindPool(raw);
        tlsf::Free(pool->tlsf, raw);
        --pool->liveAllocations;
    }
}

void DynamicHeapAllocator::FlushThreadCaches()
{
    int count = m_ThreadCacheCount.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i)
    {
        ThreadCache* cache = m_ThreadCaches[i].load(std::memory_order_acquire);
        cache->Lock();
        {
            HeapLock lock(m_Lock);
            for (int sizeClass = 0; sizeClass < heapcache::kClassCount; ++sizeClass)
                FlushLocked(cache, sizeClass, 0);
        }
        cache->Unlock();
    }
}

// The sum of one counter over every thread's cache (0 allocated bytes, 1 overhead bytes, 2 allocations).
std::int64_t DynamicHeapAllocator::ThreadCountersLocked(int counter) const
{
    std::int64_t sum = 0;
    int count = m_ThreadCacheCount.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i)
    {
        const ThreadCache* cache = m_ThreadCaches[i].load(std::memory_order_acquire);
        const std::atomic<std::int64_t>& value = counter == 0   ? cache->allocatedBytes
                                                 : counter == 1 ? cache->overheadBytes
                                                                : cache->allocations;
        sum += value.load(std::memory_order_relaxed);
    }
    return sum;
}

void DynamicHeapAllocator::RaisePeakLocked()
{
    std::int64_t allocated = std::int64_t(m_AllocatedBytes) + ThreadCountersLocked(0);
    if (allocated > std::int64_t(m_PeakAllocatedBytes))
        m_PeakAllocatedBytes = std::size_t(allocated);
}
