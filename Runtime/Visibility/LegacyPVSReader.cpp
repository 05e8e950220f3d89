/*
 * Decodes a bit-packed visibility blob into the plain tables of a LegacyPVSBlob. ReadHeader has to
 * run first, because it leaves the shared reader where the tables start and stores the counts
 * ReadBody sizes them from. A read that cannot be served marks the reader failed for good, so a
 * group of reads can be tested once at its end. The visibility matrix comes as a quadtree of
 * symbols coded with up to three bit trees, which MatrixDecoder paints onto a zeroed bit array.
 */
#include "Runtime/Visibility/LegacyPVSReader.h"

#include <algorithm>
#include <cstring>

UInt32 LegacyBitReader::ReadBits(UInt32 n)
{
    if (m_Failed || n > 32 || UInt64(n) > BitsLeft())
    {
        m_Failed = true;
        return 0;
    }
    UInt32 value = 0;
    // Reading 4 bits at position 6 takes bits 6 and 7 of byte 0, then bits 0 and 1 of byte 1.
    for (UInt32 i = 0; i < n; ++i, ++m_Position)
        value |= UInt32((m_Bytes[m_Position >> 3] >> (m_Position & 7)) & 1u) << i;
    return value;
}

bool LegacyPVSBlob::MatrixBit(UInt32 x, UInt32 y) const
{
    // Rows are not padded to bytes: with 10 columns, (3, 2) is bit 23, that is byte 2, bit 7. The
    // caller must keep the coordinates inside the matrix.
    const UInt64 bit = UInt64(x) + UInt64(y) * matrixColumns;
    return (matrix[std::size_t(bit >> 3)] >> (bit & 7) & 1u) != 0;
}

namespace
{
// A symbol tree: node i is a leaf when children[i][0] is -1, its symbol in symbols[i].
struct SymbolTree
{
    bool present = false;
    SInt32 children[LegacyPVSBlob::kMaxSymbolTreeNodes][2];
    UInt8 symbols[LegacyPVSBlob::kMaxSymbolTreeNodes];
    UInt32 count = 0;
};

// Reads one node and its subtrees (1: left then right subtree; 0: an 8-bit symbol); -1 when the stream ends or the
// tree outgrows its 511 nodes. Depth is bounded by the node limit.
SInt32 ReadSymbolNode(LegacyBitReader& reader, SymbolTree& tree)
{
    if (tree.count >= LegacyPVSBlob::kMaxSymbolTreeNodes)
        return -1;
    // The slot is taken before the subtrees are read, so the root is node 0 and children have
    // higher indices than their parent, which keeps DecodeSymbol's descent finite.
    const SInt32 index = SInt32(tree.count++);
    const UInt32 internal = reader.ReadBits(1);
    if (reader.Failed())
        return -1;
    if (internal == 0)
    {
        tree.children[index][0] = tree.children[index][1] = -1;
        tree.symbols[index] = UInt8(reader.ReadBits(8));
        return reader.Failed() ? -1 : index;
    }
    const SInt32 left = ReadSymbolNode(reader, tree);
    if (left < 0)
        return -1;
    const SInt32 right = ReadSymbolNode(reader, tree);
    if (right < 0)
        return -1;
    tree.children[index][0] = left;
    tree.children[index][1] = right;
    tree.symbols[index] = 0;
    return index;
}

bool ReadSymbolTree(LegacyBitReader& reader, SymbolTree& tree)
{
    tree.present = reader.ReadBits(1) != 0;
    tree.count = 0;
    return !reader.Failed() && (!tree.present || ReadSymbolNode(reader, tree) == 0);
}

UInt32 DecodeSymbol(LegacyBitReader& reader, const SymbolTree& tree)
{
    if (!tree.present)
        return 0;
    SInt32 node = 0;
    // 1 goes left, 0 right; a well-formed tree ends at a leaf within its node count.
    while (tree.children[node][0] >= 0 && !reader.Failed())
        node = tree.children[node][reader.ReadBits(1) != 0 ? 0 : 1];
    return tree.symbols[node];
}

struct MatrixDecoder
{
    LegacyBitReader& reader;
    LegacyPVSBlob& blob;
    const SymbolTree* trees;

