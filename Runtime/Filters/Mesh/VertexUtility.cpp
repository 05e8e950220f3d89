/*
 * Builds smooth vertex normals from indexed triangles and finds the largest index in a range,
 * keeping no state between calls.
 */
#include "Runtime/Filters/Mesh/VertexUtility.h"

#include <algorithm>

void CalculateVertexNormals(StrideIterator<Vector3f> positions, const UInt32* indices, UInt32 vertexCount,
                            UInt32 triangleCount, StrideIterator<Vector3f> normals)
{
    // The output walk is also the accumulator, so it starts at zero; positions are still read
    // while it is written, so the two must not overlap.
    FillStrided(Vector3f::zero, normals, vertexCount);
    for (UInt32 t = 0; t < triangleCount; ++t)
    {
        const UInt32 i0 = indices[t * 3 + 0];
        const UInt32 i1 = indices[t * 3 + 1];
        const UInt32 i2 = indices[t * 3 + 2];
        if (i0 >= vertexCount || i1 >= vertexCount || i2 >= vertexCount)
            continue;
        const Vector3f p0 = positions[i0];
        // For (0,0,0), (1,0,0), (0,1,0) this gives (0,0,1); swapping two indices of the triangle
        // negates it.
        const Vector3f faceNormal = Cross(positions[i1] - p0, positions[i2] - p0);
        normals[i0] += faceNormal;
        normals[i1] += faceNormal;
        normals[i2] += faceNormal;
    }
    for (UInt32 v = 0; v < vertexCount; ++v)
        normals[v] = NormalizeSafe(normals[v]);
}

UInt32 LargestIndex(const void* indices, int count, bool sixteenBit)
{
    // Starting from 0 makes an empty range indistinguishable from one holding just index 0.
    UInt32 largest = 0;
    if (sixteenBit)
    {
        const UInt16* values = static_cast<const UInt16*>(indices);
        for (int i = 0; i < count; ++i)
            largest = std::max<UInt32>(largest, values[i]);
    }
    else
    {
        const UInt32* values = static_cast<const UInt32*>(indices);
        for (int i = 0; i < count; ++i)
            largest = std::max(largest, values[i]);
    }
    return largest;
}
