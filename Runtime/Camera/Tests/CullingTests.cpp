#include "Runtime/Camera/Culler.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraHooks.h"
#include "Runtime/Camera/LODGroup.h"
#include "Runtime/Camera/LODGroupManager.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/SceneCullSetup.h"
#include "Runtime/Camera/Tests/LitSceneTestSupport.h"
#include "Runtime/Filters/Renderer/Tests/RendererTestSupport.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Shaders/Tests/ShaderGLTestSupport.h"
#include "Testing/LogCapture.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using litscene::CulledRenderers;
using litscene::NewUnitCube;
using litscene::RegisterLitSceneClasses;
using rendertest::SolidColourMaterial;

namespace
{
// Counts the "OnPreCull" and "OnWillRenderObject" its game object receives and runs an optional action on each
// "OnWillRenderObject", as a script may.
class CullListener : public StandIn<Component, 1170, "CullListener", kConcreteClass, CullListener>
{
public:
    using StandIn::StandIn;
    int m_PreCull = 0;
    int m_WillRender = 0;
    std::function<void(CullListener&)> m_OnWillRender;
    std::function<void(CullListener&)> m_OnBecameVisible;
    bool m_WantsWillRender = true;

    // Asks the game object to collect the "OnWillRenderObject" bit, as a script with that method does.
    SInt32 MessageMask() override { return m_WantsWillRender ? 0x10 : 0; }

    static void RegisterHandlers()
    {
        AddClassMessageHandler(
            kClassID, kOnPreCull,
            [](Object* receiver, int, MessageArgument*) { ++static_cast<CullListener*>(receiver)->m_PreCull; }, 0);
        AddClassMessageHandler(
            kClassID, kOnWillRenderObject,
            [](Object* receiver, int, MessageArgument*)
            {
                auto* listener = static_cast<CullListener*>(receiver);
                ++listener->m_WillRender;
                if (listener->m_OnWillRender)
                    listener->m_OnWillRender(*listener);
            },
            0);
        AddClassMessageHandler(
            kClassID, kOnBecameVisible,
            [](Object* receiver, int, MessageArgument*)
            {
                auto* listener = static_cast<CullListener*>(receiver);
                if (listener->m_OnBecameVisible)
                    listener->m_OnBecameVisible(*listener);
            },
            0);
    }
};

void RegisterCullingClasses()
{
    for (RegisterClassFunction registerClass :
         {&RegisterLitSceneClasses, &RegisterClass_LODGroup, &CullListener::Register})
        registerClass();
}

// An active game object on the layer with a Transform at the position and scale, a listener and the components
// that Add attaches.
GameObject* NewPlacedObject(const char* name, const Vector3f& position, const Vector3f& scale, int layer)
{
    GameObject* gameObject = litscene::NewPlacedObject(name, position, Quaternionf::identity(), scale);
    gameObject->AttachComponent(*NewResetObject<CullListener>());
    gameObject->SetLayer(UInt32(layer));
    return gameObject;
}

CullListener& Listener(Component& component)
{
    return *component.GetGameObject().FindComponent<CullListener>();
}

// What the fixtures share: cameras at the origin looking along +z, and unit cubes drawn by mesh renderers.
class CullingFixture
{
protected:
    void StartScene()
    {
        m_Manager.Make(kRenderManagerSlot);
        m_Manager->SetWindowRect(Rectf(0.0f, 0.0f, 32.0f, 32.0f));
        m_Scene.Make(kSceneSlot);
        // A unit cube for the bounds; only its face towards the camera is drawn.
        m_Cube = NewUnitCube();
    }
    void EndScene()
    {
        SetCameraHooks(nullptr);
        SetSceneHooks(nullptr);
        UpdateQueuedRenderers();
        DestroyObjectsOfClassForTests(kClassIDRenderer);
        DestroyObjectsOfClassForTests(kClassIDCamera);
        DestroyLeftoverObjectsForTests();
        m_Manager.Reset();
        m_Scene.Reset();
        Shader::CleanupClass();
    }

