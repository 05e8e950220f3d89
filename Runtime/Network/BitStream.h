#pragma once
// BitStream: the bit buffer every multiplayer message is built and read in. Bits are packed most significant bit
// first with no alignment between fields (a field written after a single bit starts in the middle of a byte);
// integers go through the network-order writers (most significant byte first). WriteBits/ReadBits with right
// alignment move a field from its little-endian bytes: low byte first, each byte most significant bit first, and of
// the last partial byte only its low bits; the packed view IDs are written that way.
//
// A stream either owns its bytes (grown as it is written) or reads borrowed bytes in place without copying. Reads
// never pass the written end: a failed read returns false and leaves its output unchanged.

#include "Runtime/Utilities/Types.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstddef>

class BitStream
{
public:
    BitStream();
    // Reads (and may append to) a copy of the bytes.
    BitStream(const UInt8* data, UInt32 byteCount);
    // Reads the bytes in place; they must outlive the stream. Writing to it first copies them.
    static BitStream Borrow(const UInt8* data, UInt32 byteCount);

    BitStream(const BitStream& other);
    BitStream& operator=(const BitStream& other);
    BitStream(BitStream&&) noexcept = default;
    BitStream& operator=(BitStream&&) noexcept = default;

    // Empties the stream and rewinds both positions.
    void Reset();
    // Replaces the content with a copy of the bytes and rewinds the read position.
    void SetData(const UInt8* data, UInt32 byteCount);

    // --- Writing (always at the end) ---
    void WriteBit(bool bit);
    void Write0() { WriteBit(false); }
    void Write1() { WriteBit(true); }
    // The field's bitCount bits: whole bytes of input first, then (right aligned) the low bits of the last byte.
    void WriteBits(const UInt8* input, UInt32 bitCount, bool rightAligned = true);
    // Bytes copied bit by bit at the current position.
    void WriteBytes(const void* input, UInt32 byteCount);
    void WriteUInt8(UInt8 value);
    void WriteUInt16(UInt16 value);
    void WriteUInt32(UInt32 value);
    void WriteSInt32(SInt32 value) { WriteUInt32(static_cast<UInt32>(value)); }
    void WriteUInt64(UInt64 value);
    void WriteFloat(float value);
    // The unread bits of the other stream.
    void WriteUnread(BitStream& other);

    // --- Reading (from the read position) ---
    bool ReadBit(bool& bit);
    bool ReadBits(UInt8* output, UInt32 bitCount, bool rightAligned = true);
    bool ReadBytes(void* output, UInt32 byteCount);
    bool ReadUInt8(UInt8& value);
    bool ReadUInt16(UInt16& value);
    bool ReadUInt32(UInt32& value);
    bool ReadSInt32(SInt32& value);
    bool ReadUInt64(UInt64& value);
    bool ReadFloat(float& value);
    // Skips bits; false (and no move) when fewer remain.
    bool IgnoreBits(UInt32 bitCount);
    bool IgnoreBytes(UInt32 byteCount) { return IgnoreBits(byteCount * 8); }

    UInt32 GetNumberOfBitsUsed() const { return m_BitsUsed; }
    UInt32 GetNumberOfBytesUsed() const { return (m_BitsUsed + 7) / 8; }
    UInt32 GetReadOffset() const { return m_ReadOffset; }
    void SetReadOffset(UInt32 bits) { m_ReadOffset = bits < m_BitsUsed ? bits : m_BitsUsed; }
    void ResetReadPointer() { m_ReadOffset = 0; }
    UInt32 GetNumberOfUnreadBits() const { return m_BitsUsed - m_ReadOffset; }
    const UInt8* GetData() const { return m_Data; }

private:
    void MakeOwnedWithRoom(UInt32 extraBits);

    dynamic_array<UInt8> m_Owned;
    const UInt8* m_Data = nullptr; // m_Owned's bytes, or the borrowed ones
    UInt32 m_BitsUsed = 0;
    UInt32 m_ReadOffset = 0;
    bool m_Borrowed = false;
};
