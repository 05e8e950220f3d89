/*
 * Checks how mesh renderers enter and leave the scene, report visibility, keep materials and
 * subset indices in step, derive matrices and bounds, and survive being stored and read back.
 * Activating or enabling a renderer only queues it; its scene node appears when
 * UpdateQueuedRenderers drains the queue, so tests that look at nodes drain first. Hiding takes
 * effect at once, without a drain. Each test gets a fresh registry, recording device and scene
 * from the fixture, and the listener that NewRenderer attaches counts the visibility messages.
 */
#include "Runtime/Filters/Renderer/Tests/RendererTestSupport.h"

#include "Runtime/GfxDevice/MaterialPropertyBlock.h"
#include "Testing/LogCapture.h"
#include "Testing/Serialize/TransferRoundTrip.h"

#include <algorithm>
#include <cmath>

using namespace rendertest;

namespace
{
// A renderer that queues itself again whenever the drain reaches it, as trail and skinned renderers do.
class RequeueingRenderer : public StandIn<MeshRenderer, 1151, "RequeueingRenderer", kConcreteClass, RequeueingRenderer>
{
public:
    using StandIn::StandIn;
    // Tells a drain that visits the renderer once from one that keeps coming back to it.
    int m_Updates = 0;
    void UpdateSceneNode() override
    {
        ++m_Updates;
        MeshRenderer::UpdateSceneNode();
        // Runs while the drain is still under way. A drain that walked the live queue would meet
        // this renderer again and again and never finish.
        SetInUpdateList(true);
    }
};

class RendererComponentTest : public RendererTest
{
};

// A fixture of its own because RequeueingRenderer has to be registered in SetUp, before the class
// records are built.
class RendererQueueTest : public RendererTest
{
protected:
    void RegisterMoreClasses() override { RequeueingRenderer::Register(); }
};

// The length of a basis column is the scale the matrix applies along that axis. Columns are stored
// one after another, four floats each, so column 1 starts at element 4; the fourth float is left
// out.
float ColumnLength(const Matrix4x4f& m, int column)
{
    const float* c = m.GetPtr() + column * 4;
    return std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
}

// The tolerance is absolute and applies to each component. A NaN or infinite difference compares
// false, so such a vector is never near a finite one.
bool Near(const Vector3f& a, const Vector3f& b)
{
    return std::fabs(a.x - b.x) < 1e-4f && std::fabs(a.y - b.y) < 1e-4f && std::fabs(a.z - b.z) < 1e-4f;
}
} // namespace