    Camera* NewCamera(bool orthographic = false)
    {
        GameObject* gameObject = NewPlacedObject("Camera", Vector3f::zero, Vector3f(1, 1, 1), 0);
        Camera* camera = NewResetObject<Camera>();
        camera->SetOrthographic(orthographic);
        camera->SetOrthographicSize(5.0f);
        camera->SetClearFlags(kCameraClearSolidColor);
        camera->SetBackgroundColor(ColorRGBA(0, 0, 0, 1));
        gameObject->AttachComponent(*camera);
        gameObject->MakeActive();
        return camera;
    }

    // A cube scaled to size, in the scene once the queue drains.
    MeshRenderer* NewCube(const Vector3f& position, float size = 1.0f, int layer = 0, Material* material = nullptr)
    {
        GameObject* gameObject = NewPlacedObject("Quad", position, Vector3f(size, size, size), layer);
        MeshRenderer* renderer = NewResetObject<MeshRenderer>();
        gameObject->AttachComponent(*renderer);
        gameObject->MakeActive();
        renderer->SetSharedMesh(PPtr<Mesh>(m_Cube));
        renderer->SetMaterial(PPtr<Material>(material), 0);
        return renderer;
    }

    static bool Contains(const std::vector<BaseRenderer*>& renderers, MeshRenderer* renderer)
    {
        return std::find(renderers.begin(), renderers.end(), static_cast<BaseRenderer*>(renderer)) != renderers.end();
    }

    ScopedManager<RenderManager> m_Manager;
    ScopedManager<TavixScene> m_Scene;
    Mesh* m_Cube = nullptr;
};

class CullingTest : public ::testing::Test, protected CullingFixture
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterCullingClasses});
        StartTestMessageHandling(&CullListener::RegisterHandlers);
        m_Device = TAVIX_NEW(RecordingGfxDevice, kMemRenderer)();
        SetGfxDevice(m_Device);
        StartScene();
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

TEST_F(CullingTest, BoxesAgainstTheFrustum)
{
    // Perspective: 60 degrees, near 0.3, far 1000, square. At depth z the frustum reaches out to z * tan(30°) ≈ 0.577
    // z.
    struct Case
    {
        const char* name;
        Vector3f position;
        float size;
        bool visible;
    };
    const Case cases[] = {
        {"ahead", {0, 0, 10}, 1, true},
        {"behind", {0, 0, -10}, 1, false},
        {"left, outside", {-10, 0, 10}, 1, false},
        {"right, outside", {10, 0, 10}, 1, false},
        {"above, outside", {0, 10, 10}, 1, false},
        {"below, outside", {0, -10, 10}, 1, false},
        {"straddling the left plane", {-5.5f, 0, 10}, 2, true},
        {"straddling the top plane", {0, 5.5f, 10}, 2, true},
        {"beyond far", {0, 0, 1001}, 1, false},
        {"straddling far", {0, 0, 999.9f}, 1, true},
        {"before near", {0, 0, 0.1f}, 0.1f, false},
        {"straddling near", {0, 0, 0.3f}, 0.2f, true},
        {"around the camera", {0, 0, 0}, 4, true},
    };
    Camera* camera = NewCamera();
    std::vector<MeshRenderer*> renderers;
    for (const Case& c : cases)
        renderers.push_back(NewCube(c.position, c.size));
    UpdateQueuedRenderers();

    for (bool orthographic : {false, true})
    {
        camera->SetOrthographic(orthographic);
        camera->CullForFrame();
        const std::vector<BaseRenderer*> visible = CulledRenderers(*camera);
        for (std::size_t i = 0; i < std::size(cases); ++i)
        {
            // Orthographic size 5: the box stays 5 units wide at any depth.
            bool expected = cases[i].visible;
            if (orthographic)
                expected = std::abs(cases[i].position.x) - cases[i].size / 2 <= 5 &&
                           std::abs(cases[i].position.y) - cases[i].size / 2 <= 5 &&
                           cases[i].position.z + cases[i].size / 2 >= 0.3f &&
                           cases[i].position.z - cases[i].size / 2 <= 1000;
            EXPECT_EQ(Contains(visible, renderers[i]), expected) << cases[i].name << " orthographic " << orthographic;
        }
    }

    // The output keeps the scene's order and carries each renderer's transform info and the full LOD fade.
    camera->SetOrthographic(false);
    camera->CullForFrame();
    const CameraCullOutput& output = *camera->GetCullOutput();
    ASSERT_FALSE(output.visible.empty());
    for (std::uint32_t i = 1; i < output.visible.size(); ++i)
        EXPECT_LT(static_cast<Renderer*>(output.visible[i - 1].renderer)->GetSceneHandle(),
                  static_cast<Renderer*>(output.visible[i].renderer)->GetSceneHandle());
    const VisibleRendererNode& first = output.visible[0];
    EXPECT_EQ(first.transformInfo.worldAABB.m_Center, first.renderer->GetTransformInfoNoUpdate().worldAABB.m_Center);
    EXPECT_FLOAT_EQ(first.lodFade, 0.999f);
}

