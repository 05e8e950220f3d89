#include "Runtime/GfxDevice/TransformVertices.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// One interleaved vertex with every channel (60 bytes), as a mesh stores it.
struct FullVertex
{
    float position[3];
    float normal[3];
    UInt8 color[4];
    float uv0[2];
    float uv1[2];
    float tangent[4];
};
static_assert(sizeof(FullVertex) == 60);

// Column-major: x scaled by 2, a quarter turn about z (x -> y), then a translation by (10, 20, 30).
// Row r of the result is sum over c of M[c * 4 + r] * v[c].
const float kMatrix[16] = {0, 2, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1};

void Multiply(const float* v, float w, float* out)
{
    for (int r = 0; r < 3; ++r)
        out[r] = kMatrix[r] * v[0] + kMatrix[4 + r] * v[1] + kMatrix[8 + r] * v[2] + kMatrix[12 + r] * w;
}
} // namespace

TEST(TransformVerticesTest, WritesGivenChannelsPackedAndTransformsEachByItsRule)
{
    const FullVertex source[2] = {
        {{1, 2, 3}, {0.6f, 0.8f, 0}, {10, 20, 30, 40}, {0.25f, 0.5f}, {0.75f, 1}, {1, 0, 0, -1}},
        {{-4, 5, -6}, {0, 0, 1}, {50, 60, 70, 80}, {2, 3}, {4, 5}, {0, 1, 0, 1}},
    };

    // Every channel: normals keep the scale (not renormalised), tangent w stays.
    {
        const void* channels[kVertexChannelCount] = {source[0].position, source[0].normal, source[0].color,
                                                     source[0].uv0,      source[0].uv1,    source[0].tangent};
        std::vector<UInt8> out(2 * 60 + 4, 0xCD);
        TransformVerticesInterleaved(channels, sizeof(FullVertex), out.data(), kMatrix, 2);
        for (int v = 0; v < 2; ++v)
        {
            FullVertex got;
            std::memcpy(&got, out.data() + v * 60, 60);
            float expected[3];
            Multiply(source[v].position, 1, expected);
            for (int i = 0; i < 3; ++i)
                EXPECT_FLOAT_EQ(got.position[i], expected[i]) << v << " position " << i;
            Multiply(source[v].normal, 0, expected);
            for (int i = 0; i < 3; ++i)
                EXPECT_FLOAT_EQ(got.normal[i], expected[i]) << v << " normal " << i;
            Multiply(source[v].tangent, 0, expected);
            for (int i = 0; i < 3; ++i)
                EXPECT_FLOAT_EQ(got.tangent[i], expected[i]) << v << " tangent " << i;
            EXPECT_EQ(got.tangent[3], source[v].tangent[3]);
            EXPECT_EQ(0, std::memcmp(got.color, source[v].color, 4));
            EXPECT_EQ(0, std::memcmp(got.uv0, source[v].uv0, 16)) << "uv0 and uv1 copied";
        }
        // The first normal (0.6, 0.8, 0) becomes (-0.8, 1.2, 0): length 1.44, left as it is.
        float normal[3];
        std::memcpy(normal, out.data() + 12, 12);
        EXPECT_FLOAT_EQ(normal[0], -0.8f);
        EXPECT_FLOAT_EQ(normal[1], 1.2f);
        EXPECT_EQ(out[120], 0xCD) << "nothing written past the last vertex";
    }

    // Position and uv1 only, read at the 60-byte source stride, written 20 bytes apart.
    {
        const void* channels[kVertexChannelCount] = {source[0].position, nullptr, nullptr, nullptr,
                                                     source[0].uv1,      nullptr};
        std::vector<UInt8> out(2 * 20 + 4, 0xCD);
        TransformVerticesInterleaved(channels, sizeof(FullVertex), out.data(), kMatrix, 2);
        for (int v = 0; v < 2; ++v)
        {
            float got[5];
            std::memcpy(got, out.data() + v * 20, 20);
            float expected[3];
            Multiply(source[v].position, 1, expected);
            for (int i = 0; i < 3; ++i)
                EXPECT_FLOAT_EQ(got[i], expected[i]) << v << " position " << i;
            EXPECT_EQ(got[3], source[v].uv1[0]);
            EXPECT_EQ(got[4], source[v].uv1[1]);
        }
        EXPECT_EQ(out[40], 0xCD);
    }
}
