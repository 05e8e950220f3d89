/*
 * Turns a plain description of a navigation mesh into the binary blob that a loader reads, in
 * either byte order. For each tile the derived data (bounds, detail triangles, link capacity,
 * bounding volume tree) is worked out first, because the header stores the section counts ahead of
 * the sections themselves. The mesh blob then wraps each tile's bytes with an ID and a size. A
 * separate generator builds such a description from a regular grid of cells, joining cells within
 * a tile by polygon index and marking edges between tiles by side.
 */
#include "Tools/DataForge/ForgeNavMeshData.h"

#include "External/Recast/Detour/NavMeshDataValidation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <numeric>

namespace
{
// Writes fields in the chosen byte order, so that a foreign-order blob does not depend on the converter under test.
class OrderedWriter
{
public:
    explicit OrderedWriter(bool bigEndian) : m_BigEndian(bigEndian) {}

    void U8(UInt8 value) { m_Bytes.push_back(value); }
    void U16(UInt16 value)
    {
        // Swapping only for big-endian output presumes a little-endian host.
        if (m_BigEndian)
            value = __builtin_bswap16(value);
        Raw(&value, 2);
    }
    void U32(UInt32 value)
    {
        if (m_BigEndian)
            value = __builtin_bswap32(value);
        Raw(&value, 4);
    }
    void S32(SInt32 value) { U32(static_cast<UInt32>(value)); }
    void F32(float value)
    {
        // The float is swapped as an integer, so its bit pattern is kept exactly and no swapped
        // value ever passes through a float.
        UInt32 bits;
        std::memcpy(&bits, &value, 4);
        U32(bits);
    }
    void Point(const ForgedNavPoint& p)
    {
        F32(p[0]);
        F32(p[1]);
        F32(p[2]);
    }
    // Copies bytes without swapping, so multi-byte values must already be in the target order; a
    // finished tile is appended this way.
    void Raw(const void* data, size_t size)
    {
        const UInt8* bytes = static_cast<const UInt8*>(data);
        m_Bytes.insert(m_Bytes.end(), bytes, bytes + size);
    }
    std::vector<UInt8>& Bytes() { return m_Bytes; }

private:
    bool m_BigEndian;
    std::vector<UInt8> m_Bytes;
};

// The box of one ground polygon in quantised units, measured from the tile's minimum corner.
struct BVItem
{
    std::array<UInt16, 3> min, max;
    SInt32 poly;
};

// A node as it is written: a leaf's index is its polygon, zero or more, while an inner node's
// index is negative.
struct BVNodeOut
{
    std::array<UInt16, 3> min, max;
    SInt32 index;
};

// Nodes in depth-first order; an inner node's index is minus the size of its subtree (itself included), so a failed
// overlap test skips the subtree.
void BuildBVTree(std::vector<BVItem>& items, size_t begin, size_t end, std::vector<BVNodeOut>& nodes)
{
    // The slot is reserved before the children are appended so that the parent precedes them. The
    // node itself is built in a local and stored by position at the end, because the recursion may
    // reallocate the vector. The range must not be empty, as its first item is read straight away.
    const size_t at = nodes.size();
    nodes.push_back({});
    BVNodeOut node{items[begin].min, items[begin].max, items[begin].poly};
    for (size_t i = begin + 1; i < end; ++i)
        for (int k = 0; k < 3; ++k)
        {
            node.min[k] = std::min(node.min[k], items[i].min[k]);
            node.max[k] = std::max(node.max[k], items[i].max[k]);
        }
    if (end - begin > 1)
    {
        // The split follows the longer horizontal side, with ties going to x; height plays no
        // part.
        const int axis = (node.max[0] - node.min[0]) >= (node.max[2] - node.min[2]) ? 0 : 2;
        // Comparing min + max orders the boxes by centre without halving, and the sum is computed
        // as int, so it cannot overflow 16 bits.
        std::sort(items.begin() + begin, items.begin() + end,
                  [axis](const BVItem& a, const BVItem& b)
                  { return a.min[axis] + a.max[axis] < b.min[axis] + b.max[axis]; });
        const size_t middle = begin + (end - begin) / 2;
        BuildBVTree(items, begin, middle, nodes);
        BuildBVTree(items, middle, end, nodes);
        // Everything appended since the reserved slot belongs to this subtree. Three items give a
        // leaf and a three-node subtree under the root, so the root stores -5 and its second child
        // -3.
        node.index = -static_cast<SInt32>(nodes.size() - at);
    }
    nodes[at] = node;
}

// Minimums round down and maximums round up, so the quantised box still encloses the real one. The
// clamp keeps the cast to 16 bits defined.
UInt16 Quantise(float value, bool up)
{
    const float q = up ? std::ceil(value) : std::floor(value);
    return static_cast<UInt16>(std::clamp(q, 0.0f, 65535.0f));
}
} // namespace

