#include "Runtime/Camera/IntermediateRenderer.h"

#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/Tests/LitSceneTestSupport.h"
#include "Runtime/Filters/Renderer/Tests/RendererTestSupport.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Shaders/Tests/ShaderGLTestSupport.h"

#include <algorithm>
#include <vector>

using litscene::CulledRenderers;
using litscene::NewUnitCube;
using litscene::RegisterLitSceneClasses;
using rendertest::SolidColourMaterial;

namespace
{
Matrix4x4f Placed(const Vector3f& position, const Vector3f& scale = Vector3f(1, 1, 1))
{
    Matrix4x4f matrix;
    matrix.MakeTranslationRotationScale(position, Quaternionf::identity(), scale);
    return matrix;
}

// Cameras at the origin looking along +z over a scene with the unit cube mesh; the renderers under test are made
// and queued by each test.
class IntermediateFixture
{
protected:
    void StartScene(float windowSize)
    {
        m_Manager.Make(kRenderManagerSlot);
        m_Manager->SetWindowRect(Rectf(0.0f, 0.0f, windowSize, windowSize));
        m_Scene.Make(kSceneSlot);
        m_Cube = NewUnitCube();
    }
    void EndScene()
    {
        DestroyObjectsOfClassForTests(kClassIDCamera);
        DestroyLeftoverObjectsForTests();
        m_Manager.Reset();
        m_Scene.Reset();
        Shader::CleanupClass();
    }

    Camera* NewCamera()
    {
        GameObject* gameObject = litscene::NewPlacedObject("Camera", Vector3f::zero);
        Camera* camera = NewResetObject<Camera>();
        camera->SetOrthographic(true);
        camera->SetOrthographicSize(5.0f);
        camera->SetClearFlags(kCameraClearSolidColor);
        camera->SetBackgroundColor(ColorRGBA(0, 0, 0, 1));
        gameObject->AttachComponent(*camera);
        gameObject->MakeActive();
        return camera;
    }

    IntermediateRenderer* Queue(const Vector3f& position, Camera* camera, Material* material = nullptr, int layer = 0,
                                Mesh* mesh = nullptr)
    {
        IntermediateRenderer* renderer = IntermediateRenderer::Create(Placed(position), mesh != nullptr ? mesh : m_Cube,
                                                                      PPtr<Material>(material), layer, true, true, 0);
        AddIntermediateRenderer(renderer, camera);
        return renderer;
    }

    std::uint32_t SceneCount() { return m_Scene->GetIntermediateRenderers().renderers.size(); }

    ScopedManager<RenderManager> m_Manager;
    ScopedManager<TavixScene> m_Scene;
    Mesh* m_Cube = nullptr;
};

class IntermediateRendererTest : public ::testing::Test, protected IntermediateFixture
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterLitSceneClasses});
        m_Device = TAVIX_NEW(RecordingGfxDevice, kMemRenderer)();
        SetGfxDevice(m_Device);
        StartScene(32.0f);
    }
    void TearDown() override
    {
        EndScene();
        CleanupAllClassRecords();
        DestroyGfxDevice();
    }

    RecordingGfxDevice* m_Device = nullptr;
};
} // namespace

