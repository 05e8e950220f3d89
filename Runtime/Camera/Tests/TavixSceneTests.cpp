#include "Runtime/Camera/TavixScene.h"

#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Camera/OcclusionPortal.h"
#include "Runtime/Camera/SceneCullSetup.h"
#include "Runtime/Filters/Renderer/Renderer.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Testing/AllocatorBytesProbe.h"
#include "Testing/LogCapture.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/ScopedManager.h"
#include "Testing/StandInClasses.h"
#include "Testing/TestClassRegistry.h"
#include "Testing/TestGameObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <new>
#include <set>
#include <string>
#include <vector>

// The fake baked visibility runtime behind the scene's hooks: the data is whatever the test puts in s_NextData, and
// the query answers what the test tells it.
struct PVSData
{
    std::vector<int> objectEntries;
    std::vector<int> portalEntries;
    std::vector<UInt8> bytes;
};

struct OcclusionQuery
{
    std::vector<int> visible;
    bool depthResult = true;
    const UInt32* portalStates = nullptr;
    void* workArea = nullptr;
    std::size_t workAreaSize = 0;
    int runs = 0;
    UInt32 lastMode = 0;
    int lastExtraPlanes = -1;
};

namespace
{
PVSData s_NextData;
OcclusionQuery s_NextQuery;
OcclusionQuery* s_Query = nullptr;
std::set<int> s_BoxVisibleX; // dynamic boxes, by centre x, that pass the query's box test

// The animation system sits above this library; a record of the test's own stands in for an animation, reached
// only through the hooks.
struct AnimationRecord
{
    AnimationRecord(const char* inName, int inLayer, const AABB& inBounds)
        : name(inName), layer(inLayer), bounds(inBounds)
    {
    }
    CulledAnimationLink link{reinterpret_cast<Animation*>(this)};
    const char* name;
    int layer;
    AABB bounds;
    std::function<void()> onHidden;
};
std::vector<std::string> s_AnimationCalls;

AnimationRecord& RecordOf(Animation& animation)
{
    return *reinterpret_cast<AnimationRecord*>(&animation);
}

const SceneHooks kFakeVisibility = {
    .LoadPVSData = [](const UInt8* bytes, std::size_t size) -> PVSData*
    {
        if (size < 4 || !std::equal(bytes, bytes + 4, "FAKE"))
            return nullptr;
        auto* data = new PVSData(s_NextData);
        data->bytes.assign(bytes, bytes + size);
        return data;
    },
    .FreePVSData = [](PVSData* data) { delete data; },
    .GetPVSDataBytes = [](const PVSData& data, std::size_t& size) -> const UInt8*
    {
        size = data.bytes.size();
        return data.bytes.data();
    },
    .GetStaticObjectCount = [](const PVSData& data) { return int(data.objectEntries.size()); },
    .GetPortalCount = [](const PVSData& data) { return int(data.portalEntries.size()); },
    .GetObjectEntry = [](const PVSData& data, int i) { return data.objectEntries[std::size_t(i)]; },
    .GetPortalEntry = [](const PVSData& data, int i) { return data.portalEntries[std::size_t(i)]; },
    .ConstructQuery = [](void* block, std::size_t size, const PVSData&) -> OcclusionQuery*
    {
        if (size < sizeof(OcclusionQuery))
            return nullptr;
        s_Query = new (block) OcclusionQuery(s_NextQuery);
        return s_Query;
    },
    .DestroyQuery =
        [](OcclusionQuery& query)
    {
        query.~OcclusionQuery();
        s_Query = nullptr;
    },
    .SetPortalStates = [](OcclusionQuery& query, const UInt32* bits) { query.portalStates = bits; },
    .ApplyPortalStates = [](OcclusionQuery&) {},
    .SetWorkArea =
        [](OcclusionQuery& query, void* memory, std::size_t size)
    {
        query.workArea = memory;
        query.workAreaSize = size;
    },
    .ResetResult = [](OcclusionQuery&) {},
    .RunQuery =
        [](OcclusionQuery& query, UInt32 mode, const OcclusionCameraRecord& camera, int* visible, int capacity)
    {
        ++query.runs;
        query.lastMode = mode;
        query.lastExtraPlanes = camera.m_ExtraPlaneCount;
        const int count = std::min(int(query.visible.size()), capacity);
        std::copy_n(query.visible.begin(), count, visible);
        return count;
    },
    .HasDepthResult = [](const OcclusionQuery& query) { return query.depthResult; },
    .IsAABBVisible = [](const OcclusionQuery&, const void*, const Vector3f& minimum, const Vector3f& maximum)
    { return s_BoxVisibleX.count(int((minimum.x + maximum.x) * 0.5f)) != 0; },
};

const SceneAnimationHooks kFakeAnimations = {
    .GetAnimationLayer = [](Animation& animation) { return RecordOf(animation).layer; },
    .GetAnimationCullingBounds =
        [](Animation& animation, AABB& bounds)
    {
        bounds = RecordOf(animation).bounds;
        return true;
    },
    .SetAnimationVisible =
        [](Animation& animation, bool visible)
    {
        AnimationRecord& record = RecordOf(animation);
        s_AnimationCalls.push_back(std::string(record.name) + (visible ? " shown" : " hidden"));
        if (!visible && record.onHidden)
            record.onHidden();
    },
};

const UInt8 kFakeBytes[] = {'F', 'A', 'K', 'E'};

// A renderer whose world box the test sets, counting the visibility calls the scene makes.
// Visibility calls per renderer instance ID, readable after a renderer was destroyed.
struct VisibilityTally
{
    int visible = 0;
    int invisible = 0;
};
std::map<SInt32, VisibilityTally> s_Tallies;

// A renderer whose world box the test sets, counting the visibility calls the scene makes; the test may give it
// something to do at the end of either call (as a script's handler would).
class BoxRendererBase : public Renderer
{
public:
    BoxRendererBase(MemLabel label, SInt32 mode) : Renderer(kRendererMesh, label, mode) {}
    void Render(int, const VertexChannelBindings&) override {}
    void UpdateLocalAABB() override { m_TransformInfo.localAABB = m_Box; }
    void OnBecameVisible() override
    {
        ++m_BecameVisible;
        ++s_Tallies[GetInstanceID()].visible;
        Renderer::OnBecameVisible();
        // A copy: the action may destroy this renderer and its members with it.
        if (std::function<void()> action = m_OnVisible)
            action();
    }
    void OnBecameInvisible() override
    {
        ++m_BecameInvisible;
        ++s_Tallies[GetInstanceID()].invisible;
        Renderer::OnBecameInvisible();
        if (std::function<void()> action = m_OnInvisible)
            action();
    }
    void SetBox(const AABB& box)
    {
        m_Box = box;
        TransformChanged();
    }

