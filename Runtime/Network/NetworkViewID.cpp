/*
 * Turns view IDs into text and into the packed bits peers exchange, and back again. Write takes
 * the shortest form that holds the value, and Read finds out from the leading form bits which one
 * it was, so both have to change together. Fields pass through arrays of little-endian bytes,
 * which keeps the wire bits independent of the host's byte order.
 */
#include "Runtime/Network/NetworkViewID.h"

#include "Runtime/Network/BitStream.h"

#include <cstdio>

namespace
{
// Just the low bits of the value travel, so the caller has to check the range first.
void WriteField(BitStream& stream, UInt32 value, UInt32 bits)
{
    const UInt8 little[4] = {UInt8(value), UInt8(value >> 8), UInt8(value >> 16), UInt8(value >> 24)};
    stream.WriteBits(little, bits, true);
}

UInt32 ReadField(BitStream& stream, UInt32 bits)
{
    // Bytes beyond the field's width keep their zero: after a 14-bit read, little[2] and little[3]
    // add nothing to the result.
    UInt8 little[4] = {};
    // The result is not looked at here, because Read makes sure beforehand that enough bits
    // remain.
    stream.ReadBits(little, bits, true);
    return UInt32(little[0]) | (UInt32(little[1]) << 8) | (UInt32(little[2]) << 16) | (UInt32(little[3]) << 24);
}
} // namespace

EngineString NetworkViewID::ToString() const
{
    char text[128];
    if (IsSceneID())
        std::snprintf(text, sizeof(text), "SceneID: %lu Level Prefix: %lu", (unsigned long)m_ID,
                      (unsigned long)m_LevelPrefix);
    else
        std::snprintf(text, sizeof(text), "AllocatedID: %ld", (long)m_ID);
    return EngineString(text);
}

// Holds the limits of the widest forms in Write; a change to one needs the same change in the
// other.
bool NetworkViewID::HasWireForm() const
{
    if (!IsSceneID())
        return m_ID <= 0x1FFFFFFFu;
    return m_ID <= 16383 && m_LevelPrefix <= 32767;
}

bool NetworkViewID::Write(BitStream& stream) const
{
    if (!IsSceneID())
    {
        // ID 16383 still takes 16 bits in all, 16384 takes 32.
        if (m_ID <= 0x3FFF)
        {
            stream.Write0();
            stream.Write1();
            WriteField(stream, m_ID, 14);
            return true;
        }
        if (m_ID <= 0x1FFFFFFFu)
        {
            stream.Write1();
            stream.Write0();
            stream.Write1();
            WriteField(stream, m_ID, 29);
            return true;
        }
        return false;
    }
    // Both values must fit: ID 5 with prefix 16 already needs the long form.
    if (m_ID <= 1023 && m_LevelPrefix <= 15)
    {
        stream.Write0();
        stream.Write0();
        WriteField(stream, m_LevelPrefix, 4);
        WriteField(stream, m_ID, 10);
        return true;
    }
    if (m_ID <= 16383 && m_LevelPrefix <= 32767)
    {
        stream.Write1();
        stream.Write0();
        stream.Write0();
        WriteField(stream, m_LevelPrefix, 15);
        WriteField(stream, m_ID, 14);
        return true;
    }
    return false;
}

bool NetworkViewID::Read(BitStream& stream)
{
    *this = NetworkViewID();
    // The shortest form takes 16 bits, and nothing has been consumed yet at this point.
    if (stream.GetNumberOfUnreadBits() < 16)
        return false;
    const UInt32 start = stream.GetReadOffset();
    bool longForm = false, kind = false;
    stream.ReadBit(longForm);
    if (longForm)
    {
        bool wide = false;
        // Behind the two form bits the 32-bit form has 30 left: the kind bit, then 29 bits of
        // fields.
        stream.ReadBit(wide);
        // The 64-bit form is reserved: nothing writes it, and reading it as a success would leave its bits unread.
        if (wide || stream.GetNumberOfUnreadBits() < 30)
        {
            stream.SetReadOffset(start);
            return false;
        }
    }
    stream.ReadBit(kind);
    if (kind)
    {
        m_Type = kAllocatedID;
        m_ID = ReadField(stream, longForm ? 29 : 14);
    }
    else
    {
        m_Type = kSceneID;
        m_LevelPrefix = ReadField(stream, longForm ? 15 : 4);
        m_ID = ReadField(stream, longForm ? 14 : 10);
    }
    return true;
}