TEST_F(CullingTest, LayerMaskAndPreCull)
{
    Camera* camera = NewCamera();
    MeshRenderer* onLayer0 = NewCube({0, 0, 10}, 1, 0);
    MeshRenderer* onLayer3 = NewCube({1, 0, 10}, 1, 3);
    MeshRenderer* onLayer8 = NewCube({-1, 0, 10}, 1, 8);
    UpdateQueuedRenderers();

    struct Case
    {
        UInt32 mask;
        bool layer0, layer3, layer8;
    };
    const Case cases[] = {
        {0xFFFFFFFFu, true, true, true},
        {(1u << 0) | (1u << 8), true, false, true},
        {1u << 3, false, true, false},
        {0, false, false, false},
    };
    int preCulls = 0;
    for (const Case& c : cases)
    {
        camera->SetCullingMask(c.mask);
        camera->CullForFrame();
        const std::vector<BaseRenderer*> visible = CulledRenderers(*camera);
        EXPECT_EQ(Contains(visible, onLayer0), c.layer0) << std::hex << c.mask;
        EXPECT_EQ(Contains(visible, onLayer3), c.layer3) << std::hex << c.mask;
        EXPECT_EQ(Contains(visible, onLayer8), c.layer8) << std::hex << c.mask;
        // "OnPreCull" goes out for every cull, mask 0 included.
        EXPECT_EQ(Listener(*camera).m_PreCull, ++preCulls) << std::hex << c.mask;
    }

    // A disabled camera still gets "OnPreCull" but culls nothing unless forced.
    camera->SetCullingMask(0xFFFFFFFFu);
    camera->SetEnabled(false);
    camera->CullForFrame();
    EXPECT_TRUE(CulledRenderers(*camera).empty());
    EXPECT_EQ(Listener(*camera).m_PreCull, ++preCulls);
    camera->RunCulling(true, false);
    EXPECT_EQ(CulledRenderers(*camera).size(), 3u);
}

TEST_F(CullingTest, PerLayerDistancesPlanarAndSpherical)
{
    Camera* camera = NewCamera();
    float distances[Camera::kNumLayers] = {};
    distances[4] = 50.0f;
    camera->SetLayerCullDistances(distances);
    // Layer 4 is limited to 50; layer 0 has no distance of its own.
    MeshRenderer* near = NewCube({0, 0, 40}, 1, 4);
    MeshRenderer* far = NewCube({0, 0, 60}, 1, 4);
    MeshRenderer* aside = NewCube({25, 0, 45}, 1, 4); // 45 ahead but sqrt(25² + 45²) ≈ 51.5 away
    MeshRenderer* layer0 = NewCube({0, 0, 900}, 1, 0);
    UpdateQueuedRenderers();

    struct Case
    {
        bool spherical;
        bool near, far, aside, layer0;
    };
    const Case cases[] = {
        {false, true, false, true, true},
        {true, true, false, false, true},
    };
    for (const Case& c : cases)
    {
        camera->SetLayerCullSpherical(c.spherical);
        camera->CullForFrame();
        const std::vector<BaseRenderer*> visible = CulledRenderers(*camera);
        EXPECT_EQ(Contains(visible, near), c.near) << c.spherical;
        EXPECT_EQ(Contains(visible, far), c.far) << c.spherical;
        EXPECT_EQ(Contains(visible, aside), c.aside) << c.spherical;
        EXPECT_EQ(Contains(visible, layer0), c.layer0) << c.spherical;
    }

    // Planar distances are measured from the camera along its view, wherever it stands.
    camera->SetLayerCullSpherical(false);
    camera->GetGameObject().FindComponent<Transform>()->SetLocalPosition(Vector3f(0, 0, 15));
    camera->CullForFrame();
    EXPECT_TRUE(Contains(CulledRenderers(*camera), far));
    SceneCullSetup setup;
    camera->FillCullSetup(setup, false);
    EXPECT_EQ(setup.m_LayerCullMode, kLayerCullPlanar);
    EXPECT_FLOAT_EQ(setup.m_LayerFarDistances[4], 15.0f + 50.0f);
    EXPECT_FLOAT_EQ(setup.m_LayerFarDistances[0], 15.0f + 1000.0f);
}

