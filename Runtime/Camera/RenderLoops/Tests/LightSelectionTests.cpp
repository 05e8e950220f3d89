/*
 * Checks how one object's forward lights are chosen and how that choice reaches the shaders. The
 * first tests feed the spherical harmonics and fade functions with plain numbers. The later ones
 * build a small level, cull its lights for the camera, order the lights that reach a cube and
 * compute a block with a main light, pixel lights, vertex lights and an SH set. Some then hand the
 * block to the setup functions and read vectors, matrices and keywords back from the recording
 * device. Culling has to come before computing, and a reference to a block holds good until
 * another block is appended to the same memory.
 */
#include "Runtime/Camera/RenderLoops/LightSelection.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightRegistry.h"
#include "Runtime/Camera/RenderLoops/MemoryBlock.h"
#include "Runtime/Camera/RenderLoops/SphericalHarmonics.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/ShadowCullData.h"
#include "Runtime/Camera/Tests/LitSceneTestSupport.h"
#include "Runtime/Filters/Renderer/Tests/RendererTestSupport.h"
#include "Runtime/GfxDevice/ColorSpace.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/ShaderKeywords.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Math/ColorSpaceConversion.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Testing/Gfx/RecordingGfxDevice.h"
#include "Testing/ScopedManager.h"
#include "Tools/DataForge/ForgeLightProbes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{
// The built-in vector of the name on the device.
const Vector4f& BuiltinVector(const GfxDevice& device, const char* name)
{
    // The check is not fatal: an unknown name is reported and the lookup still runs. The result is
    // a reference into the device's own values, so a later setup call on that device shows through
    // it.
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
    // The first vector holds the linear terms with the constant in w, the second the products xy,
    // yz, zz and xz, and the third one x*x - y*y factor per channel in its x, y and z.
    return a.x * n.x + a.y * n.y + a.z * n.z + a.w + b.x * n.x * n.y + b.y * n.y * n.z + b.z * n.z * n.z +
           b.w * n.x * n.z + c[channel] * (n.x * n.x - n.y * n.y);
}
} // namespace

TEST(SphericalHarmonicsTest, ShaderVectorsPackTheCoefficients)
{
    RecordingGfxDevice device;
    float sh[kSHCoefficientFloats];
    // Gives 0.1, -0.2, 0.3 and so on: values that all differ, with alternating signs, so that a
    // swapped channel, a swapped coefficient or a lost sign changes some expectation.
    for (int i = 0; i < kSHCoefficientFloats; ++i)
        sh[i] = 0.1f * float(i + 1) * (i % 2 == 0 ? 1.0f : -1.0f);
    SetSHShaderParams(sh, device);

    // s is the square root of pi. The constants are those of the SH basis with the cosine lobe's
    // weight per band over pi already multiplied in: 1, 2/3 and 1/4. For band one, sqrt(3) / (2 s)
    // * 2/3 gives c1.
    const double s = std::sqrt(3.14159265358979323846);
    const double c0 = 1.0 / (2.0 * s), c1 = std::sqrt(3.0) / (3.0 * s), c2 = std::sqrt(15.0) / (8.0 * s);
    const double c3 = std::sqrt(5.0) / (16.0 * s), c4 = c2 / 2.0;
    const char* const shA[3] = {"tavix_SHAr", "tavix_SHAg", "tavix_SHAb"};
    const char* const shB[3] = {"tavix_SHBr", "tavix_SHBg", "tavix_SHBb"};
    for (int c = 0; c < 3; ++c)
    {
        // The set is interleaved, three channels to a coefficient: coefficient 3 of green is sh[3
        // * 3 + 1] = sh[10].
        auto L = [&](int i) { return double(sh[3 * i + c]); };
        const Vector4f& a = BuiltinVector(device, shA[c]);
        EXPECT_NEAR(a.x, -c1 * L(3), 1e-6);
        EXPECT_NEAR(a.y, -c1 * L(1), 1e-6);
        EXPECT_NEAR(a.z, c1 * L(2), 1e-6);
        // Coefficient 6 belongs to 3 z*z - 1, which is split in two: the -1 lands here in the
        // constant term, and the 3 z*z in the z of the second vector below.
        EXPECT_NEAR(a.w, c0 * L(0) - c3 * L(6), 1e-6);
        const Vector4f& b = BuiltinVector(device, shB[c]);
        EXPECT_NEAR(b.x, c2 * L(4), 1e-6);
        EXPECT_NEAR(b.y, -c2 * L(5), 1e-6);
        EXPECT_NEAR(b.z, 3.0 * c3 * L(6), 1e-6);
        EXPECT_NEAR(b.w, -c2 * L(7), 1e-6);
        EXPECT_NEAR(BuiltinVector(device, "tavix_SHC")[c], c4 * L(8), 1e-6);
    }
    // The loop covers the three channels of this vector; its w carries no coefficient and is set
    // to 1.
    EXPECT_EQ(BuiltinVector(device, "tavix_SHC").w, 1.0f);
}

TEST(SphericalHarmonicsTest, DirectionalLightEvaluatesToItsColourFacingIt)
{
    // A directional light projected into the set and read back by the shader's evaluation gives its full colour on
    // a normal facing it and the order-two cosine lobe's small ringing, 1/17 of it, on the opposite normal.
    const Vector3f towardsLight = Normalize(Vector3f(0.3f, 0.8f, -0.5f));
    const ColorRGBA color(0.9f, 0.5f, 0.2f, 1.0f);
    // Zeroed, so that the light is the one term in the set and the evaluation can be compared with
    // its colour directly.
    float sh[kSHCoefficientFloats] = {};
    SHAddDirectionalLight(towardsLight, color, sh);
    RecordingGfxDevice device;
    SetSHShaderParams(sh, device);

    const float channels[3] = {color.r, color.g, color.b};
    // Lobe weights of the three bands (pi, 2 pi / 3, pi / 4) over pi, times the basis's sum of squares per band.
    const double ringing = (1.0 - 2.0 + 1.25) / (4.0 * 3.14159265358979323846) * 2.956793;
    // Facing the light, the three bands add up to (1 + 2 + 1.25) / (4 pi) * 2.956793 = 1, so the
    // colour comes back unscaled. On the opposite normal the odd band changes sign, which leaves
    // 0.25 in place of 4.25.
    for (int c = 0; c < 3; ++c)
    {
        EXPECT_NEAR(EvaluateSHVectors(device, towardsLight, c), channels[c], 1e-4) << c;
        EXPECT_NEAR(EvaluateSHVectors(device, -towardsLight, c), channels[c] * ringing, 1e-4) << c;
    }
}

