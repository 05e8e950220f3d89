/*
 * Writes and reads texts with a 16-bit byte count in front. Both functions make their checks
 * before they change the caller's data.
 */
#include "Runtime/Network/StringCompressor.h"

#include "Runtime/Network/BitStream.h"

bool EncodeString(const char* text, UInt32 byteCount, UInt32 limit, BitStream& stream)
{
    // The second test bounds the count when a caller passes a limit above 65536, as the cast below
    // would cut it.
    if (limit == 0 || byteCount >= limit || byteCount > 0xFFFF)
        return false;
    stream.WriteUInt16(static_cast<UInt16>(byteCount));
    stream.WriteBytes(text, byteCount);
    return true;
}

bool DecodeString(BitStream& stream, UInt32 limit, EngineString& text)
{
    const UInt32 start = stream.GetReadOffset();
    UInt16 count = 0;
    if (!stream.ReadUInt16(count))
        return false;
    if (count >= limit || UInt64(count) * 8 > stream.GetNumberOfUnreadBits())
    {
        stream.SetReadOffset(start);
        return false;
    }
    EngineString decoded;
    decoded.resize(count);
    if (count > 0)
        stream.ReadBytes(decoded.data(), count);
    text = std::move(decoded);
    return true;
}