TEST_F(CullingTest, AnExplicitViewMatrixKeepsItsOwnNearAndFar)
{
    Camera* camera = NewCamera();
    camera->SetFar(100.0f);
    // The script's view looks from z = -50 while the transform stays at the origin.
    Matrix4x4f view = camera->GetWorldToCameraMatrix();
    Matrix4x4f shift;
    shift.MakeTranslation(Vector3f(0, 0, 50));
    view = view * shift;
    camera->SetWorldToCameraMatrix(view);
    MeshRenderer* at70 = NewCube({0, 0, 70}, 1);
    MeshRenderer* at30 = NewCube({0, 0, 30}, 1);
    UpdateQueuedRenderers();

    camera->CullForFrame();
    EXPECT_FALSE(Contains(CulledRenderers(*camera), at70)); // beyond the matrix's far plane at z = 50
    EXPECT_TRUE(Contains(CulledRenderers(*camera), at30));

    camera->ResetWorldToCameraMatrix();
    camera->CullForFrame();
    EXPECT_TRUE(Contains(CulledRenderers(*camera), at70));
}

TEST_F(CullingTest, CrossFadingLODLevelsCarryTheirFades)
{
    Camera* camera = NewCamera();
    // Levels at heights 0.6 and 0.3 with a band of 0.1, 1.3 ahead: the group's screen height 1 / (1.3 x 2 tan 30°)
    // lies in level 0's band, so both levels draw.
    const Vector3f centre(0, 0, 1.3f);
    MeshRenderer* nearLevel = NewCube(centre, 0.1f);
    MeshRenderer* farLevel = NewCube(centre, 0.1f);
    NewCube(centre, 0.1f); // in no group
    GameObject* groupObject = NewTestGameObject("Group", false);
    Transform* transform = NewResetObject<Transform>();
    groupObject->AttachComponent(*transform);
    transform->SetLocalPosition(centre);
    LODGroup* group = NewResetObject<LODGroup>();
    for (float height : {0.6f, 0.3f})
    {
        LODGroup::LOD lod;
        lod.screenRelativeHeight = height;
        group->GetLODs().push_back(lod);
    }
    group->GetLODs()[0].renderers.push_back({PPtr<Renderer>(nearLevel)});
    group->GetLODs()[1].renderers.push_back({PPtr<Renderer>(farLevel)});
    group->SetScreenRelativeTransitionHeight(0.1f);
    groupObject->AttachComponent(*group);
    groupObject->MakeActive();
    group->SetSize(1.0f);
    UpdateQueuedRenderers();

    camera->CullForFrame();
    const float fadeWidth = 1.0f / 0.5f - 1.0f / 0.6f;
    const float f = (1.0f / 0.6f - 1.3f * 2.0f * std::tan(30.0f * 3.14159265f / 180.0f)) / fadeWidth;
    ASSERT_GT(f, 0.0f);
    ASSERT_LT(f, 1.0f);
    int seen = 0;
    for (const VisibleRendererNode& node : camera->GetCullOutput()->visible)
    {
        const float expected = node.renderer == static_cast<BaseRenderer*>(nearLevel)  ? f
                               : node.renderer == static_cast<BaseRenderer*>(farLevel) ? 1.0f - f
                                                                                       : kLODFadeFull;
        EXPECT_NEAR(node.lodFade, expected, 1e-4f);
        ++seen;
    }
    EXPECT_EQ(seen, 3);
}

