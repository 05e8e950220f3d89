/*
 * Checks how LOD groups choose which renderers a camera draws, from registration through culling
 * to serialization. An activated group gets a record in the manager, and the scene nodes of its
 * renderers carry that record's index and a mask with one bit per level. Culling computes a mask
 * for each record from the camera and keeps a grouped renderer when the two masks share a bit.
 * Entry 0 is reserved and always empty, so a renderer with index 0 and mask 0 counts as ungrouped.
 * Nodes exist only after UpdateQueuedRenderers, and edited level lists or transition heights are
 * followed here by a setter that registers the group again.
 */
#include "Runtime/Camera/LODGroup.h"

#include "Runtime/Camera/LODGroupManager.h"
#include "Runtime/Camera/SceneCullSetup.h"
#include "Runtime/Filters/Renderer/Tests/RendererTestSupport.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Testing/LogCapture.h"
#include "Testing/Serialize/TransferRoundTrip.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <vector>

using namespace rendertest;

namespace
{
// The frustum height at distance 1 of a 60 degree camera.
const float kViewHeight60 = 2.0f * std::tan(30.0f * std::numbers::pi_v<float> / 180.0f);

// A perspective camera of 60 degrees at (0, 0, -distance) looking at the origin, or an orthographic one.
SceneCullSetup CameraAt(float distance, bool orthographic = false, float orthoSize = 5.0f)
{
    SceneCullSetup setup;
    // The camera sits on the negative z axis, so for a group whose reference point is the origin
    // the argument is exactly the distance used to pick a level.
    setup.m_CameraPosition = Vector3f(0.0f, 0.0f, -distance);
    // Must stay in step with kViewHeight60: the expected screen heights and fades are worked out
    // for this angle.
    setup.m_FieldOfView = 60.0f;
    setup.m_Orthographic = orthographic;
    setup.m_OrthoSize = orthoSize;
    setup.m_RenderHeight = 480;
    // No planes: only the LOD and layer filters decide.
    setup.m_PlaneCount = 0;
    return setup;
}

// Builds groups and renderers and reads back the three places where LOD state lives: the manager's
// records, the scene's nodes and the culled result.
class LODGroupTest : public RendererTest
{
protected:
    void RegisterMoreClasses() override
    {
        RegisterClass_LODGroup();
        RegisterClass_GlobalGameManager();
        RegisterClass_QualitySettings();
    }
    void TearDown() override
    {
        // The hooks are global to the process, so they are removed here; left in place, a later
        // test's quality settings would still push bias and maximum level into the LOD code.
        SetQualitySettingsHooks(nullptr);
        RendererTest::TearDown();
    }

    static LODGroupManager& Manager() { return *LODGroupManager::Instance(); }

    // A mesh renderer with one triangle around its origin, queued for the scene.
    MeshRenderer* NewDrawingRenderer(const char* name)
    {
        // The renderer has no scene node yet. Tests call UpdateQueuedRenderers before they look at
        // its node or cull the scene.
        MeshRenderer* renderer = NewRenderer();
        // Culled reports renderers by name, so each test gives its renderers distinct names.
        renderer->GetGameObject().SetName(name);
        renderer->SetSharedMesh(PPtr<Mesh>(NewMesh({{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}}, {{0, 1, 2}})));
        return renderer;
    }

    // A group at the origin with one level per height, level i listing the renderers of levels[i], made active
    // (so registered) unless asked otherwise.
    LODGroup* NewGroup(const char* name, std::initializer_list<float> heights,
                       std::initializer_list<std::vector<Renderer*>> levels = {}, bool active = true)
    {
        GameObject* gameObject = NewTestGameObject(name, false);
        gameObject->AttachComponent(*NewResetObject<Transform>());
        LODGroup* group = NewResetObject<LODGroup>();
        // Levels and their renderers are filled in before the component is attached and activated,
        // so the registration on activation sees the complete lists and no second one is needed.
        for (float height : heights)
        {
            LODGroup::LOD lod;
            lod.screenRelativeHeight = height;
            group->GetLODs().push_back(lod);
        }
        std::size_t level = 0;
        for (const std::vector<Renderer*>& renderers : levels)
        {
            // Indexes the levels made from the heights, so levels may be shorter than heights but
            // must not be longer. A renderer may appear in several levels and then gets several
            // mask bits.
            for (Renderer* renderer : renderers)
                group->GetLODs()[level].renderers.push_back({PPtr<Renderer>(renderer)});
            ++level;
        }
        gameObject->AttachComponent(*group);
        if (active)
            gameObject->MakeActive();
        return group;
    }

