#pragma once
// Visibility data in the older bit-packed form: a bit stream (bit 0 of each byte first) holding the counts, the
// cell-to-row and column tables, the static objects, a quadtree-coded visibility matrix and the cell tree. Load
// converts such a blob into the block format (PVSData::ConvertLegacy). Every read is checked against the blob's end
// and every count against what the remaining bits and the converted format can hold, so a truncated or hostile blob
// is refused rather than read past its end.

#include "Runtime/Utilities/Types.h"

#include <cstddef>
#include <vector>

// An LSB-first bit stream over a byte range; a read past the end fails the reader and yields 0.
class LegacyBitReader
{
public:
    LegacyBitReader(const UInt8* bytes, std::size_t size) : m_Bytes(bytes), m_BitCount(UInt64(size) * 8) {}
    // n bits (0..32); the i-th bit read becomes bit i of the result.
    UInt32 ReadBits(UInt32 n);
    UInt64 BitsLeft() const { return m_BitCount - m_Position; }
    bool Failed() const { return m_Failed; }
    void Fail() { m_Failed = true; }

private:
    const UInt8* m_Bytes;
    UInt64 m_BitCount;
    UInt64 m_Position = 0;
    bool m_Failed = false;
};

struct LegacyPVSBlob
{
    static constexpr UInt32 kSignature = 0xBAADC0DEu;
    static constexpr UInt32 kVersion = 5;
    // Largest visibility matrix read, in bits: quadtree digits fill quadrants without reading bits, so a few bytes
    // could otherwise ask for an unbounded matrix.
    static constexpr UInt64 kMaxMatrixBits = UInt64(1) << 24;
    // The converted rows keep their count and width in 16 bits each.
    static constexpr UInt32 kMaxRowsOrColumns = 0xFFFF;
    // A symbol tree holds at most 256 leaves.
    static constexpr UInt32 kMaxSymbolTreeNodes = 511;

    UInt32 matrixColumns = 0, matrixRows = 0, columnCount = 0, cellCount = 0;
    UInt32 staticCount = 0, nodeCount = 0, secondNodeCount = 0;
    std::vector<SInt32> cellToRow;
    std::vector<SInt32> columnMap;
    std::vector<SInt32> staticObjects;
    // Bit x + y * matrixColumns, LSB first.
    std::vector<UInt8> matrix;
    float bounds[6] = {};
    // Three words per node: (axis << 30 | first child) or 0xC0000000 for a leaf, second child or cell, split value.
    std::vector<UInt32> nodes;

    bool MatrixBit(UInt32 x, UInt32 y) const;
};

namespace LegacyPVSReader
{
// True when the stream starts with a version-5 legacy header whose counts the converted form can hold.
bool ReadHeader(LegacyBitReader& reader, LegacyPVSBlob& blob);
// Everything after the header; false when the stream ends early or a table breaks its limits.
bool ReadBody(LegacyBitReader& reader, LegacyPVSBlob& blob);
// Header test alone, on bytes that may be anything.
bool IsLegacyBlob(const void* bytes, std::size_t size);
} // namespace LegacyPVSReader