    AABB m_Box{Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.5f, 0.5f, 0.5f)};
    int m_BecameVisible = 0;
    int m_BecameInvisible = 0;
    std::function<void()> m_OnVisible;
    std::function<void()> m_OnInvisible;

protected:
    ~BoxRendererBase() override = default;
};

class BoxRenderer : public StandIn<BoxRendererBase, 1250, "BoxRenderer", kConcreteClass, BoxRenderer>
{
public:
    using StandIn::StandIn;
};

// The planes of the box [-10, 10] on every axis: left, right, bottom, top, near, far.
SceneCullSetup CubeSetup(UInt32 mask = 0xFFFFFFFFu)
{
    SceneCullSetup setup;
    setup.m_Planes[0] = Plane(1, 0, 0, 10);
    setup.m_Planes[1] = Plane(-1, 0, 0, 10);
    setup.m_Planes[2] = Plane(0, 1, 0, 10);
    setup.m_Planes[3] = Plane(0, -1, 0, 10);
    setup.m_Planes[4] = Plane(0, 0, 1, 10);
    setup.m_Planes[5] = Plane(0, 0, -1, 10);
    setup.m_PlaneCount = 6;
    setup.m_CullingMask = mask;
    return setup;
}

AABB Box(float x, float y = 0.0f, float z = 0.0f, float extent = 0.5f)
{
    return AABB(Vector3f(x, y, z), Vector3f(extent, extent, extent));
}