TEST_F(IntermediateRendererTest, TransformKindsOfMatrices)
{
    const struct
    {
        Vector3f scale;
        int kind;
        float invScale;
    } cases[] = {
        {{1, 1, 1}, 1, 1.0f},      {{2, 2, 2}, 3, 0.5f},         {{1, 2, 1}, 5, 1.0f},  {{0, 0, 0}, 5, 1.0f},
        {{1.000001f, 1, 1}, 1, 1}, {{4, 4.00001f, 4}, 3, 0.25f}, {{-1, 1, 1}, 1, 1.0f}, // axis lengths only: a mirror
                                                                                        // measures as unscaled
    };
    for (const auto& c : cases)
    {
        IntermediateRenderer renderer(Placed(Vector3f(1, 2, 3), c.scale), m_Cube, PPtr<Material>(), 0, true, true, 0);
        const TransformInfo& info = renderer.GetTransformInfoNoUpdate();
        EXPECT_EQ(info.transformType, c.kind) << c.scale.x << " " << c.scale.y;
        EXPECT_FLOAT_EQ(info.invScale, c.invScale) << c.scale.x << " " << c.scale.y;
    }

    // Bounds are fixed at construction: the mesh's box through the matrix.
    IntermediateRenderer scaled(Placed(Vector3f(1, 2, 3), Vector3f(2, 4, 2)), m_Cube, PPtr<Material>(), 0, true, true,
                                0);
    const TransformInfo& info = scaled.GetTransformInfoNoUpdate();
    EXPECT_EQ(info.worldAABB.m_Center, Vector3f(1, 2, 3));
    EXPECT_EQ(info.worldAABB.m_Extent, Vector3f(1, 2, 1));
    EXPECT_FALSE(scaled.IsTransformDirty());
    EXPECT_FALSE(scaled.IsBoundsDirty());
    EXPECT_TRUE(scaled.GetVisibleInSceneFlag());
    EXPECT_EQ(scaled.GetRendererType(), kRendererIntermediate);
}

TEST_F(IntermediateRendererTest, OutOfRangeLayerAndSubmeshBecomeZero)
{
    Mesh* twoSubmeshes = rendertest::NewMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 1}});
    const struct
    {
        int layer, subMesh;
        bool withMesh;
        int expectedLayer, expectedSubMesh;
    } cases[] = {
        {40, 7, true, 0, 0}, {-1, -1, true, 0, 0}, {31, 1, true, 31, 1}, {5, 2, true, 5, 0}, {3, 7, false, 3, 7},
    };
    for (const auto& c : cases)
    {
        IntermediateRenderer renderer(Matrix4x4f::identity, c.withMesh ? twoSubmeshes : nullptr, PPtr<Material>(),
                                      c.layer, true, false, c.subMesh);
        EXPECT_EQ(renderer.GetLayer(), c.expectedLayer) << c.layer;
        EXPECT_EQ(renderer.GetLayerMask(), 1u << c.expectedLayer) << c.layer;
        EXPECT_EQ(renderer.GetSubMeshIndex(), c.expectedSubMesh) << c.subMesh;
        EXPECT_FALSE(renderer.GetReceiveShadows());
    }
}

TEST_F(IntermediateRendererTest, CameraListsAndTheSceneListAreCulledByTheirCameras)
{
    Camera* first = NewCamera();
    Camera* second = NewCamera();
    IntermediateRenderer* forAll = Queue({0, 0, 10}, nullptr);
    IntermediateRenderer* forFirst = Queue({1, 0, 10}, first);
    IntermediateRenderer* hidden = Queue({1, 0, 10}, first, nullptr, 9);
    IntermediateRenderer* outside = Queue({50, 0, 10}, first);
    first->SetCullingMask(~(1u << 9));

    first->CullForFrame();
    second->CullForFrame();
    // The scene's list first, then the camera's own.
    EXPECT_EQ(CulledRenderers(*first), (std::vector<BaseRenderer*>{forAll, forFirst}));
    EXPECT_EQ(CulledRenderers(*second), (std::vector<BaseRenderer*>{forAll}));
    (void)hidden;
    (void)outside;

    // A culling mask of 0 reports nothing, not even one-frame renderers.
    first->SetCullingMask(0);
    first->CullForFrame();
    EXPECT_TRUE(CulledRenderers(*first).empty());

    // A camera's render drops its own list; the scene's waits for the player loop.
    first->SetCullingMask(~0u);
    first->Render(kRenderFlagSetRenderTarget, nullptr, EngineString());
    EXPECT_TRUE(first->GetIntermediateRenderers().renderers.empty());
    EXPECT_EQ(SceneCount(), 1u);
    m_Scene->ClearIntermediateRenderers();
    EXPECT_EQ(SceneCount(), 0u);
    first->CullForFrame();
    EXPECT_TRUE(CulledRenderers(*first).empty());

    // A destroyed camera takes its list with it.
    Queue({0, 0, 10}, second);
    DestroyGameObjectHierarchy(second->GetGameObject());
}