TEST_F(RendererComponentTest, EnablingQueuesAndDisablingRemovesAtOnce)
{
    MeshRenderer* renderer = NewRenderer();
    // The listener belongs to the game object, not to the renderer, so the reference stays good
    // through the changes below.
    VisibilityListener& listener = Listener(*renderer);
    // Activation only queues: the node appears at the drain.
    EXPECT_FALSE(renderer->IsInScene());
    EXPECT_TRUE(renderer->IsInUpdateList());
    UpdateQueuedRenderers();
    ASSERT_TRUE(renderer->IsInScene());
    EXPECT_FALSE(renderer->IsInUpdateList());
    // The node holds a BaseRenderer pointer, so the renderer is converted to that type before the
    // addresses are compared.
    EXPECT_EQ(m_Scene->GetNode(renderer->GetSceneHandle()).m_Renderer, static_cast<BaseRenderer*>(renderer));

    // Disabled while not visible: gone at once, no message.
    renderer->SetEnabled(false);
    EXPECT_FALSE(renderer->IsInScene());
    EXPECT_EQ(m_Scene->GetNodeCount(), 0);
    EXPECT_EQ(listener.m_Invisible, 0);

    // Enabled again: only queued.
    renderer->SetEnabled(true);
    EXPECT_FALSE(renderer->IsInScene());
    UpdateQueuedRenderers();
    EXPECT_TRUE(renderer->IsInScene());

    // Each way of hiding a visible renderer sends exactly one "OnBecameInvisible".
    struct Hide
    {
        const char* name;
        // Lambdas without captures convert to plain function pointers, which lets one table hold
        // each way to hide next to its opposite.
        void (*hide)(MeshRenderer&);
        void (*show)(MeshRenderer&);
    };
    const Hide hides[] = {
        {"disable", [](MeshRenderer& r) { r.SetEnabled(false); }, [](MeshRenderer& r) { r.SetEnabled(true); }},
        {"switch", [](MeshRenderer& r) { r.SetVisibleFlag(false); }, [](MeshRenderer& r) { r.SetVisibleFlag(true); }},
        {"deactivate", [](MeshRenderer& r) { r.GetGameObject().MakeInactive(kDeactivateByCode); },
         [](MeshRenderer& r) { r.GetGameObject().MakeActive(); }},
    };
    for (const Hide& hide : hides)
    {
        // The test plays the part of culling here: no camera runs, so the renderer is told
        // directly that it is seen. Without this, hiding it would send no message, as the first
        // disable above shows.
        static_cast<BaseRenderer*>(renderer)->OnBecameVisible();
        EXPECT_TRUE(renderer->IsVisibleInScene()) << hide.name;
        // The counters run on across the three cases, so each case compares against its own
        // starting values.
        const int visible = listener.m_Visible;
        const int invisible = listener.m_Invisible;
        hide.hide(*renderer);
        EXPECT_EQ(listener.m_Invisible, invisible + 1) << hide.name;
        EXPECT_EQ(listener.m_Visible, visible) << hide.name;
        EXPECT_FALSE(renderer->IsVisibleInScene()) << hide.name;
        EXPECT_FALSE(renderer->IsInScene()) << hide.name;
        // A renderer left in the queue after hiding would be visited by the next drain.
        EXPECT_FALSE(renderer->IsInUpdateList()) << hide.name;
        hide.show(*renderer);
        UpdateQueuedRenderers();
        EXPECT_TRUE(renderer->IsInScene()) << hide.name;
        // Showing the renderer again and draining must not repeat the message.
        EXPECT_EQ(listener.m_Invisible, invisible + 1) << hide.name;
    }
}

TEST_F(RendererQueueTest, DrainWalksADetachedQueue)
{
    // Built by hand because NewRenderer makes a plain MeshRenderer, and this test needs the class
    // that queues itself.
    GameObject* gameObject = NewTestGameObject("Requeue", false);
    gameObject->AttachComponent(*NewResetObject<Transform>());
    auto* renderer = NewResetObject<RequeueingRenderer>();
    gameObject->AttachComponent(*renderer);
    gameObject->MakeActive();

    // The renderer queues itself during its own update: the drain ends, and it waits for the next one.
    UpdateQueuedRenderers();
    EXPECT_EQ(renderer->m_Updates, 1);
    EXPECT_TRUE(renderer->IsInScene());
    EXPECT_EQ(CountQueuedRenderers(), 1u);
    UpdateQueuedRenderers();
    EXPECT_EQ(renderer->m_Updates, 2);
    // The second update finds the node made by the first and keeps using it; a second node would
    // make the count two.
    EXPECT_EQ(m_Scene->GetNodeCount(), 1);
    // Hiding takes the renderer out of the queue, so the drain at the start of TearDown does not
    // visit it again.
    gameObject->MakeInactive(kDeactivateByCode);
}

TEST_F(RendererComponentTest, ScriptDestroyingTheRendererWhenItTurnsInvisible)
{
    // Every way of hiding a visible renderer, with a script that destroys the renderer from "OnBecameInvisible".
    void (*const hides[])(MeshRenderer&) = {
        [](MeshRenderer& r) { r.SetEnabled(false); },
        [](MeshRenderer& r) { r.SetVisibleFlag(false); },
        [](MeshRenderer& r) { r.GetGameObject().MakeInactive(kDeactivateByCode); },
        [](MeshRenderer& r) { r.RemoveFromScene(); },
    };
    for (auto hide : hides)
    {
        MeshRenderer* renderer = NewRenderer();
        // The ID and the game object are fetched while the renderer is alive; after the hide its
        // pointer must not be used.
        const SInt32 id = renderer->GetInstanceID();
        GameObject& gameObject = renderer->GetGameObject();
        UpdateQueuedRenderers();
        // Needed for the message to be sent at all: a renderer that is not visible goes away
        // silently, and the script would never run.
        static_cast<BaseRenderer*>(renderer)->OnBecameVisible();
        VisibilityListener& listener = Listener(*renderer);
        listener.m_DestroyRendererWhenInvisible = true;
        // The renderer is destroyed inside this call, while its own hiding code is still on the
        // stack. That code must therefore take it out of the queue and the scene without touching
        // its members once the message has been sent.
        hide(*renderer);
        EXPECT_EQ(listener.m_Invisible, 1);
        // The lookup goes by ID because a dangling pointer could not be tested.
        EXPECT_EQ(Object::FindByInstanceID(id), nullptr);
        EXPECT_EQ(gameObject.FindComponent<Renderer>(), nullptr);
        EXPECT_EQ(CountQueuedRenderers(), 0u);
        // Each round starts with a new renderer, so a node left behind by one way of hiding shows
        // up here at zero expected nodes.
        EXPECT_EQ(m_Scene->GetNodeCount(), 0);
    }
}