class TavixSceneTest : public testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_GameObject, &RegisterClass_Component,
                                &RegisterClass_Transform, &RegisterClass_GameManager, &RegisterClass_LevelGameManager,
                                &RegisterClass_TavixScene, &RegisterClass_Renderer, &BoxRenderer::Register,
                                &RegisterClass_OcclusionPortal});
        StartTestMessageHandling();
        m_Scene.Make(kSceneSlot);
        s_NextData = PVSData();
        s_NextQuery = OcclusionQuery();
        s_BoxVisibleX.clear();
        s_AnimationCalls.clear();
        s_Tallies.clear();
    }
    void TearDown() override
    {
        UpdateQueuedRenderers();
        DestroyObjectsOfClassForTests(Object::kClassID);
        m_Scene.Reset();
        SetSceneHooks(nullptr);
        SetSceneAnimationHooks(nullptr);
        CleanupAllClassRecords();
    }

    TavixScene& Scene() { return *m_Scene; }

    // An active game object with a transform and a box renderer, in the scene after the queue drain.
    BoxRenderer* NewRenderer(const AABB& box = Box(0.0f), int layer = 0)
    {
        GameObject* gameObject = NewTestGameObject("Box", false);
        gameObject->SetLayer(UInt32(layer));
        auto* transform = static_cast<Transform*>(
            Object::CreateObjectOfClass(Transform::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        transform->Reset();
        gameObject->AttachComponent(*transform);
        auto* renderer = static_cast<BoxRenderer*>(
            Object::CreateObjectOfClass(BoxRenderer::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        renderer->Reset();
        renderer->SetBox(box);
        gameObject->AttachComponent(*renderer);
        gameObject->MakeActive();
        UpdateQueuedRenderers();
        return renderer;
    }
    // Renderers in handle order 0 .. count-1, each with its own box along x.
    std::vector<BoxRenderer*> NewRenderers(int count)
    {
        std::vector<BoxRenderer*> renderers;
        for (int i = 0; i < count; ++i)
        {
            renderers.push_back(NewRenderer(Box(float(i))));
            EXPECT_EQ(renderers.back()->GetSceneHandle(), i);
        }
        return renderers;
    }

    // Every node's renderer knows the node's index as its handle.
    void ExpectHandlesConsistent()
    {
        for (int i = 0; i < Scene().GetNodeCount(); ++i)
        {
            const BaseRenderer* renderer = Scene().GetNode(i).m_Renderer;
            const SceneHandle handle =
                renderer != nullptr ? static_cast<const Renderer*>(renderer)->GetSceneHandle() : i;
            EXPECT_EQ(handle, i) << "node " << i;
        }
    }

    // The handles one cull reports, in order.
    std::vector<int> CullHandles(SceneCullSetup setup)
    {
        struct Context
        {
            TavixScene* scene;
            std::vector<int> handles;
        } context{&Scene(), {}};
        Scene().Cull(
            setup,
            [](void* user, const SceneEntry& node, const AABB&)
            {
                auto& c = *static_cast<Context*>(user);
                c.handles.push_back(int(&node - &c.scene->GetNode(0)));
                return true;
            },
            &context, nullptr);
        return context.handles;
    }

    // One frame: the start-of-frame bookkeeping, the queue drain, then one onscreen camera per entry that sees
    // everything inside the cube (true) or nothing (false).
    void Frame(std::initializer_list<bool> cameras)
    {
        Scene().NotifyBecameInvisible();
        UpdateQueuedRenderers();
        for (bool sees : cameras)
        {
            Scene().BeginCameraRender();
            CullHandles(CubeSetup(sees ? 0xFFFFFFFFu : 0u));
            Scene().EndCameraRender();
        }
    }

    // Loads the fake data and binds it as the first onscreen camera after the scene's awake does.
    // A portal on its own game object, active or not, open or closed.
    OcclusionPortal* NewPortal(bool open, bool active = true)
    {
        GameObject* gameObject = NewTestGameObject("Door", false);
        auto* portal = static_cast<OcclusionPortal*>(
            Object::CreateObjectOfClass(OcclusionPortal::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        portal->Reset();
        gameObject->AttachComponent(*portal);
        portal->SetOpen(open);
        if (active)
            gameObject->MakeActive();
        return portal;
    }
    void BindFakeData()
    {
        SetSceneHooks(&kFakeVisibility);
        Scene().LoadVisibilityData(kFakeBytes, sizeof(kFakeBytes));
        Scene().AwakeObject(kAwakeLoadFinished);
        Scene().BeginCameraRender();
        Scene().EndCameraRender();
    }

    ScopedManager<TavixScene> m_Scene;
};

TEST_F(TavixSceneTest, RemovingAMiddleNodeMovesTheLastNodeIntoItsSlot)
{
    std::vector<BoxRenderer*> r = NewRenderers(5);

    r[3]->SetEnabled(false);
    EXPECT_EQ(Scene().GetNodeCount(), 4);
    EXPECT_EQ(r[3]->GetSceneHandle(), kInvalidSceneHandle);
    EXPECT_EQ(r[4]->GetSceneHandle(), 3);
    EXPECT_EQ(Scene().GetNode(3).m_Renderer, static_cast<BaseRenderer*>(r[4]));
    EXPECT_EQ(Scene().GetBounds(3).m_Center.x, 4.0f);

    // The last node only shortens the arrays.
    r[4]->SetEnabled(false);
    EXPECT_EQ(Scene().GetNodeCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(r[std::size_t(i)]->GetSceneHandle(), i);
    ExpectHandlesConsistent();

    LogCapture capture;
    EXPECT_EQ(Scene().RemoveRenderer(3), nullptr);
    EXPECT_EQ(Scene().RemoveRenderer(-1), nullptr);
    EXPECT_EQ(capture.Text().find("Invalid SceneHandle") != std::string::npos, true);
    EXPECT_EQ(Scene().GetNodeCount(), 3);
}

TEST_F(TavixSceneTest, ChangesWhileACameraRendersWaitForItsEnd)
{
    std::vector<BoxRenderer*> r = NewRenderers(5);
    LogCapture capture;

    Scene().BeginCameraRender();
    // Smallest first: removing 1 would move node 4 into slot 1 and leave handle 4 pointing past the end.
    r[1]->SetEnabled(false);
    r[4]->SetEnabled(false);
    EXPECT_EQ(Scene().GetNodeCount(), 5);
    EXPECT_EQ(CullHandles(CubeSetup()), (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(Scene().AddRenderer(*r[1]), kInvalidSceneHandle);
    Scene().EndCameraRender();

    EXPECT_EQ(Scene().GetNodeCount(), 3);
    EXPECT_EQ(r[3]->GetSceneHandle(), 1);
    ExpectHandlesConsistent();
    EXPECT_EQ(capture.Text().find("Invalid SceneHandle"), std::string::npos);

    // Refused during the camera, the renderer joins when it asks again.
    r[1]->SetEnabled(true);
    UpdateQueuedRenderers();
    EXPECT_EQ(r[1]->GetSceneHandle(), 3);
}

TEST_F(TavixSceneTest, BoundsAreReadAgainOnlyForQueuedNodesBeforeACull)
{
    BoxRenderer* r = NewRenderer(Box(0.0f));
    r->SetBox(Box(50.0f)); // queues the node once
    r->SetBox(Box(60.0f));
    EXPECT_EQ(Scene().GetBounds(0).m_Center.x, 0.0f);
    EXPECT_TRUE(CullHandles(CubeSetup()).empty());
    EXPECT_EQ(Scene().GetBounds(0).m_Center.x, 60.0f);
    EXPECT_EQ(Scene().GetNode(0).m_BoundsQueued, 0);
}

TEST_F(TavixSceneTest, FrustumAndLayerMaskDecideWhatACullReports)
{
    BoxRenderer* r = NewRenderer();
    struct Case
    {
        AABB box;
        int layer;
        bool reported;
    };
    const Case cases[] = {
        {Box(0.0f), 0, true},                    // inside
        {Box(10.4f), 0, true},                   // straddles the right plane
        {Box(11.0f), 0, false},                  // beyond the right plane
        {Box(0.0f, -11.0f), 0, false},           // below the bottom plane
        {Box(0.0f, 0.0f, 10.6f), 0, false},      // beyond the far plane
        {Box(0.0f, 0.0f, 0.0f, 30.0f), 0, true}, // encloses the frustum
        {Box(0.0f), 3, false},                   // layer outside the mask
        {Box(0.0f), 4, true},
        {Box(0.0f), 31, true},
    };
    Scene().RemoveRenderer(r->GetSceneHandle());
    r->SetSceneHandle(kInvalidSceneHandle);
    for (const Case& c : cases)
        Scene().AddNode(r, c.layer, c.box);
    std::vector<int> expected;
    for (int i = 0; i < int(std::size(cases)); ++i)
        if (cases[i].reported)
            expected.push_back(i);
    // Everything but layer 3.
    EXPECT_EQ(CullHandles(CubeSetup(~(1u << 3))), expected);
    EXPECT_TRUE(CullHandles(CubeSetup(0u)).empty());

    // A node without a renderer is never reported nor marked seen; what the callback accepted is.
    const SceneHandle empty = Scene().AddNode(nullptr, 0, Box(0.0f));
    EXPECT_EQ(CullHandles(CubeSetup(~(1u << 3))), expected);
    EXPECT_EQ(Scene().GetVisibility(empty), 0);
    for (int i : expected)
        EXPECT_EQ(Scene().GetVisibility(i) & 1, 1) << i;
}

TEST_F(TavixSceneTest, LayerDistanceCullsPlanarAtTheFarPlaneAndSphericalByRadius)
{
    struct Case
    {
        int mode;
        float distance;
        float z;
        bool culled;
    };
    const Case cases[] = {
        {kLayerCullPlanar, 5.0f, 4.0f, false},   // in front of the moved far plane
        {kLayerCullPlanar, 5.0f, 6.0f, true},    // behind it
        {kLayerCullSpherical, 5.0f, 6.0f, true}, // farther than the radius
        {kLayerCullSpherical, 5.0f, 4.0f, false}, {kLayerCullSpherical, 0.0f, 1e6f, false}, // radius 0 limits nothing
        {kLayerCullNone, 5.0f, 1e6f, false},
    };
    for (const Case& c : cases)
    {
        SceneCullSetup setup = CubeSetup();
        setup.m_LayerCullMode = c.mode;
        setup.m_LayerFarDistances[7] = c.distance;
        EXPECT_EQ(LayerCullDistanceTest(7, Box(0.0f, 0.0f, c.z), setup), c.culled) << "mode " << c.mode << " z " << c.z;
    }
}

TEST_F(TavixSceneTest, VisibilityNotificationsOncePerEpisodeOverAllCameras)
{
    BoxRenderer* r = NewRenderer();
    struct Step
    {
        std::initializer_list<bool> cameras;
        int visible;
        int invisible;
    };
    const Step timeline[] = {
        {{true, true}, 1, 0},   // seen by both cameras: one notification
        {{false, true}, 1, 0},  // still seen
        {{false, false}, 1, 0}, // seen last frame
        {{false}, 1, 1},        // the first frame start after an unseen frame
        {{false}, 1, 1},        {{true}, 2, 1},
    };
    int frame = 0;
    for (const Step& step : timeline)
    {
        Frame(step.cameras);
        ++frame;
        EXPECT_EQ(r->m_BecameVisible, step.visible) << "frame " << frame;
        EXPECT_EQ(r->m_BecameInvisible, step.invisible) << "frame " << frame;
    }
    EXPECT_TRUE(r->IsVisibleInScene());
    Scene().ClearVisibility();
    EXPECT_EQ(Scene().GetVisibility(0), 0);
}

TEST_F(TavixSceneTest, ARendererLeavingTheSceneFromInvisibleMessageDisturbsNoOther)
{
    std::vector<BoxRenderer*> r = NewRenderers(4);
    Frame({true});
    r[3]->SetBox(Box(100.0f));
    r[1]->SetBox(Box(100.0f));
    Frame({true}); // r1 and r3 unseen from now on
    // r1's handler takes r0 out: node 3 (r3, also due) moves into slot 0, behind the walk.
    r[1]->m_OnInvisible = [&] { r[0]->SetEnabled(false); };
    Frame({true});
    Frame({true});
    Frame({true});
    EXPECT_EQ(r[1]->m_BecameInvisible, 1);
    EXPECT_EQ(r[3]->m_BecameInvisible, 1);
    EXPECT_EQ(r[2]->m_BecameInvisible, 0);
    EXPECT_EQ(r[2]->m_BecameVisible, 1);
    ExpectHandlesConsistent();
}

TEST_F(TavixSceneTest, IndexListsComeFromTheHeapFrom500Nodes)
{
    BoxRenderer* r = NewRenderer();
    for (int count : {499, 500})
    {
        while (Scene().GetNodeCount() < count)
            Scene().AddNode(r, 0, Box(0.0f));
        struct Probe
        {
            AllocatorBytesProbe bytes{kMemTempAlloc};
            std::ptrdiff_t most = 0;
        } probe;
        SceneCullSetup setup = CubeSetup();
        Scene().CullStaticAndDynamic(
            [](void* user, const SceneEntry&, const AABB&)
            {
                auto& p = *static_cast<Probe*>(user);
                p.most = std::max(p.most, p.bytes.GainedBytes());
                return false;
            },
            &probe, setup);
        const bool onHeap = probe.most >= std::ptrdiff_t(4 * count);
        EXPECT_EQ(onHeap, count >= TavixScene::kStackIndexListCapacity) << count;
    }
}

TEST_F(TavixSceneTest, StaticObjectsTakeTheFirstSlotsInTheDataOrder)
{
    std::vector<BoxRenderer*> r = NewRenderers(4);
    // Static 0 is r2, static 1 names an object that is not loaded, static 2 is r0, static 3 names r2 again.
    Scene().GetPVSObjectsArray() = {PPtr<Renderer>(r[2]), PPtr<Renderer>(987654), PPtr<Renderer>(r[0])};
    s_NextData.objectEntries = {0, 1, 2, 0};
    BindFakeData();

    ASSERT_EQ(Scene().GetNodeCount(), 6);
    EXPECT_EQ(Scene().GetNode(0).m_Renderer, static_cast<BaseRenderer*>(r[2]));
    EXPECT_EQ(Scene().GetNode(1).m_Renderer, nullptr);
    EXPECT_EQ(Scene().GetNode(2).m_Renderer, static_cast<BaseRenderer*>(r[0]));
    EXPECT_EQ(Scene().GetNode(3).m_Renderer, nullptr); // a second name for r2 holds a placeholder
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Scene().GetNode(i).m_StaticIndex, i);
    EXPECT_EQ(Scene().GetNode(4).m_StaticIndex, -1);
    EXPECT_EQ(Scene().GetNode(5).m_StaticIndex, -1);
    ExpectHandlesConsistent();
    // Placeholders sit in the cube but are never reported.
    EXPECT_EQ(CullHandles(CubeSetup()), (std::vector<int>{0, 2, 4, 5}));

    // A disabled static renderer leaves an empty node behind; enabled again it gets a dynamic node.
    r[2]->SetEnabled(false);
    EXPECT_EQ(Scene().GetNodeCount(), 6);
    EXPECT_EQ(Scene().GetNode(0).m_Renderer, nullptr);
    EXPECT_EQ(Scene().GetNode(0).m_StaticIndex, 0);
    EXPECT_EQ(Scene().GetVisibility(0), 0);
    r[2]->SetEnabled(true);
    UpdateQueuedRenderers();
    EXPECT_EQ(r[2]->GetSceneHandle(), 6);

    // Bound again, the renderer returns to its static slot and the empty node is gone.
    Scene().AwakeObject(kAwakeLoadFinished);
    Scene().BeginCameraRender();
    Scene().EndCameraRender();
    EXPECT_EQ(Scene().GetNodeCount(), 6);
    EXPECT_EQ(Scene().GetNode(0).m_Renderer, static_cast<BaseRenderer*>(r[2]));
    ExpectHandlesConsistent();
}

TEST_F(TavixSceneTest, OccludedCullsTakeStaticNodesFromTheQuery)
{
    std::vector<BoxRenderer*> r = NewRenderers(4);
    r[1]->SetBox(Box(50.0f)); // static 1, outside the planes
    r[3]->SetBox(Box(3.0f));
    Scene().GetPVSObjectsArray() = {PPtr<Renderer>(r[0]), PPtr<Renderer>(r[1])};
    s_NextData.objectEntries = {0, 1};
    s_NextQuery.visible = {1};
    s_BoxVisibleX = {2};
    BindFakeData();
    ASSERT_TRUE(Scene().HasOcclusionQuery());

    struct Case
    {
        bool useOcclusion;
        bool depthResult;
        std::vector<int> reported;
    };
    const Case cases[] = {
        {true, true, {1, 2}},     // static from the query as it is; dynamic by the query's box test
        {true, false, {2}},       // without depth the static answer is checked against the planes
        {false, true, {0, 2, 3}}, // planes only
    };
    for (const Case& c : cases)
    {
        s_Query->depthResult = c.depthResult;
        SceneCullSetup setup = CubeSetup();
        setup.m_UseOcclusionCulling = c.useOcclusion;
        setup.m_PlaneCount = 7;
        setup.m_Planes[6] = Plane(0, 0, 1, 100);
        EXPECT_EQ(CullHandles(setup), c.reported) << c.useOcclusion << c.depthResult;
        EXPECT_EQ(setup.m_OcclusionWorkArea, nullptr);
        EXPECT_EQ(s_Query->workArea, nullptr);
    }
    EXPECT_EQ(s_Query->runs, 2);
    EXPECT_EQ(s_Query->lastMode, 1u);
    EXPECT_EQ(s_Query->lastExtraPlanes, 1);
}

TEST_F(TavixSceneTest, PortalsGetTheirIndexAndOpenStateFromTheData)
{
    NewRenderers(1);
    OcclusionPortal* portal = NewPortal(false);
    Scene().GetPVSObjectsArray() = {PPtr<Renderer>(987654)};
    Scene().GetPVSPortalsArray() = {PPtr<OcclusionPortal>(portal->GetInstanceID())};
    s_NextData.objectEntries = {0};
    // Portal 0 is the scene's portal 0 (entry 1 = after the one static object); portal 1 names nothing.
    s_NextData.portalEntries = {1, 7};
    BindFakeData();

    EXPECT_EQ(portal->GetPortalIndex(), 0);
    ASSERT_NE(s_Query->portalStates, nullptr);
    EXPECT_FALSE(Scene().IsPortalOpen(0)); // the portal is closed
    EXPECT_FALSE(Scene().IsPortalOpen(1)); // no portal behind it
    Scene().SetPortalOpen(1, true);
    EXPECT_TRUE(Scene().IsPortalOpen(1));
    EXPECT_EQ(s_Query->portalStates[0], 2u);
    Scene().SetPortalOpen(1, false);
    EXPECT_FALSE(Scene().IsPortalOpen(1));

    LogCapture capture;
    Scene().SetPortalOpen(2, true);
    Scene().SetPortalOpen(-1, true);
    EXPECT_EQ(s_Query->portalStates[0], 0u);
    const std::string text = capture.Text();
    EXPECT_NE(text.find("Invalid portal index"), std::string::npos);

    // Without a query, nothing happens and nothing is logged.
    Scene().FreeVisibilityData();
    LogCapture quiet;
    Scene().SetPortalOpen(5, true);

    // Data with portals but a scene without portal references makes no portal bits; opening one is harmless.
    Scene().GetPVSPortalsArray().clear();
    BindFakeData();
    ASSERT_TRUE(Scene().HasOcclusionQuery());
    EXPECT_EQ(s_Query->portalStates, nullptr);
    Scene().SetPortalOpen(1, true);
    EXPECT_FALSE(Scene().IsPortalOpen(1));
    EXPECT_EQ(quiet.Text().find("Invalid portal index"), std::string::npos);
}

TEST_F(TavixSceneTest, BoundPortalsPushTheirEffectiveStateAtOnce)
{
    NewRenderers(1);
    OcclusionPortal* door = NewPortal(true);
    OcclusionPortal* hidden = NewPortal(true, false);
    OcclusionPortal* late = NewPortal(false);
    Scene().GetPVSObjectsArray() = {PPtr<Renderer>(987654)};
    Scene().GetPVSPortalsArray() = {PPtr<OcclusionPortal>(door), PPtr<OcclusionPortal>(hidden)};
    s_NextData.objectEntries = {0};
    s_NextData.portalEntries = {1, 2};
    BindFakeData();
    ASSERT_EQ(hidden->GetPortalIndex(), 1);
    EXPECT_EQ(late->GetPortalIndex(), -1); // not in the scene's portal array

    // Closing and opening reach the bits the query reads.
    EXPECT_TRUE(Scene().IsPortalOpen(0));
    door->SetOpen(false);
    EXPECT_FALSE(Scene().IsPortalOpen(0));
    EXPECT_EQ(s_Query->portalStates[0] & 1u, 0u);
    door->SetOpen(true);
    EXPECT_TRUE(Scene().IsPortalOpen(0));

    // A portal on an inactive object never blocks; activation applies its flag.
    hidden->SetOpen(false);
    EXPECT_FALSE(hidden->GetOpen());
    EXPECT_TRUE(Scene().IsPortalOpen(1));
    hidden->GetGameObject().MakeActive();
    EXPECT_FALSE(Scene().IsPortalOpen(1));

    // Deactivating a closed portal opens the bit and keeps the flag.
    hidden->GetGameObject().MakeInactive(kDeactivateByCode);
    EXPECT_TRUE(Scene().IsPortalOpen(1));
    EXPECT_FALSE(hidden->GetOpen());
    hidden->GetGameObject().MakeActive();
    EXPECT_FALSE(Scene().IsPortalOpen(1));

    // An unbound portal changes nothing in the scene.
    const UInt32 before = s_Query->portalStates[0];
    late->SetOpen(true);
    late->SetOpen(false);
    EXPECT_EQ(s_Query->portalStates[0], before);
}

TEST_F(TavixSceneTest, DataThatDoesNotLoadLeavesPlaneCullingOnly)
{
    std::vector<BoxRenderer*> r = NewRenderers(2);
    Scene().GetPVSObjectsArray() = {PPtr<Renderer>(r[0]), PPtr<Renderer>(987654)};
    s_NextData.objectEntries = {0, 1};
    BindFakeData();
    ASSERT_EQ(Scene().GetNode(1).m_Renderer, nullptr);
    ASSERT_EQ(r[1]->GetSceneHandle(), 2);

    // New bytes that do not load: the old static nodes are plain nodes until the next binding.
    const UInt8 junk[] = {'J', 'U', 'N', 'K'};
    Scene().LoadVisibilityData(junk, sizeof(junk));
    EXPECT_FALSE(Scene().HasVisibilityData());
    EXPECT_EQ(Scene().GetStaticObjectCount(), 0);
    r[1]->SetEnabled(false);
    // The placeholder behind r0 moves into its slot, so no node keeps the renderer that left.
    r[0]->SetEnabled(false);
    ASSERT_EQ(Scene().GetNodeCount(), 1);
    EXPECT_EQ(Scene().GetNode(0).m_Renderer, nullptr);

    r[0]->SetEnabled(true);
    r[1]->SetEnabled(true);
    Scene().AwakeObject(kAwakeLoadFinished);
    Scene().BeginCameraRender();
    UpdateQueuedRenderers(); // refused while the camera renders
    SceneCullSetup setup = CubeSetup();
    setup.m_UseOcclusionCulling = true;
    EXPECT_TRUE(CullHandles(setup).empty());
    EXPECT_EQ(Scene().GetNodeCount(), 0); // the binding dropped the placeholder
    Scene().EndCameraRender();
    r[0]->SetEnabled(false);
    r[0]->SetEnabled(true);
    r[1]->SetEnabled(false);
    r[1]->SetEnabled(true);
    UpdateQueuedRenderers();
    EXPECT_EQ(CullHandles(setup).size(), 2u);
    EXPECT_FALSE(Scene().HasOcclusionQuery());
}

TEST_F(TavixSceneTest, BoundsCulledAnimationsFollowWhatTheOnscreenCamerasSee)
{
    SetSceneAnimationHooks(&kFakeAnimations);
    AnimationRecord seen("seen", 0, Box(0.0f));
    AnimationRecord away("away", 0, Box(50.0f));
    AnimationRecord masked("masked", 5, Box(0.0f));
    for (AnimationRecord* record : {&seen, &away, &masked})
        Scene().AddCulledAnimation(record->link);
    const UInt32 mask = ~(1u << 5);

    auto onscreenCamera = [&]
    {
        Scene().BeginCameraRender();
        CullHandles(CubeSetup(mask));
        CullHandles(CubeSetup(mask)); // a second cull does not tell a seen animation again
        Scene().EndCameraRender();
    };
    onscreenCamera();
    EXPECT_EQ(s_AnimationCalls,
              (std::vector<std::string>{"seen hidden", "away hidden", "masked hidden", "seen shown"}));

    // Only those that no camera saw since the last onscreen camera are hidden; one that makes another leave the
    // list meanwhile does not disturb the walk.
    s_AnimationCalls.clear();
    away.onHidden = [&] { masked.link.Unlink(); };
    onscreenCamera();
    EXPECT_EQ(s_AnimationCalls, (std::vector<std::string>{"away hidden", "seen shown"}));
    EXPECT_TRUE(seen.link.m_SeenByCamera);
    EXPECT_FALSE(masked.link.is_attached());
}

TEST_F(TavixSceneTest, StoredFormHoldsTheDataBytesAndBothReferenceLists)
{
    SetSceneHooks(&kFakeVisibility);
    const UInt8 bytes[] = {'F', 'A', 'K', 'E', 9};
    Scene().LoadVisibilityData(bytes, sizeof(bytes));
    Scene().SetQueryMode(3);
    Scene().GetPVSObjectsArray().resize(2);
    Scene().GetPVSPortalsArray().resize(1);

    dynamic_array<UInt8> stored;
    WriteObjectToBuffer(Scene(), stored);
    ASSERT_GE(stored.size(), std::size_t(16));
    EXPECT_EQ(stored[0], 5); // byte count, then the bytes and 3 bytes of padding
    EXPECT_TRUE(std::equal(bytes, bytes + 5, stored.begin() + 4));
    EXPECT_EQ(stored[12], 3); // m_QueryMode

    ScopedManager<TavixScene> copy(kSceneSlot);
    ReadObjectFromBuffer(*copy, stored);
    EXPECT_TRUE(copy->HasVisibilityData());
    EXPECT_EQ(copy->GetQueryMode(), 3u);
    EXPECT_EQ(copy->GetPVSObjectsArray().size(), 2u);
    EXPECT_EQ(copy->GetPVSPortalsArray().size(), 1u);

    // Without data the array is empty.
    copy->FreeVisibilityData();
    WriteObjectToBuffer(*copy, stored);
    EXPECT_EQ(stored[0], 0);
    EXPECT_EQ(stored[4], 3);

    TypeTree tree;
    GenerateTypeTree(Scene(), tree, 0);
    EXPECT_STREQ(tree.m_Type.c_str(), "Scene");
    std::vector<std::string> fields;
    for (const TypeTree& child : tree.m_Children)
        fields.push_back(std::string(child.m_Type.c_str()) + " " + child.m_Name.c_str());
    EXPECT_EQ(fields, (std::vector<std::string>{"vector m_PVSData", "UInt32 m_QueryMode", "vector m_PVSObjectsArray",
                                                "vector m_PVSPortalsArray"}));
    auto child = [](const TypeTree& node, int index) -> const TypeTree&
    { return *std::next(node.m_Children.begin(), index); };
    EXPECT_TRUE(child(tree, 0).AlignsAfter());
    // Each vector holds an "Array" of size and "data".
    auto elementType = [&](int field) { return std::string(child(child(child(tree, field), 0), 1).m_Type.c_str()); };
    EXPECT_EQ(elementType(0), "UInt8");
    EXPECT_EQ(elementType(2), "PPtr<Renderer>");
    EXPECT_EQ(elementType(3), "PPtr<OcclusionPortal>");
}
// What a renderer's visibility handler does to the scene while the scene walks its nodes.
enum class HandlerAction
{
    kDisableSelf,
    kDisableOther,
    kDestroySelf,
    kDestroyOther,
};

struct ReentryCase
{
    bool duringInvisible; // the handler runs in OnBecameInvisible (frame start), else in OnBecameVisible (a cull)
    HandlerAction action;
};

std::string ReentryCaseName(const testing::TestParamInfo<ReentryCase>& info)
{
    const char* const actions[] = {"DisableSelf", "DisableOther", "DestroySelf", "DestroyOther"};
    return std::string(info.param.duringInvisible ? "Invisible" : "Visible") + actions[int(info.param.action)];
}

class TavixSceneReentryTest : public TavixSceneTest, public testing::WithParamInterface<ReentryCase>
{
};

// Four renderers; renderer 1's handler acts on itself or on renderer 2, whose removal moves renderer 3 (the last
// node) into a slot during the walk. Every renderer left alone still gets exactly one notification of each kind.
TEST_P(TavixSceneReentryTest, AHandlerChangingTheSceneCostsNoOtherRendererItsNotification)
{
    const ReentryCase c = GetParam();
    std::vector<BoxRenderer*> r = NewRenderers(4);
    std::vector<SInt32> ids;
    for (BoxRenderer* renderer : r)
        ids.push_back(renderer->GetInstanceID());
    BoxRenderer* target =
        (c.action == HandlerAction::kDisableSelf || c.action == HandlerAction::kDestroySelf) ? r[1] : r[2];
    const SInt32 targetID = target->GetInstanceID();
    const bool destroy = c.action == HandlerAction::kDestroySelf || c.action == HandlerAction::kDestroyOther;
    std::function<void()> act = [target, destroy]
    {
        if (destroy)
            DestroyObjectImmediately(target);
        else
            target->SetEnabled(false);
    };
    (c.duringInvisible ? r[1]->m_OnInvisible : r[1]->m_OnVisible) = act;

    // Culls of offscreen cameras: unlocked, so removals take effect at once.
    auto frame = [&](bool seen)
    {
        Scene().NotifyBecameInvisible();
        UpdateQueuedRenderers();
        CullHandles(CubeSetup(seen ? 0xFFFFFFFFu : 0u));
    };
    if (c.duringInvisible)
        frame(true);
    for (int i = 0; i < 4; ++i)
        frame(!c.duringInvisible);

    ExpectHandlesConsistent();
    for (std::size_t i = 0; i < r.size(); ++i)
    {
        if (i == 1 || ids[i] == targetID)
            continue;
        EXPECT_EQ(s_Tallies[ids[i]].visible, 1) << "renderer " << i;
        EXPECT_EQ(s_Tallies[ids[i]].invisible, c.duringInvisible ? 1 : 0) << "renderer " << i;
    }
    EXPECT_EQ(s_Tallies[ids[1]].visible, 1);
}

INSTANTIATE_TEST_SUITE_P(
    TavixSceneWalks, TavixSceneReentryTest,
    testing::Values(ReentryCase{false, HandlerAction::kDisableSelf}, ReentryCase{false, HandlerAction::kDisableOther},
                    ReentryCase{false, HandlerAction::kDestroySelf}, ReentryCase{false, HandlerAction::kDestroyOther},
                    ReentryCase{true, HandlerAction::kDisableSelf}, ReentryCase{true, HandlerAction::kDisableOther},
                    ReentryCase{true, HandlerAction::kDestroySelf}, ReentryCase{true, HandlerAction::kDestroyOther}),
    ReentryCaseName);
} // namespace
