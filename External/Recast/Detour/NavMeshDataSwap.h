#pragma once
// Byte-order conversion of baked navigation data, for data files written for the other byte order.

#include "Runtime/Utilities/Types.h"

#include <cstddef>

// Converts a whole tile set blob to the other byte order; it takes a blob in either order. The conversion runs on a
// copy that replaces the bytes only when every record and section converted and the records fill the blob exactly,
// so a refused blob is left as it was.
bool dtNavMeshSetSwapEndian(UInt8* bytes, std::size_t size);

// Converts the 26 words of a tile header that arrives in either order; false (nothing changed) unless the magic and
// version read right in one of them or the header does not fit in size.
bool SwapTileDataHeader(UInt8* data, std::size_t size);
// Converts the sections of a tile whose header is already in native order; false (nothing changed) unless the
// header's counts give exactly size bytes.
bool SwapTileData(UInt8* data, std::size_t size);
