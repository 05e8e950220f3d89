#pragma once
// SkinMeshInfo: one skinned mesh handed to the device's skinning batch (GfxDevice::StartSkinningBatch,
// QueueSkinMesh, FinishSkinningBatch). The skinned renderer fills it; the skinning job reads it on a worker thread
// and writes the skinned vertices to outVertices, which the device points at the output buffer's mapped stream.
// The device owns boneMatrices once the info is queued (or refused) and frees them after the batch.
//
// Vertex layout: one interleaved stream; the position (3 floats) at offset 0, the normal (3 floats) at normalOffset,
// the tangent (xyz direction and w sign) at tangentOffset, and the bytes the skinning leaves alone (colour and uv
// sets) in the copied region [copyOffset, copyOffset + copySize).

#include "Runtime/Utilities/Types.h"

class Matrix4x4f;
class VertexData;

struct SkinMeshInfo
{
    const void* compactSkin = nullptr; // per-vertex bone indices and weights in the form for bonesPerVertex
    int bonesPerVertex = 0;            // 1, 2 or 4
    const void* inVertices = nullptr;
    void* outVertices = nullptr; // written by the device from the output buffer
    int inStride = 0;
    int outStride = 0;
    int copyOffset = 0;     // within a vertex: first byte copied unchanged
    int copySize = 0;       // bytes copied unchanged per vertex, a multiple of 4
    int normalOffset = -1;  // within a vertex; -1 without normals
    int tangentOffset = -1; // within a vertex; -1 without tangents
    bool hasNormals = false;
    bool hasTangents = false;
    int vertexCount = 0;
    const VertexData* vertexData = nullptr; // the mesh's vertices that inVertices points into
    Matrix4x4f* boneMatrices = nullptr;     // allocated under kMemSkinning; freed by the device after the batch
    int boneCount = 0;

    // Back to the state of a new record (no matrices are freed).
    void Clear() { *this = SkinMeshInfo(); }
    // boneCount matrices, 64-byte aligned so the vector kernels load whole columns; false when memory is refused.
    bool AllocateBoneMatrices(int count);
    // Frees the matrices, if any, and forgets them.
    void FreeBoneMatrices();
};
