/*
 * Handles what the inline paths in the header decline: larger alignments, frees below the top,
 * overflow to the heap, and resizing. The header below each user pointer links through previousTop
 * from m_Top down to the oldest allocation. SetTop keeps m_Top and m_End in step by reading the
 * top's header, so that header must be filled in first. TryDeallocateTop relies on m_FreedBelowTop
 * and m_GappedChunks being zero, so every path here keeps both counts exact.
 */
#include "Runtime/Allocator/StackAllocator.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/SanitizerFeatures.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(TAVIX_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
// The sanitizer cannot see allocations inside the block, so the parts no live allocation covers stay poisoned.
#define STACK_POISON(begin, size) ASAN_POISON_MEMORY_REGION((begin), (size))
#define STACK_UNPOISON(begin, size) ASAN_UNPOISON_MEMORY_REGION((begin), (size))
#else
#define STACK_POISON(begin, size) ((void)(begin), (void)(size))
#define STACK_UNPOISON(begin, size) ((void)(begin), (void)(size))
#endif

namespace
{
constexpr std::size_t kOverhead = sizeof(StackAllocator::Header);

std::size_t EffectiveAlignment(int alignment)
{
    return alignment < kDefaultMemoryAlignment ? std::size_t(kDefaultMemoryAlignment) : std::size_t(alignment);
}

// 100 bytes are stored as 200, or as 201 once freed; both shift back to 100.
std::size_t SizeOf(const StackAllocator::Header* header)
{
    return header->sizeAndFreedFlag >> 1;
}

bool IsFreed(const StackAllocator::Header* header)
{
    return (header->sizeAndFreedFlag & 1) != 0;
}
} // namespace

// Members initialize in declaration order, so m_Block is set before m_BlockSize and m_End read it.
// If malloc fails, the size becomes 0, InBlock is false for every pointer and all allocations
// overflow.
StackAllocator::StackAllocator(std::size_t blockSize, const char* name)
    : Allocator(name), m_Block(static_cast<char*>(std::malloc(blockSize))), m_BlockSize(m_Block ? blockSize : 0),
      m_End(RoundUpToAlignment(reinterpret_cast<std::uintptr_t>(m_Block), kMinimumAlignment))
{
    m_ReservedBytes = m_BlockSize;
    if (m_Block != nullptr)
        STACK_POISON(m_Block, m_BlockSize);
}

StackAllocator::~StackAllocator()
{
    if (m_Block != nullptr)
        STACK_UNPOISON(m_Block, m_BlockSize);
    std::free(m_Block);
}

// Recomputes m_End from the new top: 100 bytes at 0x1020 end at 0x1084, which rounds up to 0x1090
// for an alignment of 16.
void StackAllocator::SetTop(char* top)
{
    m_Top = top;
    m_End = top != nullptr
                ? RoundUpToAlignment(reinterpret_cast<std::uintptr_t>(top) + SizeOf(HeaderOf(top)), kMinimumAlignment)
                : RoundUpToAlignment(reinterpret_cast<std::uintptr_t>(m_Block), kMinimumAlignment);
}

// Builds the same header layout in the block or in a heap chunk. With a 24-byte header, 100 bytes
// at alignment 64 give a headerRoom of 64 and a chunk of 192; the header then sits at offset 40,
// right below the user pointer.
void* StackAllocator::AllocateOutOfLine(std::size_t size, int requestedAlignment)
{
    std::size_t alignment = EffectiveAlignment(requestedAlignment);
    std::size_t headerRoom = RoundUpToAlignment(kOverhead, alignment);
    // Keeps the rounded sums and the doubled size in the header from wrapping.
    if (size > (std::size_t(-1) >> 2) - headerRoom)
        return nullptr;
    std::size_t chunk = RoundUpToAlignment(headerRoom + size, alignment);

    std::uintptr_t end = m_End;
    std::uintptr_t blockBegin = reinterpret_cast<std::uintptr_t>(m_Block);
    std::uintptr_t blockEnd = blockBegin + m_BlockSize;
    std::uintptr_t startAddress = RoundUpToAlignment(end, alignment);
    // A chunk that would exactly fill the rest of the block does not fit.
    bool fits =
        m_Block != nullptr && startAddress >= blockBegin && startAddress < blockEnd && chunk < blockEnd - startAddress;

    char* start;
    if (fits)
    {
        // While such a gap exists, a popped chunk's start is not the end of the chunk below, so
        // the inline release must stay off.
        if (startAddress != end)
            ++m_GappedChunks;
        start = reinterpret_cast<char*>(startAddress);
        STACK_UNPOISON(start, headerRoom + size);
    }
    else
    {
        start = static_cast<char*>(AllocateMemory(chunk, int(alignment), kMemTempOverflow, kAllocateOptionNone,
                                                  "Runtime/Allocator/StackAllocator", 54));
        if (start == nullptr)
            return nullptr;
    }
    char* user = start + headerRoom;
    Header* header = HeaderOf(user);
    header->sizeAndFreedFlag = size * 2;
    header->previousTop = m_Top;
    header->chunkBase = start;
    SetTop(user);
    CountAllocation(size);
    return user;
}

// Pops the top and then every allocation below it that was freed already.
void StackAllocator::PopFreed()
{
    do
    {
        char* popped = m_Top;
        Header* header = HeaderOf(popped);
        if (IsFreed(header))
            --m_FreedBelowTop;
        // Must come before the gap test, which compares against the new m_End, while the popped
        // header is still readable.
        SetTop(header->previousTop);
        if (!InBlock(popped))
        {
            FreeMemory(header->chunkBase, kMemTempOverflow);
        }
        else
        {
            // m_End is now the end of the allocation below, so a difference means this chunk was
            // counted as gapped.
            if (reinterpret_cast<std::uintptr_t>(header->chunkBase) != m_End)
                --m_GappedChunks;
            STACK_POISON(header->chunkBase, std::size_t(popped - header->chunkBase) + SizeOf(header));
        }
    } while (m_Top != nullptr && IsFreed(HeaderOf(m_Top)));
}