TEST(LightFadeTest, FadesOnlyBetweenNeighboursOfOneClass)
{
    // Builds records in the order given, which has to be descending importance as in a real
    // candidate list. The light pointers are null, so the fade has to come from the importances
    // alone.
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
    // The fade is (own - next) / (previous - next + 0.001). For 3, 2, 1 that is 1 / 2.001; a light
    // equal to the next gets 0, and one equal to the previous gets 2 / 2.001, just under 1. The
    // small addend keeps the divisor above zero when all three are equal. The last two rows put a
    // neighbour about a thousand away, which stops the fade altogether.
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
        // Starts at a value outside the range of a fade, so a call that returns true without
        // writing it fails the comparison. For rows without a fade the value is not looked at.
        float fade = -1.0f;
        EXPECT_EQ(GetLightFade(c.records.data(), int(c.records.size()), c.position, fade), c.fades) << c.name;
        if (c.fades)
        {
            EXPECT_NEAR(fade, c.fade, 1e-6f) << c.name;
        }
    }
}

namespace
{
using namespace litscene;

const Quaternionf kNoTurn = Quaternionf::identity();

// An unturned light shines along +z, so 90 degrees makes it shine along +x, and its direction
// towards the light is then -x.
Quaternionf RotationAboutY(float degrees)
{
    return AxisAngleToQuaternion(Vector3f(0.0f, 1.0f, 0.0f), degrees * kPI / 180.0f);
}

// 1 / (1 + 25 d^2 / range^2): a spot or point light's approximate attenuation.
float Attenuation(float squaredDistance, float range)
{
    // For range 10 the factor is 0.25: a light 2 away gives 1 / (1 + 0.25 * 4) = 0.5, and one 3
    // away 1 / 3.25, about 0.308. At the range itself 1 / 26 is left, not zero.
    return 1.0f / (1.0f + 25.0f / (range * range) * squaredDistance);
}

// An object's forward lights as the block holds them.
struct ForwardLights
{
    const Light* mainLight = nullptr;
    std::vector<const Light*> pixel;
    std::vector<const Light*> vertex;
    float pixelFade = 0.0f;
    float vertexFade = 0.0f;
    std::array<float, kSHCoefficientFloats> sh{};
};

// A null with the type of a light pointer, so that EXPECT_EQ compares two pointers of the same
// kind.
const Light* const kNone = nullptr;

// The lit level and its camera at the origin. Objects are unit cubes drawn by mesh renderers; lights are white, of
// range 10, and take their settings before they join the registry.
class LightSelectionTest : public LitSceneTest
{
protected:
    void SetUp() override
    {
        LitSceneTest::SetUp();
        // One mesh serves all the cubes of a test; their sizes come from the scale of the
        // transform.
        m_Cube = NewUnitCube();
    }

    // A cube of the size at the position on the layer.
    MeshRenderer* NewCube(const Vector3f& position, float size = 1.0f, int layer = 0)
    {
        GameObject* gameObject = NewPlacedObject("Cube", position, Quaternionf::identity(), Vector3f(size, size, size));
        // The layer number becomes one bit of the mask in Candidates: layer 3 gives 1u << 3 = 8,
        // and a light whose culling mask lacks that bit does not reach the cube.
        gameObject->SetLayer(UInt32(layer));
        MeshRenderer* renderer = NewResetObject<MeshRenderer>();
        gameObject->AttachComponent(*renderer);
        gameObject->MakeActive();
        renderer->SetSharedMesh(PPtr<Mesh>(m_Cube));
        return renderer;
    }

    // The transform info is copied at the call, so a node stands for the renderer's placement at
    // that moment. The tests make a new node for each query and do not keep one.
    static VisibleRendererNode Node(MeshRenderer& renderer)
    {
        VisibleRendererNode node;
        node.transformInfo = renderer.GetTransformInfo();
        node.renderer = &renderer;
        return node;
    }

    // Culls the level's lights for the camera, inline, as a camera does before drawing.
    void Cull()
    {
        // The helpers that query lights cull anew every time, so that lights added or disabled
        // since the last query count. The previous camera's round is ended before the next one
        // starts.
        GetLightRegistry().EndCamera();
        SetupShadowCullData(*m_Camera, Vector3f::zero, m_CullData);
        GetLightRegistry().CullForCamera(m_CullData, false);
    }

    // The object's candidate lights in their order, with the scratch block given back.
    std::vector<const Light*> Candidates(MeshRenderer& renderer)
    {
        Cull();
        const VisibleRendererNode node = Node(renderer);
        // The records are appended to the scratch block from here on. They are found again by
        // offset, not by a pointer taken beforehand, because the block's memory can move as it
        // grows.
        const std::size_t start = m_Scratch.Size();
        const TransformInfo& info = node.transformInfo;
        const int count = GetLightsForObject(info.worldAABB, info.localAABB, info.worldMatrix, info.invScale,
                                             1u << renderer.GetLayer(), m_Scratch, false);
        std::vector<const Light*> lights;
        for (int i = 0; i < count; ++i)
            lights.push_back(m_Scratch.At<ObjectLightRecord>(start)[i].light);
        // The light pointers have been copied out by now; restoring the size gives the records up,
        // so nothing may read them afterwards.
        m_Scratch.Restore(start);
        return lights;
    }

    // Returns a reference into m_Output. A test that keeps it must be done with it before it
    // computes another block, since appending can move the earlier ones; Compute copies the values
    // out instead.
    const ForwardLightsBlock& ComputeBlock(MeshRenderer& renderer, int maxPixelLights, bool lightmapped = false,
                                           bool vertexLitOnly = false)
    {
        Cull();
        const std::size_t scratchSize = m_Scratch.Size();
        const std::size_t offset = ComputeForwardLightsForObject(Node(renderer), lightmapped, false, vertexLitOnly,
                                                                 maxPixelLights, false, m_Ambient, m_Output, m_Scratch);
        // Runs with each block computed through the fixture: whatever the selection puts on the
        // scratch block must be gone when it returns.
        EXPECT_EQ(m_Scratch.Size(), scratchSize);
        return *m_Output.At<ForwardLightsBlock>(offset);
    }

