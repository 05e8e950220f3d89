#pragma once
// SkinMeshInfo: one skinned mesh handed to the device's skinning batch (GfxDevice::StartSkinningBatch,
// QueueSkinMesh, FinishSkinningBatch). The skinned renderer fills it; the skinning job reads it on a worker thread
// and writes the skinned vertices to outVertices, which the device points at the output buffer's mapped stream.
// The device owns boneMatrices once the info is queued (or refused) and frees them after the batch.

#include "Runtime/Utilities/Types.h"

class Matrix4x4f;

struct SkinMeshInfo
{
    const void* compactSkin = nullptr; // per-vertex bone indices and weights in the form for bonesPerVertex
    int bonesPerVertex = 0;            // 1, 2 or 4
    const void* inVertices = nullptr;
    void* outVertices = nullptr; // written by the device from the output buffer
    int inStride = 0;
    int outStride = 0;
    int normalOffset = -1;  // within a vertex; -1 without normals
    int tangentOffset = -1; // within a vertex; -1 without tangents
    int vertexCount = 0;
    Matrix4x4f* boneMatrices = nullptr; // allocated under kMemSkinning; freed by the device after the batch
    int boneCount = 0;
};