// Walks the edges of the index range. 255 and -1 both read back as -1, meaning no lightmap; 254
// counts as lightmapped yet has no lightmap; 253 is an ordinary index. 300 and -2 fall outside the
// range, so they log and also read back as -1.
TEST_F(RendererComponentTest, LightmapIndexTable)
{
    MeshRenderer* renderer = NewRenderer();
    struct Case
    {
        int set;
        int read;
        bool lightmapped, hasLightmap, logs;
    };
    const Case cases[] = {{-1, -1, false, false, false}, {255, -1, false, false, false}, {254, 254, true, false, false},
                          {300, -1, false, false, true}, {-2, -1, false, false, true},   {0, 0, true, true, false},
                          {253, 253, true, true, false}};
    for (const Case& c : cases)
    {
        // Starts each case from an ordinary index, so a result of -1 must come from the value
        // under test and not from the case before. It stands ahead of the log capture to keep its
        // own output out of the check.
        renderer->SetLightmapIndex(7);
        LogCapture log;
        renderer->SetLightmapIndex(c.set);
        EXPECT_EQ(renderer->GetLightmapIndex(), c.read) << c.set;
        EXPECT_EQ(renderer->IsLightmapped(), c.lightmapped) << c.set;
        EXPECT_EQ(renderer->HasLightmap(), c.hasLightmap) << c.set;
        // Comparing the search result with the flag catches an unexpected message as well as a
        // missing one.
        EXPECT_EQ(log.Text().find("Lightmap index must be less than 256") != std::string::npos, c.logs) << c.set;
    }
}

TEST_F(RendererComponentTest, SubsetIndicesFollowTheMaterialSlots)
{
    MeshRenderer* renderer = NewRenderer();
    // Reset leaves one slot; without subset indices a count change leaves them unused.
    EXPECT_EQ(renderer->GetMaterialCount(), 1);
    // Growing the slots alone does not create subset indices; the array stays empty until one is
    // set explicitly.
    renderer->SetMaterialCount(2);
    EXPECT_TRUE(renderer->GetSubsetIndicesArray().empty());
    Material* first = NewResetObject<Material>();
    renderer->SetMaterial(PPtr<Material>(first), 0);

    // The script's SetSubsetIndex(4, 7): the slots grow to five, the indices start as 0..4.
    renderer->SetMaterialCount(std::max(4 + 1, renderer->GetMaterialCount()));
    // Setting one index fills the whole array first: {0, 1, 2, 3, 4}, and then entry 4 becomes 7.
    renderer->SetSubsetIndex(4, 7);
    ASSERT_EQ(renderer->GetMaterialCount(), 5);
    // Growing from two slots to five keeps the material already assigned and leaves the added
    // slots null.
    EXPECT_EQ(renderer->GetMaterial(0).Get(), first);
    for (int i = 1; i < 5; ++i)
        EXPECT_TRUE(renderer->GetMaterial(i).IsNull()) << i;
    const std::vector<UInt32> expected = {0, 1, 2, 3, 7};
    EXPECT_EQ(std::vector<UInt32>(renderer->GetSubsetIndicesArray().begin(), renderer->GetSubsetIndicesArray().end()),
              expected);
    EXPECT_EQ(renderer->GetSubsetIndex(4), 7);
    EXPECT_TRUE(renderer->IsBoundsDirty());

    // Count changes keep the indices in step; new entries draw their own subset.
    renderer->SetMaterialCount(6);
    EXPECT_EQ(renderer->GetSubsetIndicesArray().size(), 6u);
    // The new entry takes its own position, 5, and does not continue from the 7 before it.
    EXPECT_EQ(renderer->GetSubsetIndex(5), 5);
    renderer->SetMaterialCount(2);
    EXPECT_EQ(renderer->GetSubsetIndicesArray().size(), 2u);
    // With two slots and two indices there is nothing to even out, so the check must leave the
    // array alone.
    renderer->CheckConsistency();
    EXPECT_EQ(renderer->GetSubsetIndicesArray().size(), 2u);
}

