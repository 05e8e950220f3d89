#pragma once
// A globally unique identifier: four 32-bit words, made from the system's random generator and written as text
// word by word, least significant hexadecimal digit first. (Named TavixGUID because the Windows headers that the
// Direct3D back ends include own the name GUID.)

#include "Runtime/Utilities/EngineString.h"

#include <cstdint>

struct TavixGUID
{
    std::uint32_t data[4] = {0, 0, 0, 0};

    bool operator==(const TavixGUID& other) const = default;
};

// Number of characters GuidToHex writes (no terminating zero).
constexpr int kGuidTextLength = 32;

// A new GUID: 16 bytes from the system read as four little-endian words. The all-zero GUID when the system cannot
// deliver random bytes.
TavixGUID MakeGuid();
// Writes, for each word, 8 lower-case hexadecimal digits, least significant first, into the 32-character buffer.
void GuidToHex(const TavixGUID& guid, char* buffer);
// The 32-character text of GuidToHex.
EngineString GuidToText(const TavixGUID& guid);
