/*
 * Turns system random bytes into an identifier and the identifier into text, assembling bytes and
 * digits by shifts so that neither result depends on the machine's byte order.
 */
#include "Runtime/Utilities/Guid.h"

#include "PlatformDependent/PlatformRandom.h"

TavixGUID MakeGuid()
{
    unsigned char bytes[16];
    TavixGUID guid;
    if (!PlatformRandomBytes(bytes, sizeof(bytes)))
        return guid;
    for (int word = 0; word < 4; ++word)
    {
        const unsigned char* b = bytes + word * 4;
        guid.data[word] =
            std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
    }
    return guid;
}

void GuidToHex(const TavixGUID& guid, char* buffer)
{
    static const char kHexDigits[] = "0123456789abcdef";
    for (int word = 0; word < 4; ++word)
    {
        std::uint32_t value = guid.data[word];
        // Lowest four bits first: the word 0x12345678 becomes "87654321", and a small value such
        // as 0x1 is padded to "10000000".
        for (int digit = 0; digit < 8; ++digit, value >>= 4)
            buffer[word * 8 + digit] = kHexDigits[value & 0xF];
    }
}

EngineString GuidToText(const TavixGUID& guid)
{
    char buffer[kGuidTextLength];
    GuidToHex(guid, buffer);
    return EngineString(buffer, kGuidTextLength);
}