namespace
{
// The baked visibility runtime as the scene's hooks reach it: opaque records of the test's own. The data holds one
// static object; the query reports nothing visible, with depth, and passes every dynamic box.
int s_FakeData;
int s_FakeQuery;
int s_QueryRuns = 0;
const SceneHooks kOccludingVisibility = {
    .LoadPVSData = [](const UInt8*, std::size_t) { return reinterpret_cast<PVSData*>(&s_FakeData); },
    .FreePVSData = [](PVSData*) {},
    .GetPVSDataBytes = nullptr,
    .GetStaticObjectCount = [](const PVSData&) { return 1; },
    .GetPortalCount = [](const PVSData&) { return 0; },
    .GetObjectEntry = [](const PVSData&, int index) { return index; },
    .GetPortalEntry = nullptr,
    .ConstructQuery = [](void*, std::size_t, const PVSData&)
    { return reinterpret_cast<OcclusionQuery*>(&s_FakeQuery); },
    .DestroyQuery = [](OcclusionQuery&) {},
    .SetPortalStates = nullptr,
    .ApplyPortalStates = nullptr,
    .SetWorkArea = nullptr,
    .ResetResult = nullptr,
    .RunQuery = [](OcclusionQuery&, UInt32, const OcclusionCameraRecord&, int*, int) { return ++s_QueryRuns, 0; },
    .HasDepthResult = [](const OcclusionQuery&) { return true; },
    .IsAABBVisible = [](const OcclusionQuery&, const void*, const Vector3f&, const Vector3f&) { return true; },
};
} // namespace

TEST_F(CullingTest, TheCamerasOcclusionFlagDecidesWhetherBakedVisibilityHides)
{
    Camera* camera = NewCamera();
    MeshRenderer* occluded = NewCube({0, 0, 10});
    MeshRenderer* dynamic = NewCube({1, 0, 10});
    UpdateQueuedRenderers();
    SetSceneHooks(&kOccludingVisibility);
    s_QueryRuns = 0;
    const UInt8 bytes[] = {'F', 'A', 'K', 'E'};
    m_Scene->GetPVSObjectsArray() = {PPtr<Renderer>(occluded)};
    m_Scene->LoadVisibilityData(bytes, sizeof(bytes));
    m_Scene->AwakeObject(kAwakeLoadFinished);

    // The first onscreen camera binds the data, then culls with the query.
    m_Manager->DrawOnscreenCameras();
    EXPECT_EQ(s_QueryRuns, 1);
    EXPECT_FALSE(Contains(CulledRenderers(*camera), occluded));
    EXPECT_TRUE(Contains(CulledRenderers(*camera), dynamic));

    camera->SetUseOcclusionCulling(false);
    camera->CullForFrame();
    EXPECT_EQ(s_QueryRuns, 1);
    EXPECT_TRUE(Contains(CulledRenderers(*camera), occluded));
    EXPECT_TRUE(Contains(CulledRenderers(*camera), dynamic));

    m_Scene->FreeVisibilityData();
}

