/*
 * Compares a parameter's new bytes with those last recorded at its position, and tells the caller
 * whether to send them.
 */
#include "Runtime/GfxDevice/GpuProgramValueCache.h"

#include <cstring>

bool GpuProgramValueCache::Update(int position, int location, const void* value, int size)
{
    // Nothing is recorded here, so such a value asks for a send every time.
    if (position < 0 || size <= 0 || size > kMaxValueBytes)
        return true;
    if (std::uint32_t(position) >= m_Entries.size())
        m_Entries.resize_zeroed(std::uint32_t(position) + 1); // size 0: matches no value
    Entry& entry = m_Entries[std::uint32_t(position)];
    if (entry.location == location && entry.size == size && std::memcmp(entry.bytes, value, std::size_t(size)) == 0)
        return false;
    entry.location = location;
    entry.size = size;
    std::memcpy(entry.bytes, value, std::size_t(size));
    return true;
}
