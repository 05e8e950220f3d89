/*
 * Packs a visibility description into one continuous bit stream. A single LegacyBitWriter passes
 * through the helpers, and no padding goes between the fields, so one wrong width shifts whatever
 * follows. The header and counts come first, then the tables, the static objects, the
 * quadtree-coded matrix, the bounds and the nodes. The sizes are not checked against each other:
 * the matrix must hold matrixColumns * matrixRows bits.
 */
#include "Tools/DataForge/ForgeLegacyVisibilityData.h"

#include <cstring>

// Takes at most 32 bits. Higher bits of the value are dropped: 70000 written in 16 bits becomes
// 4464. Write(5, 3) followed by Write(1, 1) gives the byte 13, the new bit landing in position 3.
void LegacyBitWriter::Write(UInt32 value, UInt32 bits)
{
    for (UInt32 i = 0; i < bits; ++i, ++m_BitCount)
    {
        // A new byte is opened just before its first bit, so back() exists below and the unused
        // high bits of the last byte stay 0.
        if (m_BitCount % 8 == 0)
            m_Bytes.push_back(0);
        m_Bytes.back() |= UInt8(((value >> i) & 1u) << (m_BitCount % 8));
    }
}

void LegacyBitWriter::WriteFloat(float value)
{
    UInt32 bits;
    std::memcpy(&bits, &value, 4);
    Write(bits, 32);
}

namespace
{
// A balanced tree over symbols [low, high): 1 then both subtrees, or 0 and the 8-bit symbol.
void WriteSymbolTree(LegacyBitWriter& out, UInt32 low, UInt32 high)
{
    // The range must not be empty. For 0 to 256 the halving puts each leaf exactly 8 levels down,
    // which WriteSymbol relies on. The tree takes 255 inner bits and 256 leaves of 9 bits, 2559 in
    // all.
    if (high - low == 1)
    {
        out.Write(0, 1);
        out.Write(low, 8);
        return;
    }
    out.Write(1, 1);
    WriteSymbolTree(out, low, (low + high) / 2);
    WriteSymbolTree(out, (low + high) / 2, high);
}

// The path to a symbol in that tree: 1 to the left (lower half), 0 to the right.
void WriteSymbol(LegacyBitWriter& out, UInt32 symbol)
{
    // Goes from the highest bit down, because the tree's top split separates 0-127 from 128-255.
    // Symbol 5 is written as 1, 1, 1, 1, 1, 0, 1, 0.
    for (int level = 7; level >= 0; --level)
        out.Write((symbol >> level & 1u) == 0 ? 1u : 0u, 1);
}

void WriteOptionalValues(LegacyBitWriter& out, const std::vector<SInt32>& values)
{
    // The value width, 16, precedes the entries; their number is in the header instead. A present
    // value takes 17 bits and an absent one 1, so {3, -1} takes 5 + 17 + 1 = 23 bits.
    out.Write(16, 5);
    for (SInt32 value : values)
    {
        out.Write(value >= 0 ? 1u : 0u, 1);
        if (value >= 0)
            out.Write(UInt32(value), 16);
    }
}

struct QuadtreeWriter
{
    LegacyBitWriter& out;
    const ForgedLegacyVisibilityData& data;

