#pragma once
// Shared by the serialized-file tests: opening bytes held in memory as a serialized file, and a byte assembler for
// fixtures built by hand from the stored layout.

#include "Runtime/Persistence/SerializedFile.h"
#include "Runtime/Serialize/MemoryBlockCacheReader.h"
#include "Runtime/Utilities/Types.h"

#include <cstring>
#include <string>
#include <vector>

namespace serializetest
{
using Bytes = std::vector<UInt8>;

// Bytes kept as the 102400-byte memory blocks a decompressed stream hands to a serialized file.
class MemoryBlocks
{
public:
    explicit MemoryBlocks(Bytes bytes) : m_Bytes(std::move(bytes))
    {
        for (std::size_t at = 0; at < m_Bytes.size() || at == 0; at += MemoryBlockCacheReader::kWebStreamBlockSize)
            m_Blocks.push_back(m_Bytes.data() + at);
    }
    UInt8* const* Blocks() const { return m_Blocks.data(); }
    std::size_t Size() const { return m_Bytes.size(); }

private:
    Bytes m_Bytes;
    std::vector<UInt8*> m_Blocks;
};

// A file in memory opened as a serialized file; the blocks live as long as the file.
struct MemoryFile
{
    explicit MemoryFile(Bytes bytes, UInt32 flags = 0, std::size_t readOffset = 0) : blocks(std::move(bytes))
    {
        opened = file.InitializeReadFromMemoryBlocks("memory", blocks.Blocks(), blocks.Size(), readOffset, flags);
    }
    MemoryBlocks blocks;
    SerializedFile file;
    bool opened = false;
};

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
