#pragma once
// A thread's temporary allocator: a last-in, first-out stack in one block from the system heap. Freeing the top
// pops it and every allocation below it that was already freed; freeing a lower allocation only marks it. What
// does not fit is taken from the heap under "TempOverflow", and once the top is such an overflow allocation every
// later one overflows too until it is freed. Used by its own thread only, so it takes no lock.
//
// Allocating in the block and freeing the top are a pointer bump each; they are written here so that callers that
// know they hold a StackAllocator get them inline. Everything else is in StackAllocator.cpp. In sanitizer builds
// every operation goes there, where the room no live allocation covers is kept poisoned.

#include "Runtime/Allocator/Allocator.h"

class StackAllocator final : public Allocator
{
public:
    StackAllocator(std::size_t blockSize, const char* name);
    ~StackAllocator() override;

    void* Allocate(std::size_t size, int alignment) override
    {
        if (void* user = TryAllocateInBlock(size, alignment))
            return user;
        return AllocateOutOfLine(size, alignment);
    }
    void Deallocate(void* pointer) override
    {
        if (!TryDeallocateTop(pointer))
            DeallocateOutOfLine(pointer);
    }

    // The common case of Allocate: a request that fits in the block. Null when it needs the general path.
    void* TryAllocateInBlock(std::size_t size, int alignment)
    {
#if !defined(TAVIX_SANITIZER_BUILD)
        // Larger alignments may leave a gap below the chunk; they take the general path, which counts it.
        std::uintptr_t start = m_End;
        std::uintptr_t offset = start - reinterpret_cast<std::uintptr_t>(m_Block);
        constexpr std::size_t headerRoom = (sizeof(Header) + kMinimumAlignment - 1) & ~(kMinimumAlignment - 1);
        // Huge sizes take the checked path, so that the sums below cannot wrap.
        if (alignment <= int(kMinimumAlignment) && size - 1 < kMaxInlineSize && offset < m_BlockSize)
        {
            std::size_t chunk = RoundUpToAlignment(headerRoom + size, kMinimumAlignment);
            if (chunk < m_BlockSize - offset)
            {
                char* user = reinterpret_cast<char*>(start) + headerRoom;
                Header* header = HeaderOf(user);
                header->sizeAndFreedFlag = size * 2;
                header->previousTop = m_Top;
                header->chunkBase = reinterpret_cast<char*>(start);
                m_Top = user;
                m_End = start + chunk; // the top's end rounded up to kMinimumAlignment
                CountAllocation(size);
                return user;
            }
        }
#else
        (void)size;
        (void)alignment;
#endif
        return nullptr;
    }

    // The common case of Deallocate: the top, in the block, while no allocation is marked freed and every chunk in
    // the block starts right where the one below it ends. The new end is then the popped chunk's start, so the
    // release reads only the popped header. False when it needs the general path.
    bool TryDeallocateTop(void* pointer)
    {
#if !defined(TAVIX_SANITIZER_BUILD)
        // A top that is null or an overflow allocation fails InBlock.
        if (pointer == m_Top && InBlock(pointer) && (m_FreedBelowTop | m_GappedChunks) == 0)
        {
            Header* header = HeaderOf(pointer);
            CountDeallocation(header->sizeAndFreedFlag >> 1);
            m_Top = header->previousTop;
            m_End = reinterpret_cast<std::uintptr_t>(header->chunkBase);
            return true;
        }
#else
        (void)pointer;
#endif
        return false;
    }

    void* Reallocate(void* pointer, std::size_t size, int alignment) override;
    bool Contains(const void* pointer) override;
    std::size_t AllocatedBytes() override
    {
        return m_BytesIn - m_BytesOut;
    }
    std::size_t UsedBytes() override
    {
        return AllocatedBytes() + sizeof(Header) * (m_CountIn - m_CountOut);
    }
    std::size_t BlockSize(const void* pointer) override;
    const void* HeaderAddress(const void* pointer) override;

    // True when the pointer lies in the stack's own block (not an overflow allocation).
    bool InBlock(const void* pointer) const
    {
        return std::uintptr_t(static_cast<const char*>(pointer) - m_Block) < m_BlockSize;
    }
    // True when the stack holds allocations; Contains answers false for everything while it is empty.
    bool IsEmpty() const
    {
        return m_Top == nullptr;
    }

    // Bookkeeping right before every user pointer: the size with the freed flag, the allocation below, and where
    // this allocation's chunk starts.
    struct Header
    {
        std::size_t sizeAndFreedFlag; // requested size * 2, + 1 once freed while allocations above it live
        char* previousTop;
        char* chunkBase;
    };

private:
    // Every allocation is aligned at least like the engine's default alignment.
    static constexpr std::size_t kMinimumAlignment = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
    // Larger requests take the checked path, so that the sums above cannot wrap.
    static constexpr std::size_t kMaxInlineSize = std::size_t(1) << 30;

    static Header* HeaderOf(const void* pointer)
    {
        return reinterpret_cast<Header*>(const_cast<char*>(static_cast<const char*>(pointer)) - sizeof(Header));
    }
    // Allocations and releases count into separate totals, so that an allocation right after a release does not
    // wait for the release's update of the same counter; the live figures are the differences. The overhead is one
    // header per live allocation.
    void CountAllocation(std::size_t size)
    {
        m_BytesIn += size;
        ++m_CountIn;
        std::size_t allocated = m_BytesIn - m_BytesOut;
        if (allocated > m_PeakAllocatedBytes)
            m_PeakAllocatedBytes = allocated;
    }
    void CountDeallocation(std::size_t size)
    {
        m_BytesOut += size;
        ++m_CountOut;
    }
    void* AllocateOutOfLine(std::size_t size, int alignment);
    void DeallocateOutOfLine(void* pointer);
    void PopFreed();
    void SetTop(char* top);

    char* m_Block;
    std::size_t m_BlockSize;
    char* m_Top = nullptr;     // user pointer of the newest allocation, null when empty
    std::size_t m_BytesIn = 0; // bytes of every allocation so far; wraps, only differences count
    std::size_t m_BytesOut = 0;
    std::size_t m_CountIn = 0;
    std::size_t m_CountOut = 0;
    std::size_t m_FreedBelowTop = 0; // allocations marked freed that wait for the top to come down to them
    std::size_t m_GappedChunks = 0;  // chunks in the block that start past the end of the one below (alignment)
    std::uintptr_t
        m_End; // where the top allocation ends, rounded up to kMinimumAlignment; the block's start when empty
};
