/*
 * Hands out 256-byte windows into the source array and copies ranges from it, checking both
 * against the array's current size.
 */
#include "Runtime/Serialize/MemoryCacheReader.h"

#include <algorithm>
#include <cstring>

bool MemoryCacheReader::DirectRead(void* buffer, std::size_t position, std::size_t size)
{
    std::size_t total = m_Source.size();
    // Subtracting instead of adding keeps a huge size from wrapping past the check.
    if (position > total || size > total - position)
    {
        std::memset(buffer, 0, size);
        return false;
    }
    if (size != 0)
        std::memcpy(buffer, m_Source.data() + position, size);
    return true;
}

bool MemoryCacheReader::LockBlock(int index, std::uint8_t*& begin, std::uint8_t*& end)
{
    // Counted before the range check, so a lock that gives null needs its unlock too.
    ++m_LockCount;
    std::size_t start = std::size_t(index) * kBlockSize;
    std::size_t total = m_Source.size();
    if (index < 0 || start >= total)
    {
        begin = nullptr;
        end = nullptr;
        return true;
    }
    begin = const_cast<UInt8*>(m_Source.data()) + start;
    end = begin + std::min<std::size_t>(kBlockSize, total - start);
    return true;
}

void MemoryCacheReader::UnlockBlock(int index)
{
    (void)index;
    --m_LockCount;
}
