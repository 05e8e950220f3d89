#pragma once
// Visibility data in the legacy bit-packed form, for the loader's conversion tests and the fuzz seeds: the header
// and counts, optional-value tables, the static objects, the visibility matrix coded as a quadtree over three
// symbol trees (each written as a balanced tree of all 256 symbols), the bounds and the cell tree.

#include "Runtime/Utilities/Types.h"

#include <array>
#include <vector>

// Appends values LSB first: the i-th bit of a value is the i-th bit written.
class LegacyBitWriter
{
public:
    void Write(UInt32 value, UInt32 bits);
    void WriteFloat(float value);
    const std::vector<UInt8>& Bytes() const { return m_Bytes; }

private:
    std::vector<UInt8> m_Bytes;
    UInt64 m_BitCount = 0;
};

struct ForgedLegacyNode
{
    bool leaf = true;
    UInt32 cell = 0;
    UInt32 firstChild = 0, secondChild = 0, axis = 0;
    float split = 0.0f;
};

struct ForgedLegacyVisibilityData
{
    UInt32 signature = 0xBAADC0DEu;
    UInt32 version = 5;
    // Bit width of the four counts.
    UInt32 countWidth = 16;
    UInt32 matrixColumns = 0, matrixRows = 0;
    // Matrix bit (x, y) at x + y * matrixColumns.
    std::vector<bool> matrix;
    // -1 writes an absent value.
    std::vector<SInt32> cellToRow;
    std::vector<SInt32> columnMap;
    std::vector<SInt32> staticObjects;
    std::array<float, 6> bounds{0, 0, 0, 1, 1, 1};
    std::vector<ForgedLegacyNode> nodes{ForgedLegacyNode{}};
    // Leaves of the second, ignored tree.
    UInt32 secondNodeCount = 0;
    UInt32 ignoredWord = 0;
    // Quadrants wholly set or clear are coded by digits 1 and 0 instead of being split down to 2 x 2 blocks.
    bool fillDigits = true;
    // 2 x 2 symbols also set the positions that lie outside the matrix.
    bool padOutside = false;
};

std::vector<UInt8> ForgeLegacyVisibilityData(const ForgedLegacyVisibilityData& data);
