#pragma once
// Numbers and strings read from a block of stored bytes in memory, never past its end: the metadata and type-tree
// readers of serialized files share them.

#include "Runtime/Serialize/SwapEndianBytes.h"
#include "Runtime/Utilities/EngineString.h"
#include "Runtime/Utilities/Types.h"

#include <cstddef>
#include <cstring>

// Reads a T at the cursor, byte-swapped when kSwap; false, with the cursor unmoved, when fewer bytes are left.
template <bool kSwap, typename T> bool ReadStoredNumber(const UInt8*& cursor, const UInt8* end, T& out)
{
    if (std::size_t(end - cursor) < sizeof(T))
        return false;
    std::memcpy(&out, cursor, sizeof(T));
    if constexpr (kSwap)
        SwapEndianBytes(out);
    cursor += sizeof(T);
    return true;
}

// Reads a string that ends at a zero byte (passed over) or at the block's end.
inline void ReadStoredString(const UInt8*& cursor, const UInt8* end, EngineString& out)
{
    const UInt8* start = cursor;
    while (cursor < end && *cursor != 0)
        ++cursor;
    out.assign(reinterpret_cast<const char*>(start), std::size_t(cursor - start));
    if (cursor < end)
        ++cursor;
}
