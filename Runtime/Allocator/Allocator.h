#pragma once
// The abstract base of every engine allocator. It owns the statistics that every allocator keeps (allocated,
// reserved, overhead and peak bytes, live allocations); each subclass decides where blocks come from. Invariant:
// after every Allocate/Deallocate pair the statistics are back where they were.

#include <cstddef>
#include <cstdint>

class Allocator
{
public:
    explicit Allocator(const char* name);
    virtual ~Allocator();
    Allocator(const Allocator&) = delete;
    Allocator& operator=(const Allocator&) = delete;

    virtual void* Allocate(std::size_t size, int alignment) = 0;                   // null on failure
    virtual void* Reallocate(void* pointer, std::size_t size, int alignment);      // the base cannot: null
    virtual void Deallocate(void* pointer) = 0;                                    // pointer must be ours
    virtual bool Contains(const void* pointer) = 0;                                // handed out by this allocator?
    virtual bool CheckIntegrity();                                                 // true unless corrupt
    virtual std::size_t AllocatedBytes() { return m_AllocatedBytes; }              // bytes asked for and alive
    virtual std::size_t UsedBytes() { return m_AllocatedBytes + m_OverheadBytes; } // allocated plus overhead
    virtual std::size_t ReservedBytes() { return m_ReservedBytes; }                // held from the system
    virtual std::size_t PeakBytes() { return m_PeakAllocatedBytes; }               // highest allocated bytes
    virtual void FreeBlockHistogram(std::uint32_t* counters, int bucketCount);     // free blocks by size
    virtual void UsedBlockHistogram(std::uint32_t* counters, int bucketCount);     // used blocks by size
    virtual std::size_t BlockSize(const void* pointer);                            // size asked for, or 0
    virtual const void* HeaderAddress(const void* pointer);                        // bookkeeping start, or null
    virtual const char* Name() const { return m_Name; }                            // "ALLOC_DEFAULT", ...

    std::uint32_t Identifier() const { return m_Identifier; }

protected:
    // Statistics bookkeeping for subclasses; callers hold whatever lock guards the subclass.
    void RegisterAllocation(std::size_t size, std::size_t overhead)
    {
        m_AllocatedBytes += size;
        m_OverheadBytes += overhead;
        if (m_AllocatedBytes > m_PeakAllocatedBytes)
            m_PeakAllocatedBytes = m_AllocatedBytes;
        ++m_NumAllocations;
    }
    void RegisterDeallocation(std::size_t size, std::size_t overhead)
    {
        m_AllocatedBytes -= size;
        m_OverheadBytes -= overhead;
        --m_NumAllocations;
    }

    const char* m_Name;
    std::uint32_t m_Identifier;
    std::size_t m_AllocatedBytes = 0;
    std::size_t m_ReservedBytes = 0;
    std::size_t m_OverheadBytes = 0;
    std::size_t m_PeakAllocatedBytes = 0;
    std::uint32_t m_NumAllocations = 0;
};

// Bucket of a block size in the block histograms: the index of its highest set bit, capped at the last bucket.
int HistogramBucket(std::size_t size, int bucketCount);

// Rounds value up to a multiple of alignment (a power of two).
inline std::uintptr_t RoundUpToAlignment(std::uintptr_t value, std::size_t alignment)
{
    return (value + alignment - 1) & ~std::uintptr_t(alignment - 1);
}
