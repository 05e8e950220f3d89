/*
 * Packs floats, integers and rotations into dense bit streams and expands them again. The pack
 * methods settle a width, size m_Data for the whole stream and feed a BitWriter, whose Flush must
 * follow the last Write; the unpack methods run a BitReader over the same bytes with the same
 * widths. Neither helper checks bounds: writes rely on the size computed beforehand, reads on
 * IsConsistent having held and on the range the caller asks for.
 */
#include "Runtime/Filters/Mesh/PackedBitVector.h"

#include "Runtime/Serialize/TransferImplementation.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
// Appends values LSB first to a zeroed byte array long enough for all of them.
class BitWriter
{
public:
    explicit BitWriter(UInt8* data) : m_Data(data) {}
    void Write(UInt32 value, int width)
    {
        if (width == 0)
            return;
        // The mask stops stray high bits from running into the next value. At most 7 bits wait
        // here between calls, so even a 32-bit value needs only 39 bits of the buffer.
        m_Buffer |= UInt64(value & LowBits(width)) << m_Bits;
        m_Bits += width;
        while (m_Bits >= 8)
        {
            m_Data[m_ByteIndex++] = UInt8(m_Buffer);
            m_Buffer >>= 8;
            m_Bits -= 8;
        }
    }
    // Writes the last partial byte.
    void Flush()
    {
        // When the stream ends on a byte boundary nothing is written, since m_ByteIndex may then
        // be one past the end of the array.
        if (m_Bits > 0)
            m_Data[m_ByteIndex] = UInt8(m_Buffer);
    }
    static UInt64 LowBits(int width) { return (UInt64(1) << width) - 1; }

private:
    UInt8* m_Data;
    UInt64 m_Buffer = 0;
    int m_Bits = 0;
    UInt32 m_ByteIndex = 0;
};

// Reads values LSB first, touching only the bytes that hold bits of the values read.
class BitReader
{
public:
    BitReader(const UInt8* data, UInt64 firstBit, int width) : m_Data(data), m_Width(width)
    {
        // A read may start inside a byte: value 3 of a 10-bit stream begins at bit 30, so byte 3
        // is loaded, its low 6 bits are dropped and 2 bits remain in the buffer.
        m_ByteIndex = firstBit >> 3;
        int skip = int(firstBit & 7);
        if (width != 0 && skip != 0)
        {
            m_Buffer = m_Data[m_ByteIndex++] >> skip;
            m_Bits = 8 - skip;
        }
        m_Mask = (UInt64(1) << width) - 1;
    }
    UInt32 Read()
    {
        if (m_Width == 0)
            return 0;
        // m_Bits < m_Width <= 32 before each refill, so the buffer never holds more than 39 bits.
        while (m_Bits < m_Width)
        {
            m_Buffer |= UInt64(m_Data[m_ByteIndex++]) << m_Bits;
            m_Bits += 8;
        }
        UInt32 value = UInt32(m_Buffer & m_Mask);
        m_Buffer >>= m_Width;
        m_Bits -= m_Width;
        return value;
    }

private:
    const UInt8* m_Data;
    UInt64 m_Buffer = 0;
    UInt64 m_Mask = 0;
    UInt64 m_ByteIndex = 0;
    int m_Bits = 0;
    int m_Width;
};

bool StreamFits(UInt32 numItems, UInt32 bitSize, UInt32 dataSize)
{
    // BitReader's refill bound and 32-bit results assume a width of at most 32, so a stream that
    // is long enough but wider is refused too.
    return bitSize <= 32 && PackedBitVectorByteSize(numItems, bitSize) <= dataSize;
}

template <class T> void PackIntsOfType(PackedIntVector& vector, const T* values, int count)
{
    T largest = 0;
    for (int i = 0; i < count; ++i)
        largest = values[i] > largest ? values[i] : largest;
    // For values 5 and 2 the width is 3, the size is (2 * 3 + 7) / 8 = 1 byte, and that byte is 5
    // + (2 << 3) = 21. With no values, or only zeros, the width is 0 and no bytes are needed.
    int width = int(std::bit_width(UInt32(largest)));
    vector.m_NumItems = UInt32(count);
    vector.m_BitSize = UInt8(width);
    vector.m_Data.clear();
    vector.m_Data.resize_zeroed(UInt32(PackedBitVectorByteSize(UInt32(count), width)));
    BitWriter writer(vector.m_Data.data());
    for (int i = 0; i < count; ++i)
        writer.Write(values[i], width);
    writer.Flush();
}

template <class T> void UnpackIntsOfType(const PackedIntVector& vector, T* output)
{
    BitReader reader(vector.m_Data.data(), 0, vector.m_BitSize);
    for (UInt32 i = 0; i < vector.m_NumItems; ++i)
        output[i] = T(reader.Read());
}
} // namespace

