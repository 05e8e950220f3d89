// The built-in grass, tree billboard and soft-occlusion tree shaders on the OpenGL device (software driver, headless),
// drawn in clip space with ambient light alone, against colours the tests work out from their inputs; and the detail
// renderer's patch cache with those shaders in place.

#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Camera/MeshDraws.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/GfxDevice/ShaderNameRegistry.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Terrain/DetailRenderer.h"
#include "Runtime/Terrain/Tests/TerrainShaderGLTestSupport.h"
#include "Runtime/Terrain/TreeRenderer.h"

#include <vector>

namespace
{
class VegetationGLTest : public TerrainShaderGLTest
{
protected:
    void SetUp() override
    {
        TerrainShaderGLTest::SetUp();
        if (HasFatalFailure())
            return;
        LoadClipSpaceCamera();
        m_Device->SetWorldMatrixAndKind(Matrix4x4f::identity.GetPtr(), 1);
        for (const char* name : {"tavix_SHAr", "tavix_SHAg", "tavix_SHAb"})
            BuiltinVector(name) = Vector4f(0, 0, 0, kAmbient);
        BuiltinVector("_LightColor0") = Vector4f(0, 0, 0, 0);
        BuiltinVector("_WorldSpaceLightPos0") = Vector4f(0, 0, 1, 0);
    }