// With A, B and C stacked, freeing B only marks it, and freeing C then pops both. An allocation
// already marked is not counted as released again.
void StackAllocator::DeallocateOutOfLine(void* pointer)
{
    if (pointer == nullptr)
        return;
    Header* header = HeaderOf(pointer);
    bool wasFreed = IsFreed(header);
    if (!wasFreed)
        CountDeallocation(SizeOf(header));
    if (pointer == m_Top)
    {
        PopFreed();
        return;
    }
    if (!wasFreed)
        ++m_FreedBelowTop;
    header->sizeAndFreedFlag |= 1;
    if (InBlock(pointer))
        STACK_POISON(pointer, SizeOf(header)); // its header stays readable for the pop that will reach it
}

void* StackAllocator::Reallocate(void* pointer, std::size_t size, int requestedAlignment)
{
    if (pointer == nullptr)
        return Allocate(size, requestedAlignment);
    std::size_t alignment = EffectiveAlignment(requestedAlignment);
    Header* header = HeaderOf(pointer);
    std::size_t oldSize = SizeOf(header);
    char* user = static_cast<char*>(pointer);

    if (InBlock(pointer))
    {
        std::uintptr_t address = reinterpret_cast<std::uintptr_t>(pointer);
        std::uintptr_t blockEnd = reinterpret_cast<std::uintptr_t>(m_Block) + m_BlockSize;
        // For 100 bytes at offset 32 of an aligned 1024-byte block, with alignment 16, the rounded
        // end is 144 and the room 880, so sizes below 980 stay in place.
        std::uintptr_t topEnd = RoundUpToAlignment(address + oldSize, alignment);
        std::size_t room = topEnd < blockEnd ? blockEnd - topEnd : 0;
        if (pointer == m_Top && address % alignment == 0 && size < oldSize + room)
        {
            header->sizeAndFreedFlag = size * 2 | (header->sizeAndFreedFlag & 1);
            SetTop(user);
            if (size > oldSize)
                STACK_UNPOISON(user + oldSize, size - oldSize);
            else
                STACK_POISON(user + size, oldSize - size);
            // Releasing the old size first keeps the peak from counting old and new together.
            CountDeallocation(oldSize);
            CountAllocation(size);
            return pointer;
        }
        void* moved = Allocate(size, int(alignment));
        if (moved == nullptr)
            return nullptr;
        std::memcpy(moved, pointer, oldSize < size ? oldSize : size);
        // The new allocation is now on top, so this only marks the old one; its room returns when
        // the stack comes down to it.
        Deallocate(pointer);
        return moved;
    }

    // An overflow allocation: resize its chunk on the heap and relink the allocation above it, if any.
    std::size_t oldRoom = std::size_t(user - header->chunkBase);
    std::size_t newRoom = RoundUpToAlignment(kOverhead, alignment);
    if (size > (std::size_t(-1) >> 2) - oldRoom - newRoom)
        return nullptr;
    // Read before the resize, which may release the old header with its chunk.
    char* previousTop = header->previousTop;
    bool wasFreed = IsFreed(header);
    // The data arrives at the old offset and is then moved to the new one, so the chunk must hold
    // it at either: 100 bytes going from 32 to 64 bytes of room need at least 164.
    std::size_t chunk = RoundUpToAlignment((oldRoom > newRoom ? oldRoom : newRoom) + size, alignment);
    char* newChunk = static_cast<char*>(ReallocateMemory(header->chunkBase, chunk, int(alignment), kMemTempOverflow,
                                                         kAllocateOptionNone, "Runtime/Allocator/StackAllocator", 98));
    if (newChunk == nullptr)
        return nullptr;
    if (newRoom != oldRoom)
        std::memmove(newChunk + newRoom, newChunk + oldRoom, oldSize < size ? oldSize : size);
    char* newUser = newChunk + newRoom;
    Header* newHeader = HeaderOf(newUser);
    newHeader->sizeAndFreedFlag = size * 2; // the new header carries no freed flag
    if (wasFreed)
        --m_FreedBelowTop;
    newHeader->previousTop = previousTop;
    newHeader->chunkBase = newChunk;
    CountDeallocation(oldSize);
    CountAllocation(size);

    if (pointer == m_Top)
    {
        SetTop(newUser);
        return newUser;
    }
    // Overflow allocations sit above those in the block, so the search for the one link to the old
    // address can stop at the first block allocation.
    for (char* above = m_Top; above != nullptr && !InBlock(above); above = HeaderOf(above)->previousTop)
    {
        if (HeaderOf(above)->previousTop == pointer)
        {
            HeaderOf(above)->previousTop = newUser;
            return newUser;
        }
    }
    TAVIX_LOG_AT("Allocation no found in temp allocation list", kOutOfMemoryError, 0);
    return newUser;
}

// Any address inside the block counts, even in freed room, while an overflow allocation matches
// only by its exact user pointer.
bool StackAllocator::Contains(const void* pointer)
{
    if (m_Top == nullptr)
        return false;
    if (InBlock(pointer))
        return true;
    for (char* allocation = m_Top; allocation != nullptr && !InBlock(allocation);
         allocation = HeaderOf(allocation)->previousTop)
    {
        if (allocation == pointer)
            return true;
    }
    return false;
}

std::size_t StackAllocator::BlockSize(const void* pointer)
{
    return SizeOf(HeaderOf(pointer));
}

const void* StackAllocator::HeaderAddress(const void* pointer)
{
    return HeaderOf(pointer);
}