TEST_F(RendererComponentTest, MaterialGetterMakesOneInstance)
{
    MeshRenderer* renderer = NewRenderer();
    Material* shared = NewResetObject<Material>();
    Material* other = NewResetObject<Material>();
    renderer->SetMaterialCount(2);
    renderer->SetMaterial(PPtr<Material>(shared), 0);
    renderer->SetMaterial(PPtr<Material>(other), 1);

    // The first request copies the shared material and puts the copy into slot 0. Later requests
    // find that copy and return it, so repeated access does not pile up materials.
    Material* instance = renderer->GetMaterialInstance(0, true);
    ASSERT_NE(instance, nullptr);
    EXPECT_NE(instance, shared);
    EXPECT_EQ(renderer->GetMaterialInstance(0, true), instance);
    EXPECT_EQ(renderer->GetMaterial(0).Get(), instance);
    // Only the requested slot is replaced; its neighbour still refers to the shared material.
    EXPECT_EQ(renderer->GetMaterial(1).Get(), other);
    EXPECT_EQ(renderer->GetMaterialCount(), 2);
    // Past the slots there is nothing to copy (and no built-in default here).
    EXPECT_EQ(renderer->GetMaterialInstance(5, true), nullptr);
    // Asking past the end must not grow the slots as a side effect.
    EXPECT_EQ(renderer->GetMaterialCount(), 2);
}

TEST_F(RendererComponentTest, ScaleKindsGiveTheirMatricesAndBounds)
{
    // A flat square two units wide at z = 0, so its unscaled extent is (1, 1, 0).
    Mesh* mesh = NewMesh({{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}}, {{0, 1, 2, 0, 2, 3}});

    // Uniform scale: the world matrix keeps the scale and the inverse scale undoes it.
    MeshRenderer* uniform = NewRenderer(Vector3f(2.0f, 2.0f, 2.0f));
    uniform->SetSharedMesh(PPtr<Mesh>(mesh));
    const TransformInfo& uniformInfo = uniform->GetTransformInfo();
    // The inverse of a scale of 2 is 1 / 2 = 0.5.
    EXPECT_FLOAT_EQ(uniformInfo.invScale, 0.5f);
    EXPECT_FLOAT_EQ(ColumnLength(uniformInfo.worldMatrix, 0), 2.0f);
    // The extent grows from 1 to 2 in x and y, while the flat axis stays 0.
    EXPECT_TRUE(Near(uniformInfo.worldAABB.m_Extent, Vector3f(2, 2, 0)));

    // Non-uniform scale: a rigid matrix, inverse scale 1, the local box in scaled space.
    MeshRenderer* stretched = NewRenderer(Vector3f(1.0f, 2.0f, 1.0f));
    stretched->SetSharedMesh(PPtr<Mesh>(mesh));
    const TransformInfo& info = stretched->GetTransformInfo();
    EXPECT_FLOAT_EQ(info.invScale, 1.0f);
    // The y scale of 2 is missing from the matrix because it has gone into the local box instead,
    // whose y extent is 1 * 2 = 2. Applying it in both places would stretch the mesh twice.
    EXPECT_FLOAT_EQ(ColumnLength(info.worldMatrix, 1), 1.0f);
    EXPECT_TRUE(Near(info.localAABB.m_Extent, Vector3f(1, 2, 0)));
    EXPECT_TRUE(Near(info.worldAABB.m_Extent, Vector3f(1, 2, 0)));
    // Reading the transform info also refreshed it, so the next step starts with a clean transform
    // and can dirty the bounds alone.
    EXPECT_FALSE(stretched->IsTransformDirty());

    // Only the bounds dirty: the world box still carries the scale, and the local box is not scaled twice.
    stretched->MarkBoundsDirty();
    EXPECT_FALSE(stretched->IsTransformDirty());
    AABB world;
    // Recomputes the box while the transform stays as cached. Losing the scale would give a y
    // extent of 1, and applying it twice would give 4.
    stretched->GetWorldAABB(world);
    EXPECT_TRUE(Near(world.m_Extent, Vector3f(1, 2, 0)));
    EXPECT_TRUE(Near(stretched->GetTransformInfo().localAABB.m_Extent, Vector3f(1, 2, 0)));
}

