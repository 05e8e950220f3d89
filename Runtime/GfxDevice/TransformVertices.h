#pragma once
// The CPU vertex transform of dynamic batching: a mesh's interleaved vertices are brought into world space and
// written packed into the batch's buffer, so that many small meshes draw as one.

#include "Runtime/GfxDevice/VBO.h"

// Transforms vertexCount vertices whose channels start at channels[i] (null when absent; the position is required)
// and share sourceStride, and writes them packed into destination, the present channels in channel order.
// matrix is column-major (row r, column c at index c * 4 + r). Positions take the full transform; normals and the
// xyz of tangents the upper 3x3, without renormalising; tangent w, colours and uvs are copied.
void TransformVerticesInterleaved(const void* const channels[kVertexChannelCount], int sourceStride, void* destination,
                                  const float matrix[16], int vertexCount);
