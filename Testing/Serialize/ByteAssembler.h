#pragma once
// A byte assembler for fixtures built by hand from stored layouts: numbers in either byte order, zero-terminated
// strings, and the big-endian words of a serialized file's header.

#include "Runtime/Utilities/Types.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace serializetest
{
using Bytes = std::vector<UInt8>;

// Appends numbers in a chosen byte order and zero-terminated strings; the header's numbers are always big-endian.
class ByteAssembler
{
public:
    explicit ByteAssembler(bool bigEndian) : m_BigEndian(bigEndian) {}
    ByteAssembler& U8(UInt8 value)
    {
        m_Bytes.push_back(value);
        return *this;
    }
    ByteAssembler& U16(UInt16 value) { return Number(value, 2); }
    ByteAssembler& U32(UInt32 value) { return Number(value, 4); }
    ByteAssembler& S32(SInt32 value) { return Number(UInt32(value), 4); }
    ByteAssembler& F32(float value)
    {
        UInt32 bits;
        std::memcpy(&bits, &value, 4);
        return Number(bits, 4);
    }
    ByteAssembler& BigEndianU32(UInt32 value)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            m_Bytes.push_back(UInt8(value >> shift));
        return *this;
    }
    ByteAssembler& Str(const std::string& text)
    {
        m_Bytes.insert(m_Bytes.end(), text.begin(), text.end());
        m_Bytes.push_back(0);
        return *this;
    }
    ByteAssembler& Append(const Bytes& bytes)
    {
        m_Bytes.insert(m_Bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    ByteAssembler& PadTo(std::size_t size)
    {
        m_Bytes.resize(std::max(size, m_Bytes.size()), 0);
        return *this;
    }
    const Bytes& Get() const { return m_Bytes; }
    std::size_t Size() const { return m_Bytes.size(); }

private:
    ByteAssembler& Number(UInt32 value, int size)
    {
        for (int i = 0; i < size; ++i)
        {
            const int shift = m_BigEndian ? (size - 1 - i) * 8 : i * 8;
            m_Bytes.push_back(UInt8(value >> shift));
        }
        return *this;
    }

    bool m_BigEndian;
    Bytes m_Bytes;
};

// Patches a big-endian header word of a file in place.
inline void PatchBigEndianU32(Bytes& bytes, std::size_t at, UInt32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = UInt8(value >> (24 - 8 * i));
}
} // namespace serializetest
