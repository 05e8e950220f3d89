#pragma once
// TerrainIndexGenerator: the index lists of a terrain render patch, a 17 x 17 vertex grid (vertex (r, c) has index
// r * 17 + c; r runs along X, c along Z). For each of the 16 edge masks one list covers the 16 x 16 cells once,
// with one winding and every cell split along the diagonal from (r, c) to (r + 1, c + 1). A set bit keeps all 17
// vertices of its edge; a clear bit stitches the edge to a neighbour one level coarser, using only the even ones.
//   bit 0: edge r = 0 (-X)   bit 1: edge r = 16 (+X)   bit 2: edge c = 16 (+Z)   bit 3: edge c = 0 (-Z)
// The lists do not depend on the patch, so they are built once per mask and shared by every patch of every
// terrain. They stay triangle lists rather than strips: a list needs no stripifier that might split it.

#include "Runtime/Utilities/Types.h"

namespace TerrainIndexGenerator
{
enum
{
    kPatchVertexSide = 17,
    kPatchCells = 16,
    kMaxPatchIndices = 1536 // mask 15: 512 triangles
};

// The triangle list of the mask (only its low 4 bits count) into out, which holds kMaxPatchIndices; returns the
// index count, 1536 - 24 * (number of stitched edges).
int BuildPatchTriangles(int edgeMask, UInt32* out);

// The cached 16-bit triangle list of the mask, built on first use and kept for the process's life. Main thread
// only; the caller must neither change nor free it.
const UInt16* GetPatchIndices(int edgeMask, int& outCount);
} // namespace TerrainIndexGenerator