    ForwardLights Compute(MeshRenderer& renderer, int maxPixelLights, bool lightmapped = false,
                          bool vertexLitOnly = false)
    {
        const ForwardLightsBlock& block = ComputeBlock(renderer, maxPixelLights, lightmapped, vertexLitOnly);
        ForwardLights result;
        result.mainLight = block.mainLight;
        // The block is followed by one run of pointers, pixel lights first and vertex lights
        // straight after. With one pixel and two vertex lights, the pixel light is entry 0 and the
        // vertex lights are entries 1 and 2. A faded light can stand in both parts.
        const Light* const* lights = block.GetLights();
        result.pixel.assign(lights, lights + block.pixelLightCount);
        result.vertex.assign(lights + block.pixelLightCount, lights + block.pixelLightCount + block.vertexLightCount);
        result.pixelFade = block.pixelFade;
        result.vertexFade = block.vertexFade;
        std::copy(block.sh, block.sh + kSHCoefficientFloats, result.sh.begin());
        return result;
    }

    // The ambient term of the SH set, with the lights coming from the directions at the colours added.
    std::array<float, kSHCoefficientFloats> ExpectedSH(const std::vector<std::pair<Vector3f, ColorRGBA>>& lights)
    {
        // 3.5449078 is 2 * sqrt(pi), the inverse of the constant basis function. A red ambient of
        // 0.2 is stored as about 0.709 and reads back as 0.2 in the shader's constant term.
        std::array<float, kSHCoefficientFloats> sh{};
        sh[0] = m_Ambient.r * 3.5449078f;
        sh[1] = m_Ambient.g * 3.5449078f;
        sh[2] = m_Ambient.b * 3.5449078f;
        for (const auto& [direction, color] : lights)
        {
            // The factor 2.956793 is the one that makes a light's colour come back unscaled on a
            // normal facing it. Callers pass the colour already doubled, as the block holds it:
            // intensity 0.5 in white is passed as 1.
            const float channels[3] = {color.r, color.g, color.b};
            float basis[kSHCoefficientCount];
            SHEvaluateBasis(direction.x, direction.y, direction.z, basis);
            for (int i = 0; i < kSHCoefficientCount; ++i)
                for (int c = 0; c < 3; ++c)
                    sh[3 * i + c] += basis[i] * channels[c] * 2.956793f;
        }
        return sh;
    }

    static void ExpectSHNear(const std::array<float, kSHCoefficientFloats>& actual,
                             const std::array<float, kSHCoefficientFloats>& expected)
    {
        // A failure names the float, not the coefficient: float 7 is coefficient 2, green, since 7
        // = 3 * 2 + 1.
        for (int i = 0; i < kSHCoefficientFloats; ++i)
            EXPECT_NEAR(actual[i], expected[i], 1e-5f) << "float " << i;
    }

    const Vector4f& Vector(const char* name) const { return BuiltinVector(*m_Device, name); }
    // Lets a test plant a value in the device before a setup call, to tell a vector that was
    // written from one that was left alone.
    Vector4f& VectorForEdit(const char* name)
    {
        return m_Device->GetBuiltinParamValues().GetVector(FastPropertyName(name).BuiltinIndex());
    }
    const Matrix4x4f& LightMatrix() const
    {
        return m_Device->GetBuiltinParamValues().GetMatrix(FastPropertyName("_LightMatrix0").BuiltinIndex());
    }
    // Keywords are global and not part of the device, so a test that depends on their state at the
    // start sets it first.
    static bool KeywordOn(const char* name)
    {
        return GlobalShaderKeywords().IsEnabled(ShaderKeywordIndex(EngineString(name)));
    }

    Mesh* m_Cube = nullptr;
    ShadowCullData m_CullData;
    // Blocks pile up here for the length of a test; no helper restores this one, unlike the
    // scratch block.
    MemoryBlock m_Output{256};
    MemoryBlock m_Scratch{256};
    ColorRGBA m_Ambient{0.2f, 0.3f, 0.4f, 1.0f};
};

// Lights are placed at offsets from this point, so the length of an offset is the distance that
// enters the attenuation.
const Vector3f kObject(0.0f, 0.0f, 5.0f);
} // namespace

TEST_F(LightSelectionTest, ImportanceWeighsColourShadowsAndDistance)
{
    Light* directional = NewDirectional(2.0f, Quaternionf::identity(),
                                        [](Light& light) { light.SetColor(ColorRGBA(0.5f, 1.0f, 0.0f, 1.0f)); });
    Light* point = NewPoint(Vector3f(3.0f, 0.0f, 5.0f), 1.0f);
    // 0.3 * 0.5 + 0.59 = 0.74; the colour has no blue to add. At intensity 2 the importance is
    // 1.48, and soft shadows multiply it by 16 to 23.68.
    const float luminance = 0.3f * 0.5f + 0.59f * 1.0f;
    EXPECT_FLOAT_EQ(LightImportance(*directional, kObject), luminance * 2.0f);
    directional->SetShadows(kShadowSoft);
    EXPECT_FLOAT_EQ(LightImportance(*directional, kObject), luminance * 2.0f * 16.0f);
    // Shadows do not count for lights with a position; their distance does.
    point->SetShadows(kShadowHard);
    EXPECT_FLOAT_EQ(LightImportance(*point, kObject), Attenuation(9.0f, 10.0f));
}

