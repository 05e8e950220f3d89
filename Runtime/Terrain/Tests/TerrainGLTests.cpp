// Terrains on the OpenGL device (software driver, headless): patches of mixed levels drawn with stitched edges leave
// no gap through which the clear colour shows inside the terrain's footprint.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/MeshDraws.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Shaders/BuiltinShaders.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/Tests/ShaderGLTestSupport.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/TerrainRenderer.h"
#include "Runtime/Terrain/Tests/TerrainShaderSupport.h"
#include "Testing/ObjectTestCleanup.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/ScopedManager.h"
#include "Testing/TestClassRegistry.h"

#include <cmath>
#include <set>
#include <vector>

namespace
{
// Holds the device, shader and terrain helpers that the tests below share. Objects are created
// straight through the class registry and nothing is deleted in the test bodies, so TearDown has
// to sweep up whatever they leave behind.
class TerrainGLTest : public ShaderGLTest
{
protected:
    void SetUp() override
    {
        ShaderGLTest::SetUp();
        // A fatal assertion inside the base SetUp only returns from that function, so the failure
        // has to be checked here before anything else is set up.
        if (HasFatalFailure())
            return;
        StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_NamedObject, &RegisterClass_Mesh,
                                &RegisterClass_Material, &RegisterClass_Shader, &RegisterClass_Texture2D,
                                &RegisterClass_TerrainData, &RegisterClass_GameManager,
                                &RegisterClass_GlobalGameManager, &RegisterClass_ScriptMapper});
        StartTestMessageHandling();
    }
    void TearDown() override
    {
        // The script mapper is released first and the base class's TearDown runs last, the reverse
        // of the order in which they were set up. Shader::CleanupClass comes after the object
        // sweeps, so the test's shaders and materials are destroyed before the class's own state.
        m_Mapper.Reset();
        // Terrain assets first: they destroy the textures they own.
        DestroyObjectsOfClassForTests(kClassIDTerrainData);
        DestroyLeftoverObjectsForTests();
        Shader::CleanupClass();
        ShaderGLTest::TearDown();
    }

    // The camera of the picture: above the terrain's near edge, looking down at its middle.
    struct View
    {
        // The three axes are unit length and at right angles to one another; LoadView needs that
        // to invert the rotation by transposing, and Footprint needs it to build its rays.
        Vector3f position, right, up, forward;
        float tanHalfFov;
    };
    static View MakeView(const Vector3f& position, const Vector3f& target, float fov)
    {
        View view;
        view.position = position;
        view.forward = Normalize(target - position);
        // The cross product with world up vanishes when the view is straight up or down, so
        // position and target must differ in x or z.
        view.right = Normalize(Cross(view.forward, Vector3f(0.0f, 1.0f, 0.0f)));
        view.up = Cross(view.right, view.forward);
        // The angle is in degrees, and dividing by 360 instead of 180 halves it as well: 60
        // becomes 30 degrees in radians, with a tangent of about 0.577.
        view.tanHalfFov = std::tan(fov * 3.1415927f / 360.0f);
        return view;
    }
    void LoadView(const View& view, float fov)
    {
        Matrix4x4f projection;
        // The aspect of 1 has to agree with Footprint, which uses the same half-angle tangent
        // across and up. If the two differed, the pixels counted would not be the ones the terrain
        // covers.
        projection.MakePerspective(fov, 1.0f, 1.0f, 1000.0f);
        Matrix4x4f matrix;
        // The camera looks down its negative z axis, hence the negated forward. Transposing the
        // orthonormal basis turns camera-to-world into world-to-camera, and the translation added
        // after it acts on a point first, moving the eye to the origin.
        matrix.SetBasis(view.right, view.up, -view.forward);
        matrix.Transpose();
        matrix.Translate(-view.position);
        m_Device->LoadProjectionMatrix(projection.GetPtr(), false);
        m_Device->LoadViewMatrix(matrix.GetPtr());
    }

    // Pixels whose ray crosses the inner part of the terrain's column from above its highest sample to below its
    // lowest: a surface without gaps must be hit there.
    static std::vector<int> Footprint(const View& view, float low, float high, float min, float max)
    {
        std::vector<int> pixels;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
            {
                // Takes the pixel's centre and maps it to -1..1, with row 0 at the bottom of the
                // picture. The indices built from it are used directly on the result of
                // ReadSurface, so both must count rows the same way.
                const float nx = -1.0f + 2.0f * (x + 0.5f) / kSize, ny = -1.0f + 2.0f * (y + 0.5f) / kSize;
                const Vector3f dir =
                    view.forward + view.right * (nx * view.tanHalfFov) + view.up * (ny * view.tanHalfFov);
                bool inside = true;
                // The ray is cut with the planes y = low and y = high. If both points lie inside
                // the square, so does the stretch between them, and a continuous surface between
                // the two heights must cross it.
                for (float h : {low, high})
                {
                    const float t = (h - view.position.y) / dir.y;
                    const Vector3f p = view.position + dir * t;
                    // The test on t drops planes behind the camera. A level ray divides by zero,
                    // but the infinite or NaN results fail these comparisons, so it is left out as
                    // well.
                    inside = inside && t > 0.0f && p.x > min && p.x < max && p.z > min && p.z < max;
                }
                if (inside)
                    pixels.push_back(y * kSize + x);
            }
        return pixels;
    }

    std::vector<UInt8> Draw(TerrainRenderer& renderer, Material& material, const View& view, float fov)
    {
        // Clears to pure blue, the colour ClearPixels looks for, so the material drawn must not
        // itself come out blue.
        const float clear[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        ClearSurface(clear);
        LoadView(view, fov);
        m_Device->SetWorldMatrixAndKind(Matrix4x4f::identity.GetPtr(), 1);
        const VertexChannelBindings* channels = material.SetPass(0, 0, true);
        // An ASSERT cannot be used in a function that returns a value, so a failed pass is
        // recorded here and the null check in the loop keeps the draws from using it.
        EXPECT_NE(channels, nullptr);
        // Walks the whole patch tree. With two levels that is 4x4, 2x2 and 1x1 patches, 21 in all,
        // of which only those the render steps left as kDrawn are drawn.
        for (int level = 0; level <= renderer.GetLevels(); ++level)
            for (int y = 0; y < (1 << (renderer.GetLevels() - level)); ++y)
                for (int x = 0; x < (1 << (renderer.GetLevels() - level)); ++x)
                {
                    const TerrainRenderer::PatchInfo info = renderer.GetPatchInfo(x, y, level);
                    if (info.state == TerrainRenderer::kDrawn && channels != nullptr)
                        DrawMeshSubsetRaw(*channels, *info.mesh, 0);
                }
        return ReadSurface();
    }

    // The terrain shaders and "Diffuse" from the built-in texts, findable by name.
    void LoadTerrainShaders()
    {
        // The mapper has to exist before the shaders are added to it, and a test has to call this
        // before it looks a shader up by name.
        m_Mapper.Make(kScriptMapperSlot);
        AddTerrainShaders(*m_Mapper);
    }
    static Texture2D* Solid(const ColorRGBA32& colour)
    {
        auto* texture = static_cast<Texture2D*>(
            Object::CreateObjectOfClass(kClassIDTexture2D, 0, kMemBaseObject, kCreateObjectDefault));
        texture->Reset();
        // All four texels are equal, so sampling gives the same colour whatever the coordinates or
        // the filter, and tests can work out blends from that one value.
        EXPECT_TRUE(texture->InitTexture(2, 2, kTexFormatRGBA32, 0, 1));
        const ColorRGBA32 texels[4] = {colour, colour, colour, colour};
        texture->SetPixels32(0, texels, 4);
        texture->UpdateImageData();
        return texture;
    }
    static TerrainData* NewTerrainData()
    {
        auto* data = static_cast<TerrainData*>(
            Object::CreateObjectOfClass(kClassIDTerrainData, 0, kMemTerrain, kCreateObjectDefault));
        data->Reset();
        data->GetHeightmap().SetResolution(0);
        return data;
    }
    Vector4f& BuiltinVector(const char* name)
    {
        // Returns a reference into the device's own parameter values, so assigning to it changes
        // the device state. The name must be that of a built-in parameter, and the test sets the
        // values before SetPass.
        const FastPropertyName property(name);
        return m_Device->GetBuiltinParamValues().GetVector(property.BuiltinIndex());
    }

    ScopedManager<ScriptMapper> m_Mapper;

    static int ClearPixels(const std::vector<UInt8>& pixels, const std::vector<int>& footprint)
    {
        int count = 0;
        // Counts nearly pure blue pixels, with 7 steps of slack per channel and alpha ignored. The
        // red of the flat material fails on both red and blue.
        for (int p : footprint)
            count += pixels[p * 4 + 0] < 8 && pixels[p * 4 + 1] < 8 && pixels[p * 4 + 2] > 247;
        return count;
    }
};
} // namespace

