#include "Runtime/Allocator/DynamicHeapAllocator.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Allocator/Tlsf.h"
#include "Runtime/Utilities/LogAssert.h"

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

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
    std::size_t gap = AlignUp(rawAddress + DynamicHeapAllocator::kHeaderSize, alignment) - rawAddress -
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

std::size_t OverheadFor(std::size_t alignment)
{
    return alignment + DynamicHeapAllocator::kHeaderSize - 1;
}
} // namespace

DynamicHeapAllocator::DynamicHeapAllocator(std::size_t poolBlockSize, const char* name, HeapBlockSource source)
    : Allocator(name), m_PoolBlockSize(poolBlockSize), m_Source(source)
{
}

DynamicHeapAllocator::~DynamicHeapAllocator()
{
    while (m_Pools != nullptr)
    {
        Pool* next = m_Pools->next;
        std::free(m_Pools->block);
        std::free(m_Pools);
        m_Pools = next;
    }
}

DynamicHeapAllocator::Pool* DynamicHeapAllocator::FindPool(const void* raw) const
{
    auto holds = [raw](const Pool* pool) { return raw >= pool->block && raw < pool->block + pool->blockSize; };
    if (m_CurrentPool != nullptr && holds(m_CurrentPool))
        return m_CurrentPool;
    for (Pool* pool = m_Pools; pool != nullptr; pool = pool->next)
        if (holds(pool))
            return pool;
    return nullptr;
}

void* DynamicHeapAllocator::AllocateFromPools(std::size_t rawSize)
{
    if (m_CurrentPool != nullptr)
    {
        if (void* raw = tlsf::Allocate(m_CurrentPool->tlsf, rawSize))
            return raw;
    }
    for (Pool* pool = m_Pools; pool != nullptr; pool = pool->next)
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

void* DynamicHeapAllocator::Allocate(std::size_t size, int requestedAlignment)
{
    std::size_t alignment = EffectiveAlignment(requestedAlignment);
    if (size == 0 || alignment > std::size_t(kMaxAlignment) || !std::has_single_bit(alignment))
        return nullptr;
    std::size_t rawSize = RawSizeFor(size, alignment);
    if (rawSize == 0)
    {
        ConsolePrintf("DynamicHeapAllocator out of memory - Could not get memory for large allocation");
        return nullptr;
    }

    Mutex::AutoLock lock(m_Lock);
    char* raw = nullptr;
    Pool* pool = nullptr;
    if (m_Source == HeapBlockSource::kPools)
    {
        raw = static_cast<char*>(AllocateFromPools(rawSize));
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
                record->next = m_Pools;
                record->tlsf = tlsf::Create(block, blockSize);
                record->block = block;
                record->blockSize = blockSize;
                record->liveAllocations = 0;
                m_Pools = record;
                m_CurrentPool = record;
                m_ReservedBytes += blockSize;
                raw = static_cast<char*>(tlsf::Allocate(record->tlsf, rawSize));
            }
            else
            {
                std::free(block);
            }
        }
        if (raw != nullptr)
            pool = m_CurrentPool;
    }
    void* user;
    if (raw != nullptr)
    {
        user = WriteHeader(raw, size, alignment, m_Identifier);
        ++pool->liveAllocations;
    }
    else
    {
        user = AllocateLarge(size, alignment, rawSize);
        if (user == nullptr)
            return nullptr;
    }
    RegisterAllocation(size, OverheadFor(alignment));
    return user;
}

void DynamicHeapAllocator::Deallocate(void* pointer)
{
    if (pointer == nullptr)
        return;
    Mutex::AutoLock lock(m_Lock);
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
    if (alignment > std::size_t(kMaxAlignment) || !std::has_single_bit(alignment))
        return nullptr;

    Mutex::AutoLock lock(m_Lock);
    BlockInfo old = ReadHeader(pointer);
    Pool* pool = FindPool(old.raw);
    if (pool != nullptr)
    {
        // Room for the larger of the two alignments, so that the old contents, which sit after the old gap, are
        // still inside the block when the pool resizes it in place.
        std::size_t rawSize = RawSizeFor(size, alignment > old.alignment ? alignment : old.alignment);
        char* raw = rawSize != 0 ? static_cast<char*>(tlsf::Reallocate(pool->tlsf, old.raw, rawSize)) : nullptr;
        if (raw != nullptr)
        {
            std::uintptr_t rawAddress = reinterpret_cast<std::uintptr_t>(raw);
            std::size_t newGap = AlignUp(rawAddress + kHeaderSize, alignment) - rawAddress - kHeaderSize;
            if (newGap != old.gap)
                std::memmove(raw + newGap + kHeaderSize, raw + old.gap + kHeaderSize,
                             old.size < size ? old.size : size);
            void* user = WriteHeader(raw, size, alignment, m_Identifier);
            RegisterDeallocation(old.size, OverheadFor(old.alignment));
            RegisterAllocation(size, OverheadFor(alignment));
            return user;
        }
    }

    // A large block, or a pool that cannot resize it: move it. On failure the old block stays untouched.
    void* moved = Allocate(size, int(alignment));
    if (moved == nullptr)
        return nullptr;
    std::memcpy(moved, pointer, old.size < size ? old.size : size);
    Deallocate(pointer);
    return moved;
}

bool DynamicHeapAllocator::Contains(const void* pointer)
{
    Mutex::AutoLock lock(m_Lock);
    for (Pool* pool = m_Pools; pool != nullptr; pool = pool->next)
        if (pointer >= pool->block && pointer < pool->block + pool->blockSize)
            return true;
    return m_LargeAllocations.Contains(pointer);
}

std::size_t DynamicHeapAllocator::AllocatedBytes()
{
    Mutex::AutoLock lock(m_Lock);
    return Allocator::AllocatedBytes();
}

std::size_t DynamicHeapAllocator::UsedBytes()
{
    Mutex::AutoLock lock(m_Lock);
    return Allocator::UsedBytes();
}

std::size_t DynamicHeapAllocator::ReservedBytes()
{
    Mutex::AutoLock lock(m_Lock);
    return Allocator::ReservedBytes();
}

std::size_t DynamicHeapAllocator::PeakBytes()
{
    Mutex::AutoLock lock(m_Lock);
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
    Mutex::AutoLock lock(m_Lock);
    for (Pool* pool = m_Pools; pool != nullptr; pool = pool->next)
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
    Mutex::AutoLock lock(m_Lock);
    int count = 0;
    for (Pool* pool = m_Pools; pool != nullptr; pool = pool->next)
        ++count;
    return count;
}

bool DynamicHeapAllocator::IsLargeAllocation(const void* pointer)
{
    Mutex::AutoLock lock(m_Lock);
    return m_LargeAllocations.Contains(pointer);
}