TEST_F(LightSelectionTest, CandidatesAreTheLightsThatReachTheObject)
{
    // The cube is 4 wide at (0, 0, 5): its faces lie 2 from its centre. Spot lights have a 30 degree cone.
    MeshRenderer* cube = NewCube(kObject, 4.0f, 3);
    // A row holds a function that makes its light, not the light itself, so that a light comes
    // into being when its row runs and the earlier rows do not see it.
    struct Case
    {
        const char* name;
        std::function<Light*()> make;
        bool reaches;
    };
    // The cube spans z from 3 to 7, so points at 7.9 and 8.1 lie 0.9 and 1.1 from its far face.
    // The cone reaches 15 degrees to either side of its axis: turned by 20 from z = -5 it covers 5
    // to 35 degrees, and the near face extends to atan(2 / 8), about 14, so they meet. Turned by
    // 40 from z = -3 it starts at 25 degrees, while the face ends at atan(2 / 6), about 18.
    const Case cases[] = {
        {"directional", [] { return NewDirectional(1.0f); }, true},
        {"point 0.9 from a face, range 1",
         [] { return NewLight(kLightPoint, Vector3f(0.0f, 0.0f, 7.9f), kNoTurn, [](Light& l) { l.SetRange(1.0f); }); },
         true},
        {"point 1.1 from a face, range 1",
         [] { return NewLight(kLightPoint, Vector3f(0.0f, 0.0f, 8.1f), kNoTurn, [](Light& l) { l.SetRange(1.0f); }); },
         false},
        {"point of range 0",
         [] { return NewLight(kLightPoint, Vector3f(0.0f, 0.0f, 5.0f), kNoTurn, [](Light& l) { l.SetRange(0.0f); }); },
         false},
        {"spot aimed at the cube", [] { return NewLight(kLightSpot, Vector3f(0.0f, 0.0f, 1.0f)); }, true},
        {"spot aimed 20 degrees aside",
         [] { return NewLight(kLightSpot, Vector3f(0.0f, 0.0f, -5.0f), RotationAboutY(20.0f)); }, true},
        {"spot aimed 40 degrees aside, its box over the cube",
         [] { return NewLight(kLightSpot, Vector3f(0.0f, 0.0f, -3.0f), RotationAboutY(40.0f)); }, false},
        {"spot aimed away", [] { return NewLight(kLightSpot, Vector3f(0.0f, 0.0f, 1.0f), RotationAboutY(180.0f)); },
         false},
        {"spot of range 0",
         [] { return NewLight(kLightSpot, Vector3f(0.0f, 0.0f, 1.0f), kNoTurn, [](Light& l) { l.SetRange(0.0f); }); },
         false},
        {"directional not lighting the layer",
         [] { return NewDirectional(1.0f, Quaternionf::identity(), [](Light& l) { l.SetCullingMask(~(1u << 3)); }); },
         false},
    };
    for (const Case& c : cases)
    {
        Light* light = c.make();
        // The whole list is compared, so a light left over from an earlier row would fail this row
        // too.
        EXPECT_EQ(Candidates(*cube), c.reaches ? std::vector<const Light*>{light} : std::vector<const Light*>{})
            << c.name;
        // Takes the light out of the cull of the next row.
        light->SetEnabled(false);
    }
}

TEST_F(LightSelectionTest, ForcePixelLightsComeFirstAndForceVertexLightsLast)
{
    MeshRenderer* cube = NewCube(kObject);
    // Two equally strong lights two from the cube, and a dimmer one that insists on per-pixel lighting.
    Light* vertexOnly = NewPoint(kObject + Vector3f(-2.0f, 0.0f, 0.0f), 1.0f, kLightRenderModeForceVertex);
    Light* automatic = NewPoint(kObject + Vector3f(2.0f, 0.0f, 0.0f), 1.0f);
    Light* pixelOnly = NewPoint(kObject + Vector3f(0.0f, 2.0f, 0.0f), 0.5f, kLightRenderModeForcePixel);
    // The two lights of strength 1 have importance 0.5 at distance 2, and the dimmer one 0.25, yet
    // it leads. The ForceVertex light was made first, so the order does not come from the order of
    // creation.
    EXPECT_EQ(Candidates(*cube), (std::vector<const Light*>{pixelOnly, automatic, vertexOnly}));

    // No pixel lights allowed: the ForcePixel light is still lit per pixel, the Auto light leads the vertex lights.
    ForwardLights lights = Compute(*cube, 0);
    EXPECT_EQ(lights.mainLight, kNone);
    EXPECT_EQ(lights.pixel, std::vector<const Light*>{pixelOnly});
    EXPECT_EQ(lights.vertex, (std::vector<const Light*>{automatic, vertexOnly}));
    // The one pixel light is also the first candidate, and without a light before it there is no
    // fade: it keeps its whole weight.
    EXPECT_EQ(lights.pixelFade, 1.0f);
    EXPECT_EQ(lights.vertexFade, 1.0f); // nothing follows the last vertex light

    // Two allowed: the Auto light fills the second; the ForcePixel and ForceVertex neighbours are too far apart in
    // importance for it to fade.
    lights = Compute(*cube, 2);
    EXPECT_EQ(lights.pixel, (std::vector<const Light*>{pixelOnly, automatic}));
    EXPECT_EQ(lights.vertex, std::vector<const Light*>{vertexOnly});
    EXPECT_EQ(lights.pixelFade, 1.0f);
}

TEST_F(LightSelectionTest, FiveLightsBeyondThePixelLimitGiveFourVertexLightsAndSH)
{
    MeshRenderer* cube = NewCube(kObject);
    // The distances are 1, 1.5, 2, 2.5 and 3, which at range 10 give importances of 0.8, 0.64,
    // 0.5, about 0.390 and about 0.308. The lights are made in that order, so their index is their
    // rank.
    const Vector3f offsets[5] = {{1.0f, 0.0f, 0.0f},
                                 {-1.5f, 0.0f, 0.0f},
                                 {0.0f, 2.0f, 0.0f},
                                 {0.0f, -2.5f, 0.0f},
                                 Normalize(Vector3f(1.0f, 1.0f, 1.0f)) * 3.0f};
    std::vector<const Light*> lights;
    float importance[5];
    for (int i = 0; i < 5; ++i)
    {
        lights.push_back(NewPoint(kObject + offsets[i], 1.0f));
        importance[i] = Attenuation(SqrMagnitude(offsets[i]), 10.0f);
    }

    const ForwardLights selected = Compute(*cube, 0);
    EXPECT_EQ(selected.mainLight, kNone);
    EXPECT_TRUE(selected.pixel.empty());
    // Four is the number of vertex slots. The fourth light's fade, checked next, is about 0.0826 /
    // 0.1933 = 0.427, and the fifth light is left for the SH set.
    EXPECT_EQ(selected.vertex, std::vector<const Light*>(lights.begin(), lights.begin() + 4));
    // The last vertex light fades towards the light that went to SH.
    EXPECT_NEAR(selected.vertexFade, (importance[3] - importance[4]) / (importance[2] - importance[4] + 0.001f), 1e-5f);
    // The fifth comes from its direction at twice its attenuated colour; the cube (half extents 0.5) is closer to
    // it than its own size.
    const float color = 2.0f * Attenuation(9.0f, 10.0f);
    ExpectSHNear(selected.sh, ExpectedSH({{Normalize(offsets[4]), ColorRGBA(color, color, color, color)}}));
}

