#pragma once
// Lightmaps without a baker: RGBM lightmaps of flat surfaces whose texels hold a sky light darkened by the analytic
// occlusion of spheres standing on or above the surface, which gives soft contact shadows beneath them, and a sun
// whose light the spheres shadow with soft edges. A capsule
// stands in as a row of spheres along its axis.
//
//     const LightmapOccluder ball{{-1.5f, 0, -4}, 0.5f};
//     FillSurfaceLightmap(*texture, 128, pointAtUV, Vector3f(0, 1, 0), sky, sun, {&ball, 1});

#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"

#include <functional>
#include <span>

class Texture2D;

struct LightmapOccluder
{
    Vector3f centre;
    float radius;
};

// The sky light reaching the point on a surface of the normal: each sphere above the surface takes away twice its
// cosine-weighted share of the sky, 2 (r / d)^2 * max(n . direction to its centre, 0) (the light it would have
// bounced is lost too), the shares adding up to at most all of it.
ColorRGBA OccludedSkyLight(const ColorRGBA& sky, const Vector3f& point, const Vector3f& normal,
                           std::span<const LightmapOccluder> occluders);

// A baked directional light: the direction towards it and the colour it adds at full Lambert term.
struct LightmapSun
{
    Vector3f towardsLight;
    ColorRGBA color;
};

// The sun's light at the point: its Lambert term times how much of it passes the spheres. A sphere's shadow is
// soft: full within the sphere's radius of the ray to the sun, none beyond the radius plus a penumbra that widens
// by a fifth of the distance along the ray.
ColorRGBA ShadowedSunLight(const LightmapSun& sun, const Vector3f& point, const Vector3f& normal,
                           std::span<const LightmapOccluder> occluders);

// RGBM with a range of 8: alpha holds the scale m (rounded up to a byte, at least 1/255) and the colour holds
// value / (8 m), so no channel exceeds 1; decoded as colour * alpha * 8.
ColorRGBA32 EncodeRGBM(const ColorRGBA& value);

// Makes the texture a size x size RGBA lightmap (mipmapped, bilinear, clamped, flagged as an RGBM lightmap) whose
// texel (u, v) holds the occluded sky light plus the shadowed sun light at pointAt(u, v), for texel centres u, v in
// 0..1.
bool FillSurfaceLightmap(Texture2D& texture, int size, const std::function<Vector3f(float u, float v)>& pointAt,
                         const Vector3f& normal, const ColorRGBA& sky, const LightmapSun& sun,
                         std::span<const LightmapOccluder> occluders);
