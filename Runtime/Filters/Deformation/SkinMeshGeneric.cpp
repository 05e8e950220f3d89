// The portable skinning loops. Built without contracting multiplies and adds into fused operations, so their results
// do not depend on what the compiler chooses and the vector routines can be held to them.

#include "Runtime/Filters/Deformation/SkinMesh.h"
#include "Runtime/Filters/Deformation/SkinMeshBlend.h"
#include "Runtime/GfxDevice/SkinMeshInfo.h"

#include <cstring>

namespace
{
// Copies the bytes instead of casting the pointer, because a channel may start at any byte offset
// and a cast would break the alignment and aliasing rules.
float LoadFloat(const UInt8* p)
{
    float value;
    std::memcpy(&value, p, sizeof(value));
    return value;
}

void StoreFloats(UInt8* p, const float* values, int count)
{
    std::memcpy(p, values, std::size_t(count) * sizeof(float));
}

// One Newton step on the classic bit-trick estimate of 1 / sqrt(s); a zero vector stays zero.
float ApproximateInverseSqrt(float s)
{
    UInt32 bits;
    std::memcpy(&bits, &s, sizeof(bits));
    // For s = 1 the bits 0x3F800000 give 0x3F7759DF, about 0.9662, and the Newton step below
    // raises it to about 0.9983.
    bits = 0x5F3759DFu - (bits >> 1);
    float y;
    std::memcpy(&y, &bits, sizeof(y));
    // For s = 0 the estimate is huge but finite, and so is its square, so the caller multiplies
    // its zeros by a finite number and gets no NaN.
    return y * (1.5f - y * y * (0.5f * s));
}

// m (3 x 4, column-major) times the direction d, normalized, into r.
void TransformDirection(const float m[12], const float d[3], float r[3])
{
    // The translation in m[9] to m[11] is left out: a direction turns with the bones but does not
    // move with them.
    r[0] = m[0] * d[0] + m[3] * d[1] + m[6] * d[2];
    r[1] = m[1] * d[0] + m[4] * d[1] + m[7] * d[2];
    r[2] = m[2] * d[0] + m[5] * d[1] + m[8] * d[2];
    const float scale = ApproximateInverseSqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    r[0] *= scale;
    r[1] *= scale;
    r[2] *= scale;
}

template <int kBones, bool kNormal, bool kTangent> void SkinLoop(const SkinMeshInfo& info)
{
    const UInt8* in = static_cast<const UInt8*>(info.inVertices);
    UInt8* out = static_cast<UInt8*>(info.outVertices);
    // Rounded down to whole 4-byte words, as the vector routine counts them: 20 bytes stay 20, 22
    // would copy 20.
    const std::size_t copyBytes = std::size_t(info.copySize / 4) * 4;
    for (int vertex = 0; vertex < info.vertexCount; ++vertex)
    {
        float m[12];
        // Blended once per vertex; position, normal and tangent below all use this matrix.
        BlendSkinMatrix<kBones>(info.boneMatrices, info.compactSkin, vertex, m);

        float p[3] = {LoadFloat(in), LoadFloat(in + 4), LoadFloat(in + 8)};
        float r[3];
        r[0] = m[0] * p[0] + m[3] * p[1] + m[6] * p[2] + m[9];
        r[1] = m[1] * p[0] + m[4] * p[1] + m[7] * p[2] + m[10];
        r[2] = m[2] * p[0] + m[5] * p[1] + m[8] * p[2] + m[11];
        StoreFloats(out, r, 3);

        if constexpr (kNormal)
        {
            const UInt8* source = in + info.normalOffset;
            float n[3] = {LoadFloat(source), LoadFloat(source + 4), LoadFloat(source + 8)};
            TransformDirection(m, n, r);
            StoreFloats(out + info.normalOffset, r, 3);
        }
        // These bytes come from the input on every pass, since the output may be a buffer that
        // holds nothing useful yet.
        if (copyBytes != 0)
            std::memcpy(out + info.copyOffset, in + info.copyOffset, copyBytes);
        if constexpr (kTangent)
        {
            const UInt8* source = in + info.tangentOffset;
            float t[3] = {LoadFloat(source), LoadFloat(source + 4), LoadFloat(source + 8)};
            TransformDirection(m, t, r);
            StoreFloats(out + info.tangentOffset, r, 3);
            // The sign in w is copied bit for bit.
            std::memcpy(out + info.tangentOffset + 12, source + 12, 4);
        }
        in += info.inStride;
        // The channel offsets are the same on both sides, but each side steps by its own stride.
        out += info.outStride;
    }
}

template <bool kNormal, bool kTangent> void SkinForBoneCount(const SkinMeshInfo& info)
{
    // Turns the run-time bone count into a template argument, so the choice is made once per mesh
    // and not once per vertex.
    switch (info.bonesPerVertex)
    {
    case 1:
        SkinLoop<1, kNormal, kTangent>(info);
        break;
    case 2:
        SkinLoop<2, kNormal, kTangent>(info);
        break;
    case 4:
        SkinLoop<4, kNormal, kTangent>(info);
        break;
    default:
        break;
    }
}
} // namespace

void SkinMeshGeneric(SkinMeshInfo& info)
{
    // Tested before any work, since the tangent copy at the end would otherwise still write for a
    // refused bone count.
    if (info.bonesPerVertex != 1 && info.bonesPerVertex != 2 && info.bonesPerVertex != 4)
        return;
    if (info.hasNormals && info.hasTangents)
        SkinForBoneCount<true, true>(info);
    else if (info.hasNormals)
        SkinForBoneCount<true, false>(info);
    else
    {
        // This loop leaves the 16 tangent bytes alone, and the copied region does not include
        // them, so they need the pass that follows.
        SkinForBoneCount<false, false>(info);
        if (info.hasTangents)
            CopySkinTangentsUnchanged(info);
    }
}
