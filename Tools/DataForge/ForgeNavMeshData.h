#pragma once
// Baked navigation data for tests, fuzz seeds, benchmarks and the demo: tile set blobs ("MSET" with one "DNAV" block
// per tile) written from a small polygon description, in either byte order. Grids of square cells cover the usual
// needs: ForgeNavGrid cuts a walkable cell map into tiles with their internal and border neighbour codes.

#include "Runtime/Utilities/Types.h"

#include <array>
#include <functional>
#include <vector>

using ForgedNavPoint = std::array<float, 3>;
constexpr UInt32 kForgedNavAutoRecordId = 0xFFFFFFFFu;

struct ForgedNavPolygon
{
    std::vector<UInt16> verts;
    // Per edge: 0 a wall, 1 + polygon index inside the tile, 0x8000 | side on the tile border.
    std::vector<UInt16> neighbours;
    UInt32 flags = 1;
    UInt8 area = 0;
};

struct ForgedOffMeshLink
{
    ForgedNavPoint start{}, end{};
    float radius = 0.5f;
    bool bothWays = true;
    // 0xFF when the end lies in this tile, else the side of the neighbour cell that holds it.
    UInt8 side = 0xFF;
    UInt8 area = 2;
    UInt32 flags = 1;
    UInt16 type = 0;
};

struct ForgedNavTile
{
    SInt32 x = 0, y = 0, layer = 0;
    UInt32 tileFlags = 0;
    std::vector<ForgedNavPoint> verts;
    std::vector<ForgedNavPolygon> polys;
    std::vector<ForgedOffMeshLink> offMeshLinks;
    // Detail triangles fan each polygon; with a centre height the fan runs around one detail vertex at the
    // polygon's centre raised by that much, so detail heights differ from the polygon's plane.
    bool detailCentre = false;
    float detailCentreRise = 0;
    bool bvTree = true;
    float bvQuantFactor = 4;
    // -1: room for every link the tile's edges and off-mesh links can make.
    SInt32 linkCapacity = -1;
    float walkableHeight = 2, walkableRadius = 0.5f, walkableClimb = 0.5f;
    // The record's id of polygon 0 (0: the record adds no tile). The default writes the id a fresh set gives the
    // tile: salt 1, tile index = the record's position.
    UInt32 recordId = kForgedNavAutoRecordId;
};

struct ForgedNavMesh
{
    ForgedNavPoint origin{0, 0, 0};
    float tileWidth = 8, tileHeight = 8;
    SInt32 maxTiles = 64, maxPolys = 256;
    std::vector<ForgedNavTile> tiles;
    bool bigEndian = false;
};

// One tile's "DNAV" block in the given order.
std::vector<UInt8> ForgeNavTileData(const ForgedNavTile& tile, bool bigEndian);
// The whole blob.
std::vector<UInt8> ForgeNavMeshBlob(const ForgedNavMesh& mesh);

struct ForgedNavGrid
{
    ForgedNavPoint origin{0, 0, 0};
    float cellSize = 1;
    SInt32 cellsPerTile = 4;
    SInt32 tilesX = 1, tilesZ = 1;
    // Walkable cells (global cell x, z); null: all of them.
    std::function<bool(SInt32, SInt32)> walkable;
    // Height of a grid vertex (global vertex x, z); null: the origin's height.
    std::function<float(SInt32, SInt32)> height;
    // Area of a cell; null: 0.
    std::function<UInt8(SInt32, SInt32)> area;
};

// A mesh of one quad polygon per walkable cell, cut into tiles of cellsPerTile x cellsPerTile cells.
ForgedNavMesh ForgeNavGrid(const ForgedNavGrid& grid);