TEST_F(TerrainGLTest, MixedLevelsLeaveNoCracks)
{
    // Only samples of even x and even y high: coarse patches see a flat plateau, full ones a field of spikes, and a
    // full edge left unstitched dips under the coarse neighbour's edge, opening a gap to the sky behind.
    TerrainData* data = static_cast<TerrainData*>(
        Object::CreateObjectOfClass(kClassIDTerrainData, 0, kMemTerrain, kCreateObjectDefault));
    data->Reset();
    Heightmap& heightmap = data->GetHeightmap();
    // 65 samples over 64 units put one sample at each unit, and 64 / 16 gives four full-resolution
    // patches a side, hence the 4 >> level loops below.
    heightmap.SetResolution(65);
    heightmap.SetSize(Vector3f(64.0f, 24.0f, 64.0f));
    std::vector<float> heights(65 * 65);
    // Along a patch border the samples at 0, 1, 2 stand at 24, 0 and 24 units, while a coarse edge
    // runs straight from 24 to 24. An unstitched fine edge therefore leaves a notch 24 units deep.
    for (int y = 0; y < 65; ++y)
        for (int x = 0; x < 65; ++x)
            heights[y * 65 + x] = (x % 2 == 0 && y % 2 == 0) ? 1.0f : 0.0f;
    heightmap.SetHeights(0, 0, 65, 65, heights.data(), false);
    TerrainRenderer renderer(data->GetInstanceID(), Vector3f(0.0f, 0.0f, 0.0f), -1);

    // Levels chosen from a corner, so that fine patches there meet coarse ones further off.
    renderer.RenderStep1(Vector3f(0.0f, 30.0f, 0.0f), 60.0f, 32.0f, 0, 20.0f, 0.0f);
    // The steps run in the order 1, 2, 3, and patch states, meshes and edge masks are read only
    // after the last.
    renderer.RenderStep2();
    renderer.RenderStep3(nullptr, 0, false);
    std::set<int> levels;
    int stitched = 0;
    for (int level = 0; level <= 2; ++level)
        for (int y = 0; y < (4 >> level); ++y)
            for (int x = 0; x < (4 >> level); ++x)
                if (renderer.GetPatchInfo(x, y, level).state == TerrainRenderer::kDrawn)
                {
                    levels.insert(level);
                    // A mask of 15 keeps all four edges at full resolution, so any other value
                    // means that at least one edge is stitched to a coarser neighbour.
                    stitched += renderer.GetPatchInfo(x, y, level).edgeMask != 15;
                }
    // Without two levels and a stitched edge in the picture, the crack check below would pass
    // without testing anything.
    ASSERT_GE(levels.size(), 2u);
    ASSERT_GT(stitched, 0);

    // Cull Off draws the triangles from both sides, so a face of a spike turned away from the
    // camera cannot pass for a gap.
    Material* flat = Material::CreateWithShaderText(
        "Shader \"Test/Flat\" { SubShader { Pass { Cull Off Color (1, 0, 0, 1) } } }", 0);
    const float fov = 60.0f;
    const View view = MakeView(Vector3f(32.0f, 70.0f, -6.0f), Vector3f(32.0f, 0.0f, 30.0f), fov);
    // The heights run from 0 to 24, and the square stays 2 units inside the 0..64 border so that
    // the terrain's outer rim is not counted.
    const std::vector<int> footprint = Footprint(view, 0.0f, 24.0f, 2.0f, 62.0f);
    ASSERT_GT(footprint.size(), 100u);
    EXPECT_EQ(ClearPixels(Draw(renderer, *flat, view, fov), footprint), 0);

    // The same patches with every edge at full resolution do crack: the picture can see a gap.
    for (int level = 0; level <= 2; ++level)
        for (int y = 0; y < (4 >> level); ++y)
            for (int x = 0; x < (4 >> level); ++x)
                if (Mesh* mesh = renderer.GetPatchInfo(x, y, level).mesh)
                    Heightmap::SetPatchIndices(*mesh, 15);
    EXPECT_GT(ClearPixels(Draw(renderer, *flat, view, fov), footprint), 0);
}

