/*
 * Packs values into a stream of bits and reads them back, most significant bit first and
 * multi-byte numbers high byte first. Writes append at m_BitsUsed and reads advance m_ReadOffset,
 * so the two positions are independent. Reads go through m_Data, which points either at the
 * stream's own buffer or at borrowed bytes; each write first calls MakeOwnedWithRoom, which turns
 * borrowed bytes into an owned copy. Byte-aligned positions take a memcpy path, others go bit by
 * bit. A read that asks for more than is left returns false and consumes nothing.
 */
#include "Runtime/Network/BitStream.h"

#include "Runtime/Allocator/MemoryLabels.h"

#include <cstring>

BitStream::BitStream() : m_Owned(kMemNetwork) {}

BitStream::BitStream(const UInt8* data, UInt32 byteCount) : m_Owned(kMemNetwork)
{
    SetData(data, byteCount);
}

// Copies nothing: the caller's bytes must outlive the stream for as long as it borrows them. The
// first write moves the stream to a buffer of its own.
BitStream BitStream::Borrow(const UInt8* data, UInt32 byteCount)
{
    BitStream stream;
    stream.m_Data = data;
    stream.m_BitsUsed = byteCount * 8;
    stream.m_Borrowed = true;
    return stream;
}

BitStream::BitStream(const BitStream& other) : m_Owned(kMemNetwork)
{
    *this = other;
}

// The copy owns its bytes even if the source borrowed them, and it continues reading at the same
// offset.
BitStream& BitStream::operator=(const BitStream& other)
{
    // Without this check, clearing m_Owned would destroy the very bytes about to be copied.
    if (this == &other)
        return *this;
    m_Owned.clear();
    m_Owned.assign(other.m_Data, other.m_Data + other.GetNumberOfBytesUsed());
    m_Data = m_Owned.data();
    m_BitsUsed = other.m_BitsUsed;
    m_ReadOffset = other.m_ReadOffset;
    m_Borrowed = false;
    return *this;
}

void BitStream::Reset()
{
    m_Owned.clear();
    m_Data = m_Owned.data();
    m_Borrowed = false;
    m_BitsUsed = 0;
    m_ReadOffset = 0;
}

void BitStream::SetData(const UInt8* data, UInt32 byteCount)
{
    m_Owned.clear();
    m_Owned.assign(data, data + byteCount);
    m_Data = m_Owned.data();
    m_Borrowed = false;
    m_BitsUsed = byteCount * 8;
    m_ReadOffset = 0;
}

// Makes the buffer writable and large enough for extraBits more, leaving m_BitsUsed to the caller.
// With 10 bits used and 8 to come, (10 + 8 + 7) / 8 gives 3 bytes.
void BitStream::MakeOwnedWithRoom(UInt32 extraBits)
{
    const UInt32 bytesNeeded = (m_BitsUsed + extraBits + 7) / 8;
    if (m_Borrowed)
    {
        dynamic_array<UInt8> copy(kMemNetwork);
        copy.assign(m_Data, m_Data + GetNumberOfBytesUsed());
        m_Owned = std::move(copy);
        m_Borrowed = false;
    }
    if (m_Owned.size() < bytesNeeded)
    {
        // Reserves twice the need, at least 64 bytes, so that a run of small writes seldom
        // reallocates: 3 bytes needed reserve 64, 100 reserve 200.
        if (m_Owned.capacity() < bytesNeeded)
            m_Owned.reserve(bytesNeeded * 2 > 64 ? bytesNeeded * 2 : 64);
        m_Owned.resize_zeroed(bytesNeeded);
    }
    // Growing may have moved the buffer, so the read pointer is set again each time.
    m_Data = m_Owned.data();
}

