#include "Tools/DataForge/ForgeLightmaps.h"

#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/TestClassRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
Vector3f Decode(const ColorRGBA32& texel)
{
    const float scale = float(texel.a) / 255.0f * 8.0f;
    return Vector3f(float(texel.r) / 255.0f * scale, float(texel.g) / 255.0f * scale, float(texel.b) / 255.0f * scale);
}

TEST(LightmapForgeTest, RGBMKeepsEachValueWithinAByteOfItsScale)
{
    for (const ColorRGBA& value : {ColorRGBA(0.1f, 0.2f, 0.3f, 1), ColorRGBA(2.0f, 1.0f, 0.5f, 1),
                                   ColorRGBA(7.9f, 0.0f, 0.0f, 1), ColorRGBA(0.0f, 0.0f, 0.0f, 1)})
    {
        const ColorRGBA32 texel = EncodeRGBM(value);
        const Vector3f decoded = Decode(texel);
        const float step = float(texel.a) / 255.0f * 8.0f / 255.0f;
        EXPECT_NEAR(decoded.x, value.r, step) << value.r;
        EXPECT_NEAR(decoded.y, value.g, step) << value.g;
        EXPECT_NEAR(decoded.z, value.b, step) << value.b;
    }
}

// A ball resting on the plane darkens the sky light most right beneath it, less and less further out, and hardly at
// all five radii away; nothing below the plane or behind the surface occludes it.
TEST(LightmapForgeTest, SpheresCastSoftContactShadows)
{
    const ColorRGBA sky(0.4f, 0.5f, 0.6f, 1.0f);
    const Vector3f up(0, 1, 0);
    const LightmapOccluder ball{Vector3f(0, 0.5f, 0), 0.5f};
    float previous = -1.0f;
    for (float x : {0.5f, 0.75f, 1.0f, 2.0f, 2.5f})
    {
        const float light = OccludedSkyLight(sky, Vector3f(x, 0, 0), up, {&ball, 1}).g;
        EXPECT_GT(light, previous) << x;
        previous = light;
    }
    EXPECT_LT(OccludedSkyLight(sky, Vector3f(0, 0, 0), up, {&ball, 1}).g, 0.05f * sky.g);
    EXPECT_GT(previous, 0.97f * sky.g);
    const LightmapOccluder below{Vector3f(0, -2, 0), 0.5f};
    EXPECT_EQ(OccludedSkyLight(sky, Vector3f(0, 0, 0), up, {&below, 1}).b, sky.b);

    // The lightmap's texels hold the same light, RGBM-encoded: dark under the ball, open sky at the corner.
    StartTestClassRegistry({&RegisterClass_Texture2D});
    Texture2D* texture = NewObject<Texture2D>();
    const LightmapSun noSun{up, ColorRGBA(0, 0, 0, 1)};
    ASSERT_TRUE(FillSurfaceLightmap(*texture, 16, [](float u, float v) { return Vector3f(u * 8 - 4, 0, v * 8 - 4); },
                                    up, sky, noSun, {&ball, 1}));
    EXPECT_EQ(texture->GetLightmapFormat(), 2);
    std::vector<ColorRGBA32> texels(16 * 16);
    ASSERT_TRUE(texture->GetPixels32(0, texels.data(), int(texels.size())));
    const Vector3f centre = Decode(texels[8 * 16 + 8]);
    const Vector3f corner = Decode(texels[0]);
    const ColorRGBA expected = OccludedSkyLight(sky, Vector3f(-4 + 0.25f, 0, -4 + 0.25f), up, {&ball, 1});
    EXPECT_NEAR(corner.y, expected.g, 0.02f);
    EXPECT_LT(centre.y, 0.5f * corner.y);
    DestroyObjectsOfClassForTests(Object::kClassID);
    CleanupAllClassRecords();
}
// The sun lights by its Lambert term where the ray to it passes the sphere, not at all inside the sphere's shadow,
// and partly in a penumbra that widens with the distance to the sphere.
TEST(LightmapForgeTest, SpheresShadowTheSunWithSoftEdges)
{
    const Vector3f up(0, 1, 0);
    const Vector3f slanted = Normalize(Vector3f(1, 1, 0));
    const LightmapSun sun{slanted, ColorRGBA(1.0f, 0.8f, 0.6f, 1)};
    const LightmapOccluder ball{Vector3f(0, 2, 0), 0.5f};
    // Directly down-sun of the ball: (-2, 0, 0) sees the ball's centre along the ray.
    EXPECT_EQ(ShadowedSunLight(sun, Vector3f(-2, 0, 0), up, {&ball, 1}).r, 0.0f);
    const float open = ShadowedSunLight(sun, Vector3f(5, 0, 0), up, {&ball, 1}).r;
    EXPECT_NEAR(open, Dot(up, slanted), 1e-6f);
    // Across the shadow's edge the light rises from none to all, with values between.
    float previous = -1.0f;
    bool between = false;
    for (float z : {0.0f, 0.4f, 0.6f, 0.8f, 1.0f, 1.5f})
    {
        const float light = ShadowedSunLight(sun, Vector3f(-2, 0, z), up, {&ball, 1}).r;
        EXPECT_GE(light, previous) << z;
        between = between || (light > 0.0f && light < open);
        previous = light;
    }
    EXPECT_TRUE(between);
    EXPECT_NEAR(previous, open, 1e-6f);
}
} // namespace
