#pragma once
// The navigation mesh in memory: a grid of tiles, each the polygons, vertices, detail triangles, tree and off-mesh
// links of one baked block, linked to each other when added. Polygons are named by 32-bit ids (salt, tile index,
// polygon index; 0 is none). Its shape is fixed once built; only the run-time state of off-mesh links changes.
// All memory comes from the navigation allocation hooks.

#include "External/Recast/Detour/NavMeshData.h"
#include "External/Recast/Detour/NavStatus.h"

#include <cstddef>

using PolyId = UInt32;

struct TileSetParams
{
    float origin[3];
    float tileWidth;
    float tileHeight;
    SInt32 maxTiles;
    SInt32 maxPolys;
};

// Off-mesh link state bits (vertex slot 4 of a link polygon).
constexpr UInt16 kOffMeshActivated = 0x1;
constexpr UInt16 kOffMeshOccupied = 0x2;
constexpr UInt16 kOffMeshHasInstance = 0x4;
constexpr UInt16 kOffMeshHasCostOverride = 0x8;

// Tile flag: the tile set frees the data block with the tile.
constexpr SInt32 kNavTileFreeData = 0x1;

struct NavTile
{
    UInt32 salt;
    UInt32 linksFreeList;
    TileDataHeader* header;
    NavPolygon* polys;
    float* verts;
    NavLink* links;
    NavDetailMesh* detailMeshes;
    float* detailVerts;
    UInt16* detailTris; // four 16-bit words per triangle
    NavBVNode* bvTree;
    OffMeshLinkRecord* offMeshLinks;
    UInt8* data;
    SInt32 dataSize;
    SInt32 flags;
    NavTile* next;
};

class NavTileSet
{
public:
    // Capacity is the number of tile slots; fails with invalid parameter when the id leaves fewer than 10 salt bits.
    NavStatus Init(const TileSetParams& params, SInt32 tileCapacity);
    // Builds the set from a native-order blob; the structural check runs before any tile is added. Tile data is
    // copied, so the blob may go once this returns.
    NavStatus InitFromBlob(const UInt8* blob, std::size_t size);
    // Adds one block of size bytes (checked first). With kNavTileFreeData the set takes ownership of data when
    // the tile is added. restoreId names the slot and salt to take (0: the next free slot).
    NavStatus AddTile(UInt8* data, SInt32 size, SInt32 flags, PolyId restoreId, PolyId* outId);

    const NavTile* GetTileAt(SInt32 x, SInt32 y, SInt32 layer) const;
    // Tiles of a cell in chain order, at most max; returns the count.
    int GetTilesAt(SInt32 x, SInt32 y, const NavTile** tiles, int max) const;
    int GetNeighbourTilesAt(SInt32 x, SInt32 y, int side, const NavTile** tiles, int max) const;
    void CalcTileLocation(const float* position, SInt32* x, SInt32* y) const;
    const NavTile* GetTileByIndex(SInt32 i) const;
    SInt32 GetTileCapacity() const { return m_TileCapacity; }
    SInt32 GetStoredTileCount() const { return m_StoredTileCount; }
    // Polygons of every added tile: walks that cross polygons one by one never need more steps than this.
    SInt64 GetTotalPolyCount() const { return m_TotalPolyCount; }
    // The range of cells that hold tiles; false when there are none. Cell loops clamp to it, so a huge query box
    // costs no more than the mesh.
    bool GetCellBounds(SInt32* minX, SInt32* minY, SInt32* maxX, SInt32* maxY) const;

    NavStatus GetTileAndPolyById(PolyId id, const NavTile** tile, const NavPolygon** poly) const;
    void GetTileAndPolyByIdUnchecked(PolyId id, const NavTile** tile, const NavPolygon** poly) const;
    bool IsValidPolyId(PolyId id) const;
    PolyId GetPolyIdBase(const NavTile* tile) const;
    PolyId EncodePolyId(UInt32 salt, UInt32 tileIndex, UInt32 polyIndex) const;
    void DecodePolyId(PolyId id, UInt32& salt, UInt32& tileIndex, UInt32& polyIndex) const;
    UInt32 GetTileIndex(const NavTile* tile) const { return static_cast<UInt32>(tile - m_Tiles); }