TEST_F(RendererComponentTest, SceneNodeTakesBoundsLayerAndQueuesBoundsOnce)
{
    Mesh* mesh = NewMesh({{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}}, {{0, 1, 2, 0, 2, 3}});
    MeshRenderer* renderer = NewRenderer();
    renderer->SetSharedMesh(PPtr<Mesh>(mesh));
    // Set before the drain, so the node has to pick up the layer when it is created; the later
    // change to 9 tests the other path, an existing node.
    renderer->GetGameObject().SetLayer(5);
    UpdateQueuedRenderers();
    const SceneHandle handle = renderer->GetSceneHandle();
    // Fatal because the handle is used to look up nodes and bounds from here on.
    ASSERT_NE(handle, kInvalidSceneHandle);
    EXPECT_EQ(m_Scene->GetNode(handle).m_Layer, 5);
    EXPECT_TRUE(Near(m_Scene->GetBounds(handle).m_Extent, Vector3f(1, 1, 0)));

    // A layer change reaches the node; a move queues the bounds once, and the scene's refresh reads them.
    renderer->GetGameObject().SetLayer(9);
    EXPECT_EQ(m_Scene->GetNode(handle).m_Layer, 9);
    Transform* transform = renderer->GetGameObject().FindComponent<Transform>();
    transform->SetLocalPosition(Vector3f(3, 0, 0));
    // The second move finds the bounds already queued and adds nothing. The box is computed at the
    // refresh, from the position at that time, so the centre comes out at 4 and the step at 3
    // leaves no trace.
    transform->SetLocalPosition(Vector3f(4, 0, 0));
    EXPECT_EQ(m_Scene->GetNode(handle).m_BoundsQueued, 1);
    m_Scene->UpdateDirtyBounds();
    EXPECT_TRUE(Near(m_Scene->GetBounds(handle).m_Center, Vector3f(4, 0, 0)));
    // The refresh clears the mark, so that a later move can queue the bounds again.
    EXPECT_EQ(m_Scene->GetNode(handle).m_BoundsQueued, 0);
}

TEST_F(RendererComponentTest, StaticBatchWithoutRootUsesTheDefaultTransform)
{
    // The odd scale and position are there to be recognised: if the fallback at the end used this
    // transform, the matrix could not be the identity.
    MeshRenderer* renderer = NewRenderer(Vector3f(3.0f, 3.0f, 3.0f));
    renderer->GetGameObject().FindComponent<Transform>()->SetLocalPosition(Vector3f(5, 6, 7));
    EXPECT_EQ(renderer->GetTransformForRendering(), renderer->GetGameObject().FindComponent<Transform>());

    // The value changes nothing about what slot 0 draws, but setting it fills the subset index
    // array, which NewRenderer leaves empty.
    renderer->SetSubsetIndex(0, 0);
    Transform* root = NewResetObject<Transform>();
    root->SetLocalPosition(Vector3f(1, 0, 0));
    renderer->SetStaticBatchRoot(PPtr<Transform>(root));
    EXPECT_EQ(renderer->GetTransformForRendering(), root);

    // The renderer still refers to the destroyed root. It must neither follow that reference nor
    // return to its own transform, because geometry placed relative to a batch root would then
    // move.
    DestroyObjectInstance(root);
    Transform* fallback = renderer->GetTransformForRendering();
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback, &GetDefaultRenderTransform());
    EXPECT_EQ(fallback->GetHideFlags(), 13);
    const Matrix4x4f matrix = renderer->GetLocalToWorldMatrix();
    // Compared exactly, element by element: the destroyed root's x offset of 1 would show up here
    // just as the renderer's own placement would.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(matrix.GetPtr()[i], Matrix4x4f::identity.GetPtr()[i]) << i;
}

