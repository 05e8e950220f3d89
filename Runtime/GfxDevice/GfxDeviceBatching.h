#pragma once
// The helpers behind the device's batching (GfxDevice::StartStaticBatch ... FlushDynamicBatch): gathering the index
// ranges of several meshes into one index list, and bringing their vertices into world space for a dynamic batch.
//
// Static batches draw index ranges of one shared vertex buffer with a single call; the indices are gathered into one
// process-wide buffer of kStaticBatchIndexLimit indices. Dynamic batches transform the vertices of several small
// meshes on the CPU into the device's ChunkedVBO and shift their indices to the vertices' new places. Strip ranges
// are joined by two degenerate triangles (the previous range's last index, then the new range's first) and an odd
// range is padded with its last index, so that the next range starts with the same winding.

#include "Runtime/GfxDevice/VBO.h"

// Capacity of the static-batch index buffer, in indices. Callers count each range's index count plus 3 (room for
// joining strips) and end a batch before the sum exceeds it.
constexpr int kStaticBatchIndexLimit = 32000;
inline int StaticBatchIndexLimit()
{
    return kStaticBatchIndexLimit;
}

// Indices that appending n indices adds to a list that holds `count` already: n for lists; for strips 2 more to join
// a non-empty list and 1 more when n is odd.
int BatchIndicesNeeded(int count, int n, bool strips);

// Appends n source indices at dst[count], joining strips as described above; answers the new count. The caller
// keeps the result within the buffer (BatchIndicesNeeded).
int AppendBatchIndices(UInt16* dst, int count, const UInt16* src, int n, bool strips);

// Writes n indices read from indexBase + firstIndexByte to dst, each shifted by vertexOffset - firstVertex; strips
// with a non-zero vertexOffset are first joined to the index before dst (which must exist), and an odd n is padded.
// Answers the indices written.
int AppendOffsetIndices(UInt16* dst, const UInt8* indexBase, int firstIndexByte, int n, UInt32 firstVertex,
                        UInt32 vertexOffset, bool strips);

// Transforms count vertices of source, from firstVertex on, into destination, packed in channel order: positions
// by the full matrix, normals and tangent xyz by its upper 3x3 (not renormalised), tangent w, colours and uvs
// copied. The source is one interleaved stream (non-zero stride) or separate tightly packed arrays. Answers count.
int TransformBatchVertices(void* destination, const float matrix[16], const VBOVertexInput& source, int firstVertex,
                           int count);
