#pragma once
// Lays out one block of the visibility data format: a zeroed fixed-size header, then chunks in the order added, each
// starting 16-byte aligned and zero-padded. Adding a chunk writes its offset from the block's start into a slot that
// lies in the header or in an earlier chunk of the same block.

#include "Runtime/Utilities/Types.h"

#include <cstddef>
#include <vector>

class PVSBlockWriter
{
public:
    explicit PVSBlockWriter(UInt32 headerSize) : m_Bytes(headerSize, 0) {}
    void SetWord(UInt32 offset, UInt32 value);
    void SetFloats(UInt32 offset, const float* values, int count);
    // Appends the chunk and returns its offset; a chunk without data takes no room and gets offset 0.
    UInt32 Add(UInt32 slot, const void* data, std::size_t size);
    template <class T> UInt32 Add(UInt32 slot, const std::vector<T>& values)
    {
        return Add(slot, values.data(), values.size() * sizeof(T));
    }
    std::size_t Size() const { return m_Bytes.size(); }
    const std::vector<UInt8>& Bytes() const { return m_Bytes; }
    std::vector<UInt8>& Bytes() { return m_Bytes; }

private:
    std::vector<UInt8> m_Bytes;
};