    NavStatus GetOffMeshLinkEndPoints(PolyId previous, PolyId link, float* start, float* end) const;
    NavStatus SetOffMeshLinkActivated(PolyId link, bool activated);
    NavStatus SetOffMeshLinkOccupied(PolyId link, bool occupied);
    NavStatus SetOffMeshLinkInstance(PolyId link, UInt32 instance);
    NavStatus GetOffMeshLinkInstance(PolyId link, UInt32* instance) const;
    NavStatus SetOffMeshLinkCostOverride(PolyId link, float cost);
    NavStatus GetOffMeshLinkState(PolyId link, UInt16* state) const;
    NavStatus GetOffMeshLinkType(PolyId link, UInt16* type) const;
    // The record of a link polygon, or null.
    const OffMeshLinkRecord* GetOffMeshLinkRecord(PolyId link) const;

    // Advances on every change of link state or cost; never 0.
    UInt32 GetChangeCounter() const { return m_ChangeCounter; }
    UInt32 GetSaltBits() const { return m_SaltBits; }
    UInt32 GetTileBits() const { return m_TileBits; }
    UInt32 GetPolyBits() const { return m_PolyBits; }
    const TileSetParams& GetParams() const { return m_Params; }

    // The nearest ground polygon of one tile to centre within centre +- extents, and its nearest point; 0 for none.
    PolyId FindNearestPolyInTile(const NavTile* tile, const float* centre, const float* extents, float* nearest) const;
    // Ground polygons of one tile whose bounds overlap the box, at most max.
    int QueryPolysInTileUnfiltered(const NavTile* tile, const float* qmin, const float* qmax, PolyId* ids,
                                   int max) const;
    // The same walk keeping only the polygons accept takes (null: all).
    using PolyPredicate = bool (*)(const NavPolygon& poly, const void* context);
    int QueryPolysInTileWhere(const NavTile* tile, const float* qmin, const float* qmax, PolyId* ids, int max,
                              PolyPredicate accept, const void* context) const;
    void ClosestPointInPolyFan(const NavTile* tile, const NavPolygon* poly, const float* position,
                               float* closest) const;
    // The polygon's vertex positions, copied into out (at most 6 x 3 floats); returns the count.
    int CopyPolyVerts(const NavTile* tile, const NavPolygon* poly, float* out) const;

    // Used by the free function only.
    void Release();

private:
    NavStatus AddCheckedTile(UInt8* data, SInt32 size, SInt32 flags, PolyId restoreId, PolyId* outId);
    NavStatus LinkPolyOf(PolyId link, NavTile** tile, NavPolygon** poly, OffMeshLinkRecord** record) const;
    UInt32 AllocLink(NavTile* tile);
    void ConnectInternalLinks(NavTile* tile);
    void ConnectInternalOffMeshLinks(NavTile* tile);
    void ConnectExternalLinks(NavTile* tile, const NavTile* target, int side);
    void ConnectExternalOffMeshLinks(NavTile* tile, NavTile* target, int side);
    int FindConnectingPolys(const float* va, const float* vb, const NavTile* tile, int side, PolyId* ids, float* areas,
                            int max) const;
    void AdvanceChangeCounter();
    UInt32 LookupHash(SInt32 x, SInt32 y) const;

    TileSetParams m_Params;
    float m_Origin[3];
    float m_TileWidth, m_TileHeight;
    SInt32 m_TileCapacity;
    SInt32 m_LookupSize, m_LookupMask;
    SInt32 m_StoredTileCount;
    NavTile** m_Lookup;
    NavTile* m_NextFree;
    NavTile* m_Tiles;
    UInt32 m_SaltBits, m_TileBits, m_PolyBits;
    UInt32 m_ChangeCounter;
    SInt32 m_CellMin[2], m_CellMax[2];
    bool m_HasTiles;
    SInt64 m_TotalPolyCount;
};

// A zeroed set with change counter 1, or null when the allocation hook fails.
NavTileSet* AllocNavTileSet();
// Frees the set, its lookup and tiles and every data block the set owns; null is ignored.
void FreeNavTileSet(NavTileSet* set);

// Span overlap of two border edges given as (along, height) end points, start before end.
bool OverlapSlabs(const float* amin, const float* amax, const float* bmin, const float* bmax, float px, float py);