TEST_F(LightSelectionTest, LaterDirectionalLightsGoToSHOrArePixelLights)
{
    MeshRenderer* cube = NewCube(kObject);
    Light* sun = NewDirectional(1.0f);
    // Shines along +x: its light comes from -x.
    Light* second = NewDirectional(0.5f, RotationAboutY(90.0f));

    // The stronger directional light becomes the main light. With no pixel light allowed, the
    // other one is put into the SH set at twice its intensity, 2 * 0.5 = 1, and not into a vertex
    // slot.
    ForwardLights lights = Compute(*cube, 0);
    EXPECT_EQ(lights.mainLight, sun);
    EXPECT_TRUE(lights.pixel.empty());
    EXPECT_TRUE(lights.vertex.empty());
    ExpectSHNear(lights.sh, ExpectedSH({{Vector3f(-1.0f, 0.0f, 0.0f), ColorRGBA(1.0f, 1.0f, 1.0f, 1.0f)}}));

    // The main light does not use up the limit: with one pixel light allowed, the second
    // directional light gets that place and the SH set goes back to the ambient term alone.
    lights = Compute(*cube, 1);
    EXPECT_EQ(lights.mainLight, sun);
    EXPECT_EQ(lights.pixel, std::vector<const Light*>{second});
    EXPECT_TRUE(lights.vertex.empty());
    ExpectSHNear(lights.sh, ExpectedSH({}));
}

// A renderer with light probes on adds the probes' coefficients at its position to the ambient term; every probe
// holds the same set here, so any blend of them is that set.
TEST_F(LightSelectionTest, ProbeLitObjectsAddTheInterpolatedProbesToTheirSH)
{
    // The lightmap settings that name the light probes exist for this test's scope only.
    ScopedManager<LightmapSettings> lightmaps(kLightmapSettingsSlot);
    LightProbes* probes = ForgeProbeGrid(
        ProbeGrid{Vector3f(-4, -4, -4), Vector3f(4, 4, 4), {3, 3, 3}},
        ProbeSky{ColorRGBA(0, 0, 1, 1), ColorRGBA(0, 1, 0, 1), Vector3f(0, 9, 0), ColorRGBA(1, 1, 1, 1)});
    ASSERT_NE(probes, nullptr);
    std::vector<float> sets;
    // Overwrites what the forged sky put into the probes with 0.01 to 0.27. With the same set in
    // all of them, the result depends on the blend weights adding up to 1 and not on which cell is
    // found.
    for (int i = 0; i < probes->GetProbeCount(); ++i)
        for (int f = 0; f < kSHCoefficientFloats; ++f)
            sets.push_back(0.01f * float(f + 1));
    probes->SetBakedCoefficients(sets.data(), int(sets.size()));
    lightmaps->SetLightProbesInstanceID(probes->GetInstanceID());

    // Inside the grid's box, which runs from -4 to 4 on each axis. The second cube, at y = 9, lies
    // above it.
    MeshRenderer* cube = NewCube(Vector3f(0.5f, 0.5f, 1.5f));
    ExpectSHNear(Compute(*cube, 0).sh, ExpectedSH({})); // light probes off
    cube->SetUseLightProbes(true);
    std::array<float, kSHCoefficientFloats> expected = ExpectedSH({});
    for (int f = 0; f < kSHCoefficientFloats; ++f)
        expected[f] += 0.01f * float(f + 1);
    ExpectSHNear(Compute(*cube, 0).sh, expected);
    // The search leaves the cell it ended in on the renderer; an index of zero or more shows that
    // the lookup took place.
    EXPECT_GE(cube->GetLastLightProbeTetIndex(), 0);
    // Outside the hull too, where the walk ends in an outer cell.
    MeshRenderer* far = NewCube(Vector3f(0.5f, 9.0f, 1.5f));
    far->SetUseLightProbes(true);
    ExpectSHNear(Compute(*far, 0).sh, expected);

    // Without probes the set holds the ambient term alone.
    lightmaps->SetLightProbesInstanceID(0);
    ExpectSHNear(Compute(*cube, 0).sh, ExpectedSH({}));
}

TEST_F(LightSelectionTest, DirectionalLightWithCookieIsNeverTheMainLight)
{
    MeshRenderer* cube = NewCube(kObject);
    Texture2D* cookie = NewResetObject<Texture2D>();
    ASSERT_TRUE(cookie->InitTexture(4, 4, kTexFormatRGBA32, 0, 1));
    Light* cookieLight =
        NewDirectional(1.0f, Quaternionf::identity(), [&](Light& light) { light.SetCookie(PPtr<Texture>(cookie)); });
    // Half as strong as the light with the cookie, so strength alone would have made the other one
    // the main light.
    Light* plain = NewDirectional(0.5f);

    ForwardLights lights = Compute(*cube, 1);
    EXPECT_EQ(lights.mainLight, plain);
    EXPECT_EQ(lights.pixel, std::vector<const Light*>{cookieLight});

    // With the plain light off, the place of the main light stays empty; the light with the cookie
    // remains a pixel light and does not move up.
    plain->SetEnabled(false);
    lights = Compute(*cube, 1);
    EXPECT_EQ(lights.mainLight, kNone);
    EXPECT_EQ(lights.pixel, std::vector<const Light*>{cookieLight});
}

TEST_F(LightSelectionTest, LightmappedObjectKeepsOnlyItsRealtimePixelLights)
{
    MeshRenderer* cube = NewCube(kObject);
    // Not baked: realtime only, whatever their lightmapping mode says.
    Light* sun = NewDirectional(1.0f);
    Light* nearest = NewPoint(kObject + Vector3f(1.0f, 0.0f, 0.0f), 1.0f);
    NewPoint(kObject + Vector3f(-2.0f, 0.0f, 0.0f), 1.0f);
    NewPoint(kObject + Vector3f(0.0f, 3.0f, 0.0f), 1.0f);
    Light* baked = NewLight(kLightPoint, kObject + Vector3f(0.0f, -1.5f, 0.0f), kNoTurn,
                            [](Light& light) { light.SetActuallyLightmapped(true); });
    // Shows that the baked light still passes the candidate stage. Its absence from the pixel
    // lights below is therefore the work of the block computation, not of the culling.
    const std::vector<const Light*> candidates = Candidates(*cube);
    EXPECT_NE(std::find(candidates.begin(), candidates.end(), baked), candidates.end());

    // The lightmap holds the baked light and whatever vertex and SH lighting would add; the realtime main light
    // lights the base pass and is entered as a pixel light as well.
    const ForwardLights lights = Compute(*cube, 2, true);
    EXPECT_EQ(lights.mainLight, sun);
    EXPECT_EQ(lights.pixel, (std::vector<const Light*>{sun, nearest}));
    EXPECT_TRUE(lights.vertex.empty());
    // Candidates follow the last pixel light, but a lightmapped object has no vertex or SH entry
    // to take over the rest of a faded light, so the light keeps its whole weight.
    EXPECT_EQ(lights.pixelFade, 1.0f);
    ExpectSHNear(lights.sh, ExpectedSH({}));
}