    bool Inside(UInt32 x, UInt32 y) const { return x < data.matrixColumns && y < data.matrixRows; }
    // Inside is tested first: an x past the last column would otherwise read a bit of the next
    // row.
    bool Bit(UInt32 x, UInt32 y) const { return Inside(x, y) && data.matrix[x + y * data.matrixColumns]; }
    // 0 no bit of the quadrant inside the matrix is set, 1 all are, 2 some are.
    UInt32 Digit(UInt32 x, UInt32 y, UInt32 size) const
    {
        bool any = false, all = true;
        for (UInt32 j = y; j < y + size; ++j)
            for (UInt32 i = x; i < x + size; ++i)
                if (Inside(i, j))
                {
                    any = any || Bit(i, j);
                    all = all && Bit(i, j);
                }
        // Without fill digits a quadrant is split whenever its lowest corner lies in the matrix.
        // If that corner is outside, the whole quadrant is.
        if (!data.fillDigits)
            return Inside(x, y) ? 2 : 0;
        // The any test has to come first, since all is still true for a quadrant entirely outside
        // the matrix.
        return !any ? 0 : all ? 1 : 2;
    }
    // Writes one symbol for the block, then descends into the quadrants that symbol marks as
    // mixed. The size must be a power of two, at least 2.
    void Block(UInt32 x, UInt32 y, UInt32 size)
    {
        if (!Inside(x, y))
            return;
        if (size == 2)
        {
            UInt32 symbol = 0;
            for (UInt32 k = 0; k < 4; ++k)
            {
                // Bit 0 of k steps in x and bit 1 in y, so a block with only (1, 0) and (0, 1) set
                // becomes symbol 2 + 4 = 6.
                const UInt32 px = x + (k & 1), py = y + (k >> 1);
                if (Bit(px, py) || (data.padOutside && !Inside(px, py)))
                    symbol |= 1u << k;
            }
            WriteSymbol(out, symbol);
            return;
        }
        const UInt32 h = size / 2;
        // From the far corner to the near one. The digits and the recursion below must both follow
        // this order.
        const UInt32 quadrants[4][2] = {{x + h, y + h}, {x, y + h}, {x + h, y}, {x, y}};
        UInt32 digits[4], symbol = 0, scale = 1;
        for (int q = 0; q < 4; ++q)
        {
            digits[q] = Digit(quadrants[q][0], quadrants[q][1], h);
            // The four digits form a base-3 number, the first being the lowest: 2, 0, 1, 0 gives 2
            // + 9 = 11. The largest is 80, well within the 8-bit symbols.
            symbol += digits[q] * scale;
            scale *= 3;
        }
        WriteSymbol(out, symbol);
        for (int q = 0; q < 4; ++q)
            if (digits[q] == 2)
                Block(quadrants[q][0], quadrants[q][1], h);
    }
};

void WriteNode(LegacyBitWriter& out, const ForgedLegacyNode& node)
{
    out.Write(node.leaf ? 1u : 0u, 1);
    if (node.leaf)
    {
        out.Write(node.cell, 32);
        return;
    }
    out.Write(node.firstChild, 32);
    out.Write(node.secondChild, 32);
    out.Write(node.axis, 2);
    out.WriteFloat(node.split);
}
} // namespace

std::vector<UInt8> ForgeLegacyVisibilityData(const ForgedLegacyVisibilityData& data)
{
    LegacyBitWriter out;
    out.Write(data.signature, 32);
    out.Write(data.version, 16);
    // Stored in 5 bits, so the width can be at most 31, and a count that needs more bits than that
    // width loses its high ones.
    out.Write(data.countWidth, 5);
    out.Write(data.matrixColumns, data.countWidth);
    out.Write(data.matrixRows, data.countWidth);
    // The counts are written column map first, but the tables below come cell-to-row first.
    out.Write(UInt32(data.columnMap.size()), data.countWidth);
    out.Write(UInt32(data.cellToRow.size()), data.countWidth);
    out.Write(UInt32(data.staticObjects.size()), 32);
    out.Write(UInt32(data.nodes.size()), 32);
    out.Write(data.ignoredWord, 32);
    out.Write(data.secondNodeCount, 32);
    WriteOptionalValues(out, data.cellToRow);
    WriteOptionalValues(out, data.columnMap);
    // This width takes 6 bits, not the 5 of the optional tables. The entries have no presence bit,
    // so -1 would be written as 65535.
    out.Write(16, 6);
    for (SInt32 object : data.staticObjects)
        out.Write(UInt32(object), 16);
    // An empty matrix leaves out the symbol trees as well as the quadtree.
    if (data.matrixColumns * data.matrixRows > 0)
    {
        for (int tree = 0; tree < 3; ++tree)
        {
            out.Write(1, 1);
            WriteSymbolTree(out, 0, 256);
        }
        // The root is the smallest power of two that covers both sides: 5 x 3 gives 8.
        UInt32 size = 2;
        while (size < data.matrixColumns || size < data.matrixRows)
            size *= 2;
        QuadtreeWriter{out, data}.Block(0, 0, size);
    }
    for (float value : data.bounds)
        out.WriteFloat(value);
    for (const ForgedLegacyNode& node : data.nodes)
        WriteNode(out, node);
    for (UInt32 i = 0; i < data.secondNodeCount; ++i)
        WriteNode(out, ForgedLegacyNode{true, i});
    return out.Bytes();
}
