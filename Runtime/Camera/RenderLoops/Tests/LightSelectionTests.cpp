#include "Runtime/Camera/RenderLoops/LightSelection.h"

#include "Runtime/Camera/RenderLoops/SphericalHarmonics.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Testing/Gfx/RecordingGfxDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// The built-in vector of the name on the device.
const Vector4f& BuiltinVector(const GfxDevice& device, const char* name)
{
    const FastPropertyName property(name);
    EXPECT_TRUE(property.IsBuiltinVector()) << name;
    return device.GetBuiltinParamValues().GetVector(property.BuiltinIndex());
}

// What a shader computes from the seven SH vectors for the unit normal n, per channel.
float EvaluateSHVectors(const GfxDevice& device, const Vector3f& n, int channel)
{
    static const char* const shA[3] = {"tavix_SHAr", "tavix_SHAg", "tavix_SHAb"};
    static const char* const shB[3] = {"tavix_SHBr", "tavix_SHBg", "tavix_SHBb"};
    const Vector4f& a = BuiltinVector(device, shA[channel]);
    const Vector4f& b = BuiltinVector(device, shB[channel]);
    const Vector4f& c = BuiltinVector(device, "tavix_SHC");
    return a.x * n.x + a.y * n.y + a.z * n.z + a.w + b.x * n.x * n.y + b.y * n.y * n.z + b.z * n.z * n.z +
           b.w * n.x * n.z + c[channel] * (n.x * n.x - n.y * n.y);
}
} // namespace

TEST(SphericalHarmonicsTest, ShaderVectorsPackTheCoefficients)
{
    RecordingGfxDevice device;
    float sh[kSHCoefficientFloats];
    for (int i = 0; i < kSHCoefficientFloats; ++i)
        sh[i] = 0.1f * float(i + 1) * (i % 2 == 0 ? 1.0f : -1.0f);
    SetSHShaderParams(sh, device);

    const double s = std::sqrt(3.14159265358979323846);
    const double c0 = 1.0 / (2.0 * s), c1 = std::sqrt(3.0) / (3.0 * s), c2 = std::sqrt(15.0) / (8.0 * s);
    const double c3 = std::sqrt(5.0) / (16.0 * s), c4 = c2 / 2.0;
    const char* const shA[3] = {"tavix_SHAr", "tavix_SHAg", "tavix_SHAb"};
    const char* const shB[3] = {"tavix_SHBr", "tavix_SHBg", "tavix_SHBb"};
    for (int c = 0; c < 3; ++c)
    {
        auto L = [&](int i) { return double(sh[3 * i + c]); };
        const Vector4f& a = BuiltinVector(device, shA[c]);
        EXPECT_NEAR(a.x, -c1 * L(3), 1e-6);
        EXPECT_NEAR(a.y, -c1 * L(1), 1e-6);
        EXPECT_NEAR(a.z, c1 * L(2), 1e-6);
        EXPECT_NEAR(a.w, c0 * L(0) - c3 * L(6), 1e-6);
        const Vector4f& b = BuiltinVector(device, shB[c]);
        EXPECT_NEAR(b.x, c2 * L(4), 1e-6);
        EXPECT_NEAR(b.y, -c2 * L(5), 1e-6);
        EXPECT_NEAR(b.z, 3.0 * c3 * L(6), 1e-6);
        EXPECT_NEAR(b.w, -c2 * L(7), 1e-6);
        EXPECT_NEAR(BuiltinVector(device, "tavix_SHC")[c], c4 * L(8), 1e-6);
    }
    EXPECT_EQ(BuiltinVector(device, "tavix_SHC").w, 1.0f);
}

TEST(SphericalHarmonicsTest, DirectionalLightEvaluatesToItsColourFacingIt)
{
    // A directional light projected into the set and read back by the shader's evaluation gives its full colour on
    // a normal facing it and the order-two cosine lobe's small ringing, 1/17 of it, on the opposite normal.
    const Vector3f towardsLight = Normalize(Vector3f(0.3f, 0.8f, -0.5f));
    const ColorRGBA color(0.9f, 0.5f, 0.2f, 1.0f);
    float sh[kSHCoefficientFloats] = {};
    SHAddDirectionalLight(towardsLight, color, sh);
    RecordingGfxDevice device;
    SetSHShaderParams(sh, device);

    const float channels[3] = {color.r, color.g, color.b};
    // Lobe weights of the three bands (pi, 2 pi / 3, pi / 4) over pi, times the basis's sum of squares per band.
    const double ringing = (1.0 - 2.0 + 1.25) / (4.0 * 3.14159265358979323846) * 2.956793;
    for (int c = 0; c < 3; ++c)
    {
        EXPECT_NEAR(EvaluateSHVectors(device, towardsLight, c), channels[c], 1e-4) << c;
        EXPECT_NEAR(EvaluateSHVectors(device, -towardsLight, c), channels[c] * ringing, 1e-4) << c;
    }
}

TEST(LightFadeTest, FadesOnlyBetweenNeighboursOfOneClass)
{
    auto records = [](std::vector<float> importances)
    {
        std::vector<ObjectLightRecord> result;
        for (float importance : importances)
            result.push_back({nullptr, importance, true});
        return result;
    };
    struct Case
    {
        const char* name;
        std::vector<ObjectLightRecord> records;
        int position;
        bool fades;
        float fade;
    };
    const Case cases[] = {
        {"first has no fade", records({3.0f, 2.0f, 1.0f}), 0, false, 0.0f},
        {"last has no fade", records({3.0f, 2.0f, 1.0f}), 2, false, 0.0f},
        {"between neighbours", records({3.0f, 2.0f, 1.0f}), 1, true, 1.0f / 2.001f},
        {"equal to the next", records({3.0f, 1.0f, 1.0f}), 1, true, 0.0f},
        {"equal to the previous", records({3.0f, 3.0f, 1.0f}), 1, true, 2.0f / 2.001f},
        {"across a render-mode class", records({1001.0f, 1.0f, 0.5f}), 1, false, 0.0f},
        {"ForceVertex neighbour", records({1.0f, 0.9f, -999.5f}), 1, false, 0.0f},
    };
    for (const Case& c : cases)
    {
        float fade = -1.0f;
        EXPECT_EQ(GetLightFade(c.records.data(), int(c.records.size()), c.position, fade), c.fades) << c.name;
        if (c.fades)
        {
            EXPECT_NEAR(fade, c.fade, 1e-6f) << c.name;
        }
    }
}