TEST_F(LightSelectionTest, LastPixelLightFadesIntoTheFirstVertexSlot)
{
    MeshRenderer* cube = NewCube(kObject);
    Light* sun = NewDirectional(1.0f);
    // Importances 0.5, 0.3 and 0.29: the second pixel light is nearly as weak as the light after it.
    Light* strong = NewPoint(kObject + Vector3f(2.0f, 0.0f, 0.0f), 1.0f);
    Light* lastPixel = NewPoint(kObject + Vector3f(-2.0f, 0.0f, 0.0f), 0.6f);
    Light* next = NewPoint(kObject + Vector3f(0.0f, 2.0f, 0.0f), 0.58f);

    const ForwardLightsBlock& block = ComputeBlock(*cube, 2);
    const Light* const* list = block.GetLights();
    EXPECT_EQ(block.mainLight, sun);
    // Three point lights make four entries: the fading light is entered once as the last pixel
    // light and once more as the first vertex light.
    ASSERT_EQ(block.pixelLightCount, 2);
    ASSERT_EQ(block.vertexLightCount, 2);
    EXPECT_EQ((std::vector<const Light*>(list, list + 4)),
              (std::vector<const Light*>{strong, lastPixel, lastPixel, next}));
    // 0.01 / 0.211, about 0.047: the additive pass shows hardly any of this light, and its vertex
    // slot carries the other 0.953.
    const float fade = (0.3f - 0.29f) / (0.5f - 0.29f + 0.001f);
    EXPECT_NEAR(block.pixelFade, fade, 1e-5f);
    // The last vertex light is the last candidate: nothing to fade towards.
    EXPECT_EQ(block.vertexFade, 1.0f);

    // Its additive pass and its vertex slot share it: the two weights sum to 1.
    SetupForwardAddLight(*lastPixel, block.pixelFade);
    // Read before the base pass is set up, because that writes the main light's colour into the
    // same vector.
    const float pixelWeight = Vector("_LightColor0").x / lastPixel->GetFinalColor().r;
    SetupForwardBaseLights(block);
    // Vertex colours are stored at twice the intensity, so the whole light would be 2 * 0.6 = 1.2;
    // dividing by that leaves the weight.
    const float vertexWeight = Vector("tavix_LightColor0").x / (2.0f * 0.6f);
    EXPECT_NEAR(pixelWeight, fade, 1e-5f);
    EXPECT_NEAR(pixelWeight + vertexWeight, 1.0f, 1e-5f);
    // The fade applies to the slot that repeats the pixel light. The next light keeps its full
    // 1.16.
    EXPECT_NEAR(Vector("tavix_LightColor1").x, 2.0f * 0.58f, 1e-5f);
}

TEST_F(LightSelectionTest, FadedDirectionalPixelLightHandsTheRestToSH)
{
    MeshRenderer* cube = NewCube(kObject);
    NewDirectional(1.0f);
    // Importances 0.5 and 0.45; the second directional light shines along +x.
    Light* second = NewDirectional(0.5f, RotationAboutY(90.0f));
    Light* point = NewPoint(kObject + Vector3f(0.0f, 2.0f, 0.0f), 0.9f);

    const ForwardLightsBlock& block = ComputeBlock(*cube, 1);
    const Light* const* list = block.GetLights();
    ASSERT_EQ(block.pixelLightCount, 1);
    // One vertex light, not two: a fading directional light is not repeated in a vertex slot the
    // way a point light is. Its remainder goes to the SH set instead.
    ASSERT_EQ(block.vertexLightCount, 1);
    EXPECT_EQ(list[0], second);
    EXPECT_EQ(list[1], point);
    // The neighbour before it is the main light at 1, so the main light still counts as a
    // candidate here. The fade is 0.05 / 0.551, about 0.091, which leaves about 0.909 for the SH
    // set.
    const float fade = (0.5f - 0.45f) / (1.0f - 0.45f + 0.001f);
    EXPECT_NEAR(block.pixelFade, fade, 1e-5f);
    std::array<float, kSHCoefficientFloats> sh;
    std::copy(block.sh, block.sh + kSHCoefficientFloats, sh.begin());
    const float shColor = 2.0f * 0.5f * (1.0f - fade);
    ExpectSHNear(sh, ExpectedSH({{Vector3f(-1.0f, 0.0f, 0.0f), ColorRGBA(shColor, shColor, shColor, shColor)}}));
    // The vertex light is not the faded one: it keeps its whole colour.
    SetupForwardBaseLights(block);
    EXPECT_NEAR(Vector("tavix_LightColor0").x, 2.0f * 0.9f, 1e-5f);
}

TEST_F(LightSelectionTest, FadedPixelLightPushesTheFourthVertexLightOff)
{
    MeshRenderer* cube = NewCube(kObject);
    std::vector<const Light*> lights;
    float importance[7];
    for (int i = 0; i < 7; ++i)
    {
        // Distances run from 1 to 2.5 in steps of 0.25, so the lights are made in order of falling
        // importance.
        const float distance = 1.0f + 0.25f * float(i);
        lights.push_back(NewPoint(kObject + Vector3f(0.0f, 0.0f, -distance), 1.0f));
        importance[i] = Attenuation(distance * distance, 10.0f);
    }
    const ForwardLights selected = Compute(*cube, 2);
    EXPECT_EQ(selected.pixel, (std::vector<const Light*>{lights[0], lights[1]}));
    // The repeated pixel light takes the first of the four slots, so the vertex lights end at
    // index 4; without the repetition they would run from 2 to 5. The vertex fade is accordingly
    // measured between the lights at 3 and 5.
    EXPECT_EQ(selected.vertex, (std::vector<const Light*>{lights[1], lights[2], lights[3], lights[4]}));
    EXPECT_NEAR(selected.pixelFade, (importance[1] - importance[2]) / (importance[0] - importance[2] + 0.001f), 1e-5f);
    EXPECT_NEAR(selected.vertexFade, (importance[4] - importance[5]) / (importance[3] - importance[5] + 0.001f), 1e-5f);
}

