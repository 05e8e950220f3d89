/*
 * Fills a square texture with RGBM light computed from a sky colour, one directional sun and a
 * list of spheres. The caller's function turns each texel centre into a surface point, where the
 * sky and sun terms are evaluated independently, added and packed into bytes. The top level must
 * be complete before the mip chain is rebuilt from it.
 */
#include "Tools/DataForge/ForgeLightmaps.h"

#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// The usage word of a lightmap whose texels are RGBM.
constexpr int kRGBMLightmapUsage = 2;
} // namespace

ColorRGBA OccludedSkyLight(const ColorRGBA& sky, const Vector3f& point, const Vector3f& normal,
                           std::span<const LightmapOccluder> occluders)
{
    float occlusion = 0.0f;
    for (const LightmapOccluder& occluder : occluders)
    {
        const Vector3f toCentre = occluder.centre - point;
        // Holding the distance at no less than the radius bounds the share for a point inside a
        // sphere. A sphere of radius 0.5 centred 1 above the point takes 2 * 0.25 / 1 = 0.5 of the
        // sky; one resting on it gives 2, which is capped to 1 below.
        const float distanceSquared = std::max(SqrMagnitude(toCentre), occluder.radius * occluder.radius);
        const float facing = std::max(Dot(normal, toCentre) / std::sqrt(distanceSquared), 0.0f);
        occlusion += 2.0f * occluder.radius * occluder.radius / distanceSquared * facing;
    }
    const float open = 1.0f - std::min(occlusion, 1.0f);
    return ColorRGBA(sky.r * open, sky.g * open, sky.b * open, 1.0f);
}

ColorRGBA ShadowedSunLight(const LightmapSun& sun, const Vector3f& point, const Vector3f& normal,
                           std::span<const LightmapOccluder> occluders)
{
    const float lambert = std::max(Dot(normal, sun.towardsLight), 0.0f);
    float passes = 1.0f;
    for (const LightmapOccluder& occluder : occluders)
    {
        const Vector3f toCentre = occluder.centre - point;
        const float along = Dot(toCentre, sun.towardsLight);
        if (along <= 0.0f)
            continue;
        // Pythagoras gives the distance from the centre to the sun ray, which holds only for a
        // unit towardsLight. Rounding can push the difference slightly below zero, hence the max
        // before the root.
        const float offRay = std::sqrt(std::max(SqrMagnitude(toCentre) - along * along, 0.0f));
        // The small constant keeps the divisor above zero when the sphere is almost level with the
        // point.
        const float penumbra = 0.2f * along + 1e-3f;
        passes *= std::clamp((offRay - occluder.radius) / penumbra, 0.0f, 1.0f);
    }
    const float light = lambert * passes;
    return ColorRGBA(sun.color.r * light, sun.color.g * light, sun.color.b * light, 1.0f);
}

ColorRGBA32 EncodeRGBM(const ColorRGBA& value)
{
    const float largest = std::max({value.r, value.g, value.b, 1e-6f}) / 8.0f;
    // Rounding the scale up keeps the channels within 1. For a largest value of 2, 0.25 * 255 =
    // 63.75 becomes 64, so alpha is 64 and the channel 254. Values above 8 saturate.
    const float scale = std::clamp(std::ceil(largest * 255.0f), 1.0f, 255.0f) / 255.0f;
    const auto channel = [&](float v) { return UInt8(std::clamp(v / (8.0f * scale), 0.0f, 1.0f) * 255.0f + 0.5f); };
    return ColorRGBA32(channel(value.r), channel(value.g), channel(value.b), UInt8(scale * 255.0f + 0.5f));
}

bool FillSurfaceLightmap(Texture2D& texture, int size, const std::function<Vector3f(float u, float v)>& pointAt,
                         const Vector3f& normal, const ColorRGBA& sky, const LightmapSun& sun,
                         std::span<const LightmapOccluder> occluders)
{
    if (!texture.InitTexture(size, size, kTexFormatRGBA32, kInitTextureMipMap, 1))
        return false;
    std::vector<ColorRGBA32> texels(std::size_t(size) * std::size_t(size));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            const Vector3f point = pointAt((float(x) + 0.5f) / float(size), (float(y) + 0.5f) / float(size));
            texels[std::size_t(y) * std::size_t(size) + std::size_t(x)] = EncodeRGBM(
                OccludedSkyLight(sky, point, normal, occluders) + ShadowedSunLight(sun, point, normal, occluders));
        }
    texture.SetPixels32(0, texels.data(), int(texels.size()));
    texture.RebuildMipMap();
    texture.GetSettings().m_FilterMode = kTexFilterBilinear;
    texture.GetSettings().m_WrapMode = kTexWrapClamp;
    texture.SetLightmapFormat(kRGBMLightmapUsage);
    return true;
}