std::vector<UInt8> ForgeNavTileData(const ForgedNavTile& tile, bool bigEndian)
{
    // A copy, because the link end points are appended to it; the ground polygons' vertex indices
    // stay valid.
    std::vector<ForgedNavPoint> verts = tile.verts;
    const size_t groundCount = tile.polys.size();
    const size_t linkPolyCount = tile.offMeshLinks.size();

    // Off-mesh link polygons follow the ground polygons, each with its two end points as vertices.
    std::vector<UInt16> linkVerts;
    for (const ForgedOffMeshLink& link : tile.offMeshLinks)
    {
        // Only the start's index is recorded, since the end is always the vertex after it.
        linkVerts.push_back(static_cast<UInt16>(verts.size()));
        verts.push_back(link.start);
        verts.push_back(link.end);
    }

    ForgedNavPoint boundsMin{0, 0, 0}, boundsMax{0, 0, 0};
    if (!verts.empty())
    {
        // The bounds start from a real vertex, not from zero, which would stretch the box to the
        // origin. Link end points count towards them too.
        boundsMin = boundsMax = verts[0];
        for (const ForgedNavPoint& v : verts)
            for (int k = 0; k < 3; ++k)
            {
                boundsMin[k] = std::min(boundsMin[k], v[k]);
                boundsMax[k] = std::max(boundsMax[k], v[k]);
            }
    }

    // Detail meshes: a fan per polygon over its own vertices, or around one raised centre vertex.
    struct DetailMesh
    {
        // Bases are offsets into the detail lists shared by the whole tile. The vertex count
        // covers only the extra vertices, not the polygon's own corners.
        UInt32 vertBase, triBase;
        UInt16 vertCount, triCount;
    };
    std::vector<DetailMesh> detailMeshes;
    std::vector<ForgedNavPoint> detailVerts;
    std::vector<std::array<UInt16, 4>> detailTris;
    SInt32 linkCapacity = 0;
    for (const ForgedNavPolygon& poly : tile.polys)
    {
        const UInt16 n = static_cast<UInt16>(poly.verts.size());
        DetailMesh mesh{static_cast<UInt32>(detailVerts.size()), static_cast<UInt32>(detailTris.size()), 0, 0};
        if (tile.detailCentre)
        {
            ForgedNavPoint centre{0, 0, 0};
            for (UInt16 v : poly.verts)
                for (int k = 0; k < 3; ++k)
                    centre[k] += verts[v][k] / n;
            centre[1] += tile.detailCentreRise;
            detailVerts.push_back(centre);
            mesh.vertCount = 1;
            // Indices below n name the polygon's own corners and n names the added centre. A quad
            // yields (0, 1, 4), (1, 2, 4), (2, 3, 4) and (3, 0, 4).
            for (UInt16 i = 0; i < n; ++i)
                detailTris.push_back({i, static_cast<UInt16>((i + 1) % n), n, 0});
            mesh.triCount = n;
        }
        else
        {
            // The fan starts at corner 0, so a quad yields (0, 1, 2) and (0, 2, 3), which covers
            // the polygon only if it is convex.
            for (UInt16 i = 2; i < n; ++i)
                detailTris.push_back({0, static_cast<UInt16>(i - 1), i, 0});
            mesh.triCount = n >= 2 ? n - 2 : 0;
        }
        detailMeshes.push_back(mesh);
        // A closed edge needs no link and an edge inside the tile needs one. An edge on a tile
        // border reserves four, as it may meet several polygons on the other side.
        for (UInt16 code : poly.neighbours)
            linkCapacity += code == 0 ? 0 : (code & 0x8000) ? 4 : 1;
    }
    // Each off-mesh link makes at most two links of its own and two back links; landing links from links in other
    // tiles come on top.
    linkCapacity += static_cast<SInt32>(linkPolyCount) * 4 + 8;
    if (tile.linkCapacity >= 0)
        linkCapacity = tile.linkCapacity;

    std::vector<BVNodeOut> bvNodes;
    if (tile.bvTree && groundCount > 0)
    {
        std::vector<BVItem> items;
        for (size_t p = 0; p < groundCount; ++p)
        {
            BVItem item{};
            item.poly = static_cast<SInt32>(p);
            for (int k = 0; k < 3; ++k)
            {
                // Reads the first vertex unconditionally, so a ground polygon needs at least one
                // when the tree is built.
                float lo = verts[tile.polys[p].verts[0]][k], hi = lo;
                for (UInt16 v : tile.polys[p].verts)
                {
                    lo = std::min(lo, verts[v][k]);
                    hi = std::max(hi, verts[v][k]);
                }
                // With a factor of 10, an extent from 0.26 to 1.04 above the tile's minimum
                // becomes 2 to 11.
                item.min[k] = Quantise((lo - boundsMin[k]) * tile.bvQuantFactor, false);
                item.max[k] = Quantise((hi - boundsMin[k]) * tile.bvQuantFactor, true);
            }
            items.push_back(item);
        }
        BuildBVTree(items, 0, items.size(), bvNodes);
    }

    OrderedWriter w(bigEndian);
    w.U32(0x444E4156u);
    w.S32(13);
    w.S32(tile.x);
    w.S32(tile.y);
    w.S32(tile.layer);
    w.U32(0);
    // The total includes the link polygons; the ground count written further down is therefore
    // also the index of the first link polygon.
    w.S32(static_cast<SInt32>(groundCount + linkPolyCount));
    w.S32(static_cast<SInt32>(verts.size()));
    // The same number sizes the zeroed link section below at 12 bytes per link, so the header and
    // the section must use one value.
    w.S32(linkCapacity);
    w.S32(static_cast<SInt32>(detailMeshes.size()));
    w.S32(static_cast<SInt32>(detailVerts.size()));
    w.S32(static_cast<SInt32>(detailTris.size()));
    w.S32(static_cast<SInt32>(bvNodes.size()));
    w.S32(static_cast<SInt32>(linkPolyCount));
    w.S32(static_cast<SInt32>(groundCount));
    w.U32(tile.tileFlags);
    w.F32(tile.walkableHeight);
    w.F32(tile.walkableRadius);
    w.F32(tile.walkableClimb);
    w.Point(boundsMin);
    w.Point(boundsMax);
    w.F32(tile.bvQuantFactor);

    for (const ForgedNavPoint& v : verts)
        w.Point(v);
    // Each polygon takes 32 bytes whatever its vertex count, because all six vertex and neighbour
    // slots are written.
    auto writePoly = [&](UInt32 flags, const UInt16* slots, const UInt16* neighbours, UInt8 count, UInt8 areaAndType)
    {
        w.U32(0);
        for (int i = 0; i < 6; ++i)
            w.U16(slots[i]);
        for (int i = 0; i < 6; ++i)
            w.U16(neighbours[i]);
        w.U32(flags);
        w.U8(count);
        w.U8(areaAndType);
        w.U8(0);
        w.U8(0);
    };
    for (const ForgedNavPolygon& poly : tile.polys)
    {
        // Unused slots stay zero. A polygon may have at most six vertices and six neighbour codes,
        // as the copies take their length from the source.
        UInt16 slots[6] = {}, neighbours[6] = {};
        std::copy(poly.verts.begin(), poly.verts.end(), slots);
        std::copy(poly.neighbours.begin(), poly.neighbours.end(), neighbours);
        writePoly(poly.flags, slots, neighbours, static_cast<UInt8>(poly.verts.size()), poly.area & 0x3F);
    }
    for (size_t i = 0; i < linkPolyCount; ++i)
    {
        const ForgedOffMeshLink& link = tile.offMeshLinks[i];
        // The last vertex slot carries the link's type; with a vertex count of 2 it is not taken
        // for a corner.
        UInt16 slots[6] = {linkVerts[i], static_cast<UInt16>(linkVerts[i] + 1), 0, 0, 0, link.type};
        UInt16 neighbours[6] = {};
        // The low six bits hold the area and the bits above them the polygon type, so area 5 is
        // stored as 0x45 here and as 0x05 on a ground polygon.
        writePoly(link.flags, slots, neighbours, 2, static_cast<UInt8>((link.area & 0x3F) | 0x40));
    }
    // Links are built at load; the section is reserved space.
    for (SInt32 i = 0; i < linkCapacity * 12; ++i)
        w.U8(0);
    for (const DetailMesh& mesh : detailMeshes)
    {
        w.U32(mesh.vertBase);
        w.U32(mesh.triBase);
        w.U16(mesh.vertCount);
        w.U16(mesh.triCount);
    }
    for (const ForgedNavPoint& v : detailVerts)
        w.Point(v);
    for (const auto& tri : detailTris)
        for (UInt16 value : tri)
            w.U16(value);
    for (const BVNodeOut& node : bvNodes)
    {
        for (UInt16 value : node.min)
            w.U16(value);
        for (UInt16 value : node.max)
            w.U16(value);
        w.S32(node.index);
    }
    for (size_t i = 0; i < linkPolyCount; ++i)
    {
        const ForgedOffMeshLink& link = tile.offMeshLinks[i];
        w.Point(link.start);
        w.Point(link.end);
        w.F32(link.radius);
        w.F32(-1);
        // Matches the order in which the polygons were written: with 10 ground polygons, the
        // second link refers to polygon 11.
        w.U16(static_cast<UInt16>(groundCount + i));
        w.U8(link.bothWays ? 1 : 0);
        w.U8(link.side);
        w.U32(0);
    }
    // Bytes() returns a reference, so without the move the whole buffer would be copied.
    return std::move(w.Bytes());
}