TEST_F(CullingTest, WillRenderObjectOncePerCameraBeforeTheTransformIsCopied)
{
    Camera* first = NewCamera();
    Camera* second = NewCamera();
    MeshRenderer* seen = NewCube({0, 0, 10});
    MeshRenderer* hidden = NewCube({0, 0, -10});
    MeshRenderer* mover = NewCube({1, 0, 10});
    MeshRenderer* victim = NewCube({-1, 0, 10});
    MeshRenderer* killer = NewCube({-2, 0, 10});
    // The mover jumps in its own message; the killer destroys the victim's renderer, which the scene reported.
    Listener(*mover).m_OnWillRender = [](CullListener& listener)
    { listener.GetGameObject().FindComponent<Transform>()->SetLocalPosition(Vector3f(3, 0, 10)); };
    Listener(*killer).m_OnWillRender = [&victim](CullListener&)
    {
        if (victim != nullptr)
            DestroyObjectImmediately(std::exchange(victim, nullptr));
    };
    UpdateQueuedRenderers();

    first->CullForFrame();
    EXPECT_EQ(Listener(*seen).m_WillRender, 1);
    EXPECT_EQ(Listener(*hidden).m_WillRender, 0);
    EXPECT_EQ(Listener(*mover).m_WillRender, 1);
    EXPECT_EQ(Listener(*killer).m_WillRender, 1);
    const std::vector<BaseRenderer*> visible = CulledRenderers(*first);
    EXPECT_EQ(visible.size(), 3u); // seen, mover, killer: the destroyed victim left the output
    for (const VisibleRendererNode& node : first->GetCullOutput()->visible)
    {
        if (node.renderer == static_cast<BaseRenderer*>(mover))
        {
            EXPECT_FLOAT_EQ(node.transformInfo.worldAABB.m_Center.x, 3.0f);
        }
    }

    second->CullForFrame();
    EXPECT_EQ(Listener(*seen).m_WillRender, 2);
    EXPECT_EQ(Listener(*mover).m_WillRender, 2);

    // A camera with mask 0 tells nobody.
    second->SetCullingMask(0);
    second->CullForFrame();
    EXPECT_EQ(Listener(*seen).m_WillRender, 2);
}

TEST_F(CullingTest, ARendererDestroyedWhenAnotherBecomesVisibleLeavesTheOutput)
{
    Camera* camera = NewCamera();
    MeshRenderer* victim = NewCube({0, 0, 10});
    MeshRenderer* killer = NewCube({1, 0, 10});
    // Nobody handles "OnWillRenderObject": the only script call is the scene's "OnBecameVisible".
    for (MeshRenderer* renderer : {victim, killer})
    {
        Listener(*renderer).m_WantsWillRender = false;
        renderer->GetGameObject().InvalidateMessageMask();
    }
    Listener(*killer).m_OnBecameVisible = [&victim](CullListener&)
    {
        if (victim != nullptr)
            DestroyObjectImmediately(std::exchange(victim, nullptr));
    };
    UpdateQueuedRenderers();

    camera->CullForFrame();
    EXPECT_EQ(victim, nullptr);
    EXPECT_EQ(CulledRenderers(*camera), std::vector<BaseRenderer*>{killer});
}

TEST_F(CullingTest, CullingTheSameCameraFromItsOwnCullIsRefused)
{
    Camera* camera = NewCamera();
    Camera* other = NewCamera();
    MeshRenderer* renderer = NewCube({0, 0, 10});
    int otherCulls = 0;
    Listener(*renderer).m_OnWillRender = [&](CullListener& listener)
    {
        if (listener.m_WillRender == 1)
        {
            camera->RunCulling(true, false);
            other->RunCulling(true, false);
            otherCulls = int(CulledRenderers(*other).size());
        }
    };
    UpdateQueuedRenderers();

    LogCapture log;
    camera->CullForFrame();
    EXPECT_NE(log.Text().find("Recursive culling with the same camera is not possible"), std::string::npos);
    // Another camera may cull inside this one's callbacks.
    EXPECT_EQ(otherCulls, 1);
    EXPECT_EQ(GetRenderInProgressCounter(), 0);
    EXPECT_FALSE(camera->GetCuller()->IsCulling());
}

