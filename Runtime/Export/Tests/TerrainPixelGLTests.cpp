// The script-side terrain on the OpenGL device (software driver, headless): a Terrain behaviour over a flat asset,
// culled and drawn by the render manager's camera pass, covers exactly the pixels whose rays meet the terrain's
// square at its height, and builds its grass for the camera; its lightmap index follows additive loads. The tree
// renderer's hidden imposter camera renders a tree's billboard image into the imposter texture.

#include "PlatformDependent/Linux/GL/GLPlatform.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraHooks.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/TavixScene.h"
#include "Runtime/Export/TerrainScriptHooks.h"
#include "Runtime/Export/Tests/BehaviourBindingTestFixture.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Renderer/MeshRenderer.h"
#include "Runtime/GameCode/AddComponent.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/GfxDevice/opengl/GLContext.h"
#include "Runtime/GfxDevice/opengl/GLFunctions.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/GfxDevice/opengl/Tests/MesaAllocationShield.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/ScriptWrapper.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderGlobals.h"
#include "Runtime/Terrain/DetailRenderer.h"
#include "Runtime/Terrain/ImposterRenderTexture.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/Tests/TerrainShaderSupport.h"
#include "Testing/IsolatedCaseRunner.h"
#include "Testing/LogCapture.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/ScopedManager.h"
#include "Testing/Scripting/ScriptObjects.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <vector>

// The case brings up its own OpenGL device and shader state, which must not meet what earlier cases of the process
// made on other devices.
TAVIX_FRESH_PROCESS_CASES("TerrainPixelTest.*");

namespace bindingtest
{
namespace
{
// The surfaceless platform draws into 32 x 32 pixels.
constexpr int kSize = 32;

const CameraHooks kTerrainHooks = []
{
    CameraHooks hooks{};
    FillTerrainCameraHooks(hooks);
    return hooks;
}();

class TerrainPixelTest : public BehaviourBindingTest
{
protected:
    void RegisterMoreClasses() override
    {
        BehaviourBindingTest::RegisterMoreClasses();
        RegisterClass_Shader();
        RegisterClass_Material();
        RegisterClass_RenderManager();
        RegisterClass_Camera();
        RegisterClass_RenderTexture();
        RegisterClass_ScriptMapper();
        RegisterClass_TavixScene();
        RegisterClass_Texture2D();
        RegisterClass_Mesh();
        RegisterClass_TerrainData();
        // Terrains hand the directional lights to their trees.
        RegisterClass_Light();
        RegisterClass_MeshFilter();
        RegisterClass_MeshRenderer();
    }
    void SetUp() override
    {
        SetCameraHooks(&kTerrainHooks);
        BehaviourBindingTest::SetUp();
        if (HasFatalFailure())
            return;
        std::unique_ptr<GLPlatform> platform = CreateEGLSurfacelessGLPlatform();
        ASSERT_NE(platform, nullptr) << GLPlatformErrorText();
        SetGLPlatform(std::move(platform));
        GfxDevice* device = CreateGfxDeviceGL(false);
        ASSERT_NE(device, nullptr);
        SetGfxDevice(device);
        m_Device = static_cast<GfxDeviceGL*>(device);
        ShieldMesaAllocations();
        m_Device->SetViewport(0, 0, kSize, kSize);
        CreateGlobalPropertySheet();
        Shader::CreateErrorShader();
        RenderBufferManager::InitRenderBufferManager();
        m_Manager.Make(kRenderManagerSlot);
        m_Scene.Make(kSceneSlot);
        m_Manager->SetWindowRect(Rectf(0.0f, 0.0f, float(kSize), float(kSize)));
        m_Mapper.Make(kScriptMapperSlot);
        ASSERT_NO_FATAL_FAILURE(AddTerrainShaders(*m_Mapper));
    }
    void TearDown() override
    {
        RenderTexture::SetActive(nullptr);
        // The asset goes first: its terrains hear that it is being destroyed and release their renderers (and with
        // them the patch meshes) while the scripts still run.
        DestroyObjectsOfClassForTests(kClassIDTerrainData);
        BehaviourBindingTest::TearDown();
        m_Mapper.Reset();
        m_Scene.Reset();
        m_Manager.Reset();
        RenderBufferManager::CleanupRenderBufferManager();
        SetCameraHooks(nullptr);
        Shader::CleanupClass();
        CleanupLustrelGlobals();
        if (m_Device != nullptr)
        {
            GetGLFunctions().glFinish();
            DestroyGfxDevice();
        }
    }

