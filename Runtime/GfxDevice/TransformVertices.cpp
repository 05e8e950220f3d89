/*
 * Runs a mesh's vertices through a matrix on the CPU and packs the result. Each present channel
 * has its own read cursor, and all of them advance by the shared stride, while a single write
 * cursor grows by exactly what was written. Positions are transformed as points, normals and
 * tangents as directions, and the other channels are copied.
 */
#include "Runtime/GfxDevice/TransformVertices.h"

#include <cstring>

namespace
{
// Treats the input as having w = 1, so m[12] to m[14] add the translation: an identity matrix with
// m[12] = 5 takes (1, 2, 3) to (6, 2, 3). in and out must not overlap, since in[0] is read again
// after out[0] is written.
void TransformPoint(const float m[16], const float* in, float* out)
{
    out[0] = m[0] * in[0] + m[4] * in[1] + m[8] * in[2] + m[12];
    out[1] = m[1] * in[0] + m[5] * in[1] + m[9] * in[2] + m[13];
    out[2] = m[2] * in[0] + m[6] * in[1] + m[10] * in[2] + m[14];
}

// Leaves out the translation, so moving a mesh does not alter its directions. A uniform scale of 2
// doubles their length.
void TransformDirection(const float m[16], const float* in, float* out)
{
    out[0] = m[0] * in[0] + m[4] * in[1] + m[8] * in[2];
    out[1] = m[1] * in[0] + m[5] * in[1] + m[9] * in[2];
    out[2] = m[2] * in[0] + m[6] * in[1] + m[10] * in[2];
}
} // namespace

void TransformVerticesInterleaved(const void* const channels[kVertexChannelCount], int sourceStride, void* destination,
                                  const float matrix[16], int vertexCount)
{
    const UInt8* source[kVertexChannelCount];
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
        source[channel] = static_cast<const UInt8*>(channels[channel]);
    UInt8* out = static_cast<UInt8*>(destination);

    for (int v = 0; v < vertexCount; ++v)
    {
        // memcpy in and out: neither the mesh's stride nor the batch buffer promise float alignment.
        float in[4];
        float result[4];

        std::memcpy(in, source[kVertexChannelPosition], 12);
        TransformPoint(matrix, in, result);
        std::memcpy(out, result, 12);
        out += 12;
        if (source[kVertexChannelNormal] != nullptr)
        {
            std::memcpy(in, source[kVertexChannelNormal], 12);
            TransformDirection(matrix, in, result);
            std::memcpy(out, result, 12);
            out += 12;
        }
        // This order, with the tangent afterwards, matches the channel numbering. Position, colour
        // and the first uv set take 12 + 4 + 8 = 24 bytes per vertex.
        for (int channel : {kVertexChannelColor, kVertexChannelTexCoord0, kVertexChannelTexCoord1})
        {
            if (source[channel] == nullptr)
                continue;
            const int size = VertexChannelElementSize(channel);
            std::memcpy(out, source[channel], size);
            out += size;
        }
        if (source[kVertexChannelTangent] != nullptr)
        {
            std::memcpy(in, source[kVertexChannelTangent], 16);
            TransformDirection(matrix, in, result);
            // TransformDirection writes three floats only, so w has to be carried over before 16
            // bytes are copied out.
            result[3] = in[3];
            std::memcpy(out, result, 16);
            out += 16;
        }

        // Absent channels stay null so that the next vertex skips them too. A stride of 0 has no
        // special meaning here: it would read the first vertex again.
        for (int channel = 0; channel < kVertexChannelCount; ++channel)
            if (source[channel] != nullptr)
                source[channel] += sourceStride;
    }
}