TEST_F(CullingTest, RemovalsAndFlushesDuringARenderWaitForItsEnd)
{
    Camera* camera = NewCamera();
    MeshRenderer* kept = NewCube({0, 0, 10});
    MeshRenderer* removed = NewCube({1, 0, 10});
    UpdateQueuedRenderers();

    struct Seen
    {
        int nodesDuring = -1, visibleDuring = -1, visibleAfterFlush = -1;
        MeshRenderer* removed;
        bool flush = false;
    };
    static Seen seen;
    seen = Seen();
    seen.removed = removed;
    // Runs in the middle of the camera's opaque objects.
    struct DuringRender : QueueRenderable
    {
        Camera* drawn;
        void Render() override
        {
            seen.removed->SetEnabled(false);
            seen.nodesDuring = TavixScene::Instance()->GetNodeCount();
            seen.visibleDuring = int(drawn->GetCullOutput()->visible.size());
            if (seen.flush)
            {
                Culler::FlushAll();
                seen.visibleAfterFlush = int(drawn->GetCullOutput()->visible.size());
            }
        }
    } during;
    during.drawn = camera;
    m_Manager->AddRenderable(1000, &during);

    // An onscreen camera's render: the removal waits until the camera is done.
    m_Manager->DrawOnscreenCameras();
    EXPECT_EQ(seen.nodesDuring, 2);
    EXPECT_EQ(seen.visibleDuring, 2);
    EXPECT_EQ(m_Scene->GetNodeCount(), 1);
    EXPECT_FALSE(removed->IsInScene());
    EXPECT_TRUE(kept->IsInScene());

    // A flush in the middle of the render is an error; the nodes stay until the render is over.
    removed->SetEnabled(true);
    UpdateQueuedRenderers();
    seen.flush = true;
    LogCapture log;
    m_Manager->DrawOnscreenCameras();
    EXPECT_NE(log.Text().find("Flushing Culler but we havent completed rendering"), std::string::npos);
    EXPECT_EQ(seen.visibleAfterFlush, 2);
    EXPECT_TRUE(camera->GetCullOutput()->visible.empty());

    // Leaving the update lists outside a render empties the output at once, without an error.
    camera->CullForFrame();
    ASSERT_FALSE(camera->GetCullOutput()->visible.empty());
    LogCapture quiet;
    camera->SetEnabled(false);
    EXPECT_TRUE(camera->GetCullOutput()->visible.empty());
    EXPECT_EQ(quiet.Text().find("Flushing Culler"), std::string::npos);
    m_Manager->RemoveRenderable(&during);
}

namespace
{
// A small scene drawn on the software driver by an orthographic camera (size 5, so world x and y divide by 5 into
// clip space), drawn by the camera's own render loop.
class CullingGLTest : public ShaderGLTest, protected CullingFixture
{
protected:
    void SetUp() override
    {
        ShaderGLTest::SetUp();
        if (HasFatalFailure())
            return;
        StartTestClassRegistry({&RegisterCullingClasses});
        StartTestMessageHandling(&CullListener::RegisterHandlers);
        StartScene();
        m_Manager->SetWindowRect(Rectf(0.0f, 0.0f, float(kSize), float(kSize)));
    }
    void TearDown() override
    {
        EndScene();
        RenderTexture::SetActive(nullptr);
        ShaderGLTest::TearDown();
    }
};
} // namespace

TEST_F(CullingGLTest, ACameraDrawsWhatItsCullSees)
{
    Camera* camera = NewCamera(true);
    // Red left of the centre, green right of it; blue over the centre on a layer the camera does not see, and
    // yellow outside the view.
    NewCube({-2.5f, 0, 10}, 2, 0, SolidColourMaterial("1, 0, 0, 1"));
    NewCube({2.0f, 1.0f, 10}, 2, 0, SolidColourMaterial("0, 1, 0, 1"));
    MeshRenderer* blue = NewCube({0, 0, 10}, 3, 9, SolidColourMaterial("0, 0, 1, 1"));
    MeshRenderer* outside = NewCube({20, 0, 10}, 2, 0, SolidColourMaterial("1, 1, 0, 1"));
    camera->SetCullingMask(~(1u << 9));
    camera->RenderFromScript(kRenderFlagSetRenderTarget, nullptr, EngineString());

    const std::vector<BaseRenderer*> visible = CulledRenderers(*camera);
    EXPECT_EQ(visible.size(), 2u);
    EXPECT_FALSE(Contains(visible, blue));
    EXPECT_FALSE(Contains(visible, outside));

    // World x, y over 5 gives clip space; no edge runs through a pixel centre.
    EXPECT_TRUE(ShowsRects(
        ReadSurface(), {{-0.7f, -0.2f, -0.3f, 0.2f, {255, 0, 0, 255}}, {0.2f, 0.0f, 0.6f, 0.4f, {0, 255, 0, 255}}}));
}
