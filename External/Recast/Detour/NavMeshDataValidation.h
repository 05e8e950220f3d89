#pragma once
// The structural check of baked navigation data in native byte order, run before any of it is used: every section
// against the header counts and the bytes given, every vertex, neighbour, detail, tree and off-mesh index against the
// array it names. Data that passes can be walked by the tile set without further bounds checks.

#include "External/Recast/Detour/NavStatus.h"

#include <cstddef>

// Checks one "DNAV" block of size bytes. maxPolysPerTile bounds the polygon count (the polygon field of an id);
// 0 or less leaves it unbounded.
NavStatus ValidateNavTileData(const UInt8* data, std::size_t size, SInt32 maxPolysPerTile);
// Checks a whole "MSET" blob: header, record walk (the records fill the blob exactly) and every tile that would be
// added. Wrong magic and version give their own detail flags; anything else invalid parameter.
NavStatus ValidateNavTileSetBlob(const UInt8* blob, std::size_t size);

// The polygon-index width an id needs for maxPolys (rounded up to a power of two); 0 for counts below 1.
UInt32 NavIdBitsFor(SInt32 maximum);