TEST_F(IntermediateRendererTest, FramesWithoutRenderingKeepOnlyTheLastFramesRenderers)
{
    Queue({0, 0, 10}, nullptr);
    Queue({0, 0, 10}, nullptr);
    // The first frame without rendering keeps its renderers for the next rendered frame.
    m_Scene->EndFrameWithoutRender();
    EXPECT_EQ(SceneCount(), 2u);
    IntermediateRenderer* newer = Queue({0, 0, 10}, nullptr);
    // Another such frame drops what already waited, so the list never holds more than a frame's worth.
    m_Scene->EndFrameWithoutRender();
    ASSERT_EQ(SceneCount(), 1u);
    EXPECT_EQ(m_Scene->GetIntermediateRenderers().renderers[0], newer);
    m_Scene->ClearIntermediateRenderers();
    EXPECT_EQ(SceneCount(), 0u);
}

TEST_F(IntermediateRendererTest, ADestroyedMeshLeavesTheRendererDrawingNothing)
{
    Mesh* mesh = NewUnitCube();
    IntermediateRenderer* first = Queue({0, 0, 10}, nullptr, nullptr, 0, mesh);
    IntermediateRenderer* second = Queue({0, 0, 10}, nullptr, nullptr, 0, mesh);
    DestroyObjectImmediately(mesh);
    EXPECT_EQ(first->GetMesh(), nullptr);
    EXPECT_EQ(second->GetMesh(), nullptr);
    m_Device->ClearCalls();
    first->Render(0, VertexChannelBindings());
    EXPECT_TRUE(m_Device->Calls().empty());

    // Renderers going before their mesh leave its list, so the mesh's end touches nothing freed.
    Mesh* other = NewUnitCube();
    Queue({0, 0, 10}, nullptr, nullptr, 0, other);
    m_Scene->ClearIntermediateRenderers();
    DestroyObjectImmediately(other);
}

namespace
{
class IntermediateRendererGLTest : public ShaderGLTest, protected IntermediateFixture
{
protected:
    void SetUp() override
    {
        ShaderGLTest::SetUp();
        if (HasFatalFailure())
            return;
        StartTestClassRegistry({&RegisterLitSceneClasses});
        StartScene(float(kSize));
    }
    void TearDown() override
    {
        EndScene();
        RenderTexture::SetActive(nullptr);
        ShaderGLTest::TearDown();
    }

    void RenderFrame(Camera& camera) { camera.RenderFromScript(kRenderFlagSetRenderTarget, nullptr, EngineString()); }
};
} // namespace

TEST_F(IntermediateRendererGLTest, DrawnForOneFrameThenGone)
{
    Camera* camera = NewCamera();
    Camera* other = NewCamera();
    // Orthographic size 5: world x and y over 5 are clip space. A red unit square left of the centre for every
    // camera, a green one right of it for this camera only.
    Queue({-2.5f, 0, 10}, nullptr, SolidColourMaterial("1, 0, 0, 1"));
    IntermediateRenderer* green = Queue({2.5f, 0, 10}, camera, SolidColourMaterial("0, 1, 0, 1"));
    green->SetCastShadows(false);

    RenderFrame(*camera);
    EXPECT_TRUE(ShowsRects(
        ReadSurface(), {{-0.6f, -0.1f, -0.4f, 0.1f, {255, 0, 0, 255}}, {0.4f, -0.1f, 0.6f, 0.1f, {0, 255, 0, 255}}}));
    // Another camera of the same frame sees only the renderer queued for all.
    RenderFrame(*other);
    EXPECT_TRUE(ShowsRects(ReadSurface(), {{-0.6f, -0.1f, -0.4f, 0.1f, {255, 0, 0, 255}}}));

    // The player loop's end of the frame: the next frame draws the background alone.
    m_Scene->ClearIntermediateRenderers();
    RenderFrame(*camera);
    EXPECT_TRUE(ShowsRects(ReadSurface(), {}));
}