    static Material* BuiltinMaterial(const char* resource, const char* expectedName)
    {
        auto* shader =
            static_cast<Shader*>(Object::CreateObjectOfClass(kClassIDShader, 0, kMemBaseObject, kCreateObjectDefault));
        EXPECT_TRUE(shader->SetScript(FindBuiltinShaderText(resource))) << resource;
        EXPECT_STREQ(shader->GetName(), expectedName);
        EXPECT_TRUE(shader->IsSupported()) << resource;
        return Material::CreateWithShader(shader, 0);
    }
    // Four vertices with the given positions and tangents, one colour, uvs over the unit square, facing the viewer.
    static Mesh* Quad(const Vector3f (&positions)[4], const Vector4f (&tangents)[4], const ColorRGBA32& colour)
    {
        Mesh* mesh = NewResetObject<Mesh>(kMemBaseObject);
        mesh->AwakeObject(kAwakeFromCode);
        const Vector3f normals[4] = {Vector3f(0, 0, 1), Vector3f(0, 0, 1), Vector3f(0, 0, 1), Vector3f(0, 0, 1)};
        const ColorRGBA32 colours[4] = {colour, colour, colour, colour};
        const Vector2f uvs[4] = {Vector2f(0, 0), Vector2f(0, 1), Vector2f(1, 1), Vector2f(1, 0)};
        const UInt16 indices[6] = {0, 1, 2, 2, 3, 0};
        mesh->SetVertices(positions, 4);
        mesh->SetNormals(normals, 4);
        mesh->SetColors32(colours, 4);
        mesh->SetUv(0, uvs, 4);
        mesh->SetTangents(tangents, 4);
        mesh->SetIndices(indices, 6, 0, kMeshIndices16Bit);
        return mesh;
    }
    static Mesh* ScreenQuad(const ColorRGBA32& colour)
    {
        const Vector3f positions[4] = {Vector3f(-1, -1, 0), Vector3f(-1, 1, 0), Vector3f(1, 1, 0), Vector3f(1, -1, 0)};
        const Vector4f none[4] = {};
        return Quad(positions, none, colour);
    }
    // Draws the mesh with every pass of the material, over a clear surface of the given colour.
    std::vector<UInt8> Draw(Material& material, Mesh& mesh, const float clear[4])
    {
        ClearSurface(clear);
        for (int pass = 0; pass < material.GetPassCount(); ++pass)
        {
            const VertexChannelBindings* channels = material.SetPass(pass, 0, true);
            EXPECT_NE(channels, nullptr);
            if (channels != nullptr)
                DrawMeshSubsetRaw(*channels, mesh, 0);
        }
        return ReadSurface();
    }
    static std::array<int, 4> Pixel(const std::vector<UInt8>& pixels, int x, int y)
    {
        const UInt8* p = &pixels[(std::size_t(y) * kSize + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    // Grass parameters for a camera at the origin, grass in view up to `distance`, no wind.
    static void SetVector(Material& material, const char* name, const Vector4f& value)
    {
        material.SetColor(FastPropertyName(name), ColorRGBA(value.x, value.y, value.z, value.w));
    }
    static void StillGrass(Material& material, float distance)
    {
        const float sqr = distance * distance;
        SetVector(material, "_WaveAndDistance", Vector4f(0, 0, 0, sqr));
        SetVector(material, "_CameraPosition", Vector4f(0, 0, 0, 1.0f / sqr));
        SetVector(material, "_CameraRight", Vector4f(1, 0, 0, 0));
        SetVector(material, "_CameraUp", Vector4f(0, 1, 0, 0));
        material.SetFloat(FastPropertyName("_Cutoff"), 0.375f);
    }

    void LoadDetailShaders()
    {
        LoadBuiltinShaders({kTerrainDetailVertexLitShaderResource, kTerrainDetailWavingGrassShaderResource,
                            kTerrainDetailBillboardShaderResource});
    }
    // 64 x 64 world units of flat ground with 8 x 8 detail patches of 8 samples, billboard grass everywhere.
    static TerrainData* GrassField(int density)
    {
        auto* data = static_cast<TerrainData*>(
            Object::CreateObjectOfClass(kClassIDTerrainData, 0, kMemTerrain, kCreateObjectDefault));
        data->Reset();
        data->GetHeightmap().SetResolution(0);
        data->GetHeightmap().SetSize(Vector3f(64.0f, 10.0f, 64.0f));
        DetailDatabase& details = data->GetDetailDatabase();
        details.SetDetailResolution(64, 8);
        DetailPrototype grass;
        grass.renderMode = kDetailBillboard;
        grass.prototypeTexture = PPtr<Texture2D>(Solid(ColorRGBA32(40, 220, 90, 255)));
        details.SetDetailPrototypes(&grass, 1);
        const std::vector<int> map(64 * 64, density);
        details.SetLayers(0, 0, 64, 64, 0, map.data());
        return data;
    }
    // A camera at the position looking straight down (or up), with its matrices.
    struct CameraMatrices
    {
        Matrix4x4f cameraToWorld, worldToClip;
    };
    static CameraMatrices LookingDown(const Vector3f& position, bool down = true)
    {
        CameraMatrices camera;
        const float s = down ? 1.0f : -1.0f;
        camera.cameraToWorld.SetPositionAndBasis(position, Vector3f(1, 0, 0), Vector3f(0, 0, -s), Vector3f(0, s, 0));
        Matrix4x4f worldToCamera, projection;
        InvertAffineMatrix4x4(camera.cameraToWorld, worldToCamera);
        projection.MakePerspective(60.0f, 1.0f, 0.3f, 1000.0f);
        camera.worldToClip = projection * worldToCamera;
        return camera;
    }
    static void Render(DetailRenderer& renderer, const CameraMatrices& camera, float distance, float density)
    {
        renderer.Render(nullptr, camera.cameraToWorld, camera.worldToClip, distance, 0, density);
    }

    static constexpr float kAmbient = 0.5f;
};
} // namespace

TEST_F(VegetationGLTest, VertexLitMeshesShowTextureTimesColourLitAndCutOut)
{
    Material* material = BuiltinMaterial(kTerrainDetailVertexLitShaderResource, DetailRenderer::kShaderNames[1]);
    material->SetFloat(FastPropertyName("_Cutoff"), 0.375f);
    const ColorRGBA32 texel(255, 128, 64, 255), colour(200, 100, 250, 255);
    material->SetTexture(FastPropertyName("_MainTex"), Solid(texel));
    Mesh* quad = ScreenQuad(colour);
    const float blue[4] = {0, 0, 1, 1};
    const float expected[4] = {1.0f * 200 / 255 * kAmbient, 128.0f / 255 * 100 / 255 * kAmbient,
                               64.0f / 255 * 250 / 255 * kAmbient, 1.0f};
    ExpectColour(Pixel(Draw(*material, *quad, blue), 16, 16), expected, 2);

    // A texel below the cutoff leaves the surface as it was.
    material->SetTexture(FastPropertyName("_MainTex"), Solid(ColorRGBA32(255, 255, 255, 80)));
    ExpectColour(Pixel(Draw(*material, *quad, blue), 16, 16), blue, 1);
}

TEST_F(VegetationGLTest, WavingGrassDrawsItsSolidPartAndBlendsItsFringe)
{
    Material* material = BuiltinMaterial(kTerrainDetailWavingGrassShaderResource, DetailRenderer::kShaderNames[2]);
    ASSERT_EQ(material->GetPassCount(), 2);
    StillGrass(*material, 100.0f);
    Mesh* quad = ScreenQuad(ColorRGBA32(255, 255, 255, 255));
    const float black[4] = {0, 0, 0, 1};

    material->SetTexture(FastPropertyName("_MainTex"), Solid(ColorRGBA32(100, 200, 50, 255)));
    const float solid[4] = {100.0f / 255 * kAmbient, 200.0f / 255 * kAmbient, 50.0f / 255 * kAmbient, 1.0f};
    ExpectColour(Pixel(Draw(*material, *quad, black), 16, 16), solid, 2);

    // Alpha 0.25 is below the cutoff: only the fringe pass draws, blended over the black surface.
    material->SetTexture(FastPropertyName("_MainTex"), Solid(ColorRGBA32(100, 200, 50, 64)));
    const float a = 64.0f / 255;
    const float fringe[3] = {solid[0] * a, solid[1] * a, solid[2] * a};
    const std::array<int, 4> pixel = Pixel(Draw(*material, *quad, black), 16, 16);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(pixel[c], fringe[c] * 255.0f, 2.0f) << c;

    // Beyond the view distance the grass has faded out completely.
    StillGrass(*material, 0.5f);
    SetVector(*material, "_CameraPosition", Vector4f(0, 0, -5, 1.0f / 0.25f));
    material->SetTexture(FastPropertyName("_MainTex"), Solid(ColorRGBA32(100, 200, 50, 255)));
    ExpectColour(Pixel(Draw(*material, *quad, black), 16, 16), black, 1);
}

TEST_F(VegetationGLTest, BillboardGrassOpensOutFromItsGroundPoint)
{
    Material* material = BuiltinMaterial(kTerrainDetailBillboardShaderResource, DetailRenderer::kShaderNames[0]);
    StillGrass(*material, 100.0f);
    material->SetTexture(FastPropertyName("_MainTex"), Solid(ColorRGBA32(40, 220, 90, 255)));
    // All four vertices at the ground point (0, -0.5); the corners open half a unit sideways and one unit up.
    const Vector3f ground[4] = {Vector3f(0, -0.5f, 0), Vector3f(0, -0.5f, 0), Vector3f(0, -0.5f, 0),
                                Vector3f(0, -0.5f, 0)};
    const Vector4f corners[4] = {Vector4f(-0.5f, 0, 0, 0), Vector4f(-0.5f, 1, 0, 0), Vector4f(0.5f, 1, 0, 0),
                                 Vector4f(0.5f, 0, 0, 0)};
    Mesh* blade = Quad(ground, corners, ColorRGBA32(255, 255, 255, 0));
    const float black[4] = {0, 0, 0, 1};
    const std::vector<UInt8> pixels = Draw(*material, *blade, black);
    // The quad covers clip x -0.5..0.5 and y -0.5..0.5: pixels 8..23 both ways.
    const float grass[4] = {40.0f / 255 * kAmbient, 220.0f / 255 * kAmbient, 90.0f / 255 * kAmbient, 1.0f};
    for (auto [x, y] : {std::pair{9, 9}, {22, 22}, {16, 16}})
        ExpectColour(Pixel(pixels, x, y), grass, 2);
    for (auto [x, y] : {std::pair{4, 16}, {27, 16}, {16, 4}, {16, 27}})
        ExpectColour(Pixel(pixels, x, y), black, 1);
}

TEST_F(VegetationGLTest, DetailRendererCachesThePatchesAroundTheCamera)
{
    LoadDetailShaders();
    TerrainData* data = GrassField(1);
    DetailRenderer renderer(data->GetInstanceID(), Vector3f(0, 0, 0), 255);
    for (int mode = 0; mode < kDetailRenderModeCount; ++mode)
        ASSERT_TRUE(renderer.GetMaterial(mode)->GetShader()->IsSupported()) << mode;

    // A view distance of 0 still reaches one patch around the camera's: 3 x 3 patches, each in all three modes,
    // only the billboard one with a mesh.
    Render(renderer, LookingDown(Vector3f(8.0f, 20.0f, 8.0f)), 0.0f, 1.0f);
    for (int mode = 0; mode < kDetailRenderModeCount; ++mode)
        EXPECT_EQ(renderer.GetCachedPatchCount(mode), 9) << mode;
    const DetailRenderer::PatchRender* patch = renderer.FindPatch(kDetailBillboard, 1, 1);
    ASSERT_NE(patch, nullptr);
    ASSERT_NE(patch->mesh, nullptr);
    EXPECT_EQ(renderer.FindPatch(kDetailMeshGrass, 1, 1)->mesh, nullptr);
    // The patch lies further than 0 from the camera: not drawn.
    EXPECT_FALSE(patch->visible);

    // In range and in view from above; not in view looking up.
    Render(renderer, LookingDown(Vector3f(8.0f, 20.0f, 8.0f)), 40.0f, 1.0f);
    EXPECT_TRUE(renderer.FindPatch(kDetailBillboard, 1, 1)->visible);
    Render(renderer, LookingDown(Vector3f(8.0f, 20.0f, 8.0f), false), 40.0f, 1.0f);
    EXPECT_FALSE(renderer.FindPatch(kDetailBillboard, 1, 1)->visible);

    // Far outside the terrain the range clamps to the corner patch; the others are dropped.
    Render(renderer, LookingDown(Vector3f(-1000.0f, 20.0f, -1000.0f)), 10.0f, 1.0f);
    EXPECT_EQ(renderer.GetCachedPatchCount(kDetailBillboard), 1);
    EXPECT_NE(renderer.FindPatch(kDetailBillboard, 0, 0), nullptr);
}

TEST_F(VegetationGLTest, DetailDensityAppliesToPatchesBuiltAfterIt)
{
    LoadDetailShaders();
    TerrainData* data = GrassField(8);
    DetailRenderer renderer(data->GetInstanceID(), Vector3f(0, 0, 0), 255);
    const CameraMatrices camera = LookingDown(Vector3f(4.0f, 20.0f, 4.0f));
    Render(renderer, camera, 1.0f, 1.0f);
    const int full = renderer.FindPatch(kDetailBillboard, 0, 0)->mesh->GetVertexCount();
    EXPECT_EQ(full, 64 * 8 * 4);
    Render(renderer, camera, 1.0f, 0.5f);
    EXPECT_EQ(renderer.FindPatch(kDetailBillboard, 0, 0)->mesh->GetVertexCount(), full);
    renderer.ReloadAllDetails();
    EXPECT_EQ(renderer.GetCachedPatchCount(kDetailBillboard), 0);
    Render(renderer, camera, 1.0f, 0.5f);
    EXPECT_EQ(renderer.FindPatch(kDetailBillboard, 0, 0)->mesh->GetVertexCount(), 64 * 4 * 4);
}

TEST_F(VegetationGLTest, TreeBillboardsOpenAlongTheImposterCameraAxes)
{
    Material* material = BuiltinMaterial(kTerrainBillboardTreeShaderResource, TreeRenderer::kBillboardShaderName);
    SetVector(*material, "_TreeBillboardCameraRight", Vector4f(1, 0, 0, 0));
    SetVector(*material, "_TreeBillboardCameraUp", Vector4f(0, 1, 0, 0.1f));
    // The image's left half is opaque green, its right half transparent.
    auto* image = static_cast<Texture2D*>(
        Object::CreateObjectOfClass(kClassIDTexture2D, 0, kMemBaseObject, kCreateObjectDefault));
    image->Reset();
    ASSERT_TRUE(image->InitTexture(2, 2, kTexFormatRGBA32, 0, 1));
    const ColorRGBA32 green(0, 255, 0, 255), clear(255, 0, 0, 0);
    const ColorRGBA32 texels[4] = {green, clear, green, clear};
    image->SetPixels32(0, texels, 4);
    image->UpdateImageData();
    image->SetFilterMode(0);
    material->SetTexture(FastPropertyName("_MainTex"), image);

    // One tree at (0, -0.5): half a unit to each side, one unit up; the tree's colour halves the green.
    Mesh* mesh = NewResetObject<Mesh>(kMemBaseObject);
    mesh->AwakeObject(kAwakeFromCode);
    const Vector3f foot[4] = {Vector3f(0, -0.5f, 0), Vector3f(0, -0.5f, 0), Vector3f(0, -0.5f, 0),
                              Vector3f(0, -0.5f, 0)};
    const ColorRGBA32 colour(128, 128, 128, 255);
    const ColorRGBA32 colours[4] = {colour, colour, colour, colour};
    const Vector2f uv0[4] = {Vector2f(0, -1), Vector2f(1, -1), Vector2f(0, 1), Vector2f(1, 1)};
    const Vector2f uv1[4] = {Vector2f(-0.5f, 0), Vector2f(0.5f, 0), Vector2f(-0.5f, 1), Vector2f(0.5f, 1)};
    const UInt16 indices[6] = {0, 1, 2, 2, 1, 3};
    mesh->SetVertices(foot, 4);
    mesh->SetColors32(colours, 4);
    mesh->SetUv(0, uv0, 4);
    mesh->SetUv(1, uv1, 4);
    mesh->SetIndices(indices, 6, 0, kMeshIndices16Bit);
    const float black[4] = {0, 0, 0, 1};
    const std::vector<UInt8> pixels = Draw(*material, *mesh, black);
    const float tree[4] = {0, 128.0f / 255, 0, 1};
    // Clip x -0.5..0.5 and y -0.5..0.5 are pixels 8..23; the image's opaque half is the left one.
    for (auto [x, y] : {std::pair{9, 9}, {14, 22}})
        ExpectColour(Pixel(pixels, x, y), tree, 2);
    for (auto [x, y] : {std::pair{18, 16}, {22, 9}, {4, 16}, {16, 27}})
        ExpectColour(Pixel(pixels, x, y), black, 1);
}

TEST_F(VegetationGLTest, SoftOcclusionTreesAreLitByTheTreeLightsAndAmbientAndSquashToTheirPlane)
{
    Material* material = BuiltinMaterial(kTreeSoftOcclusionShaderResource, "Nature/Soft Occlusion");
    // The tree's image shader, as the "BillboardShader" tag names it.
    EXPECT_EQ(ShaderTagIDToName(material->GetShader()->GetParseResult()->GetSubShaders()[0]->GetTags().at(
                  ShaderTagNameToID("BillboardShader"))),
              "Hidden/TerrainEngine/Soft Occlusion Rendertex");
    const ColorRGBA32 texel(200, 160, 120, 255);
    material->SetTexture(FastPropertyName("_MainTex"), Solid(texel));
    material->SetFloat(FastPropertyName("_Cutoff"), 0.5f);
    material->SetMatrix(FastPropertyName("_TerrainEngineBendTree"), Matrix4x4f::identity);
    SetVector(*material, "_Color", Vector4f(0.5f, 1, 1, 1));
    SetVector(*material, "_Scale", Vector4f(1, 1, 1, 1));
    SetVector(*material, "_SquashPlaneNormal", Vector4f(0, 0, 0, 0));
    material->SetFloat(FastPropertyName("_SquashAmount"), 1.0f);
    // Light 0 shines straight onto the quad's normal (0, 0, 1); light 1 from behind it adds nothing; the quad's
    // vertex alpha leaves it half open to the lights.
    SetVector(*material, "_TerrainTreeLightDirections0", Vector4f(0, 0, 1, 0));
    SetVector(*material, "_TerrainTreeLightColors0", Vector4f(0.6f, 0.4f, 0.2f, 1));
    SetVector(*material, "_TerrainTreeLightDirections1", Vector4f(0, 0, -1, 0));
    SetVector(*material, "_TerrainTreeLightColors1", Vector4f(1, 1, 1, 1));
    for (const char* name : {"_TerrainTreeLightColors2", "_TerrainTreeLightColors3"})
        SetVector(*material, name, Vector4f(0, 0, 0, 0));
    const float ambient[4] = {0.2f, 0.1f, 0.3f, 1.0f};
    m_Device->SetAmbientColor(ambient);
    const ColorRGBA32 vertex(255, 128, 255, 128);
    Mesh* quad = ScreenQuad(vertex);
    const float black[4] = {0, 0, 0, 1};

    const float open = 128.0f / 255;
    const float light[3] = {0.6f, 0.4f, 0.2f};
    const float colour[3] = {0.5f, 1.0f, 1.0f};
    float lit[4] = {0, 0, 0, 1};
    for (int c = 0; c < 3; ++c)
    {
        const float vertexColour = (c == 1 ? 128.0f : 255.0f) / 255;
        const float texelColour = (c == 0 ? 200.0f : c == 1 ? 160.0f : 120.0f) / 255;
        lit[c] = colour[c] * vertexColour * (ambient[c] + light[c] * open) * texelColour;
    }
    const std::vector<UInt8> whole = Draw(*material, *quad, black);
    for (auto [x, y] : {std::pair{2, 2}, {16, 16}, {29, 29}})
        ExpectColour(Pixel(whole, x, y), lit, 2);

    // Squashed half way towards the plane x = 0: the quad keeps half its width, the rest shows the clear colour.
    SetVector(*material, "_SquashPlaneNormal", Vector4f(1, 0, 0, 0));
    material->SetFloat(FastPropertyName("_SquashAmount"), 0.5f);
    const std::vector<UInt8> squashed = Draw(*material, *quad, black);
    for (auto [x, y] : {std::pair{9, 16}, {22, 16}, {16, 2}})
        ExpectColour(Pixel(squashed, x, y), lit, 2);
    for (auto [x, y] : {std::pair{4, 16}, {27, 16}})
        ExpectColour(Pixel(squashed, x, y), black, 1);

    // A texel below the cutoff is cut out.
    material->SetTexture(FastPropertyName("_MainTex"), Solid(ColorRGBA32(200, 160, 120, 100)));
    ExpectColour(Pixel(Draw(*material, *quad, black), 16, 16), black, 1);
}

TEST_F(VegetationGLTest, SoftOcclusionImagesAreUnlitTexelTimesColourCutByHalfOverCutoff)
{
    Material* material =
        BuiltinMaterial(kTreeSoftOcclusionRendertexShaderResource, "Hidden/TerrainEngine/Soft Occlusion Rendertex");
    material->SetMatrix(FastPropertyName("_TerrainEngineBendTree"), Matrix4x4f::identity);
    SetVector(*material, "_Color", Vector4f(1, 0.5f, 0.25f, 1));
    Mesh* quad = ScreenQuad(ColorRGBA32(10, 20, 30, 40)); // the vertex colour plays no part
    const float grey[4] = {0.2f, 0.2f, 0.2f, 0.0f};

    // Alpha 0.4 with a cutoff of 0.3 (half-over-cutoff 0.5 / 0.3) is kept, and drawn opaque.
    material->SetTexture(FastPropertyName("_MainTex"), Solid(ColorRGBA32(200, 200, 200, 102)));
    material->SetFloat(FastPropertyName("_HalfOverCutoff"), 0.5f / 0.3f);
    const float kept[4] = {200.0f / 255, 100.0f / 255, 50.0f / 255, 1.0f};
    ExpectColour(Pixel(Draw(*material, *quad, grey), 16, 16), kept, 2);
    // With a cutoff of 0.5 the same texel is cut out: the clear colour stays.
    material->SetFloat(FastPropertyName("_HalfOverCutoff"), 1.0f);
    ExpectColour(Pixel(Draw(*material, *quad, grey), 16, 16), grey, 1);
}
