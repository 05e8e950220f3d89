#pragma once
// Which polygons a search may enter (flags against an include and an exclude mask; off-mesh links only while
// activated) and what each of the 32 navigation layers costs per unit of distance.

#include "External/Recast/Detour/NavMeshData.h"
#include "External/Recast/Detour/NavTileSet.h"

constexpr int kNavLayerCount = 32;

struct NavFilter
{
    float areaCost[kNavLayerCount];
    UInt32 includeFlags;
    UInt32 excludeFlags;

    NavFilter() { Reset(); }
    explicit NavFilter(UInt32 walkableMask)
    {
        Reset();
        includeFlags = walkableMask;
    }
    void Reset()
    {
        for (float& cost : areaCost)
            cost = 1.0f;
        includeFlags = 0xFFFFFFFFu;
        excludeFlags = 0;
    }
    bool Passes(const NavPolygon& poly) const
    {
        if ((poly.flags & includeFlags) == 0 || (poly.flags & excludeFlags) != 0)
            return false;
        return poly.GetType() != kNavPolyTypeOffMeshLink || (poly.verts[kOffMeshStateSlot] & kOffMeshActivated) != 0;
    }
};
