#include "Runtime/Utilities/MemoryPool.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/SanitizerFeatures.h"

#include <cstdio>

#if defined(TAVIX_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
// Free blocks are poisoned past their free-list link, so a sanitizer build catches writes into blocks that were
// freed or never handed out, as it would for the system heap.
#define TAVIX_POOL_POISON(address, size) ASAN_POISON_MEMORY_REGION((address), (size))
#define TAVIX_POOL_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION((address), (size))
#else
#define TAVIX_POOL_POISON(address, size) ((void)(address), (void)(size))
#define TAVIX_POOL_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace
{
// Free blocks hold the free-list link, so blocks are whole pointers: at least one, and aligned for it.
int RoundUpToPointerSize(int blockSize)
{
    const int pointerSize = int(sizeof(void*));
    if (blockSize < pointerSize)
        return pointerSize;
    return (blockSize + pointerSize - 1) / pointerSize * pointerSize;
}
} // namespace

MemoryPool::MemoryPool(int blockSize, int bubbleSize, MemLabel label, bool growOnDemand)
    : m_BlockSize(RoundUpToPointerSize(blockSize)),
      // A bubble must hold at least one block; a smaller one would be taken on every request and never used.
      m_BubbleSize(bubbleSize < m_BlockSize ? m_BlockSize : bubbleSize), m_BlocksPerBubble(m_BubbleSize / m_BlockSize),
      m_Bubbles(label), m_GrowOnDemand(growOnDemand), m_Label(label)
{
}

MemoryPool::~MemoryPool()
{
    DeallocateAll();
}

void* MemoryPool::Allocate(std::size_t size)
{
    if (size > std::size_t(m_BlockSize))
    {
        char message[128];
        std::snprintf(message, sizeof(message),
                      "requested larger amount than block size! requested: %zu, blocksize: %d", size, m_BlockSize);
        ErrorString(message);
        return nullptr;
    }
    if (m_FreeList == nullptr)
        AddBubble();
    FreeBlock* block = m_FreeList;
    if (block == nullptr)
        return nullptr;
    m_FreeList = block->next;
    TAVIX_POOL_UNPOISON(block, m_BlockSize);
    return block;
}

void MemoryPool::Deallocate(void* block)
{
    if (block == nullptr)
        return;
    FreeBlock* freed = static_cast<FreeBlock*>(block);
    freed->next = m_FreeList;
    m_FreeList = freed;
    TAVIX_POOL_POISON(reinterpret_cast<char*>(block) + sizeof(FreeBlock), m_BlockSize - sizeof(FreeBlock));
}

void MemoryPool::DeallocateAll()
{
    for (void* bubble : m_Bubbles)
    {
        TAVIX_POOL_UNPOISON(bubble, m_BubbleSize);
        FreeMemory(bubble, m_Label);
    }
    m_Bubbles = dynamic_array<void*>(m_Label);
    m_FreeList = nullptr;
}

void MemoryPool::AddBubble()
{
    if (!m_GrowOnDemand)
        return;
    char* bubble = static_cast<char*>(AllocateMemory(m_BubbleSize, kDefaultMemoryAlignment, m_Label,
                                                     kAllocateOptionNone, "Runtime/Utilities/MemoryPool", 81));
    const std::uint32_t bubbleCount = m_Bubbles.size();
    if (bubble != nullptr)
        m_Bubbles.push_back(bubble);
    if (m_Bubbles.size() == bubbleCount)
    {
        // Without room in the bubble list the bubble could never be freed: give it back at once.
        FreeMemory(bubble, m_Label);
        ErrorString("out of memory!");
        return;
    }

    // Threaded back to front so blocks are handed out in address order; the last block links to the old head.
    FreeBlock* next = m_FreeList;
    for (int i = m_BlocksPerBubble - 1; i >= 0; --i)
    {
        char* address = bubble + std::size_t(i) * m_BlockSize;
        FreeBlock* block = reinterpret_cast<FreeBlock*>(address);
        block->next = next;
        next = block;
        TAVIX_POOL_POISON(address + sizeof(FreeBlock), m_BlockSize - sizeof(FreeBlock));
    }
    m_FreeList = next;
    const std::size_t threadedBytes = std::size_t(m_BlocksPerBubble) * m_BlockSize;
    TAVIX_POOL_POISON(bubble + threadedBytes, m_BubbleSize - threadedBytes);
}
