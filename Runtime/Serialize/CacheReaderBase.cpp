/*
 * Shared fallbacks for block sources: a refused memory address and the bounds test for direct
 * reads.
 */
#include "Runtime/Serialize/CacheReaderBase.h"

#include "Runtime/Utilities/LogAssert.h"

#include <cstring>

void* CacheReaderBase::GetAddressOfMemory()
{
    ErrorString("GetAddressOfMemory called on CacheReaderBase which does not support it");
    return nullptr;
}

bool CacheReaderBase::DirectReadFits(void* buffer, std::size_t position, std::size_t size, std::size_t total)
{
    // Testing position first keeps total - position from wrapping.
    if (position <= total && size <= total - position)
        return true;
    ErrorString("m_FileSize - position < size");
    std::memset(buffer, 0, size);
    return false;
}