TEST_F(RendererComponentTest, PropertyBlockAndLightProbePosition)
{
    MeshRenderer* renderer = NewRenderer();
    MaterialPropertyBlock block;
    block.AddFloat(FastPropertyName("_Glow"), 1.5f);
    renderer->SetPropertyBlock(block);
    // Clearing the caller's block after handing it over shows that the renderer keeps its own copy
    // of the properties.
    block.Clear();
    ASSERT_NE(renderer->GetCustomProperties(), nullptr);
    EXPECT_EQ(renderer->GetCustomProperties()->GetProperties().size(), 1u);
    renderer->ClearPropertyBlock();
    // After clearing, the pointer getter gives null while the block getter still gives a usable,
    // empty block.
    EXPECT_EQ(renderer->GetCustomProperties(), nullptr);
    EXPECT_TRUE(renderer->GetPropertyBlock().IsEmpty());

    // No mesh: the empty box at the transform's position; an anchor wins; non-finite bounds give the origin.
    renderer->GetGameObject().FindComponent<Transform>()->SetLocalPosition(Vector3f(2, 0, 0));
    EXPECT_TRUE(Near(renderer->GetLightProbePosition(), Vector3f(2, 0, 0)));
    Transform* anchor = NewResetObject<Transform>();
    anchor->SetLocalPosition(Vector3f(0, 9, 0));
    renderer->SetLightProbeAnchor(PPtr<Transform>(anchor));
    EXPECT_TRUE(Near(renderer->GetLightProbePosition(), Vector3f(0, 9, 0)));
    // A null anchor hands the choice back to the bounds, which the infinite position below depends
    // on.
    renderer->SetLightProbeAnchor(PPtr<Transform>());
    renderer->GetGameObject().FindComponent<Transform>()->SetLocalPosition(
        Vector3f(std::numeric_limits<float>::infinity(), 0, 0));
    EXPECT_TRUE(Near(renderer->GetLightProbePosition(), Vector3f(0, 0, 0)));
}

TEST_F(RendererComponentTest, StoredFormReadsBackThroughEveryReader)
{
    using namespace transfertest;
    MeshRenderer* source = NewRenderer();
    source->SetCastShadows(false);
    source->SetLightmapIndex(3);
    source->SetLightmapTilingOffset(Vector4f(2.0f, 3.0f, 0.5f, 0.25f));
    source->SetMaterialCount(2);
    // Fills the array as {0, 5}, so the stored form carries an index that differs from its
    // position.
    source->SetSubsetIndex(1, 5);
    source->SetUseLightProbes(true);
    source->SetEnabled(false);

    // The callback supplies a newly reset object for a reader to fill, so no values can leak in
    // from the source.
    const RoundTrip<MeshRenderer> trip =
        RoundTripThroughEveryReader(*source, [&] { return NewResetObject<MeshRenderer>(); });
    const TypeTree& tree = trip.stored.tree;
    EXPECT_EQ(tree.m_Type, "MeshRenderer");
    // The order is part of the format: data read without field names depends on position alone, so
    // moving a field would shift what follows it.
    const char* const order[] = {"m_GameObject",     "m_Enabled",         "m_CastShadows",
                                 "m_ReceiveShadows", "m_LightmapIndex",   "m_LightmapTilingOffset",
                                 "m_Materials",      "m_SubsetIndices",   "m_StaticBatchRoot",
                                 "m_UseLightProbes", "m_LightProbeAnchor"};
    // Fatal because the loop below advances through the children without checking for the end.
    ASSERT_EQ(tree.m_Children.size(), std::size(order));
    auto child = tree.m_Children.begin();
    for (const char* name : order)
        EXPECT_EQ((child++)->m_Name, name);
    EXPECT_EQ(FindTypeTreeNodeByPath(tree, "m_Enabled")->m_Type, "bool");
    EXPECT_EQ(FindTypeTreeNodeByPath(tree, "m_Enabled")->m_MetaFlags & 1u, 1u);
    EXPECT_EQ(FindTypeTreeNodeByPath(tree, "m_CastShadows")->m_MetaFlags & 1u, 0u);
    // One byte is enough, since the accepted indices stay below 256.
    EXPECT_EQ(FindTypeTreeNodeByPath(tree, "m_LightmapIndex")->m_Type, "UInt8");
    EXPECT_EQ(FindTypeTreeNodeByPath(tree, "m_LightmapTilingOffset")->m_Type, "Vector4f");
    EXPECT_EQ(FindTypeTreeNodeByPath(tree, "m_Materials")->m_Type, "vector");
    EXPECT_EQ(FindTypeTreeNodeByPath(tree, "m_StaticBatchRoot")->m_Type, "PPtr<Transform>");
    EXPECT_EQ(FindTypeTreeNodeByPath(tree, "m_LightProbeAnchor")->m_Type, "PPtr<Transform>");
    // The four leading bytes fill one unit; the only padding follows the light-probe flag.
    for (const char* name : {"m_Enabled", "m_CastShadows", "m_ReceiveShadows", "m_LightmapIndex"})
        EXPECT_FALSE(FindTypeTreeNodeByPath(tree, name)->AlignsAfter()) << name;
    EXPECT_TRUE(FindTypeTreeNodeByPath(tree, "m_UseLightProbes")->AlignsAfter());

    const Bytes& bytes = trip.stored.bytes;
    // Applied to each copy, so the readers are held to the same values. Receive shadows was never
    // set on the source and must come back as true.
    auto expectSame = [&](MeshRenderer& read)
    {
        EXPECT_FALSE(read.GetEnabled());
        EXPECT_FALSE(read.GetCastShadows());
        EXPECT_TRUE(read.GetReceiveShadows());
        EXPECT_EQ(read.GetLightmapIndex(), 3);
        EXPECT_FLOAT_EQ(read.GetLightmapTilingOffset().z, 0.5f);
        EXPECT_EQ(read.GetMaterialCount(), 2);
        EXPECT_EQ(read.GetSubsetIndex(1), 5);
        EXPECT_TRUE(read.GetUseLightProbes());
    };
    trip.ForEachCopy(expectSame);
    // Writing a loaded copy must give the very same bytes, which also covers fields that
    // expectSame does not look at.
    EXPECT_EQ(Written(trip.Loaded(Reader::kByName)), bytes);

    // The legacy component stores only its game object.
    Pipeline* pipeline = NewResetObject<Pipeline>();
    const TypeTree pipelineTree = TreeOf(*pipeline);
    EXPECT_EQ(pipelineTree.m_Type, "Pipeline");
    // Fatal because the next line dereferences the first child.
    ASSERT_EQ(pipelineTree.m_Children.size(), 1u);
    EXPECT_EQ(pipelineTree.m_Children.begin()->m_Name, "m_GameObject");
}

