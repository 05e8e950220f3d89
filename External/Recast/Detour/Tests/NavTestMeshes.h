#pragma once
// Tile sets built from DataForge blobs for the navigation tests.

#include "External/Recast/Detour/NavTileSet.h"
#include "Tools/DataForge/ForgeNavMeshData.h"

#include <memory>

struct NavTileSetDeleter
{
    void operator()(NavTileSet* set) const { FreeNavTileSet(set); }
};
using NavTileSetPtr = std::unique_ptr<NavTileSet, NavTileSetDeleter>;

// The set built from the mesh's blob; status receives the build's result (the set is returned either way).
inline NavTileSetPtr BuildNavTileSet(const ForgedNavMesh& mesh, NavStatus* status = nullptr)
{
    const std::vector<UInt8> blob = ForgeNavMeshBlob(mesh);
    NavTileSetPtr set(AllocNavTileSet());
    const NavStatus result = set->InitFromBlob(blob.data(), blob.size());
    if (status != nullptr)
        *status = result;
    return set;
}