    void Set(UInt32 x, UInt32 y)
    {
        // A 2 x 2 block may hang over the edge: with 5 columns, the block at x = 4 also covers
        // column 5, which is dropped.
        if (x >= blob.matrixColumns || y >= blob.matrixRows)
            return;
        const UInt64 bit = UInt64(x) + UInt64(y) * blob.matrixColumns;
        blob.matrix[std::size_t(bit >> 3)] |= UInt8(1u << (bit & 7));
    }
    void Fill(UInt32 x, UInt32 y, UInt32 size)
    {
        const UInt32 x1 = UInt32(std::min<UInt64>(UInt64(x) + size, blob.matrixColumns));
        const UInt32 y1 = UInt32(std::min<UInt64>(UInt64(y) + size, blob.matrixRows));
        for (UInt32 j = y; j < y1; ++j)
            for (UInt32 i = x; i < x1; ++i)
                Set(i, j);
    }
    void Block(UInt32 x, UInt32 y, UInt32 size)
    {
        // A block starting outside the matrix has no symbol in the stream, so decoding one here
        // would misplace the reads after it.
        if (x >= blob.matrixColumns || y >= blob.matrixRows || reader.Failed())
            return;
        const UInt32 symbol = DecodeSymbol(reader, trees[size == 2 ? 0 : size == 4 ? 1 : 2]);
        if (size == 2)
        {
            // Bit k stands for column k & 1 and row k >> 1, so symbol 6 sets (x + 1, y) and (x, y
            // + 1).
            for (UInt32 k = 0; k < 4; ++k)
                if ((symbol >> k & 1u) != 0)
                    Set(x + (k & 1), y + (k >> 1));
            return;
        }
        const UInt32 h = size / 2;
        const UInt32 quadrants[4][2] = {{x + h, y + h}, {x, y + h}, {x + h, y}, {x, y}};
        UInt32 digits = symbol;
        for (const auto& q : quadrants)
        {
            // Base-3 digits, lowest first: 0 leaves the quadrant clear, 1 fills it, 2 descends.
            // Symbol 7 is 1 + 2 * 3, so it fills (x + h, y + h), descends into (x, y + h) and
            // leaves the other two clear.
            const UInt32 digit = digits % 3;
            digits /= 3;
            if (digit == 1)
                Fill(q[0], q[1], h);
            else if (digit == 2)
                Block(q[0], q[1], h);
        }
    }
};

// An array of optional values: a 5-bit width, then per entry a presence bit and the value; -1 when absent.
bool ReadOptionalValues(LegacyBitReader& reader, UInt32 count, std::vector<SInt32>& values)
{
    // Five bits limit the width to 31, so a stored value is not negative and cannot be mistaken
    // for the -1 of an absent entry.
    const UInt32 width = reader.ReadBits(5);
    // Every entry takes at least its presence bit.
    if (reader.Failed() || UInt64(count) > reader.BitsLeft())
        return false;
    values.resize(count);
    for (SInt32& value : values)
        value = reader.ReadBits(1) != 0 ? SInt32(reader.ReadBits(width)) : -1;
    return !reader.Failed();
}
} // namespace

