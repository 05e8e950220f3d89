#pragma once
// The baked navigation data: a tile set blob ("MSET" header, then per tile a record and a "DNAV" block) exactly as
// it is stored. Every record here is plain 32-bit data so that it can be read in place from the blob; a tile's
// sections follow its header in the order of NavTileSections, each 4-byte aligned by construction.

#include "Runtime/Utilities/Types.h"

#include <cstddef>

constexpr UInt32 kTileSetMagic = 0x4D534554u; // "MSET"
constexpr SInt32 kTileSetVersion = 1;
constexpr UInt32 kTileDataMagic = 0x444E4156u; // "DNAV"
constexpr SInt32 kTileDataVersion = 13;

constexpr int kNavMaxPolyVerts = 6;
constexpr UInt32 kNavNullLink = 0xFFFFFFFFu;
// Neighbour codes of a polygon edge: 0 a wall, 1..0x7FFF polygon (code - 1) of the same tile, 0x8000 | side an edge
// on the tile border facing that side.
constexpr UInt16 kNavExternalLink = 0x8000;
constexpr UInt8 kNavPolyTypeGround = 0;
constexpr UInt8 kNavPolyTypeOffMeshLink = 1;
// Vertex slots an off-mesh link polygon uses for its state word and type.
constexpr int kOffMeshStateSlot = 4;
constexpr int kOffMeshTypeSlot = 5;
constexpr UInt8 kOffMeshBothWays = 0x1;
constexpr UInt8 kNavSideInsideTile = 0xFF;

struct TileSetBlobHeader
{
    UInt32 magic;
    SInt32 version;
    SInt32 tileCount;
    float origin[3];
    float tileWidth;
    float tileHeight;
    SInt32 maxTiles;
    SInt32 maxPolys;
};

struct TileBlobRecord
{
    UInt32 tileId;
    SInt32 dataSize;
};

struct TileDataHeader
{
    UInt32 magic;
    SInt32 version;
    SInt32 x;
    SInt32 y;
    SInt32 layer;
    UInt32 reserved;
    SInt32 polyCount;
    SInt32 vertCount;
    SInt32 linkCapacity;
    SInt32 detailMeshCount;
    SInt32 detailVertCount;
    SInt32 detailTriCount;
    SInt32 bvNodeCount;
    SInt32 offMeshLinkCount;
    SInt32 offMeshBase;
    UInt32 flags;
    float walkableHeight;
    float walkableRadius;
    float walkableClimb;
    float boundsMin[3];
    float boundsMax[3];
    float bvQuantFactor;
};

struct NavPolygon
{
    UInt32 firstLink;
    UInt16 verts[kNavMaxPolyVerts];
    UInt16 neighbours[kNavMaxPolyVerts];
    UInt32 flags;
    UInt8 vertCount;
    UInt8 areaAndType;
    UInt8 padding[2];

    UInt8 GetArea() const { return areaAndType & 0x3F; }
    UInt8 GetType() const { return areaAndType >> 6; }
};

struct NavLink
{
    UInt32 target;
    UInt32 next;
    UInt8 edge;
    UInt8 side;
    UInt8 portalStart;
    UInt8 portalEnd;
};

struct NavDetailMesh
{
    UInt32 vertBase;
    UInt32 triBase;
    UInt16 vertCount;
    UInt16 triCount;
};

struct NavBVNode
{
    UInt16 boundsMin[3];
    UInt16 boundsMax[3];
    SInt32 index;
};

struct OffMeshLinkRecord
{
    float start[3];
    float end[3];
    float radius;
    float costOverride;
    UInt16 poly;
    UInt8 flags;
    UInt8 side;
    UInt32 instance;
};

static_assert(sizeof(TileSetBlobHeader) == 40);
static_assert(sizeof(TileBlobRecord) == 8);
static_assert(sizeof(TileDataHeader) == 104);
static_assert(sizeof(NavPolygon) == 36);
static_assert(sizeof(NavLink) == 12);
static_assert(sizeof(NavDetailMesh) == 12);
static_assert(sizeof(NavBVNode) == 16);
static_assert(sizeof(OffMeshLinkRecord) == 40);

// Byte offsets of a tile's sections from the start of its header, from the header's counts (64-bit, so that
// hostile counts cannot wrap). Negative counts are the caller's to refuse before using these.
struct NavTileSections
{
    UInt64 verts, polys, links, detailMeshes, detailVerts, detailTris, bvNodes, offMeshLinks, end;
};
NavTileSections ComputeNavTileSections(const TileDataHeader& header);
