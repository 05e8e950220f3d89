#pragma once
// Pieces the skinning kernels share: the blend of one vertex's bone matrices and the tangent pass-through of meshes
// without normals. Internal to Filters/Deformation.

#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/GfxDevice/SkinMeshInfo.h"
#include "Runtime/Math/Matrix4x4.h"

#include <cstring>

// The weighted sum of the vertex's bone matrices, upper 3 x 4 part, column-major (m[column * 3 + row]).
template <int kBones> inline void BlendSkinMatrix(const Matrix4x4f* bones, const void* skin, int vertex, float m[12])
{
    if constexpr (kBones == 1)
    {
        const float* b = bones[static_cast<const SInt32*>(skin)[vertex]].GetPtr();
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 3; ++r)
                m[c * 3 + r] = b[c * 4 + r];
    }
    else if constexpr (kBones == 2)
    {
        const BoneInfluence2& influence = static_cast<const BoneInfluence2*>(skin)[vertex];
        const float* b0 = bones[influence.boneIndex[0]].GetPtr();
        const float* b1 = bones[influence.boneIndex[1]].GetPtr();
        const float w0 = influence.weight[0];
        const float w1 = influence.weight[1];
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 3; ++r)
                m[c * 3 + r] = w0 * b0[c * 4 + r] + w1 * b1[c * 4 + r];
    }
    else
    {
        const BoneInfluence& influence = static_cast<const BoneInfluence*>(skin)[vertex];
        const float* b0 = bones[influence.boneIndex[0]].GetPtr();
        const float* b1 = bones[influence.boneIndex[1]].GetPtr();
        const float* b2 = bones[influence.boneIndex[2]].GetPtr();
        const float* b3 = bones[influence.boneIndex[3]].GetPtr();
        const float* w = influence.weight;
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 3; ++r)
                m[c * 3 + r] =
                    w[0] * b0[c * 4 + r] + w[1] * b1[c * 4 + r] + w[2] * b2[c * 4 + r] + w[3] * b3[c * 4 + r];
    }
}

// Tangents of a mesh without normals are not skinned; they pass through so the output holds no stale bytes.
inline void CopySkinTangentsUnchanged(const SkinMeshInfo& info)
{
    const UInt8* in = static_cast<const UInt8*>(info.inVertices) + info.tangentOffset;
    UInt8* out = static_cast<UInt8*>(info.outVertices) + info.tangentOffset;
    for (int vertex = 0; vertex < info.vertexCount; ++vertex)
        std::memcpy(out + std::size_t(vertex) * info.outStride, in + std::size_t(vertex) * info.inStride, 16);
}