TEST_F(LightSelectionTest, VertexLitObjectsTakeAtMostTheDevicesFixedLights)
{
    MeshRenderer* cube = NewCube(kObject);
    std::vector<const Light*> lights;
    for (int i = 0; i < 10; ++i)
        lights.push_back(NewPoint(kObject + Vector3f(0.0f, 0.0f, -1.0f - 0.25f * float(i)), 1.0f));

    // The order of the two counts matters: the block with three lights has to be the last one in
    // m_Output, because it is looked up from the end after the loop.
    for (int deviceLights : {8, 3})
    {
        GetDeviceCaps().maxLights = deviceLights;
        const std::vector<const Light*> expected(lights.begin(), lights.begin() + deviceLights);
        // Four pixel lights are allowed, but the vertex-lit flag overrules that: the lights all go
        // to the vertex list, up to the device's number and past the usual four slots.
        const ForwardLights forward = Compute(*cube, 4, false, true);
        EXPECT_EQ(forward.mainLight, kNone);
        EXPECT_TRUE(forward.pixel.empty());
        EXPECT_EQ(forward.vertex, expected) << deviceLights;
        // All zero, without even the ambient term that ExpectedSH({}) would hold.
        ExpectSHNear(forward.sh, {});

        // Taken after the forward block has been appended, so it is the offset at which the
        // vertex-lit block will start.
        const std::size_t offset = m_Output.Size();
        ComputeVertexLightsForObject(Node(*cube), false, m_Output, m_Scratch);
        EXPECT_EQ(m_Scratch.Size(), 0u);
        const VertexLightsBlock& block = *m_Output.At<VertexLightsBlock>(offset);
        ASSERT_EQ(block.lightCount, deviceLights);
        EXPECT_EQ(std::vector<const Light*>(block.GetLights(), block.GetLights() + block.lightCount), expected);
    }

    // Handed to the fixed-function lights up to the device's number, the rest switched off.
    const VertexLightsBlock& block =
        *m_Output.At<VertexLightsBlock>(m_Output.Size() - sizeof(VertexLightsBlock) - 3 * sizeof(Light*));
    // The block still holds three lights. Lowering the device's number after the selection shows
    // that the setup applies the limit again: lights 0 and 1 are set, and everything from index 2
    // is disabled.
    GetDeviceCaps().maxLights = 2;
    m_Device->ClearCalls();
    SetupVertexLightsForObject(block.lightCount, block.GetLights());
    EXPECT_EQ(m_Device->CallsNamed("SetFixedLight").size(), 2u);
    EXPECT_EQ(m_Device->CallsNamed("DisableLightsFrom"), std::vector<std::string>{"DisableLightsFrom(2)"});
}

