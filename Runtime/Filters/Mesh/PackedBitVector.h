#pragma once
// Packed bit vectors: arrays of fixed-width unsigned integers concatenated into one little-endian bit stream (value i
// takes stream bits i*w .. i*w+w-1, bit p being the bit of weight 2^(p mod 8) in byte p div 8). Three stored forms,
// all typed "PackedBitVector":
// - PackedFloatVector: floats quantized over [m_Start, m_Start + m_Range] with m_BitSize bits each;
// - PackedIntVector: unsigned integers of m_BitSize bits;
// - PackedQuatVector: unit rotations of 32 bits each (packed by the animation curves).
// Invariant after packing: m_Data holds exactly (m_NumItems * m_BitSize + 7) / 8 bytes, the bits after the last value
// zero, and m_BitSize lies in 0..32. Read data may disagree; IsConsistent tells before anything is unpacked.

#include "Runtime/Math/Quaternion.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Utilities/Types.h"
#include "Runtime/Utilities/dynamic_array.h"

// Bytes a stream of count values of width bits needs.
UInt64 PackedBitVectorByteSize(UInt64 count, UInt32 width);

class PackedFloatVector
{
public:
    static const char* GetTypeString() { return "PackedBitVector"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    // Quantizes chunkCount chunks of itemsPerChunk consecutive floats, chunkStride bytes apart, with width bits;
    // adjustWidth adds ceil(log2(range)) to the width (kept within 0..32).
    void PackFloats(const float* source, int itemsPerChunk, int chunkStride, int chunkCount, int width,
                    bool adjustWidth);
    // Writes chunkCount chunks (-1: m_NumItems / itemsPerChunk) of itemsPerChunk values from value firstItem on, each
    // chunk's values as consecutive floats, the output advancing chunkStride bytes per chunk. The caller keeps
    // firstItem + chunkCount * itemsPerChunk within m_NumItems and the data consistent.
    void UnpackFloats(float* output, int itemsPerChunk, int chunkStride, int firstItem = 0, int chunkCount = -1) const;

    // m_BitSize within 0..32 and m_Data holding every value's bits.
    bool IsConsistent() const;
    bool IsEmpty() const { return m_NumItems == 0; }

    UInt32 m_NumItems = 0;
    float m_Range = 0.0f;
    float m_Start = 0.0f;
    dynamic_array<UInt8> m_Data{kMemGeometry};
    UInt8 m_BitSize = 0;
};

class PackedIntVector
{
public:
    static const char* GetTypeString() { return "PackedBitVector"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    // Packs count values with the width the largest one needs (0 when all are 0).
    void PackInts(const UInt32* values, int count);
    void PackInts(const UInt16* values, int count);
    // Writes m_NumItems values, each masked to m_BitSize bits. The caller checks IsConsistent first.
    void UnpackInts(UInt32* output) const;
    void UnpackInts(UInt16* output) const;

    bool IsConsistent() const;
    bool IsEmpty() const { return m_NumItems == 0; }

    UInt32 m_NumItems = 0;
    dynamic_array<UInt8> m_Data{kMemGeometry};
    UInt8 m_BitSize = 0;
};

// Each rotation takes 32 bits: the index of its largest component (2 bits, the lower index on a tie), that
// component's sign (1 bit), then the three others in increasing index order, quantized over [-1, 1]; the one right
// after the dropped index (cyclically) gets 9 bits, the other two 10. The dropped one is rebuilt from unit length.
class PackedQuatVector
{
public:
    static const char* GetTypeString() { return "PackedBitVector"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    void PackQuats(const Quaternionf* source, int count);
    // Writes m_NumItems rotations. The caller checks IsConsistent first.
    void UnpackQuats(Quaternionf* output) const;

    // m_Data holding 4 bytes for every rotation.
    bool IsConsistent() const;
    bool IsEmpty() const { return m_NumItems == 0; }

    UInt32 m_NumItems = 0;
    dynamic_array<UInt8> m_Data{kMemGeometry};
};