void BitStream::WriteBit(bool bit)
{
    MakeOwnedWithRoom(1);
    UInt8* bytes = m_Owned.data();
    // At m_BitsUsed 10 this is byte 1, and the mask is 0x80 >> 2 = 0x20.
    const UInt32 byte = m_BitsUsed >> 3;
    const UInt8 mask = static_cast<UInt8>(0x80u >> (m_BitsUsed & 7));
    if (bit)
        bytes[byte] |= mask;
    else
        bytes[byte] &= static_cast<UInt8>(~mask);
    ++m_BitsUsed;
}

// rightAligned matters just for a last partial byte. Three bits of 0x05 are written as 101 when
// right aligned; left aligned, the same bits have to come as 0xA0.
void BitStream::WriteBits(const UInt8* input, UInt32 bitCount, bool rightAligned)
{
    MakeOwnedWithRoom(bitCount);
    UInt32 i = 0;
    // Whole bytes at a byte boundary are copied as they are.
    if ((m_BitsUsed & 7) == 0 && bitCount >= 8)
    {
        const UInt32 whole = bitCount / 8;
        std::memcpy(m_Owned.data() + (m_BitsUsed >> 3), input, whole);
        m_BitsUsed += whole * 8;
        bitCount -= whole * 8;
        i = whole;
    }
    for (; bitCount > 0; ++i)
    {
        const UInt32 take = bitCount < 8 ? bitCount : 8;
        // A partial last byte gives its low bits when right aligned, its high bits otherwise.
        const UInt8 value = input[i];
        for (UInt32 b = 0; b < take; ++b)
        {
            // For a full byte both forms give 7 - b, the high bit first.
            const UInt32 bitIndex = rightAligned ? (take - 1 - b) : (7 - b);
            WriteBit(((value >> bitIndex) & 1) != 0);
        }
        bitCount -= take;
    }
}

void BitStream::WriteBytes(const void* input, UInt32 byteCount)
{
    if (byteCount == 0)
        return;
    const UInt8* bytes = static_cast<const UInt8*>(input);
    if ((m_BitsUsed & 7) == 0)
    {
        MakeOwnedWithRoom(byteCount * 8);
        std::memcpy(m_Owned.data() + (m_BitsUsed >> 3), bytes, byteCount);
        m_BitsUsed += byteCount * 8;
        return;
    }
    // Off a byte boundary each input byte straddles two bytes of the buffer and has to be shifted
    // in bit by bit.
    WriteBits(bytes, byteCount * 8, true);
}

void BitStream::WriteUInt8(UInt8 value)
{
    WriteBytes(&value, 1);
}

// Shifts fix the byte order whatever the host's: 0x1234 is written as 0x12, 0x34.
void BitStream::WriteUInt16(UInt16 value)
{
    const UInt8 bytes[2] = {static_cast<UInt8>(value >> 8), static_cast<UInt8>(value)};
    WriteBytes(bytes, 2);
}

void BitStream::WriteUInt32(UInt32 value)
{
    const UInt8 bytes[4] = {static_cast<UInt8>(value >> 24), static_cast<UInt8>(value >> 16),
                            static_cast<UInt8>(value >> 8), static_cast<UInt8>(value)};
    WriteBytes(bytes, 4);
}

void BitStream::WriteUInt64(UInt64 value)
{
    WriteUInt32(static_cast<UInt32>(value >> 32));
    WriteUInt32(static_cast<UInt32>(value));
}

// Sends the bit pattern, so the value returns exactly, with no rounding.
void BitStream::WriteFloat(float value)
{
    UInt32 bits;
    std::memcpy(&bits, &value, 4);
    WriteUInt32(bits);
}

// Drains other: its read offset ends at its end. Going bit by bit lets the two streams stand at
// different bit positions.
void BitStream::WriteUnread(BitStream& other)
{
    const UInt32 unread = other.GetNumberOfUnreadBits();
    MakeOwnedWithRoom(unread);
    bool bit = false;
    for (UInt32 i = 0; i < unread; ++i)
    {
        other.ReadBit(bit);
        WriteBit(bit);
    }
}

