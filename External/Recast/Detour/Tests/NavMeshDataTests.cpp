/*
 * Checks the binary navigation tile-set format from three sides: its exact layout in bytes, the
 * conversion between byte orders, and the structural validation of counts, indices and floats. The
 * refusal tests forge a good blob, copy it for each case, apply one piece of damage and look at
 * the verdict. Offsets inside a tile are computed from that tile's own header through
 * ComputeNavTileSections, so they follow whatever mesh was forged. The blob being damaged must be
 * in the host's byte order, because the helpers read and write fields without swapping them.
 */
#include "External/Recast/Detour/NavMeshData.h"
#include "External/Recast/Detour/NavMeshDataSwap.h"
#include "External/Recast/Detour/NavMeshDataValidation.h"
#include "Tools/DataForge/ForgeNavMeshData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace
{
// Two tiles side by side with a raised detail centre, trees, and an off-mesh link in the first tile.
ForgedNavMesh TwoTileMesh(bool bigEndian)
{
    ForgedNavGrid grid;
    grid.cellsPerTile = 2;
    grid.tilesX = 2;
    grid.height = [](SInt32 vx, SInt32) { return 0.25f * vx; };
    ForgedNavMesh mesh = ForgeNavGrid(grid);
    // The raised centres give the tiles detail vertices, which the detail cases of the structural
    // test need as something to damage.
    for (ForgedNavTile& tile : mesh.tiles)
    {
        tile.detailCentre = true;
        tile.detailCentreRise = 0.1f;
    }
    ForgedOffMeshLink link;
    link.start = {0.5f, 0, 0.5f};
    link.end = {1.5f, 0.25f, 1.5f};
    // Only the first tile carries a link, so the off-mesh cases must aim at that tile, and the set
    // also covers a tile without link records.
    mesh.tiles[0].offMeshLinks.push_back(link);
    // This is the limit that the structural test lowers to 2 to make the first tile hold too many
    // polygons.
    mesh.maxPolys = 8;
    mesh.bigEndian = bigEndian;
    return mesh;
}

// Overwrites sizeof(T) bytes in host order. Callers name T explicitly because it sets the width
// written: a plain int literal would otherwise spill over a 16-bit or 8-bit field's neighbours.
// The offset is not checked, so the whole value must lie inside the vector. memcpy keeps this
// valid at offsets not aligned for T.
template <typename T> void Patch(std::vector<UInt8>& bytes, std::size_t offset, T value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

// Offset of the first tile's data, behind the set header and one record: 40 + 8 = 48, the sizes
// the one-tile test expects.
constexpr std::size_t kFirstTile = sizeof(TileSetBlobHeader) + sizeof(TileBlobRecord);

// Copies the header out instead of casting the pointer, so alignment does not matter. The counts
// make sense only if the blob is in host order.
TileDataHeader FirstTileHeader(const std::vector<UInt8>& blob)
{
    TileDataHeader header;
    std::memcpy(&header, blob.data() + kFirstTile, sizeof(header));
    return header;
}
} // namespace

TEST(NavMeshData, ConversionMatchesTheOtherOrderAndRoundTrips)
{
    const std::vector<UInt8> little = ForgeNavMeshBlob(TwoTileMesh(false));
    const std::vector<UInt8> big = ForgeNavMeshBlob(TwoTileMesh(true));
    ASSERT_EQ(little.size(), big.size());
    ASSERT_TRUE(NavStatusSucceeded(ValidateNavTileSetBlob(little.data(), little.size())));

    // The writer orders every field itself, so one conversion must land on its foreign-order bytes exactly.
    std::vector<UInt8> bytes = little;
    ASSERT_TRUE(dtNavMeshSetSwapEndian(bytes.data(), bytes.size()));
    EXPECT_EQ(bytes, big);
    // The second call receives foreign-order bytes, so the conversion has to read its counts and
    // sizes correctly from either order to find its way through the tiles.
    ASSERT_TRUE(dtNavMeshSetSwapEndian(bytes.data(), bytes.size()));
    EXPECT_EQ(bytes, little);
}

TEST(NavMeshData, OneTileBlobIsHeaderRecordAndTile)
{
    ForgedNavGrid grid;
    ForgedNavMesh mesh = ForgeNavGrid(grid);
    const std::vector<UInt8> tile = ForgeNavTileData(mesh.tiles[0], false);
    const std::vector<UInt8> blob = ForgeNavMeshBlob(mesh);
    // The exact sum leaves no room for padding between the set header, the record and the tile.
    EXPECT_EQ(blob.size(), 40u + 8u + tile.size());
    TileDataHeader header;
    std::memcpy(&header, tile.data(), sizeof(header));
    EXPECT_EQ(ComputeNavTileSections(header).end, tile.size());
    // A tile without off-mesh links ends with its tree.
    EXPECT_EQ(ComputeNavTileSections(header).offMeshLinks, tile.size());
}

TEST(NavMeshData, RefusedConversionLeavesTheBytesAsTheyWere)
{
    const std::vector<UInt8> good = ForgeNavMeshBlob(TwoTileMesh(false));
    const TileDataHeader tile = FirstTileHeader(good);
    struct Case
    {
        const char* what;
        std::function<void(std::vector<UInt8>&)> damage;
    };
    // Offsets 0, 4 and 8 are the set's magic, version and tile count, and 44 is the size in the
    // first record (40 + 4). A count of 3 asks for a record that two tiles' worth of bytes cannot
    // supply. One vertex too many makes the computed sections disagree with the record size. The
    // last case matters most: the first tile is still good when the second fails, so a conversion
    // that swapped tiles as it checked them would be caught.
    const Case cases[] = {
        {"set magic", [](auto& b) { Patch<UInt32>(b, 0, 0x12345678u); }},
        {"set version", [](auto& b) { Patch<SInt32>(b, 4, 2); }},
        {"tile count beyond the bytes", [](auto& b) { Patch<SInt32>(b, 8, 3); }},
        {"negative tile count", [](auto& b) { Patch<SInt32>(b, 8, -1); }},
        {"record size past the end", [](auto& b) { Patch<SInt32>(b, 44, 1 << 30); }},
        {"negative record size", [](auto& b) { Patch<SInt32>(b, 44, -8); }},
        {"tile magic", [](auto& b) { Patch<UInt32>(b, kFirstTile, 0x11111111u); }},
        {"tile version", [](auto& b) { Patch<SInt32>(b, kFirstTile + 4, 12); }},
        {"section counts against the record size",
         [&](auto& b) { Patch<SInt32>(b, kFirstTile + offsetof(TileDataHeader, vertCount), tile.vertCount + 1); }},
        {"trailing byte", [](auto& b) { b.push_back(0); }},
        {"second tile cut short", [](auto& b) { b.resize(b.size() - 4); }},
    };
    for (const Case& c : cases)
    {
        std::vector<UInt8> bytes = good;
        c.damage(bytes);
        // Taken after the damage, since the comparison is about what the refused call wrote and
        // not about the damage itself.
        const std::vector<UInt8> before = bytes;
        EXPECT_FALSE(dtNavMeshSetSwapEndian(bytes.data(), bytes.size())) << c.what;
        EXPECT_EQ(bytes, before) << c.what;
    }
}

TEST(NavMeshData, StructuralCheckRefusesEveryIndexOutOfRange)
{
    const std::vector<UInt8> good = ForgeNavMeshBlob(TwoTileMesh(false));
    const TileDataHeader h = FirstTileHeader(good);
    const NavTileSections s = ComputeNavTileSections(h);
    // Section offsets count from the start of the tile, so this moves them to positions in the
    // whole blob.
    auto at = [&](UInt64 sectionOffset) { return kFirstTile + sectionOffset; };
    const std::size_t poly0 = at(s.polys);
    // Off-mesh polygons follow the ground polygons, starting at index offMeshBase.
    const std::size_t linkPoly = at(s.polys) + std::size_t(h.offMeshBase) * sizeof(NavPolygon);
    // The tree leaf case writes into the second node, which has to exist.
    ASSERT_GT(h.bvNodeCount, 1);
    struct Case
    {
        const char* what;
        std::function<void(std::vector<UInt8>&)> damage;
        NavStatus detail;
    };
    // Most values sit just past the legal range. Neighbours are stored one-based with 0 for none,
    // so polyCount + 1 is the first bad one; border sides run from 0 to 7, so 0x8008 is bad. In a
    // tree node the integer at byte 12 is a polygon index when non-negative and a negated skip
    // distance otherwise, so writing polyCount makes a leaf one past the last polygon. The lowest
    // 32-bit value has no positive counterpart, so a check cannot simply negate it. NaN fails
    // every ordered comparison and needs a test of its own.
    const Case cases[] = {
        {"set magic", [](auto& b) { Patch<UInt32>(b, 0, 0x5445534Du); }, kNavWrongMagic},
        {"set version", [](auto& b) { Patch<SInt32>(b, 4, 7); }, kNavWrongVersion},
        {"tile count beyond the bytes", [](auto& b) { Patch<SInt32>(b, 8, 0x7FFFFFFF); }, kNavInvalidParam},
        {"tile magic", [&](auto& b) { Patch<UInt32>(b, kFirstTile, 0u); }, kNavWrongMagic},
        {"tile version", [&](auto& b) { Patch<SInt32>(b, kFirstTile + 4, 14); }, kNavWrongVersion},
        {"negative count", [&](auto& b) { Patch<SInt32>(b, kFirstTile + offsetof(TileDataHeader, bvNodeCount), -1); },
         kNavInvalidParam},
        {"vertex index",
         [&](auto& b) { Patch<UInt16>(b, poly0 + offsetof(NavPolygon, verts) + 2, UInt16(h.vertCount)); },
         kNavInvalidParam},
        {"neighbour polygon",
         [&](auto& b) { Patch<UInt16>(b, poly0 + offsetof(NavPolygon, neighbours), UInt16(h.polyCount + 1)); },
         kNavInvalidParam},
        {"border side", [&](auto& b) { Patch<UInt16>(b, poly0 + offsetof(NavPolygon, neighbours), UInt16(0x8008)); },
         kNavInvalidParam},
        {"vertex count", [&](auto& b) { Patch<UInt8>(b, poly0 + offsetof(NavPolygon, vertCount), 7); },
         kNavInvalidParam},
        {"polygon type", [&](auto& b) { Patch<UInt8>(b, poly0 + offsetof(NavPolygon, areaAndType), 0x80); },
         kNavInvalidParam},
        {"link polygon end",
         [&](auto& b) { Patch<UInt16>(b, linkPoly + offsetof(NavPolygon, verts) + 2, UInt16(h.vertCount)); },
         kNavInvalidParam},
        {"detail triangle base", [&](auto& b) { Patch<UInt32>(b, at(s.detailMeshes) + 4, UInt32(h.detailTriCount)); },
         kNavInvalidParam},
        {"detail vertex", [&](auto& b) { Patch<UInt16>(b, at(s.detailTris), UInt16(4 + h.detailVertCount)); },
         kNavInvalidParam},
        {"tree leaf", [&](auto& b) { Patch<SInt32>(b, at(s.bvNodes) + sizeof(NavBVNode) + 12, h.polyCount); },
         kNavInvalidParam},
        {"tree escape", [&](auto& b) { Patch<SInt32>(b, at(s.bvNodes) + 12, -(h.bvNodeCount + 1)); }, kNavInvalidParam},
        {"tree escape of the lowest value", [&](auto& b) { Patch<SInt32>(b, at(s.bvNodes) + 12, SInt32(0x80000000)); },
         kNavInvalidParam},
        {"off-mesh record polygon",
         [&](auto& b) { Patch<UInt16>(b, at(s.offMeshLinks) + offsetof(OffMeshLinkRecord, poly), 0); },
         kNavInvalidParam},
        {"off-mesh side", [&](auto& b) { Patch<UInt8>(b, at(s.offMeshLinks) + offsetof(OffMeshLinkRecord, side), 9); },
         kNavInvalidParam},
        {"off-mesh base",
         [&](auto& b) { Patch<SInt32>(b, kFirstTile + offsetof(TileDataHeader, offMeshBase), h.polyCount); },
         kNavInvalidParam},
        {"polygons beyond the id's polygon field", [&](auto& b) { Patch<SInt32>(b, 36, 2); }, kNavInvalidParam},
        {"trailing byte", [](auto& b) { b.push_back(0); }, kNavInvalidParam},
        {"vertex not a number", [&](auto& b) { Patch<float>(b, at(s.verts) + 4, std::nanf("")); }, kNavInvalidParam},
        {"infinite detail vertex",
         [&](auto& b) { Patch<float>(b, at(s.detailVerts), std::numeric_limits<float>::infinity()); },
         kNavInvalidParam},
        {"off-mesh radius not a number",
         [&](auto& b) { Patch<float>(b, at(s.offMeshLinks) + offsetof(OffMeshLinkRecord, radius), std::nanf("")); },
         kNavInvalidParam},
    };
    for (const Case& c : cases)
    {
        std::vector<UInt8> bytes = good;
        c.damage(bytes);
        const NavStatus status = ValidateNavTileSetBlob(bytes.data(), bytes.size());
        EXPECT_TRUE(NavStatusFailed(status)) << c.what;
        // A refusal alone is not enough: the detail shows that the intended check fired and not
        // some other one.
        EXPECT_TRUE(NavStatusHasDetail(status, c.detail)) << c.what;
    }
    // The undamaged blob passes, so the refusals above come from the damage.
    EXPECT_TRUE(NavStatusSucceeded(ValidateNavTileSetBlob(good.data(), good.size())));
}

TEST(NavMeshData, RecordsWithoutIdOrSizeAreNotChecked)
{
    ForgedNavMesh mesh = TwoTileMesh(false);
    // A zero record id marks the tile as one to pass over.
    mesh.tiles[1].recordId = 0;
    std::vector<UInt8> bytes = ForgeNavMeshBlob(mesh);
    // Damage the passed-over tile: nothing reads it, but the walk still counts its bytes.
    const std::size_t secondTile = bytes.size() - ForgeNavTileData(mesh.tiles[1], false).size();
    // Zeroing the magic of a checked tile gives kNavWrongMagic, as in the structural test, so
    // success here shows the tile was skipped.
    Patch<UInt32>(bytes, secondTile, 0u);
    EXPECT_TRUE(NavStatusSucceeded(ValidateNavTileSetBlob(bytes.data(), bytes.size())));
}
