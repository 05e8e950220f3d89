#pragma once
// Reverses the byte order of a stored value in place: 1-byte values stay, 2-, 4- and 8-byte values are reversed.
// Big-endian files and streams are read through it.

#include "Runtime/Utilities/Types.h"

#include <cstring>

template <typename T> inline void SwapEndianBytes(T& value)
{
    static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8, "stored values only");
    if constexpr (sizeof(T) == 2)
    {
        UInt16 bits;
        std::memcpy(&bits, &value, 2);
        bits = __builtin_bswap16(bits);
        std::memcpy(static_cast<void*>(&value), &bits, 2);
    }
    else if constexpr (sizeof(T) == 4)
    {
        UInt32 bits;
        std::memcpy(&bits, &value, 4);
        bits = __builtin_bswap32(bits);
        std::memcpy(static_cast<void*>(&value), &bits, 4);
    }
    else if constexpr (sizeof(T) == 8)
    {
        UInt64 bits;
        std::memcpy(&bits, &value, 8);
        bits = __builtin_bswap64(bits);
        std::memcpy(static_cast<void*>(&value), &bits, 8);
    }
}