    // The names of the renderers the scene keeps for the camera, sorted.
    static std::vector<std::string> Culled(SceneCullSetup setup)
    {
        std::vector<std::string> names;
        // The callback captures nothing and receives the name list through the user pointer.
        // Culling also leaves the manager's masks and fades set for this camera, which lets a test
        // read them right after the call.
        TavixScene::Instance()->Cull(
            setup,
            [](void* user, const SceneEntry& node, const AABB&)
            {
                auto* renderer = static_cast<Renderer*>(node.m_Renderer);
                static_cast<std::vector<std::string>*>(user)->push_back(renderer->GetName());
                return true;
            },
            &names, nullptr);
        // Sorted so that expectations don't depend on the order of nodes in the scene, which
        // changes as renderers are added and removed.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Needs a renderer that already has a scene node. Tests call it afresh for each check rather
    // than holding the reference across changes to the scene.
    static const SceneEntry& Node(const Renderer& renderer)
    {
        return TavixScene::Instance()->GetNode(renderer.GetSceneHandle());
    }

    // Recomputes the masks of every record for this camera, then reads the one for the group; bit
    // i set means level i draws. Other groups' masks can then be read for the same camera without
    // computing again.
    static UInt8 MaskFor(LODGroup& group, const SceneCullSetup& setup)
    {
        Manager().ComputeLODMasks(setup);
        return Manager().GetLODMask(group.GetLODGroupIndex());
    }
};

TEST_F(LODGroupTest, LevelFollowsScreenHeightBiasAndMaximumLevel)
{
    // The second group has a single level, which shows that the same camera gives each group its
    // own answer and that a maximum level of 1 already leaves a one-level group with nothing to
    // draw.
    LODGroup* group = NewGroup("Group", {0.6f, 0.3f, 0.1f});
    LODGroup* single = NewGroup("Single", {0.6f});
    // With bias 1, distance 2 gives a height of 0.433, between 0.3 and 0.6, so level 1. Distance
    // 10 gives 0.087, below the last height, so no level. Bias 2 doubles that to 0.173, which
    // brings level 2 back. The maximum level is the most detailed one allowed: 1 turns level 0 at
    // distance 1 into level 1, but leaves level 1 at distance 2 alone.
    struct Case
    {
        float bias;
        int maximumLevel;
        float distance;
        UInt8 mask, singleMask;
    };
    // The group fills 1 / (distance x 1.1547) of the screen, times the bias.
    const Case cases[] = {
        {1, 0, 1, 0b001, 0b1}, {1, 0, 2, 0b010, 0}, {1, 0, 5, 0b100, 0}, {1, 0, 10, 0, 0},
        {2, 0, 10, 0b100, 0},  {2, 0, 5, 0b010, 0}, {2, 0, 2, 0b001, 1}, // 0.866: level 0 again
        {1, 1, 1, 0b010, 0},   {1, 1, 2, 0b010, 0}, {1, 2, 1, 0b100, 0}, {1, 3, 1, 0, 0},
        {1, 99, 1, 0, 0}, // any maximum past the levels draws nothing
    };
    for (const Case& c : cases)
    {
        ApplyQualityLODSettings(c.bias, c.maximumLevel);
        const SceneCullSetup camera = CameraAt(c.distance);
        EXPECT_EQ(MaskFor(*group, camera), c.mask) << c.bias << " " << c.maximumLevel << " " << c.distance;
        EXPECT_EQ(Manager().GetLODMask(single->GetLODGroupIndex()), c.singleMask) << c.distance;
        // The reserved entry must stay at mask 0 whatever the settings; renderers of disabled
        // groups rely on it to stay hidden.
        EXPECT_EQ(Manager().GetLODMask(0), 0);
    }
}

TEST_F(LODGroupTest, OrthographicLevelDependsOnTheSizeOnly)
{
    LODGroup* group = NewGroup("Group", {0.6f, 0.3f, 0.1f});
    // Thresholds 1.67, 3.33 and 10 against the view height 2 x size.
    const struct
    {
        // A size of 0.5 gives a view height of 1, under 1.67, so level 0. Size 4 gives 8, between
        // 3.33 and 10, so level 2, and size 6 gives 12, past the last threshold, so nothing.
        float orthoSize;
        UInt8 mask;
    } cases[] = {{0.5f, 0b001}, {1.0f, 0b010}, {4.0f, 0b100}, {6.0f, 0}};
    // Two distances far apart must give the same mask, since an orthographic view doesn't shrink
    // with distance.
    for (const auto& c : cases)
        for (float distance : {1.0f, 1000.0f})
            EXPECT_EQ(MaskFor(*group, CameraAt(distance, true, c.orthoSize)), c.mask) << c.orthoSize << " " << distance;

    // With a band of 0.333 a view height of 1.5 lies 0.167 before level 0's threshold: half way through the fade.
    group->SetScreenRelativeTransitionHeight(0.1f);
    // The size keeps its reset value of 1; the call is made for the registration it triggers, so
    // it must come after the transition height is set.
    group->SetSize(1.0f);
    EXPECT_EQ(MaskFor(*group, CameraAt(1.0f, true, 0.75f)), 0b011);
    // The fade is the share of the nearer level: (1.667 - 1.5) / 0.333 = 0.5.
    EXPECT_NEAR(Manager().GetFade(group->GetLODGroupIndex()), 0.5f, 1e-4f);
}

TEST_F(LODGroupTest, QualityLevelsSetBiasAndMaximumLevelWithTheStrippedFloor)
{
    // Static because the hooks are installed by address and stay installed until TearDown, after
    // the test body has returned.
    static const QualitySettingsHooks hooks = {nullptr, &ApplyQualityLODSettings};
    SetQualitySettingsHooks(&hooks);
    auto* quality = NewResetObject<QualitySettings>();
    // A plain field, so nothing reaches the manager until one of the Assign calls below applies
    // the settings.
    quality->m_StrippedMaximumLODLevel = 2;
    quality->AssignLodBias(2.5f);
    EXPECT_FLOAT_EQ(Manager().GetLODBias(), 2.5f);
    // Assigning the bias applies the maximum level as well, raised to the stripped floor of 2.
    EXPECT_EQ(Manager().GetMaximumLODLevel(), 2);
    quality->AssignMaximumLODLevel(4);
    // The floor only raises: a maximum of 4 is already above 2 and passes unchanged.
    EXPECT_EQ(Manager().GetMaximumLODLevel(), 4);
}

TEST_F(LODGroupTest, TransitionBandCrossFadesNeighbouringLevels)
{
    MeshRenderer* nearRenderer = NewDrawingRenderer("Near");
    MeshRenderer* farRenderer = NewDrawingRenderer("Far");
    MeshRenderer* both = NewDrawingRenderer("Both");
    MeshRenderer* outside = NewDrawingRenderer("Outside");
    // One renderer is listed in both levels and another in none, to set the two cases that must
    // not fade beside the two that must.
    LODGroup* group = NewGroup("Group", {0.6f, 0.3f}, {{nearRenderer, both}, {farRenderer, both}});
    group->SetScreenRelativeTransitionHeight(0.1f);
    group->SetSize(1.0f); // re-registers with the band
    UpdateQueuedRenderers();

    // Thresholds are reciprocals of screen heights, so the band of 0.1 below 0.6 becomes 1 / 0.5 -
    // 1 / 0.6 = 2 - 1.667 = 0.333. It ends at level 0's threshold, covering view heights from
    // 1.333 to 1.667.
    const float fadeWidth = 1.0f / 0.5f - 1.0f / 0.6f;
    EXPECT_NEAR(Manager().GetRecord(group->GetLODGroupIndex()).fadeWidth, 0.3333f, 1e-4f);
    const int g = group->GetLODGroupIndex();

    // Just inside level 0's range (the group's height 0.666 lies within 0.1 above 0.6): both levels draw.
    const float distance = 1.3f;
    EXPECT_EQ(Culled(CameraAt(distance)), (std::vector<std::string>{"Both", "Far", "Near", "Outside"}));
    // The view height is 1.3 x 1.1547 = 1.501, so f = (1.667 - 1.501) / 0.333, about 0.497.
    const float f = (1.0f / 0.6f - distance * kViewHeight60) / fadeWidth;
    EXPECT_EQ(Manager().GetLODMask(g), 0b011);
    EXPECT_NEAR(Manager().GetFade(g), f, 1e-4f);
    EXPECT_NEAR(Manager().GetLODFade(g, Node(*nearRenderer).m_LODMask), f, 1e-4f);
    // The two neighbours use complementary fades, here about 0.497 and 0.503, so that together
    // they add up to full coverage.
    EXPECT_NEAR(Manager().GetLODFade(g, Node(*farRenderer).m_LODMask), 1.0f - f, 1e-4f);
    // Its mask holds both fading levels, so it would be drawn by either one and must not fade at
    // all.
    EXPECT_FLOAT_EQ(Manager().GetLODFade(g, Node(*both).m_LODMask), kLODFadeFull);
    // Index 0 with mask 0 also reads as full fade, so ungrouped renderers need no special case at
    // the caller.
    EXPECT_FLOAT_EQ(Manager().GetLODFade(Node(*outside).m_LODGroupIndex, Node(*outside).m_LODMask), kLODFadeFull);

    // Outside the band one level draws at full fade.
    EXPECT_EQ(Culled(CameraAt(1.0f)), (std::vector<std::string>{"Both", "Near", "Outside"}));
    EXPECT_EQ(Manager().GetLODMask(g), 0b001);
    EXPECT_FLOAT_EQ(Manager().GetLODFade(g, Node(*nearRenderer).m_LODMask), kLODFadeFull);

    // Values beyond either end are pulled back to the nearest limit.
    EXPECT_FLOAT_EQ(ClampLODFade(1.5f), kLODFadeFull);
    EXPECT_FLOAT_EQ(ClampLODFade(-0.5f), 0.0f);
}

TEST_F(LODGroupTest, RenderersMoveBetweenLevels)
{
    MeshRenderer* a = NewDrawingRenderer("A");
    MeshRenderer* b = NewDrawingRenderer("B");
    MeshRenderer* c = NewDrawingRenderer("C");
    MeshRenderer* plain = NewDrawingRenderer("Plain");
    // Registered before the renderers have nodes: the nodes take the group's information when they are made.
    LODGroup* group = NewGroup("Group", {0.6f, 0.3f, 0.1f}, {{a}, {b}, {c}});
    // Creates the nodes. The group registered earlier, so each node has to fetch its index and
    // mask from the group rather than be written by the registration.
    UpdateQueuedRenderers();
    EXPECT_EQ(Node(*a).m_LODGroupIndex, group->GetLODGroupIndex());
    EXPECT_EQ(Node(*c).m_LODMask, 0b100);
    EXPECT_EQ(Node(*plain).m_LODMask, 0);

    const struct
    {
        // The screen heights are 0.866, 0.433, 0.173 and 0.087, which select levels 0, 1, 2 and
        // none. The ungrouped renderer is seen at each distance.
        float distance;
        std::vector<std::string> seen;
    } cases[] = {{1, {"A", "Plain"}}, {2, {"B", "Plain"}}, {5, {"C", "Plain"}}, {10, {"Plain"}}};
    for (const auto& step : cases)
        EXPECT_EQ(Culled(CameraAt(step.distance)), step.seen) << step.distance;

    // A moves from level 0 to level 1 and joins level 2 too; re-registering rewrites its node.
    group->GetLODs()[0].renderers.clear();
    group->GetLODs()[1].renderers.push_back({PPtr<Renderer>(a)});
    group->GetLODs()[2].renderers.push_back({PPtr<Renderer>(a)});
    // The lists above were edited in place, which alone doesn't update nodes; this setter is
    // called for the registration it triggers.
    group->SetLocalReferencePoint(Vector3f::zero);
    EXPECT_EQ(Node(*a).m_LODMask, 0b110);
    // Level 0 is still the one chosen at distance 1, but its list is now empty, so only the
    // ungrouped renderer remains.
    EXPECT_EQ(Culled(CameraAt(1)), (std::vector<std::string>{"Plain"}));
    EXPECT_EQ(Culled(CameraAt(5)), (std::vector<std::string>{"A", "C", "Plain"}));
    // A node refreshed later (layer change, new node) asks the group and gets the same.
    a->RefreshSceneNode();
    EXPECT_EQ(Node(*a).m_LODMask, 0b110);
}

TEST_F(LODGroupTest, TransformChangesMoveOrRescaleTheRecord)
{
    LODGroup* group = NewGroup("Group", {0.6f, 0.3f, 0.1f});
    group->SetLocalReferencePoint(Vector3f(0.0f, 0.0f, 1.0f));
    Transform& transform = *group->GetGameObject().FindComponent<Transform>();
    // The index may be kept across the transform changes below, as they update the record in
    // place.
    const int g = group->GetLODGroupIndex();
    EXPECT_FLOAT_EQ(Manager().GetRecord(g).worldReferencePoint.z, 1.0f);

    transform.SetPosition(Vector3f(0.0f, 0.0f, 3.0f));
    EXPECT_FLOAT_EQ(Manager().GetRecord(g).worldReferencePoint.z, 4.0f);
    EXPECT_NEAR(Manager().GetRecord(g).thresholds[2], 10.0f, 1e-4f);

    // The largest absolute scale axis counts; the reference point scales with it.
    transform.SetLocalScale(Vector3f(1.0f, -3.0f, 2.0f));
    // The world size is 1 x 3, so the last threshold becomes 3 / 0.1 = 30, and the culling
    // threshold is its square, 900.
    EXPECT_NEAR(Manager().GetRecord(g).thresholds[2], 30.0f, 1e-3f);
    EXPECT_NEAR(Manager().GetRecord(g).cullThresholdSqr, 900.0f, 0.1f);
    // Position 3 plus the local offset of 1 scaled by the z axis factor 2. The size uses the
    // largest axis, while the point uses each axis's own factor.
    EXPECT_FLOAT_EQ(Manager().GetRecord(g).worldReferencePoint.z, 5.0f);

    group->SetSize(0.5f);
    // The size of 0.5 times the scale of 3 gives 1.5. The index is asked for again because setting
    // the size registers the group anew.
    EXPECT_NEAR(Manager().GetRecord(group->GetLODGroupIndex()).thresholds[0], 1.5f / 0.6f, 1e-4f);
}

TEST_F(LODGroupTest, DestroyedOrDeactivatedGroupsReleaseTheirRenderers)
{
    MeshRenderer* first = NewDrawingRenderer("First");
    MeshRenderer* second = NewDrawingRenderer("Second");
    LODGroup* groupA = NewGroup("A", {0.6f}, {{first}});
    LODGroup* groupB = NewGroup("B", {0.6f}, {{second}});
    UpdateQueuedRenderers();
    // Indices start at 1, after the reserved entry. The exact values matter here because the
    // removal below moves the second group into the first one's place.
    ASSERT_EQ(groupA->GetLODGroupIndex(), 1);
    ASSERT_EQ(groupB->GetLODGroupIndex(), 2);
    // At distance 10 a group fills 0.087 of the screen, far below 0.6, so grouped renderers
    // vanish. A renderer seen at this distance must therefore have been released.
    EXPECT_EQ(Culled(CameraAt(10)), std::vector<std::string>{});

    // The component alone destroyed: its renderer is free again and the last group takes its index.
    DestroyObjectImmediately(groupA);
    EXPECT_EQ(first->GetLODGroup(), nullptr);
    EXPECT_EQ(Node(*first).m_LODGroupIndex, 0);
    EXPECT_EQ(Node(*first).m_LODMask, 0);
    EXPECT_EQ(groupB->GetLODGroupIndex(), 1);
    // Moving a record to another index must also rewrite the nodes of its renderers; otherwise
    // they would test their masks against the wrong entry.
    EXPECT_EQ(Node(*second).m_LODGroupIndex, 1);
    // The reserved entry and the remaining group.
    EXPECT_EQ(Manager().GetEntryCount(), 2);
    EXPECT_EQ(Culled(CameraAt(10)), std::vector<std::string>{"First"});

    // Deactivation unregisters; activation registers again.
    groupB->GetGameObject().MakeInactive(kDeactivateByCode);
    EXPECT_FALSE(groupB->IsRegistered());
    EXPECT_EQ(second->GetLODGroup(), nullptr);
    EXPECT_EQ(Manager().GetEntryCount(), 1);
    groupB->GetGameObject().MakeActive();
    EXPECT_EQ(second->GetLODGroup(), groupB);
    EXPECT_EQ(Node(*second).m_LODMask, 1);

    // A destroyed renderer leaves the group's list, so releasing the group later never reaches it.
    DestroyObjectImmediately(second);
    EXPECT_TRUE(groupB->GetClaimedRenderers().empty());
    DestroyObjectImmediately(groupB);
    EXPECT_EQ(Manager().GetEntryCount(), 1);
}

TEST_F(LODGroupTest, RendererClaimedByTwoGroupsStaysWithTheFirst)
{
    MeshRenderer* shared = NewDrawingRenderer("Shared");
    LODGroup* first = NewGroup("First", {0.6f}, {{shared}});
    // Capturing starts after the first group has claimed the renderer, so the text holds only what
    // the second registration logs.
    LogCapture log;
    LODGroup* second = NewGroup("Second", {0.3f}, {{shared}});
    EXPECT_NE(log.Text().find("Renderer 'Shared' is registered with more than one LODGroup ('Second' and 'First')."),
              std::string::npos);
    EXPECT_EQ(shared->GetLODGroup(), first);
    // The rejected renderer must not be in the second group's claimed list either, or releasing
    // that group would touch a renderer owned by the first.
    EXPECT_TRUE(second->GetClaimedRenderers().empty());
    UpdateQueuedRenderers();
    EXPECT_EQ(Node(*shared).m_LODGroupIndex, first->GetLODGroupIndex());
}

TEST_F(LODGroupTest, DisabledGroupsAndGroupsWithoutLevels)
{
    MeshRenderer* hidden = NewDrawingRenderer("Hidden");
    NewDrawingRenderer("Unlisted");
    // Created inactive so that it can be disabled before activation; it never gets a record of its
    // own.
    LODGroup* disabled = NewGroup("Disabled", {0.6f}, {{hidden}}, false);
    disabled->SetEnabled(false);
    disabled->GetGameObject().MakeActive();
    LODGroup* empty = NewGroup("Empty", {});
    UpdateQueuedRenderers();

    // Index 0 keeps its renderers' non-zero masks against the always-empty entry 0.
    EXPECT_EQ(disabled->GetLODGroupIndex(), 0);
    EXPECT_EQ(hidden->GetLODGroup(), disabled);
    EXPECT_EQ(Node(*hidden).m_LODGroupIndex, 0);
    // The mask is what tells this renderer from an ungrouped one, as both have index 0. A mask of
    // 1 against the empty entry 0 never matches, so it stays hidden, while mask 0 means no LOD
    // test applies.
    EXPECT_EQ(Node(*hidden).m_LODMask, 1);
    EXPECT_EQ(Culled(CameraAt(1)), std::vector<std::string>{"Unlisted"});
    // The reserved entry and the group without levels; the disabled group has none.
    EXPECT_EQ(Manager().GetEntryCount(), 2);

    EXPECT_TRUE(empty->GetClaimedRenderers().empty());
    // Distance 0 is included because a group without levels must draw nothing even with the camera
    // on its reference point.
    for (float distance : {0.0f, 1.0f, 100.0f})
        EXPECT_EQ(MaskFor(*empty, CameraAt(distance)), 0) << distance;
    EXPECT_EQ(Manager().GetRecord(empty->GetLODGroupIndex()).cullThresholdSqr, 0.0f);

    DestroyObjectImmediately(disabled);
    EXPECT_EQ(hidden->GetLODGroup(), nullptr);
    // Releasing clears the mask too, which makes the renderer ungrouped and visible again.
    EXPECT_EQ(Node(*hidden).m_LODMask, 0);
}

TEST_F(LODGroupTest, LevelsBeyondEightAreCutBeforeRegistration)
{
    std::vector<MeshRenderer*> renderers;
    for (const char* name : {"L0", "L1", "L2", "L3", "L4", "L5", "L6", "L7", "L8"})
        renderers.push_back(NewDrawingRenderer(name));
    LODGroup* group = NewGroup("Nine", {0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f, 0.1f},
                               {{renderers[0]},
                                {renderers[1]},
                                {renderers[2]},
                                {renderers[3]},
                                {renderers[4]},
                                {renderers[5]},
                                {renderers[6]},
                                {renderers[7]},
                                {renderers[8]}});
    UpdateQueuedRenderers();
    EXPECT_EQ(group->GetLODCount(), kMaximumLODLevels);
    EXPECT_EQ(Manager().GetRecord(group->GetLODGroupIndex()).levelCount, kMaximumLODLevels);
    // The eighth level takes the top bit of the 8-bit mask, 1 << 7.
    EXPECT_EQ(Node(*renderers[7]).m_LODMask, 0x80);
    // The ninth level is cut before renderers are claimed, so its renderer stays ungrouped instead
    // of being hidden by a level that no longer exists.
    EXPECT_EQ(renderers[8]->GetLODGroup(), nullptr);

    // A cross-fade out of the last level keeps only its bit.
    group->SetScreenRelativeTransitionHeight(0.05f);
    group->SetSize(1.0f);
    // The view height is 1 / 0.201 = 4.975, just short of the last threshold 1 / 0.2 = 5. The next
    // level would need bit 8, which the mask cannot hold.
    const float distance = 1.0f / (0.201f * kViewHeight60); // the group at 0.201 of the screen
    EXPECT_EQ(MaskFor(*group, CameraAt(distance)), 0x80);
}

TEST_F(LODGroupTest, StoredFormReadsBackThroughEveryReader)
{
    using namespace transfertest;
    MeshRenderer* renderer = NewDrawingRenderer("R");
    // Left inactive, so the group is only data here and never registers or claims the renderer.
    LODGroup* source = NewGroup("Group", {0.5f, 0.25f}, {{renderer}, {renderer}}, false);
    source->SetLocalReferencePoint(Vector3f(1.0f, 2.0f, 3.0f));
    // Differs from the reset value of 1, so a reader that skipped the field would be caught.
    source->SetSize(4.0f);
    source->SetScreenRelativeTransitionHeight(0.125f);
    source->SetEnabled(false);

    const RoundTrip<LODGroup> trip = RoundTripThroughEveryReader(*source, [&] { return NewResetObject<LODGroup>(); });
    const TypeTree& tree = trip.stored.tree;
    EXPECT_EQ(tree.m_Type, "LODGroup");
    const char* const order[] = {
        "m_GameObject", "m_LocalReferencePoint", "m_Size", "m_ScreenRelativeTransitionHeight", "m_LODs", "m_Enabled"};
    // Stops the test on a wrong count before the iterator below can run past the last child.
    ASSERT_EQ(tree.m_Children.size(), std::size(order));
    auto child = tree.m_Children.begin();
    for (const char* name : order)
        EXPECT_EQ((child++)->m_Name, name);
    EXPECT_EQ(FindTypeTreeNodeByPath(tree, "m_LocalReferencePoint")->m_Type, "Vector3f");
    EXPECT_EQ(FindTypeTreeNodeByPath(tree, "m_LODs")->m_Type, "vector");
    const TypeTree* lod = FindTypeTreeNodeByPath(tree, "m_LODs.Array.data");
    ASSERT_NE(lod, nullptr);
    EXPECT_EQ(lod->m_Type, "LOD");
    EXPECT_EQ(FindTypeTreeNodeByPath(*lod, "screenRelativeHeight")->m_Type, "float");
    const TypeTree* lodRenderer = FindTypeTreeNodeByPath(*lod, "renderers.Array.data");
    ASSERT_NE(lodRenderer, nullptr);
    EXPECT_EQ(lodRenderer->m_Type, "LODRenderer");
    EXPECT_EQ(FindTypeTreeNodeByPath(*lodRenderer, "renderer")->m_Type, "PPtr<Renderer>");
    const TypeTree* enabled = FindTypeTreeNodeByPath(tree, "m_Enabled");
    EXPECT_EQ(enabled->m_Type, "bool");
    EXPECT_EQ(enabled->m_MetaFlags & 1u, 1u);
    EXPECT_FALSE(enabled->AlignsAfter());

    const Bytes& bytes = trip.stored.bytes;
    // Applied to each copy read back. The ASSERT checks end only the lambda for that copy, which
    // protects the indexing after them.
    auto expectSame = [&](LODGroup& read)
    {
        EXPECT_FLOAT_EQ(read.GetLocalReferencePoint().y, 2.0f);
        EXPECT_FLOAT_EQ(read.GetSize(), 4.0f);
        EXPECT_FLOAT_EQ(read.GetScreenRelativeTransitionHeight(), 0.125f);
        ASSERT_EQ(read.GetLODCount(), 2);
        EXPECT_FLOAT_EQ(read.GetLODs()[1].screenRelativeHeight, 0.25f);
        ASSERT_EQ(read.GetLODs()[1].renderers.size(), 1u);
        // The reference is compared by instance ID, so each copy must point at the same renderer
        // object.
        EXPECT_EQ(read.GetLODs()[1].renderers[0].renderer.GetInstanceID(), renderer->GetInstanceID());
        EXPECT_FALSE(read.GetEnabled());
    };
    trip.ForEachCopy(expectSame);
    // Writing a loaded copy again must give identical bytes, which also covers data the field
    // checks above don't look at.
    EXPECT_EQ(Written(trip.Loaded(Reader::kByName)), bytes);
}

TEST_F(LODGroupTest, ResetDefaultsAndConsistencyCheck)
{
    LODGroup* group = NewResetObject<LODGroup>();
    EXPECT_FLOAT_EQ(group->GetSize(), 1.0f);
    EXPECT_EQ(group->GetLODCount(), 0);
    EXPECT_FALSE(group->IsRegistered());
    // A plain reset leaves the group without levels; this call is what adds the three default
    // ones, with no renderers in them.
    group->ResetFromSiblings();
    ASSERT_EQ(group->GetLODCount(), 3);
    EXPECT_FLOAT_EQ(group->GetLODs()[0].screenRelativeHeight, 0.6f);
    EXPECT_FLOAT_EQ(group->GetLODs()[2].screenRelativeHeight, 0.1f);
    EXPECT_TRUE(group->GetLODs()[0].renderers.empty());

    // Goes past the limit by editing the list directly, as nothing caps it until the consistency
    // check runs.
    group->GetLODs().resize(11);
    group->CheckConsistency();
    EXPECT_EQ(group->GetLODCount(), 8);
}
} // namespace