std::vector<UInt8> ForgeNavMeshBlob(const ForgedNavMesh& mesh)
{
    OrderedWriter w(mesh.bigEndian);
    w.U32(0x4D534554u);
    w.S32(1);
    w.S32(static_cast<SInt32>(mesh.tiles.size()));
    w.Point(mesh.origin);
    w.F32(mesh.tileWidth);
    w.F32(mesh.tileHeight);
    w.S32(mesh.maxTiles);
    w.S32(mesh.maxPolys);
    const UInt32 polyBits = NavIdBitsFor(mesh.maxPolys);
    const UInt32 tileBits = NavIdBitsFor(mesh.maxTiles);
    for (size_t i = 0; i < mesh.tiles.size(); ++i)
    {
        const ForgedNavTile& tile = mesh.tiles[i];
        const std::vector<UInt8> data = ForgeNavTileData(tile, mesh.bigEndian);
        // An automatic ID has the tile index above the polygon bits and a 1 above both fields,
        // which keeps it non-zero even for tile 0. With 4 polygon bits and 2 tile bits, tile 1
        // gets 64 + 16 = 80.
        const UInt32 id = tile.recordId != kForgedNavAutoRecordId
                              ? tile.recordId
                              : (UInt32(1) << (polyBits + tileBits)) | (static_cast<UInt32>(i) << polyBits);
        w.U32(id);
        w.S32(static_cast<SInt32>(data.size()));
        w.Raw(data.data(), data.size());
    }
    return std::move(w.Bytes());
}

