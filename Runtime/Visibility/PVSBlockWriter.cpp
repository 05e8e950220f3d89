/*
 * Builds the block in one growing byte vector and patches chunk offsets into slots that already
 * exist.
 */
#include "Runtime/Visibility/PVSBlockWriter.h"

#include <cstring>

void PVSBlockWriter::SetWord(UInt32 offset, UInt32 value)
{
    std::memcpy(m_Bytes.data() + offset, &value, 4);
}

void PVSBlockWriter::SetFloats(UInt32 offset, const float* values, int count)
{
    std::memcpy(m_Bytes.data() + offset, values, std::size_t(count) * 4);
}

UInt32 PVSBlockWriter::Add(UInt32 slot, const void* data, std::size_t size)
{
    if (data == nullptr || size == 0)
    {
        SetWord(slot, 0);
        return 0;
    }
    const UInt32 offset = UInt32(m_Bytes.size());
    // Rounds up to 16, so 20 bytes take 32; offsets stay aligned only if the header size is a
    // multiple of 16.
    m_Bytes.resize(m_Bytes.size() + ((size + 15) & ~std::size_t(15)), 0);
    std::memcpy(m_Bytes.data() + offset, data, size);
    SetWord(slot, offset);
    return offset;
}