TEST_F(LightSelectionTest, BasePassTakesTheSHVertexLightsAndMainLight)
{
    MeshRenderer* cube = NewCube(kObject);
    NewDirectional(1.0f, RotationAboutY(90.0f),
                   [](Light& light) { light.SetColor(ColorRGBA(1.0f, 0.5f, 0.25f, 1.0f)); });
    NewLight(kLightPoint, kObject + Vector3f(1.0f, 0.0f, 0.0f), kNoTurn,
             [](Light& light)
             {
                 light.SetIntensity(0.5f);
                 light.SetColor(ColorRGBA(0.5f, 0.5f, 0.5f, 1.0f));
             });
    NewLight(kLightPoint, kObject + Vector3f(0.0f, 2.0f, 0.0f), kNoTurn,
             [](Light& light)
             {
                 light.SetIntensity(0.5f);
                 light.SetRange(2.5f);
             });
    const ForwardLightsBlock& block = ComputeBlock(*cube, 0);
    ASSERT_EQ(block.vertexLightCount, 2);
    // Clears all keywords, so that the ones found on below were switched on by this setup.
    GlobalShaderKeywords().SetBits(0);

    SetupForwardBaseLights(block);
    // Ambient alone in the SH: the constant term reads back as the ambient colour.
    EXPECT_NEAR(Vector("tavix_SHAr").w, m_Ambient.r, 1e-6f);
    EXPECT_NEAR(Vector("tavix_SHAb").w, m_Ambient.b, 1e-6f);
    // The vertex lights at twice their intensity; empty slots black, at the origin, attenuation 1.
    EXPECT_EQ(Vector("tavix_LightColor0"), Vector4f(0.5f, 0.5f, 0.5f, 1.0f));
    EXPECT_EQ(Vector("tavix_LightColor1"), Vector4f(1.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_EQ(Vector("tavix_LightColor2"), Vector4f(0.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(Vector("tavix_LightColor3"), Vector4f(0.0f, 0.0f, 0.0f, 0.0f));
    // The positions are stored by axis: this vector holds the x of all four slots, and the next
    // two their y and z. The first light, at (1, 0, 5), is read down the first components.
    EXPECT_EQ(Vector("tavix_4LightPosX0"), Vector4f(1.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(Vector("tavix_4LightPosY0"), Vector4f(0.0f, 2.0f, 0.0f, 0.0f));
    EXPECT_EQ(Vector("tavix_4LightPosZ0"), Vector4f(5.0f, 5.0f, 0.0f, 0.0f));
    // The attenuation factor is 25 / range^2: 25 / 100 = 0.25 for the first light, and 25 / 6.25 =
    // 4 for the second with its range of 2.5.
    EXPECT_EQ(Vector("tavix_4LightAtten0"), Vector4f(0.25f, 4.0f, 1.0f, 1.0f));
    EXPECT_TRUE(KeywordOn("VERTEXLIGHT_ON"));
    // The main light: its direction towards the light, its colour and its keyword.
    const Vector4f& position = Vector("_WorldSpaceLightPos0");
    EXPECT_NEAR(position.x, -1.0f, 1e-6f);
    EXPECT_NEAR(position.y, 0.0f, 1e-6f);
    EXPECT_NEAR(position.z, 0.0f, 1e-6f);
    // A w of 0 marks a direction; lights with a position have 1 here.
    EXPECT_EQ(position.w, 0.0f);
    EXPECT_EQ(Vector("_LightColor0"), Vector4f(1.0f, 0.5f, 0.25f, 1.0f));
    EXPECT_TRUE(KeywordOn("DIRECTIONAL"));

    // In linear colour space the vertex light colours are linear.
    SetCurrentColorSpace(kLinearColorSpace);
    // The same block as before the switch of colour space: the conversion takes place while the
    // vectors are set, not when the lights are selected.
    SetupForwardBaseLights(block);
    EXPECT_FLOAT_EQ(Vector("tavix_LightColor0").x, GammaToLinearSpace(0.5f));
    EXPECT_FLOAT_EQ(Vector("tavix_LightColor0").w, 1.0f);
}

TEST_F(LightSelectionTest, BasePassWithoutLightsClearsTheMainColourAndVertexKeyword)
{
    MeshRenderer* cube = NewCube(kObject);
    const ForwardLightsBlock& block = ComputeBlock(*cube, 4);
    ASSERT_EQ(block.mainLight, kNone);
    ASSERT_EQ(block.vertexLightCount, 0);
    // Plants leftovers of an earlier object, the keyword and two colours, to show which of them
    // the setup clears.
    GlobalShaderKeywords().Enable(ShaderKeywordIndex(EngineString("VERTEXLIGHT_ON")));
    VectorForEdit("tavix_LightColor0") = Vector4f(9.0f, 9.0f, 9.0f, 9.0f);
    VectorForEdit("_LightColor0") = Vector4f(9.0f, 9.0f, 9.0f, 9.0f);

    SetupForwardBaseLights(block);
    EXPECT_FALSE(KeywordOn("VERTEXLIGHT_ON"));
    EXPECT_EQ(Vector("_LightColor0"), Vector4f(0.0f, 0.0f, 0.0f, 0.0f));
    // The vertex light vectors are left as they were: without the keyword no shader reads them.
    EXPECT_EQ(Vector("tavix_LightColor0"), Vector4f(9.0f, 9.0f, 9.0f, 9.0f));
}

TEST_F(LightSelectionTest, AddPassTakesOneLightAtItsFade)
{
    const auto colored = [](Light& light)
    {
        light.SetIntensity(2.0f);
        light.SetColor(ColorRGBA(1.0f, 0.5f, 0.25f, 1.0f));
        light.SetRange(4.0f);
    };
    Light* point = NewLight(kLightPoint, Vector3f(1.0f, 2.0f, 3.0f), kNoTurn, colored);
    SetupForwardAddLight(*point, 0.5f);
    EXPECT_EQ(Vector("_WorldSpaceLightPos0"), Vector4f(1.0f, 2.0f, 3.0f, 1.0f));
    // Intensity 2 times fade 0.5 is 1, so the colour appears as it was given. The additive pass
    // does not double the intensity as the vertex slots do.
    EXPECT_EQ(Vector("_LightColor0"), Vector4f(1.0f, 0.5f, 0.25f, 1.0f));
    // The point light's matrix takes its range to 1.
    const Vector3f atRange = LightMatrix().TransformPoint(Vector3f(5.0f, 2.0f, 3.0f));
    // The probed point lies 4 to the right of the light, which is exactly its range, so it maps to
    // (1, 0, 0).
    EXPECT_NEAR(atRange.x, 1.0f, 1e-6f);
    EXPECT_NEAR(atRange.y, 0.0f, 1e-6f);
    EXPECT_NEAR(atRange.z, 0.0f, 1e-6f);
    EXPECT_TRUE(KeywordOn("POINT"));

    Light* spot = NewLight(kLightSpot, Vector3f(0.0f, 0.0f, 1.0f));
    SetupForwardAddLight(*spot, 1.0f);
    EXPECT_EQ(Vector("_WorldSpaceLightPos0"), Vector4f(0.0f, 0.0f, 1.0f, 1.0f));
    EXPECT_TRUE(KeywordOn("SPOT"));
    // The light type keywords exclude one another: setting up the next light has to switch the
    // previous type off, or both would be on for the shader.
    EXPECT_FALSE(KeywordOn("POINT"));

    Light* sun = NewDirectional(1.0f, RotationAboutY(90.0f));
    SetupForwardAddLight(*sun, 1.0f);
    const Vector4f& direction = Vector("_WorldSpaceLightPos0");
    EXPECT_NEAR(direction.x, -1.0f, 1e-6f);
    EXPECT_NEAR(direction.z, 0.0f, 1e-6f);
    EXPECT_EQ(direction.w, 0.0f);
    EXPECT_TRUE(KeywordOn("DIRECTIONAL"));
    EXPECT_FALSE(KeywordOn("SPOT"));
}

TEST_F(LightSelectionTest, BlocksFollowOneAnotherAndTheScratchIsGivenBack)
{
    // Small blocks, so the second object's block moves the first.
    MemoryBlock output(8);
    MemoryBlock scratch(8);
    MeshRenderer* lit = NewCube(kObject);
    // About 24 beyond the point lights, whose range is 10, so the directional light is the one
    // that reaches it.
    MeshRenderer* distant = NewCube(Vector3f(0.0f, 0.0f, 30.0f));
    Light* sun = NewDirectional(1.0f);
    Light* a = NewPoint(kObject + Vector3f(1.0f, 0.0f, 0.0f), 1.0f);
    Light* b = NewPoint(kObject + Vector3f(-1.5f, 0.0f, 0.0f), 1.0f);
    // The computation is called directly here, without the fixture's helpers, so the test culls by
    // itself; one cull serves both objects.
    Cull();

    const std::size_t first =
        ComputeForwardLightsForObject(Node(*lit), false, false, false, 0, false, m_Ambient, output, scratch);
    EXPECT_EQ(scratch.Size(), 0u);
    // Two pointers for three lights: the main light is held in the block itself and takes no entry
    // in the list that follows.
    EXPECT_EQ(output.Size(), first + sizeof(ForwardLightsBlock) + 2 * sizeof(Light*));
    const std::size_t second =
        ComputeForwardLightsForObject(Node(*distant), false, false, false, 0, false, m_Ambient, output, scratch);
    EXPECT_EQ(scratch.Size(), 0u);
    // The second block starts where the first one ends, and with no listed lights it is the bare
    // structure.
    EXPECT_EQ(second, first + sizeof(ForwardLightsBlock) + 2 * sizeof(Light*));
    EXPECT_EQ(output.Size(), second + sizeof(ForwardLightsBlock));

    // The offsets are turned into references once both blocks exist. One taken after the first
    // call could have been left pointing at the old memory.
    const ForwardLightsBlock& firstBlock = *output.At<ForwardLightsBlock>(first);
    EXPECT_EQ(firstBlock.mainLight, sun);
    EXPECT_EQ(firstBlock.pixelLightCount, 0);
    ASSERT_EQ(firstBlock.vertexLightCount, 2);
    EXPECT_EQ(firstBlock.GetLights()[0], a);
    EXPECT_EQ(firstBlock.GetLights()[1], b);
    EXPECT_EQ(output.At<ForwardLightsBlock>(second)->mainLight, sun);
    EXPECT_EQ(output.At<ForwardLightsBlock>(second)->vertexLightCount, 0);
}
