/*
 * Lays a tile's sections end to end behind its 104-byte header, each starting where the one before
 * ends: with 2 vertices and 1 polygon, polys starts at 128 and links at 164.
 */
#include "External/Recast/Detour/NavMeshData.h"

NavTileSections ComputeNavTileSections(const TileDataHeader& header)
{
    // Going through 32 bits first keeps a negative count from sign-extending.
    auto bytes = [](SInt32 count, UInt64 elementSize)
    { return static_cast<UInt64>(static_cast<UInt32>(count)) * elementSize; };
    NavTileSections s;
    s.verts = sizeof(TileDataHeader);
    s.polys = s.verts + bytes(header.vertCount, 12);
    s.links = s.polys + bytes(header.polyCount, sizeof(NavPolygon));
    s.detailMeshes = s.links + bytes(header.linkCapacity, sizeof(NavLink));
    s.detailVerts = s.detailMeshes + bytes(header.detailMeshCount, sizeof(NavDetailMesh));
    s.detailTris = s.detailVerts + bytes(header.detailVertCount, 12);
    s.bvNodes = s.detailTris + bytes(header.detailTriCount, 8);
    s.offMeshLinks = s.bvNodes + bytes(header.bvNodeCount, sizeof(NavBVNode));
    s.end = s.offMeshLinks + bytes(header.offMeshLinkCount, sizeof(OffMeshLinkRecord));
    return s;
}
