#pragma once
// MemoryPool: hands out blocks of one fixed size from larger chunks ("bubbles") taken under one memory label, for
// engine parts that create and drop many small records of one size. Freed blocks go on a free list threaded through
// the blocks themselves, so there is no per-block header; each free block holds the pointer to the next one, which is
// why a block is at least a pointer wide and a whole number of pointers long. Owns its bubbles; they go back to the
// memory manager only in DeallocateAll or the destructor. Not thread-safe: users sharing a pool lock around it.

#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstddef>

class MemoryPool
{
public:
    // A block smaller than a pointer is raised to a pointer; a bubble smaller than one block is raised to one block.
    // A pool built not to grow on demand never takes a bubble by itself: Allocate returns null once its free list is
    // empty.
    MemoryPool(int blockSize, int bubbleSize, MemLabel label, bool growOnDemand = true);
    ~MemoryPool();
    MemoryPool(const MemoryPool&) = delete;
    MemoryPool& operator=(const MemoryPool&) = delete;

    // A block of at least size bytes, or null: size above the block size is an error that is logged.
    void* Allocate(std::size_t size);
    void* Allocate() { return Allocate(std::size_t(m_BlockSize)); }
    // Puts the block at the front of the free list; null does nothing.
    void Deallocate(void* block);
    // Frees every bubble and the bubble list; blocks still handed out become invalid.
    void DeallocateAll();

    int GetBlockSize() const { return m_BlockSize; }
    int GetBubbleSize() const { return m_BubbleSize; }
    int GetBlocksPerBubble() const { return m_BlocksPerBubble; }
    int GetBubbleCount() const { return int(m_Bubbles.size()); }

private:
    struct FreeBlock
    {
        FreeBlock* next;
    };

    void AddBubble();

    int m_BlockSize;
    int m_BubbleSize;
    int m_BlocksPerBubble;
    dynamic_array<void*> m_Bubbles;
    FreeBlock* m_FreeList = nullptr;
    bool m_GrowOnDemand;
    MemLabel m_Label;
};