TEST_F(RendererComponentTest, ShortSubsetIndicesFromAFileAreEvenedOut)
{
    using namespace transfertest;
    MeshRenderer* source = NewRenderer();
    source->SetMaterialCount(3);
    // Setting the middle index gives {0, 5, 2}, the array that is looked for in the bytes below.
    source->SetSubsetIndex(1, 5);
    Bytes bytes = Written(*source);

    // The stored indices {0, 5, 2} become {0, 5}: three materials, two subset indices.
    const Bytes stored = {3, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 2, 0, 0, 0};
    // Searched for instead of using a fixed offset. The material array also begins with a count of
    // 3, but its empty slots hold zeros, so the 5 tells the two apart.
    auto at = std::search(bytes.begin(), bytes.end(), stored.begin(), stored.end());
    ASSERT_NE(at, bytes.end());
    *at = 2;
    // The count has just become 2, so the third index, bytes 12 to 15 of the array, has to go as
    // well. Left in place, it would be read as the start of the next field.
    bytes.erase(at + 12, at + 16);

    MeshRenderer* read = NewResetObject<MeshRenderer>();
    Read(*read, bytes);
    // The materials keep their count; the short array alone must not drop a slot.
    ASSERT_EQ(read->GetMaterialCount(), 3);
    ASSERT_EQ(read->GetSubsetIndicesArray().size(), 2u);
    // Before the check the missing entry draws its own subset; the check then stores it.
    EXPECT_EQ(read->GetSubsetIndex(2), 2);
    // The gap is filled with the entry's own position, so {0, 5} becomes {0, 5, 2} and the index
    // set in the file survives.
    read->CheckConsistency();
    const std::vector<UInt32> expected = {0, 5, 2};
    EXPECT_EQ(std::vector<UInt32>(read->GetSubsetIndicesArray().begin(), read->GetSubsetIndicesArray().end()),
              expected);
}