    // A camera straight above the point, looking down (+Z up in the picture, +X right).
    Camera* NewCameraAbove(const Vector3f& position)
    {
        Transform* transform = NewTransform("Camera", nullptr, position);
        transform->SetRotation(AxisAngleToQuaternion(Vector3f(1.0f, 0.0f, 0.0f), 3.1415927f / 2.0f));
        GameObject& gameObject = transform->GetGameObject();
        gameObject.MakeInactive(kDeactivateByCode);
        auto* camera = static_cast<Camera*>(
            Object::CreateObjectOfClass(Camera::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        camera->Reset();
        camera->SetClearFlags(kCameraClearSolidColor);
        camera->SetBackgroundColor(ColorRGBA(0.2f, 0.6f, 0.8f, 1.0f));
        camera->SetFar(100.0f);
        gameObject.AttachComponent(*camera);
        gameObject.MakeActive();
        return camera;
    }

    // A flat asset: every sample at the normalised height, over a square of the side.
    TerrainData* NewFlatTerrainData(float side, float sizeY, float normalisedHeight)
    {
        auto* data = static_cast<TerrainData*>(
            Object::CreateObjectOfClass(kClassIDTerrainData, 0, kMemBaseObject, kCreateObjectDefault));
        data->Reset();
        data->AwakeObject(kAwakeFromCode);
        Heightmap& heightmap = data->GetHeightmap();
        EXPECT_TRUE(heightmap.SetResolution(33));
        heightmap.SetSize(Vector3f(side, sizeY, side));
        std::vector<float> heights(33 * 33, normalisedHeight);
        EXPECT_TRUE(heightmap.SetHeights(0, 0, 33, 33, heights.data(), false));
        return data;
    }

    // A game object running the engine assembly's Terrain over the asset.
    MonoBehaviour* NewTerrain(TerrainData& data)
    {
        GameObject& ground = NewTransform("Terrain", nullptr, Vector3f(0, 0, 0))->GetGameObject();
        MonoBehaviour* terrain = AttachTestScript(ground, NewTestScript("TavixEngine.dll", "TavixEngine", "Terrain"));
        EXPECT_NE(terrain, nullptr);
        float pixelError = 5.0f;
        Call("SetTerrainAsset", {GetScriptWrapper(terrain), GetScriptWrapper(&data), &pixelError});
        EXPECT_EQ(m_LastException, "");
        return terrain;
    }

    std::string CallText(const char* name, std::initializer_list<void*> arguments)
    {
        MonoObject* result = Call(name, arguments);
        EXPECT_NE(result, nullptr) << m_LastException;
        return result != nullptr ? std::string(ManagedStringToString(reinterpret_cast<MonoString*>(result)).c_str())
                                 : "";
    }

    GfxDeviceGL* m_Device = nullptr;
    ScopedManager<RenderManager> m_Manager;
    ScopedManager<ScriptMapper> m_Mapper;
    ScopedManager<TavixScene> m_Scene;
};

TEST_F(TerrainPixelTest, AFlatTerrainCoversThePixelsWhoseRaysMeetItsSquare)
{
    // 16 x 16 units at height 5, seen from 20 units above its middle with the camera's 60-degree field of view.
    constexpr float kSide = 16.0f, kHeight = 5.0f, kDistance = 20.0f;
    TerrainData* data = NewFlatTerrainData(kSide, 10.0f, kHeight / 10.0f);
    GameObject& ground = NewTransform("Terrain", nullptr, Vector3f(0, 0, 0))->GetGameObject();
    MonoBehaviour* terrain = AttachTestScript(ground, NewTestScript("TavixEngine.dll", "TavixEngine", "Terrain"));
    ASSERT_NE(terrain, nullptr);
    float pixelError = 5.0f;
    Call("SetTerrainAsset", {GetScriptWrapper(terrain), GetScriptWrapper(data), &pixelError});
    ASSERT_EQ(m_LastException, "");
    ASSERT_TRUE(data->HasUser(&ground));
    Camera* camera = NewCameraAbove(Vector3f(kSide / 2, kHeight + kDistance, kSide / 2));
    ASSERT_EQ(camera->GetFov(), 60.0f);

    m_Manager->DrawOnscreenCameras();

    std::vector<UInt8> pixels(kSize * kSize * 4);
    ASSERT_TRUE(m_Device->ReadScreenRGBA32(0, 0, kSize, kSize, pixels.data()));
    auto isClear = [&](int x, int y)
    {
        const UInt8* p = &pixels[(std::size_t(y) * kSize + std::size_t(x)) * 4];
        return std::abs(p[0] - 51) <= 2 && std::abs(p[1] - 153) <= 2 && std::abs(p[2] - 204) <= 2;
    };
    // Where a pixel's edges meet the plane of the surface, as an offset from the terrain's middle: a pixel is in
    // when both edges lie inside the half side on both axes, out when both lie outside on either.
    const float halfWidth = kDistance * std::tan(30.0f * 3.1415927f / 180.0f);
    auto edge = [&](int i) { return std::fabs((-1.0f + 2.0f * float(i) / kSize) * halfWidth); };
    auto inside = [&](int i) { return edge(i) < kSide / 2 && edge(i + 1) < kSide / 2; };
    auto outside = [&](int i) { return edge(i) > kSide / 2 && edge(i + 1) > kSide / 2; };
    int in = 0, out = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
        {
            if (inside(x) && inside(y))
            {
                ++in;
                EXPECT_FALSE(isClear(x, y)) << "a gap at " << x << "," << y;
            }
            else if (outside(x) || outside(y))
            {
                ++out;
                EXPECT_TRUE(isClear(x, y)) << "terrain beyond its square at " << x << "," << y;
            }
        }
    // The picture holds both: the square is about 70% of it across.
    EXPECT_GT(in, 300);
    EXPECT_GT(out, 200);
}

TEST_F(TerrainPixelTest, ACulledTerrainBuildsItsGrassForTheCameraAndDropsItWhenDisabled)
{
    TerrainData* data = NewFlatTerrainData(16.0f, 10.0f, 0.5f);
    Call("PaintTerrainGrass", {GetScriptWrapper(data)});
    ASSERT_EQ(m_LastException, "");
    ASSERT_NO_FATAL_FAILURE(AddBuiltinShadersByName(
        *m_Mapper, {kTerrainDetailVertexLitShaderResource, kTerrainDetailWavingGrassShaderResource,
                    kTerrainDetailBillboardShaderResource, kTerrainBillboardTreeShaderResource}));
    MonoBehaviour* terrain = NewTerrain(*data);
    EXPECT_EQ(CallText("TerrainVegetationRenderers", {GetScriptWrapper(terrain)}), "0 0");
    NewCameraAbove(Vector3f(8.0f, 25.0f, 8.0f));

    m_Manager->DrawOnscreenCameras();

    std::istringstream handles(CallText("TerrainVegetationRenderers", {GetScriptWrapper(terrain)}));
    unsigned long long detailAddress = 0, treeAddress = 0;
    handles >> detailAddress >> treeAddress;
    ASSERT_NE(detailAddress, 0u);
    EXPECT_NE(treeAddress, 0u);
    // The 4 x 4 patches all lie within the default 80 units of the camera: each has its billboard grass mesh.
    const auto* details = reinterpret_cast<const DetailRenderer*>(std::uintptr_t(detailAddress));
    EXPECT_EQ(details->GetCachedPatchCount(kDetailBillboard), 16);
    const DetailRenderer::PatchRender* patch = details->FindPatch(kDetailBillboard, 1, 2);
    ASSERT_NE(patch, nullptr);
    EXPECT_NE(patch->mesh, nullptr);

    terrain->SetEnabled(false);
    EXPECT_EQ(CallText("TerrainVegetationRenderers", {GetScriptWrapper(terrain)}), "0 0");
}

TEST_F(TerrainPixelTest, AnAdditiveLoadShiftsATerrainsLightmapIndexLikeARenderers)
{
    TerrainData* data = NewFlatTerrainData(16.0f, 10.0f, 0.5f);
    MonoBehaviour* terrain = NewTerrain(*data);
    LogCapture log;
    // Without a lightmap (-1, 254, 255) nothing moves; past 255 the terrain is left at 255 with the renderers' error.
    EXPECT_EQ(CallText("TerrainLightmapShifts", {GetScriptWrapper(terrain)}), "-1 5 255 254 255");
    const std::string text = log.Text();
    const std::string error = "Lightmap index must be less than 256";
    const std::size_t first = text.find(error);
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(text.find(error, first + 1), std::string::npos) << text;
}

TEST_F(TerrainPixelTest, TheImposterCameraRendersATreesImageInItsColourIntoItsRectangle)
{
    ASSERT_NO_FATAL_FAILURE(AddBuiltinShadersByName(
        *m_Mapper, {kTreeSoftOcclusionShaderResource, kTreeSoftOcclusionRendertexShaderResource}));
    // A tree of one upright quad, 2 wide and 2 high standing on its pivot: 1.9 wide as a tree, aspect 0.95, so its
    // image fills its rectangle.
    Mesh* mesh = NewResetObject<Mesh>(kMemBaseObject);
    mesh->AwakeObject(kAwakeFromCode);
    const Vector3f vertices[4] = {Vector3f(-1, 0, 0), Vector3f(-1, 2, 0), Vector3f(1, 2, 0), Vector3f(1, 0, 0)};
    const Vector2f uvs[4] = {Vector2f(0, 0), Vector2f(0, 1), Vector2f(1, 1), Vector2f(1, 0)};
    const UInt16 indices[6] = {0, 1, 2, 2, 3, 0};
    mesh->SetVertices(vertices, 4);
    mesh->SetUv(0, uvs, 4);
    mesh->SetIndices(indices, 6, 0, kMeshIndices16Bit);
    mesh->RecalculateBounds();
    Material* bark = Material::CreateWithShader(m_Mapper->FindShader(EngineString("Nature/Soft Occlusion")), 0);
    ASSERT_NE(bark, nullptr);
    bark->SetColor(FastPropertyName("_Color"), ColorRGBA(1.0f, 0.5f, 0.25f, 1.0f));
    auto* white = static_cast<Texture2D*>(
        Object::CreateObjectOfClass(kClassIDTexture2D, 0, kMemBaseObject, kCreateObjectDefault));
    white->Reset();
    ASSERT_TRUE(white->InitTexture(2, 2, kTexFormatRGBA32, 0, 1));
    const ColorRGBA32 texels[4] = {ColorRGBA32(255, 255, 255, 255), ColorRGBA32(255, 255, 255, 255),
                                   ColorRGBA32(255, 255, 255, 255), ColorRGBA32(255, 255, 255, 255)};
    white->SetPixels32(0, texels, 4);
    white->UpdateImageData();
    bark->SetTexture(FastPropertyName("_MainTex"), white);
    GameObject& prefab = NewTransform("Tree", nullptr, Vector3f(0, 0, 0))->GetGameObject();
    static_cast<MeshFilter*>(AddComponentWithRequirements(prefab, kClassIDMeshFilter, nullptr, nullptr))
        ->SetSharedMesh(mesh);
    auto* renderer =
        static_cast<MeshRenderer*>(AddComponentWithRequirements(prefab, kClassIDMeshRenderer, nullptr, nullptr));
    renderer->SetMaterialCount(1);
    renderer->SetMaterial(bark, 0);

    TerrainData* data = NewFlatTerrainData(16.0f, 10.0f, 0.0f);
    TreePrototype prototype;
    prototype.prefab = PPtr<GameObject>(&prefab);
    TreeDatabase& trees = data->GetTreeDatabase();
    trees.SetTreePrototypes(&prototype, 1);
    ASSERT_EQ(trees.GetRenderData().size(), 1u);
    ASSERT_EQ(trees.GetRenderData()[0].imposterMaterials.size(), 1u);
    EXPECT_STREQ(trees.GetRenderData()[0].imposterMaterials[0]->GetShader()->GetName(),
                 "Hidden/TerrainEngine/Soft Occlusion Rendertex");

    ImposterRenderTexture imposter(trees);
    ASSERT_TRUE(imposter.UpdateImposters(nullptr, 0.0f, 0.0f));
    RenderTexture* texture = imposter.GetTexture();
    ASSERT_NE(texture, nullptr);
    // T = 1 + 256 * 0.95 = 244.2 texels: the nearest power of two is 256 wide; the rectangle leaves a texel each
    // side and the unused strip at the right end.
    ASSERT_EQ(texture->GetWidth(), 256);
    ASSERT_EQ(texture->GetHeight(), 256);
    const Rectf rect = imposter.GetRects()[0];
    const float share = 256.0f * 0.95f / 244.2f;
    EXPECT_NEAR(rect.x, 1.0f / 256, 1e-6f);
    EXPECT_NEAR(rect.width, share - 2.0f / 256, 1e-5f);

    RenderTexture::SetActive(nullptr);
    m_Device->BindTextureUnit(0, texture->GetTextureID(), kTexDim2D);
    std::vector<UInt8> bytes(256 * 256 * 4);
    GetGLFunctions().glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    auto texel = [&](int x, int y)
    {
        const UInt8* p = &bytes[(std::size_t(y) * 256 + std::size_t(x)) * 4];
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    auto text = [](const std::array<int, 4>& p) {
        return std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]) + " " +
               std::to_string(p[3]);
    };
    auto near = [](const std::array<int, 4>& got, const std::array<int, 4>& expected, int tolerance)
    {
        for (int c = 0; c < 4; ++c)
            if (std::abs(got[c] - expected[c]) > tolerance)
                return false;
        return true;
    };
    // Inside the rectangle, away from its edges: the material's colour, opaque. Left of it and in the strip at the
    // right end: the camera's clear colour (0.2, 0.2, 0.2, 0).
    const std::array<int, 4> tree = {255, 128, 64, 255}, background = {51, 51, 51, 0};
    const int right = int((rect.x + rect.width) * 256.0f);
    int checked = 0;
    for (int y = 2; y < 254; y += 9)
    {
        for (int x = 3; x < right - 2; x += 7)
        {
            ++checked;
            EXPECT_TRUE(near(texel(x, y), tree, 2)) << x << "," << y << ": " << text(texel(x, y));
        }
        EXPECT_TRUE(near(texel(0, y), background, 1)) << y << ": " << text(texel(0, y));
        EXPECT_TRUE(near(texel(255, y), background, 1)) << y;
    }
    EXPECT_GT(checked, 500);
}
} // namespace
} // namespace bindingtest