bool BitStream::ReadBit(bool& bit)
{
    // At the end of the stream bit keeps its former value.
    if (m_ReadOffset >= m_BitsUsed)
        return false;
    bit = ((m_Data[m_ReadOffset >> 3] >> (7 - (m_ReadOffset & 7))) & 1) != 0;
    ++m_ReadOffset;
    return true;
}

bool BitStream::ReadBits(UInt8* output, UInt32 bitCount, bool rightAligned)
{
    // Checked for the whole request first, so the ReadBit calls below cannot run out.
    if (bitCount > GetNumberOfUnreadBits())
        return false;
    UInt32 i = 0;
    if ((m_ReadOffset & 7) == 0 && bitCount >= 8)
    {
        const UInt32 whole = bitCount / 8;
        std::memcpy(output, m_Data + (m_ReadOffset >> 3), whole);
        m_ReadOffset += whole * 8;
        bitCount -= whole * 8;
        i = whole;
    }
    for (; bitCount > 0; ++i)
    {
        const UInt32 take = bitCount < 8 ? bitCount : 8;
        UInt8 value = 0;
        for (UInt32 b = 0; b < take; ++b)
        {
            bool bit = false;
            ReadBit(bit);
            value = static_cast<UInt8>((value << 1) | (bit ? 1 : 0));
        }
        // Moves a partial last byte up to the high bits: 101 read as 5 becomes 0xA0.
        if (!rightAligned && take < 8)
            value = static_cast<UInt8>(value << (8 - take));
        output[i] = value;
        bitCount -= take;
    }
    return true;
}

bool BitStream::ReadBytes(void* output, UInt32 byteCount)
{
    // Multiplied in 64 bits, because 0x20000000 bytes times 8 would wrap to 0 in 32 bits and pass
    // the check.
    if (static_cast<UInt64>(byteCount) * 8 > GetNumberOfUnreadBits())
        return false;
    if ((m_ReadOffset & 7) == 0)
    {
        if (byteCount > 0)
            std::memcpy(output, m_Data + (m_ReadOffset >> 3), byteCount);
        m_ReadOffset += byteCount * 8;
        return true;
    }
    return ReadBits(static_cast<UInt8*>(output), byteCount * 8, true);
}

bool BitStream::ReadUInt8(UInt8& value)
{
    return ReadBytes(&value, 1);
}

bool BitStream::ReadUInt16(UInt16& value)
{
    UInt8 bytes[2];
    if (!ReadBytes(bytes, 2))
        return false;
    value = static_cast<UInt16>((bytes[0] << 8) | bytes[1]);
    return true;
}

bool BitStream::ReadUInt32(UInt32& value)
{
    UInt8 bytes[4];
    if (!ReadBytes(bytes, 4))
        return false;
    value = (UInt32(bytes[0]) << 24) | (UInt32(bytes[1]) << 16) | (UInt32(bytes[2]) << 8) | UInt32(bytes[3]);
    return true;
}

bool BitStream::ReadSInt32(SInt32& value)
{
    UInt32 bits;
    if (!ReadUInt32(bits))
        return false;
    value = static_cast<SInt32>(bits);
    return true;
}

bool BitStream::ReadUInt64(UInt64& value)
{
    // Tested for both halves at once; otherwise a stream with 32 to 63 bits left would lose its
    // high half and still fail.
    if (GetNumberOfUnreadBits() < 64)
        return false;
    UInt32 high = 0, low = 0;
    ReadUInt32(high);
    ReadUInt32(low);
    value = (UInt64(high) << 32) | low;
    return true;
}

bool BitStream::ReadFloat(float& value)
{
    UInt32 bits;
    if (!ReadUInt32(bits))
        return false;
    std::memcpy(&value, &bits, 4);
    return true;
}

// Skips all of bitCount or, when fewer bits remain, none.
bool BitStream::IgnoreBits(UInt32 bitCount)
{
    if (bitCount > GetNumberOfUnreadBits())
        return false;
    m_ReadOffset += bitCount;
    return true;
}