UInt64 PackedBitVectorByteSize(UInt64 count, UInt32 width)
{
    return (count * width + 7) / 8;
}

void PackedFloatVector::PackFloats(const float* source, int itemsPerChunk, int chunkStride, int chunkCount, int width,
                                   bool adjustWidth)
{
    const UInt8* chunks = reinterpret_cast<const UInt8*>(source);
    float smallest = std::numeric_limits<float>::infinity();
    float largest = -std::numeric_limits<float>::infinity();
    for (int chunk = 0; chunk < chunkCount; ++chunk)
    {
        const float* items = reinterpret_cast<const float*>(chunks + std::ptrdiff_t(chunk) * chunkStride);
        for (int i = 0; i < itemsPerChunk; ++i)
        {
            // Written so that a NaN never becomes either bound.
            if (items[i] < smallest)
                smallest = items[i];
            if (items[i] > largest)
                largest = items[i];
        }
    }
    // Without a single ordered item the bounds stay infinite; store an empty range instead of infinities.
    if (!(smallest <= largest))
        smallest = largest = 0.0f;

    m_Range = largest - smallest;
    m_Start = smallest;
    m_NumItems = UInt32(itemsPerChunk) * UInt32(chunkCount);

    // The adjustment keeps the step size roughly constant whatever the range; a tiny range can drive it below zero.
    int bits = width;
    if (adjustWidth && m_Range > 0.0f)
    {
        // With width 10, a range of 6 gives 10 + 3 = 13 bits and a range of 0.25 gives 10 - 2 = 8.
        // The limits are applied while the value is still a double, so the cast to int stays in
        // range.
        double adjusted = double(width) + std::ceil(std::log2(double(m_Range)));
        bits = adjusted < 0.0 ? 0 : adjusted > 32.0 ? 32 : int(adjusted);
    }
    bits = bits < 0 ? 0 : bits > 32 ? 32 : bits;
    m_BitSize = UInt8(bits);

    m_Data.clear();
    m_Data.resize_zeroed(UInt32(PackedBitVectorByteSize(m_NumItems, bits)));
    // Values are truncated to a step, not rounded. With 2 bits over 0 to 1, maxValue is 3, so 0.5
    // becomes 1.5, is stored as 1 and unpacks as 1/3.
    const UInt32 maxValue = UInt32(BitWriter::LowBits(bits));
    const float scale = 1.0f / m_Range;
    BitWriter writer(m_Data.data());
    for (int chunk = 0; chunk < chunkCount; ++chunk)
    {
        const float* items = reinterpret_cast<const float*>(chunks + std::ptrdiff_t(chunk) * chunkStride);
        for (int i = 0; i < itemsPerChunk; ++i)
        {
            float x = (items[i] - m_Start) * scale;
            // NaN (a NaN item, or 0 * infinity for a range of 0) fails both tests and packs as 0.
            x = x >= 0.0f ? (x <= 1.0f ? x : 1.0f) : 0.0f;
            // In double so that 2^32 - 1 is exact and the product never leaves the unsigned range.
            writer.Write(UInt32(double(x) * double(maxValue)), bits);
        }
    }
    writer.Flush();
}

void PackedFloatVector::UnpackFloats(float* output, int itemsPerChunk, int chunkStride, int firstItem,
                                     int chunkCount) const
{
    if (itemsPerChunk <= 0)
        return;
    // Items left over after the last full chunk are not written. The count takes no account of
    // firstItem, so a read that starts later needs an explicit chunkCount.
    if (chunkCount < 0)
        chunkCount = int(m_NumItems / UInt32(itemsPerChunk));
    UInt8* chunks = reinterpret_cast<UInt8*>(output);
    // A range of 0 with a nonzero width makes the divisor below infinite; the zeros packed for
    // such a range divided by it give 0, so each value comes out as m_Start.
    const int width = m_BitSize;
    // A width of 0 stores no bits: every value is the start.
    const float divisor = width == 0 ? 0.0f : float(BitWriter::LowBits(width)) * (1.0f / m_Range);
    BitReader reader(m_Data.data(), UInt64(firstItem) * UInt64(width), width);
    for (int chunk = 0; chunk < chunkCount; ++chunk)
    {
        float* items = reinterpret_cast<float*>(chunks + std::ptrdiff_t(chunk) * chunkStride);
        for (int i = 0; i < itemsPerChunk; ++i)
            items[i] = width == 0 ? m_Start : m_Start + float(reader.Read()) / divisor;
    }
}

bool PackedFloatVector::IsConsistent() const
{
    return StreamFits(m_NumItems, m_BitSize, m_Data.size());
}

void PackedIntVector::PackInts(const UInt32* values, int count)
{
    PackIntsOfType(*this, values, count);
}