namespace LegacyPVSReader
{
bool ReadHeader(LegacyBitReader& reader, LegacyPVSBlob& blob)
{
    if (reader.ReadBits(32) != LegacyPVSBlob::kSignature || reader.ReadBits(16) != LegacyPVSBlob::kVersion)
        return false;
    const UInt32 width = reader.ReadBits(5);
    blob.matrixColumns = reader.ReadBits(width);
    blob.matrixRows = reader.ReadBits(width);
    blob.columnCount = reader.ReadBits(width);
    blob.cellCount = reader.ReadBits(width);
    blob.staticCount = reader.ReadBits(32);
    blob.nodeCount = reader.ReadBits(32);
    // The value is dropped, but its 32 bits must be consumed for the next read to land on
    // secondNodeCount.
    reader.ReadBits(32);
    blob.secondNodeCount = reader.ReadBits(32);
    if (reader.Failed() || SInt32(blob.nodeCount) < 0 || SInt32(blob.secondNodeCount) < 0)
        return false;
    // cellCount has no limit here; ReadOptionalValues holds it to the bits left. The matrix
    // product needs 64 bits because each factor can have 31.
    return blob.matrixRows <= LegacyPVSBlob::kMaxRowsOrColumns &&
           blob.columnCount <= LegacyPVSBlob::kMaxRowsOrColumns &&
           blob.staticCount <= LegacyPVSBlob::kMaxRowsOrColumns &&
           UInt64(blob.matrixColumns) * blob.matrixRows <= LegacyPVSBlob::kMaxMatrixBits;
}

bool ReadBody(LegacyBitReader& reader, LegacyPVSBlob& blob)
{
    if (!ReadOptionalValues(reader, blob.cellCount, blob.cellToRow) ||
        !ReadOptionalValues(reader, blob.columnCount, blob.columnMap))
        return false;
    const UInt32 width = reader.ReadBits(6);
    // A 6-bit width can say up to 63, more than ReadBits serves. Width 0 needs no bits at all, and
    // then only the header's limit on staticCount bounds the table.
    if (reader.Failed() || width > 32 || UInt64(blob.staticCount) * width > reader.BitsLeft())
        return false;
    blob.staticObjects.resize(blob.staticCount);
    for (SInt32& object : blob.staticObjects)
        object = SInt32(reader.ReadBits(width));

    const UInt64 matrixBits = UInt64(blob.matrixColumns) * blob.matrixRows;
    blob.matrix.assign(std::size_t((matrixBits + 7) / 8), 0);
    if (matrixBits > 0)
    {
        SymbolTree trees[3];
        for (SymbolTree& tree : trees)
            if (!ReadSymbolTree(reader, tree))
                return false;
        // The root square is the smallest power of two, from 2 up, that covers both sides: 5 x 9
        // gives 16. The header's limit on matrix bits keeps the doubling from overflowing.
        UInt32 size = 2;
        while (size < blob.matrixColumns || size < blob.matrixRows)
            size *= 2;
        MatrixDecoder decoder{reader, blob, trees};
        decoder.Block(0, 0, size);
    }

    for (float& value : blob.bounds)
    {
        const UInt32 bits = reader.ReadBits(32);
        std::memcpy(&value, &bits, 4);
    }
    // Every node takes at least 33 bits.
    if (reader.Failed() || UInt64(blob.nodeCount) * 33 > reader.BitsLeft())
        return false;
    blob.nodes.resize(std::size_t(blob.nodeCount) * 3);
    for (UInt32 i = 0; i < blob.nodeCount; ++i)
    {
        UInt32* node = &blob.nodes[std::size_t(i) * 3];
        if (reader.ReadBits(1) != 0)
        {
            node[0] = 0xC0000000u;
            node[1] = reader.ReadBits(32);
            node[2] = 0;
            continue;
        }
        // The top two bits are cleared to make room for the axis, which the stream holds only
        // after the second child; these reads must keep their order.
        const UInt32 first = reader.ReadBits(32) & 0x3FFFFFFFu;
        node[1] = reader.ReadBits(32);
        node[0] = reader.ReadBits(2) << 30 | first;
        node[2] = reader.ReadBits(32);
    }
    // The second tree is not used and nothing follows it, so it is not read.
    return !reader.Failed();
}

bool IsLegacyBlob(const void* bytes, std::size_t size)
{
    if (bytes == nullptr)
        return false;
    LegacyBitReader reader(static_cast<const UInt8*>(bytes), size);
    LegacyPVSBlob blob;
    return ReadHeader(reader, blob);
}
} // namespace LegacyPVSReader
