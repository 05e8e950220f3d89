/*
 * Collects written bytes in fixed blocks that are added on demand. LockBlock grows the pointer
 * array through ResizeBlocks and hands out a block, while CompleteWriting trims to the final size.
 * A failed allocation sets a flag that is never cleared, and CompleteWriting reports it.
 */
#include "Runtime/Serialize/MemoryBlockCacheWriter.h"

#include "Runtime/Allocator/MemoryMacros.h"

#include <algorithm>

namespace
{
constexpr UInt32 kInitialBlockSlots = 256;
constexpr int kBlockAlignment = 4;
} // namespace

MemoryBlockCacheWriter::MemoryBlockCacheWriter(MemLabel blockLabel) : m_BlockLabel(blockLabel), m_Blocks(kMemFile)
{
    m_Blocks.reserve(kInitialBlockSlots);
}

MemoryBlockCacheWriter::~MemoryBlockCacheWriter()
{
    ResizeBlocks(0);
}

bool MemoryBlockCacheWriter::CompleteWriting(std::size_t size)
{
    m_Size = UInt32(size);
    // A size of 512 keeps 3 blocks, and even an empty result has one.
    ResizeBlocks(UInt32(size / kBlockSize + 1));
    return !m_Failed && size <= 0xFFFFFFFFu;
}

void MemoryBlockCacheWriter::LockBlock(int index, std::uint8_t*& begin, std::uint8_t*& end)
{
    begin = nullptr;
    if (index >= 0)
    {
        // The max keeps a lock of an early block from freeing the later ones.
        ResizeBlocks(std::max(UInt32(index) + 1, m_Blocks.size()));
        if (UInt32(index) < m_Blocks.size())
            begin = m_Blocks[UInt32(index)];
    }
    if (begin == nullptr)
    {
        m_Failed = true;
        begin = m_Scratch;
    }
    end = begin + kBlockSize;
    ++m_LockCount;
}

void MemoryBlockCacheWriter::UnlockBlock(int index)
{
    (void)index;
    --m_LockCount;
}

void MemoryBlockCacheWriter::ResizeBlocks(UInt32 n)
{
    while (m_Blocks.size() > n)
    {
        TAVIX_FREE(m_BlockLabel, m_Blocks.back());
        m_Blocks.pop_back();
    }
    // Doubling keeps the pointer array from being reallocated for each new block.
    if (n > m_Blocks.capacity() && !m_Blocks.reserve(std::max(n, m_Blocks.capacity() * 2)))
    {
        m_Failed = true;
        return;
    }
    const UInt32 first = m_Blocks.size();
    m_Blocks.resize_zeroed(n);
    for (UInt32 i = first; i < n; ++i)
    {
        m_Blocks[i] = static_cast<std::uint8_t*>(TAVIX_MALLOC_ALIGNED(m_BlockLabel, kBlockSize, kBlockAlignment));
        if (m_Blocks[i] == nullptr)
            m_Failed = true;
    }
}
