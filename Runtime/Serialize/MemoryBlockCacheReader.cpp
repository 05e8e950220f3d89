/*
 * Serves reads straight from an array of block pointers. LockBlock turns an index into a pointer
 * range inside the caller's memory, and DirectRead walks the same ranges to copy across block
 * borders. No lock state is kept, so unlocking does nothing.
 */
#include "Runtime/Serialize/MemoryBlockCacheReader.h"

#include <algorithm>
#include <cstring>

MemoryBlockCacheReader::MemoryBlockCacheReader(std::uint8_t* const* blocks, std::size_t totalSize,
                                               std::uint32_t blockSize)
    : m_Blocks(blocks), m_TotalSize(totalSize), m_BlockSize(blockSize)
{
}

bool MemoryBlockCacheReader::LockBlock(int index, std::uint8_t*& begin, std::uint8_t*& end)
{
    const std::uint64_t start = std::uint64_t(std::max(index, 0)) * m_BlockSize;
    // Past the last block there is no pointer to read from the array.
    if (index < 0 || start >= m_TotalSize)
    {
        begin = end = nullptr;
        return true;
    }
    begin = m_Blocks[index];
    end = begin + std::min<std::uint64_t>(m_BlockSize, m_TotalSize - start);
    return true;
}

bool MemoryBlockCacheReader::DirectRead(void* buffer, std::size_t position, std::size_t size)
{
    // Returning here keeps position + size - 1 below from wrapping at position 0.
    if (size == 0)
        return true;
    if (!DirectReadFits(buffer, position, size, m_TotalSize))
        return false;
    std::uint8_t* out = static_cast<std::uint8_t*>(buffer);
    const std::size_t last = (position + size - 1) / m_BlockSize;
    for (std::size_t i = position / m_BlockSize; i <= last; ++i)
    {
        std::uint8_t* begin;
        std::uint8_t* end;
        LockBlock(int(i), begin, end);
        const std::size_t blockStart = i * m_BlockSize;
        // With 256-byte blocks, position 250 and size 20 take 6 bytes from block 0 and 14 from
        // block 1.
        const std::size_t from = std::max(position, blockStart);
        const std::size_t to = std::min(position + size, blockStart + std::size_t(end - begin));
        std::memcpy(out + (from - position), begin + (from - blockStart), to - from);
        UnlockBlock(int(i));
    }
    return true;
}

void* MemoryBlockCacheReader::GetAddressOfMemory()
{
    // Only the first block's bytes are contiguous from this address.
    return m_TotalSize > 0 ? m_Blocks[0] : nullptr;
}
