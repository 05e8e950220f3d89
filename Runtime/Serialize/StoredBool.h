#pragma once
// Stored bools: one byte that damaged or foreign data may hold as any value, while a C++ bool may hold only 0 or 1
// (reading any other byte as a bool is undefined). Every reading back end therefore takes the stored byte as
// "not zero", as the by-name reader's conversions do for integers read into a bool, so no class has to check its
// own bool fields.

#include <cstddef>
#include <type_traits>

// Settles count values just read as raw bytes: each bool becomes 0 or 1; values of other types are left as read.
template <typename T> inline void SettleStoredBools(T* values, std::size_t count)
{
    if constexpr (std::is_same_v<T, bool>)
    {
        unsigned char* bytes = reinterpret_cast<unsigned char*>(values);
        for (std::size_t i = 0; i < count; ++i)
            bytes[i] = bytes[i] != 0 ? 1 : 0;
    }
    else
    {
        (void)values;
        (void)count;
    }
}
