#pragma once
// Many stored layouts type their 32-bit integers "int" or "unsigned int" rather than "SInt32" or "UInt32": the same
// four bytes under another name. The name is part of the type tree, so a class whose tree names such a field
// differently from a file never matches it, and every object of the file is read field by field. A field takes the
// layout's name at its transfer (TRANSFER_AS_INT, which keeps the member's fixed-width type); a container element or
// map key that the layout types "int" is a StoredInt.

#include "Runtime/Utilities/Types.h"

#include <compare>
#include <type_traits>

// "int" for SInt32, "unsigned int" for UInt32.
template <typename Integer> constexpr const char* StoredIntTypeName()
{
    static_assert(std::is_same_v<Integer, SInt32> || std::is_same_v<Integer, UInt32>,
                  "only 32-bit integers are stored as \"int\" or \"unsigned int\"");
    return std::is_same_v<Integer, SInt32> ? "int" : "unsigned int";
}

// An SInt32 stored under the type name "int", for elements and keys.
struct StoredInt
{
    SInt32 value = 0;
    friend auto operator<=>(const StoredInt&, const StoredInt&) = default;
};
