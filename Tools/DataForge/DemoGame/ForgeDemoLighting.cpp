#include "Tools/DataForge/DemoGame/ForgeDemoLighting.h"

#include "Runtime/Camera/LightProbes.h"
#include "Runtime/Camera/RenderLoops/SphericalHarmonics.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tools/DataForge/DemoGame/ForgeDemoGame.h"
#include "Tools/DataForge/DemoGame/ForgedObjects.h"
#include "Tools/DataForge/ForgeLightProbes.h"
#include "Tools/DataForge/ForgeLightmaps.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr int kGroundLightmapSize = 256;
// The sky light the Ground's lightmap holds where nothing covers it: a bright sky, which lightmapped surfaces take
// from the lightmap instead of the scene's ambient, so the contact shadows show against the sun's share.
const ColorRGBA kGroundSkyLight(0.34f, 0.35f, 0.42f, 1.0f);
// What stands on the Ground: the Capsule (height 2, radius 0.5) as three spheres along its axis, and the Ball.
const LightmapOccluder kGroundOccluders[] = {{Vector3f(-4, 0, -1), 0.5f},
                                             {Vector3f(-4, 0.5f, -1), 0.5f},
                                             {Vector3f(-4, 1, -1), 0.5f},
                                             {Vector3f(-1.5f, 0, -4), 0.5f}};
// The probes: a cool sky with a warm light at the Sun's rest that falls off with distance.
const ProbeSky kDemoProbeSky{ColorRGBA(0.05f, 0.08f, 0.2f, 1.0f), ColorRGBA(0.08f, 0.09f, 0.14f, 1.0f), kDemoSunRest,
                             ColorRGBA(3.0f, 1.6f, 0.5f, 1.0f)};
const ProbeGrid kDemoProbeGrid{Vector3f(-10, -0.4f, -10), Vector3f(5, 3.2f, 4), {5, 3, 5}};

// The affine map from the top face's uv to its local (x, z), from three of its corners.
bool TopFaceMap(const Mesh& mesh, Vector3f origin[3])
{
    std::vector<Vector3f> positions;
    std::vector<Vector2f> uvs;
    auto position = mesh.GetVertexBegin();
    auto normal = mesh.GetNormalBegin();
    auto uv = mesh.GetUvBegin(0);
    for (int i = 0; i < mesh.GetVertexCount(); ++i, ++position, ++normal, ++uv)
        if ((*normal).y > 0.99f)
        {
            positions.push_back(*position);
            uvs.push_back(*uv);
        }
    if (positions.size() < 3)
        return false;
    // Solve p = base + u * du + v * dv from the first three corners.
    const Vector2f e1 = uvs[1] - uvs[0], e2 = uvs[2] - uvs[0];
    const float det = e1.x * e2.y - e1.y * e2.x;
    if (std::fabs(det) < 1e-6f)
        return false;
    const Vector3f p1 = positions[1] - positions[0], p2 = positions[2] - positions[0];
    const Vector3f du = (p1 * e2.y - p2 * e1.y) / det;
    const Vector3f dv = (p2 * e1.x - p1 * e2.x) / det;
    origin[0] = positions[0] - du * uvs[0].x - dv * uvs[0].y;
    origin[1] = du;
    origin[2] = dv;
    return true;
}
} // namespace

bool ForgeDemoLighting(ForgedObjects& objects, Mesh& groundMesh, const Vector3f& groundPosition,
                       const Vector3f& groundScale, DemoLighting& out)
{
    Vector3f map[3];
    if (!TopFaceMap(groundMesh, map))
    {
        ErrorString("The demo game's ground mesh has no top face to lightmap");
        return false;
    }
    std::vector<Vector2f> uv1;
    for (auto uv = groundMesh.GetUvBegin(0); uv != groundMesh.GetUvEnd(0); ++uv)
        uv1.push_back(*uv);
    groundMesh.SetUv(1, uv1.data(), int(uv1.size()));

    out.groundLightmap = objects.Make<Texture2D>();
    out.groundLightmap->SetName("Ground Lightmap");
    const auto pointAt = [&](float u, float v)
    {
        const Vector3f local = map[0] + map[1] * u + map[2] * v;
        return groundPosition + Vector3f(local.x * groundScale.x, local.y * groundScale.y, local.z * groundScale.z);
    };
    // The Directional Light is baked into the Ground: its colour at intensity, doubled as the forward path lights.
    const Vector3f towardsSun = -(QuaternionFromEulerAngles(kDemoSunLightAngles * (kPI / 180.0f)) * Vector3f(0, 0, 1));
    const LightmapSun sun{towardsSun, kDemoSunLightColor * (1.4f * kDemoSunLightIntensity)};
    if (!FillSurfaceLightmap(*out.groundLightmap, kGroundLightmapSize, pointAt, Vector3f(0, 1, 0), kGroundSkyLight, sun,
                             kGroundOccluders))
    {
        ErrorString("The demo game's ground lightmap cannot be made");
        return false;
    }

    out.probes = ForgeProbeGrid(kDemoProbeGrid, kDemoProbeSky);
    if (out.probes == nullptr)
    {
        ErrorString("The demo game's light probes cannot be made");
        return false;
    }
    objects.Adopt(out.probes);
    out.probes->SetName("Demo Light Probes");
    // The baked sun reaches every probe, as it leaves the probe-lit objects' realtime lights.
    std::vector<float> sets;
    for (const LightProbeCoefficients& set : out.probes->GetCoefficients())
    {
        float withSun[kLightProbeCoefficientCount];
        std::copy(set.sh, set.sh + kLightProbeCoefficientCount, withSun);
        SHAddDirectionalLight(towardsSun, sun.color, withSun);
        sets.insert(sets.end(), withSun, withSun + kLightProbeCoefficientCount);
    }
    out.probes->SetBakedCoefficients(sets.data(), int(sets.size()));

    out.settings = objects.Make<LightmapSettings>();
    LightmapData ground;
    ground.m_Lightmap = out.groundLightmap;
    out.settings->SetLightmaps({ground});
    out.settings->SetLightmapsMode(kLightmapsModeSingle);
    out.settings->SetLightProbesInstanceID(out.probes->GetInstanceID());
    return true;
}
