/*
 * Converts addresses and GUIDs to text and moves addresses through a BitStream in a fixed 48-bit
 * form, with Write and Read as exact mirrors of each other.
 */
#include "Runtime/Network/NetTypes.h"

#include "Runtime/Network/BitStream.h"

#include <cinttypes>
#include <cstdio>

EngineString SystemAddress::ToString(bool withPort) const
{
    char text[32];
    const UInt32 a = binaryAddress;
    if (withPort)
        std::snprintf(text, sizeof(text), "%u.%u.%u.%u:%u", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF,
                      unsigned(port));
    else
        std::snprintf(text, sizeof(text), "%u.%u.%u.%u", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
    return EngineString(text);
}

bool SystemAddress::SetBinaryAddress(const char* dotted)
{
    if (dotted == nullptr)
        return false;
    UInt32 parts[4];
    int consumed = 0;
    if (std::sscanf(dotted, "%3u.%3u.%3u.%3u%n", &parts[0], &parts[1], &parts[2], &parts[3], &consumed) != 4 ||
        dotted[consumed] != '\0')
        return false;
    UInt32 value = 0;
    for (UInt32 part : parts)
    {
        if (part > 255)
            return false;
        value = (value << 8) | part;
    }
    binaryAddress = value;
    return true;
}

void SystemAddress::Write(BitStream& stream) const
{
    stream.WriteUInt32(~binaryAddress);
    stream.WriteUInt16(port);
}

bool SystemAddress::Read(BitStream& stream)
{
    // Checking all 48 bits first means a short stream fails before anything is consumed.
    if (stream.GetNumberOfUnreadBits() < 48)
        return false;
    UInt32 complemented = 0;
    stream.ReadUInt32(complemented);
    stream.ReadUInt16(port);
    binaryAddress = ~complemented;
    return true;
}

EngineString NetGUID::ToString() const
{
    char text[24];
    std::snprintf(text, sizeof(text), "%" PRIu64, g);
    return EngineString(text);
}