TEST_F(TerrainGLTest, SplatMaterialsTakeFourLayersAPass)
{
    LoadTerrainShaders();
    TerrainData* data = NewTerrainData();
    // Width 64 and depth 32 are what the tile sizes below are divided into; the height of 10 plays
    // no part.
    data->GetHeightmap().SetSize(Vector3f(64.0f, 10.0f, 32.0f));
    SplatDatabase& splats = data->GetSplatDatabase();
    splats.SetAlphamapResolution(16);
    splats.SetBaseMapResolution(16);
    SplatMaterials materials(data->GetInstanceID());

    // No layers: one first pass without control or layer textures.
    int count = 0;
    Material* const* passes = materials.GetSplatMaterials(count);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(passes[0]->GetShader()->GetName(), "Hidden/TerrainEngine/Splatmap/Lightmap-FirstPass");
    EXPECT_EQ(passes[0]->GetTexture(FastPropertyName("_Control")), nullptr);
    EXPECT_EQ(passes[0]->GetTexture(FastPropertyName("_Splat0")), nullptr);
    Material* basemap = materials.GetBasemapMaterial();
    EXPECT_STREQ(basemap->GetShader()->GetName(), "Diffuse");
    EXPECT_EQ(basemap->GetTexture(FastPropertyName("_MainTex")), splats.GetBasemap());
    materials.Cleanup();

    // Six layers: two passes, the second one queue later, holding layers 4 and 5; its other two slots keep what
    // they held.
    EngineVector<SplatPrototype> layers(6);
    // Each layer gets a texture object of its own, so the pointer comparisons below can tell the
    // layers apart.
    for (int i = 0; i < 6; ++i)
        layers[i].texture = PPtr<Texture2D>(Solid(ColorRGBA32(UInt8(i * 40), 0, 0, 255)));
    layers[0].tileSize = Vector2f(64.0f, 32.0f);
    layers[5].tileSize = Vector2f(16.0f, 8.0f);
    layers[5].tileOffset = Vector2f(4.0f, 2.0f);
    splats.SetSplatPrototypes(layers);
    Texture2D* marker = Solid(ColorRGBA32(1, 2, 3, 4));
    passes = materials.GetSplatMaterials(count);
    ASSERT_EQ(count, 2);
    // The marker goes into a slot that no layer fills, and the materials are then requested again:
    // a refill that cleared unused slots would lose it.
    passes[1]->SetTexture(FastPropertyName("_Splat2"), marker);
    passes = materials.GetSplatMaterials(count);
    EXPECT_STREQ(passes[1]->GetShader()->GetName(), "Hidden/TerrainEngine/Splatmap/Lightmap-AddPass");
    EXPECT_EQ(passes[0]->GetRenderQueue(), 1900);
    EXPECT_EQ(passes[1]->GetRenderQueue(), 1901);
    EXPECT_EQ(passes[0]->GetTexture(FastPropertyName("_Control")), splats.GetAlphaTexture(0));
    EXPECT_EQ(passes[1]->GetTexture(FastPropertyName("_Control")), splats.GetAlphaTexture(1));
    // Layer 5 is in pass 5 / 4 = 1, slot 5 % 4 = 1, and the second alpha texture holds its weight.
    EXPECT_EQ(passes[1]->GetTexture(FastPropertyName("_Splat1")), layers[5].texture.Get());
    EXPECT_EQ(passes[1]->GetTexture(FastPropertyName("_Splat2")), marker);
    EXPECT_EQ(passes[0]->GetTextureScale(FastPropertyName("_Splat0")), Vector2f(1.0f, 1.0f));
    EXPECT_EQ(passes[0]->GetTextureOffset(FastPropertyName("_Splat0")), Vector2f(0.0f, 0.0f));
    // Scale is terrain size over tile size, 64 / 16 and 32 / 8, both 4. Offset is tile offset over
    // tile size, 4 / 16 and 2 / 8, both 0.25.
    EXPECT_EQ(passes[1]->GetTextureScale(FastPropertyName("_Splat1")), Vector2f(4.0f, 4.0f));
    EXPECT_EQ(passes[1]->GetTextureOffset(FastPropertyName("_Splat1")), Vector2f(0.25f, 0.25f));
}

