#pragma once
// Bit helpers on 32-bit values.

#include <bit>
#include <cstdint>

// Index of the highest set bit; -1 for 0.
constexpr int HighestBit(std::uint32_t value)
{
    return value == 0 ? -1 : 31 - std::countl_zero(value);
}