void PackedIntVector::PackInts(const UInt16* values, int count)
{
    PackIntsOfType(*this, values, count);
}

void PackedIntVector::UnpackInts(UInt32* output) const
{
    UnpackIntsOfType(*this, output);
}

void PackedIntVector::UnpackInts(UInt16* output) const
{
    UnpackIntsOfType(*this, output);
}

bool PackedIntVector::IsConsistent() const
{
    return StreamFits(m_NumItems, m_BitSize, m_Data.size());
}

namespace
{
// The bits of the stored component i of a rotation whose component dropped was left out.
int QuatComponentWidth(int i, int dropped)
{
    // With the 3 bits of index and sign this makes 3 + 9 + 10 + 10 = 32, the whole word
    // UnpackQuats reads at once. The mask wraps the index, so dropping component 3 narrows
    // component 0.
    return i == ((dropped + 1) & 3) ? 9 : 10;
}
} // namespace

void PackedQuatVector::PackQuats(const Quaternionf* source, int count)
{
    m_NumItems = UInt32(count);
    m_Data.clear();
    m_Data.resize_zeroed(UInt32(count) * 4u);
    BitWriter writer(m_Data.data());
    for (int k = 0; k < count; ++k)
    {
        const Quaternionf& q = source[k];
        int dropped = 0;
        for (int i = 1; i < 4; ++i)
            if (std::fabs(q[i]) > std::fabs(q[dropped]))
                dropped = i;
        writer.Write(UInt32(dropped), 2);
        // The root taken when unpacking is never negative, so the sign has to be stored
        // separately.
        writer.Write(q[dropped] < 0.0f ? 1u : 0u, 1);
        for (int i = 0; i < 4; ++i)
        {
            if (i == dropped)
                continue;
            const int width = QuatComponentWidth(i, dropped);
            float x = (q[i] + 1.0f) * 0.5f;
            // NaN fails both tests and packs as 0.
            x = x >= 0.0f ? (x <= 1.0f ? x : 1.0f) : 0.0f;
            // Truncates as well: 0.5 in 10 bits gives x = 0.75 and 767.25, stored as 767, which
            // unpacks to 767 / 511.5 - 1, about 0.4995.
            writer.Write(UInt32(float(BitWriter::LowBits(width)) * x), width);
        }
    }
    writer.Flush();
}

void PackedQuatVector::UnpackQuats(Quaternionf* output) const
{
    BitReader reader(m_Data.data(), 0, 32);
    for (UInt32 k = 0; k < m_NumItems; ++k)
    {
        const UInt32 bits = reader.Read();
        const int dropped = int(bits & 3);
        const bool negative = (bits >> 2) & 1;
        // The components start above the index and sign. With dropped = 1, component 0 takes bits
        // 3 to 12, component 2 bits 13 to 21 and component 3 bits 22 to 31, the order in which
        // PackQuats wrote them.
        int shift = 3;
        float sum = 0.0f;
        Quaternionf& q = output[k];
        for (int i = 0; i < 4; ++i)
        {
            if (i == dropped)
                continue;
            const int width = QuatComponentWidth(i, dropped);
            const UInt32 stored = UInt32((bits >> shift) & BitWriter::LowBits(width));
            shift += width;
            q[i] = float(stored) / (float(BitWriter::LowBits(width)) * 0.5f) - 1.0f;
            sum += q[i] * q[i];
        }
        // Quantization can push the three past unit length; the dropped one is then 0.
        const float rest = 1.0f - sum;
        q[dropped] = rest > 0.0f ? std::sqrt(rest) : 0.0f;
        if (negative)
            q[dropped] = -q[dropped];
    }
}

bool PackedQuatVector::IsConsistent() const
{
    // Widened first, so that a huge m_NumItems cannot wrap to a small byte count.
    return UInt64(m_NumItems) * 4u <= m_Data.size();
}

// m_Data and m_BitSize consist of single bytes and can leave the stream at any offset, so an Align
// follows each. Field order and alignment are part of the stored layout: changing either stops
// matching data already written.
template <class TransferFunction> void PackedFloatVector::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_NumItems);
    TRANSFER(m_Range);
    TRANSFER(m_Start);
    TRANSFER(m_Data);
    transfer.Align();
    TRANSFER(m_BitSize);
    transfer.Align();
}

template <class TransferFunction> void PackedIntVector::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_NumItems);
    TRANSFER(m_Data);
    transfer.Align();
    TRANSFER(m_BitSize);
    transfer.Align();
}

template <class TransferFunction> void PackedQuatVector::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_NumItems);
    TRANSFER(m_Data);
    transfer.Align();
}

TAVIX_INSTANTIATE_TRANSFER(PackedFloatVector)
TAVIX_INSTANTIATE_TRANSFER(PackedIntVector)
TAVIX_INSTANTIATE_TRANSFER(PackedQuatVector)