// The first pass weights four layers by the control texture and lights them (ambient alone here); the add pass adds
// its four on top.
TEST_F(TerrainGLTest, SplatPassesBlendTheirLayersByTheControlWeights)
{
    LoadTerrainShaders();
    Material* first =
        Material::CreateWithShader(m_Mapper->FindShader("Hidden/TerrainEngine/Splatmap/Lightmap-FirstPass"), 0);
    Material* add =
        Material::CreateWithShader(m_Mapper->FindShader("Hidden/TerrainEngine/Splatmap/Lightmap-AddPass"), 0);
    // The four weights differ, so a layer blended by the wrong control channel would change the
    // expected colour.
    const ColorRGBA32 control(128, 64, 32, 16);
    first->SetTexture(FastPropertyName("_Control"), Solid(control));
    first->SetTexture(FastPropertyName("_Splat0"), Solid(ColorRGBA32(255, 0, 0, 255)));
    first->SetTexture(FastPropertyName("_Splat1"), Solid(ColorRGBA32(0, 255, 0, 255)));
    first->SetTexture(FastPropertyName("_Splat2"), Solid(ColorRGBA32(0, 0, 255, 255)));
    first->SetTexture(FastPropertyName("_Splat3"), Solid(ColorRGBA32(255, 255, 255, 255)));
    // Only the control's alpha is set, so _Splat3 alone contributes and the add pass's unset layer
    // slots have weight zero.
    add->SetTexture(FastPropertyName("_Control"), Solid(ColorRGBA32(0, 0, 0, 64)));
    add->SetTexture(FastPropertyName("_Splat3"), Solid(ColorRGBA32(0, 255, 255, 255)));

    m_Device->LoadWorldMatrix(Matrix4x4f::identity.GetPtr());
    LoadClipSpaceCamera();
    // Ambient 0.8 on every channel, no directional light.
    const float ambient = 0.8f;
    BuiltinVector("tavix_SHAr") = Vector4f(0, 0, 0, ambient);
    BuiltinVector("tavix_SHAg") = Vector4f(0, 0, 0, ambient);
    BuiltinVector("tavix_SHAb") = Vector4f(0, 0, 0, ambient);
    BuiltinVector("_LightColor0") = Vector4f(0, 0, 0, 0);
    BuiltinVector("_WorldSpaceLightPos0") = Vector4f(0, 0, 1, 0);

    const float r = control.r / 255.0f, g = control.g / 255.0f, b = control.b / 255.0f, a = control.a / 255.0f;
    // The white fourth layer adds its weight to every channel. Red is (128 + 16) * 0.8, about 115
    // of 255; green comes to 64 and blue to about 38.
    const float firstColour[4] = {(r + a) * ambient, (g + a) * ambient, (b + a) * ambient, 0.0f};
    ClearSurface();
    ASSERT_NE(first->SetPass(0, 0, true), nullptr);
    ExpectColour(DrawQuadAndReadCentre(), firstColour, 2);

    // Adds 64 * 0.8, about 51 of 255, to green and blue only. The surface is not cleared between
    // the passes, because the second draw must land on the first one's result.
    const float added = 64 / 255.0f * ambient;
    const float both[4] = {firstColour[0], firstColour[1] + added, firstColour[2] + added, 0.0f};
    ASSERT_NE(add->SetPass(0, 0, true), nullptr);
    ExpectColour(DrawQuadAndReadCentre(), both, 2);
}
