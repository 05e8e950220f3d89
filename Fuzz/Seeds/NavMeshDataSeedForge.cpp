// NavMeshDataSeedForge: writes the seed inputs of the navigation-data fuzz target (Fuzz/NavMeshDataFuzzer.cpp):
// forged blobs (one tile, four tiles with a wall and an off-mesh link across a border, detail centres, a tile without
// a tree, a big-endian copy), each followed by the two points of the searches.
//
//     NavMeshDataSeedForge Fuzz/corpus/navmesh_data
//
// The files are committed; run it again when the forged layouts change.

#include "Tools/DataForge/ForgeNavMeshData.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace
{
bool Write(const std::string& folder, const char* name, ForgedNavMesh mesh, const float (&points)[6])
{
    std::vector<UInt8> bytes = ForgeNavMeshBlob(mesh);
    const UInt8* tail = reinterpret_cast<const UInt8*>(points);
    bytes.insert(bytes.end(), tail, tail + sizeof(points));
    std::ofstream file(folder + "/" + name, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: NavMeshDataSeedForge <folder>\n");
        return 1;
    }
    const std::string folder = argv[1];
    ForgedNavGrid single;
    const float across[6] = {0.5f, 0, 0.5f, 3.5f, 0, 3.5f};
    bool ok = Write(folder, "one_tile", ForgeNavGrid(single), across);

    ForgedNavGrid walled;
    walled.tilesX = walled.tilesZ = 2;
    walled.walkable = [](SInt32 x, SInt32 z) { return !(x == 3 && z < 6); };
    walled.height = [](SInt32 vx, SInt32 vz) { return 0.1f * vx + 0.05f * vz; };
    ForgedNavMesh mesh = ForgeNavGrid(walled);
    mesh.maxPolys = 32;
    ForgedOffMeshLink link;
    link.start = {2.5f, 0.3f, 1.5f};
    link.end = {4.5f, 0.5f, 1.5f};
    link.side = 0;
    mesh.tiles[0].offMeshLinks.push_back(link);
    mesh.tiles[1].detailCentre = true;
    mesh.tiles[1].detailCentreRise = 0.2f;
    mesh.tiles[2].bvTree = false;
    const float aroundWall[6] = {0.5f, 0, 0.5f, 6.5f, 0.8f, 1.5f};
    ok = ok && Write(folder, "four_tiles", mesh, aroundWall);
    mesh.bigEndian = true;
    ok = ok && Write(folder, "four_tiles_big_endian", mesh, aroundWall);
    if (!ok)
        std::fprintf(stderr, "NavMeshDataSeedForge: could not write into %s\n", folder.c_str());
    return ok ? 0 : 1;
}
