#pragma once
// Small vertex helpers shared by the mesh, its editing operations and skinning.

#include "Runtime/Filters/Mesh/VertexData.h"
#include "Runtime/Math/Vector3.h"

// Writes value into count elements of a channel walk.
template <class T> void FillStrided(const T& value, StrideIterator<T> destination, UInt32 count)
{
    for (UInt32 i = 0; i < count; ++i, ++destination)
        *destination = value;
}

// Smooth normals from triangles: every triangle adds its unnormalised face normal (so larger triangles weigh more)
// to its three vertices, then each sum is normalised; a vertex no triangle uses gets (0, 0, 0). indices holds
// triangleCount triples; a triangle naming a vertex at or past vertexCount is skipped.
void CalculateVertexNormals(StrideIterator<Vector3f> positions, const UInt32* indices, UInt32 vertexCount,
                            UInt32 triangleCount, StrideIterator<Vector3f> normals);

// The largest index of an index range, read at its own width (16 or 32 bits); 0 for an empty range. The walk has no
// early exit, so it runs in vector steps.
UInt32 LargestIndex(const void* indices, int count, bool sixteenBit);