ForgedNavMesh ForgeNavGrid(const ForgedNavGrid& grid)
{
    ForgedNavMesh mesh;
    mesh.origin = grid.origin;
    mesh.tileWidth = mesh.tileHeight = grid.cellSize * grid.cellsPerTile;
    mesh.maxTiles = std::max<SInt32>(1, grid.tilesX * grid.tilesZ);
    mesh.maxPolys = std::max<SInt32>(1, grid.cellsPerTile * grid.cellsPerTile);
    const SInt32 cellsX = grid.tilesX * grid.cellsPerTile, cellsZ = grid.tilesZ * grid.cellsPerTile;
    // The range test comes first, so the caller's function is not asked about cells outside the
    // grid. Its answers must stay the same throughout, as cells are tested again for neighbours.
    auto walkable = [&](SInt32 cx, SInt32 cz)
    { return cx >= 0 && cz >= 0 && cx < cellsX && cz < cellsZ && (!grid.walkable || grid.walkable(cx, cz)); };
    for (SInt32 tz = 0; tz < grid.tilesZ; ++tz)
        for (SInt32 tx = 0; tx < grid.tilesX; ++tx)
        {
            ForgedNavTile tile;
            tile.x = tx;
            tile.y = tz;
            const SInt32 c = grid.cellsPerTile, x0 = tx * c, z0 = tz * c;
            // Cells of a tile share their corner vertices through this map: a fully walkable tile
            // of 2 x 2 cells has 9 vertices, not 16. Tiles do not share vertices with each other.
            std::map<std::pair<SInt32, SInt32>, UInt16> vertexIndex;
            auto vertex = [&](SInt32 vx, SInt32 vz)
            {
                auto [it, added] = vertexIndex.try_emplace({vx, vz}, static_cast<UInt16>(tile.verts.size()));
                if (added)
                    tile.verts.push_back({grid.origin[0] + vx * grid.cellSize,
                                          grid.height ? grid.height(vx, vz) : grid.origin[1],
                                          grid.origin[2] + vz * grid.cellSize});
                return it->second;
            };
            std::map<std::pair<SInt32, SInt32>, UInt16> polyIndex;
            // All walkable cells are numbered before any polygon is built, because neighbour codes
            // also refer to cells further on. The size is read before the new key is inserted, so
            // numbering starts at 0.
            for (SInt32 cz = z0; cz < z0 + c; ++cz)
                for (SInt32 cx = x0; cx < x0 + c; ++cx)
                    if (walkable(cx, cz))
                        polyIndex[{cx, cz}] = static_cast<UInt16>(polyIndex.size());
            // Sized up front because the map is walked by x and then z, while the indices were
            // given out row by row along x.
            tile.polys.resize(polyIndex.size());
            for (const auto& [cell, index] : polyIndex)
            {
                const auto [cx, cz] = cell;
                ForgedNavPolygon& poly = tile.polys[index];
                // Clockwise seen from above (x right, z up): the order the inside test of the queries expects.
                poly.verts = {vertex(cx, cz), vertex(cx, cz + 1), vertex(cx + 1, cz + 1), vertex(cx + 1, cz)};
                poly.area = grid.area ? grid.area(cx, cz) : 0;
                // Edges face -x, +z, +x, -z: sides 4, 2, 0, 6.
                const SInt32 dx[4] = {-1, 0, 1, 0}, dz[4] = {0, 1, 0, -1};
                // Entry e describes the edge from vertex e to the next one, so these tables must
                // keep the order of poly.verts.
                const UInt16 sides[4] = {4, 2, 0, 6};
                for (int e = 0; e < 4; ++e)
                {
                    const SInt32 nx = cx + dx[e], nz = cz + dz[e];
                    // Zero remains for a blocked neighbour inside the tile and for the outer
                    // border of the grid. An edge to another tile gets the high bit and its side,
                    // for example 0x8002 towards +z, without asking whether the cell beyond is
                    // walkable.
                    UInt16 code = 0;
                    // The index is stored plus one, so polygon 0 becomes 1 and differs from no
                    // neighbour. Testing walkable first also keeps the map lookup from inserting
                    // an entry while the map is being iterated.
                    if (nx >= x0 && nx < x0 + c && nz >= z0 && nz < z0 + c)
                        code = walkable(nx, nz) ? static_cast<UInt16>(polyIndex[{nx, nz}] + 1) : 0;
                    else if (nx >= 0 && nz >= 0 && nx < cellsX && nz < cellsZ)
                        code = 0x8000 | sides[e];
                    poly.neighbours.push_back(code);
                }
            }
            mesh.tiles.push_back(std::move(tile));
        }
    return mesh;
}
