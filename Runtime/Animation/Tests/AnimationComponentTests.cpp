// The animation component itself: its stored form through every back end (with the old names and the version-2
// visibility flag), the states it builds from its clips, its membership in the manager's lists, the manager's walk
// and playing the default clip on awake.

#include "Runtime/Animation/Tests/AnimationTestSupport.h"
#include "Runtime/Serialize/TransferFunctions/ReferenceRemapTransfer.h"
#include "Testing/LogCapture.h"
#include "Testing/Serialize/TransferRoundTrip.h"

#include <algorithm>
#include <vector>

using namespace anitest;
using namespace transfertest;

namespace
{
class AnimationComponentTest : public AnimationTest
{
protected:
    static std::vector<Animation*> Listed(AnimationManager::AnimationList& list)
    {
        std::vector<Animation*> result;
        for (Animation& animation : list)
            result.push_back(&animation);
        return result;
    }
    std::vector<Animation*> FrameList() { return Listed(m_Manager->GetFrameList()); }
    std::vector<Animation*> PhysicsList() { return Listed(m_Manager->GetPhysicsList()); }

    static TypeTree::TypeTreeList::iterator Child(TypeTree& tree, const char* name)
    {
        return std::find_if(tree.m_Children.begin(), tree.m_Children.end(),
                            [name](const TypeTree& child) { return child.m_Name == name; });
    }

    // A component with two clips (one null), stored settings off their defaults.
    Animation* StoredAnimation(AnimationClip* walk, AnimationClip* run)
    {
        GameObject* gameObject = NewBone("Stored", nullptr);
        Animation* animation = AddAnimation(*gameObject, {walk, nullptr, run}, run, false);
        animation->SetWrapMode(kWrapModePingPong);
        animation->SetAnimatePhysics(true);
        animation->SetLocalBounds(AABB(Vector3f(1, 2, 3), Vector3f(4, 5, 6)));
        return animation;
    }
    static void ExpectStored(Animation& read, AnimationClip* walk, AnimationClip* run, const char* what)
    {
        SCOPED_TRACE(what);
        EXPECT_EQ(read.GetClip(), run);
        ASSERT_EQ(read.GetClips().size(), 3u);
        EXPECT_EQ(read.GetClips()[0], PPtr<AnimationClip>(walk));
        EXPECT_TRUE(read.GetClips()[1].IsNull());
        EXPECT_EQ(read.GetClips()[2], PPtr<AnimationClip>(run));
        EXPECT_EQ(read.GetWrapMode(), kWrapModePingPong);
        EXPECT_FALSE(read.GetPlayAutomatically());
        EXPECT_TRUE(read.GetAnimatePhysics());
        EXPECT_EQ(read.GetCullingType(), Animation::kCulling_BasedOnUserBounds);
        EXPECT_EQ(read.GetLocalBounds().m_Center, Vector3f(1, 2, 3));
        EXPECT_EQ(read.GetLocalBounds().m_Extent, Vector3f(4, 5, 6));
    }
};
} // namespace

TEST_F(AnimationComponentTest, StoredFormRoundTripsThroughEveryBackEnd)
{
    AnimationClip* walk = NewClip("Walk");
    AnimationClip* run = NewClip("Run");
    Animation* animation = StoredAnimation(walk, run);
    const RoundTrip<Animation> trip =
        RoundTripThroughEveryReader(*animation, [&] { return NewResetObject<Animation>(); });
    TypeTree tree = trip.stored.tree;

    EXPECT_EQ(tree.m_Type, "Animation");
    EXPECT_EQ(tree.m_Version, 3);
    const struct
    {
        const char* name;
        const char* type;
        UInt32 metaFlags;
    } fields[] = {{"m_Animation", "PPtr<AnimationClip>", 0x800},
                  {"m_Animations", "vector", 0x800},
                  {"m_WrapMode", "int", 0},
                  {"m_PlayAutomatically", "bool", 0x800},
                  {"m_AnimatePhysics", "bool", 0},
                  {"m_CullingType", "int", 0},
                  {"m_UserAABB", "AABB", 0}};
    for (const auto& field : fields)
    {
        auto child = Child(tree, field.name);
        ASSERT_NE(child, tree.m_Children.end()) << field.name;
        EXPECT_EQ(child->m_Type, field.type) << field.name;
        EXPECT_EQ(child->m_MetaFlags & ~UInt32(kAlignAfter), field.metaFlags) << field.name;
    }

    // Behaviour part (game object pointer 8 bytes, enabled byte padded to 4), the default clip (8), the clip count
    // and three pointers (4 + 24), wrap mode (4), two bools padded to 4, culling type (4), six floats (24).
    const Bytes& bytes = trip.stored.bytes;
    EXPECT_EQ(bytes.size(), 12u + 8u + 28u + 4u + 4u + 4u + 24u);
    trip.ForEachCopy([&](Animation& read, Reader reader) { ExpectStored(read, walk, run, NameOf(reader)); });
    EXPECT_EQ(Written(trip.Loaded(Reader::kBinary)), bytes);

    // The remapping pass sees the default clip and every entry of the list.
    struct Recorder : ReferenceRemapFunctor
    {
        std::vector<SInt32> seen;
        SInt32 Remap(SInt32 instanceID, UInt32) override
        {
            seen.push_back(instanceID);
            return instanceID;
        }
    } recorder;
    ReferenceRemapTransfer remap(kSkipGameObjectComponentLink, false);
    remap.SetFunctor(&recorder);
    animation->TransferRemap(remap);
    EXPECT_EQ(recorder.seen,
              (std::vector<SInt32>{run->GetInstanceID(), walk->GetInstanceID(), 0, run->GetInstanceID()}));
}

// Version 2 stored "m_AnimateOnlyIfVisible" (or its older name) instead of a culling type; a culling type stored
// beside it wins, and other versions ignore the flag.
TEST_F(AnimationComponentTest, OldVisibilityFlagAndOldNamesReadByName)
{
    GameObject* gameObject = NewBone("Old", nullptr);
    Animation* source = AddAnimation(*gameObject, {}, nullptr, true);
    source->SetAnimatePhysics(true);
    const TypeTree current = TreeOf(*source);
    const Bytes currentBytes = Written(*source);

    const struct
    {
        const char* what;
        SInt32 version;
        const char* flagName; // null: no flag stored
        UInt8 flag;
        bool keepCullingType; // stored as 3
        int expected;
    } cases[] = {
        {"version 2, visible only", 2, "m_AnimateOnlyIfVisible", 1, false, 1},
        {"version 2, always", 2, "m_AnimateOnlyIfVisible", 0, false, 0},
        {"version 2, old flag name", 2, "m_AnimateIfVisible", 1, false, 1},
        {"version 2 with a culling type", 2, "m_AnimateOnlyIfVisible", 1, true, 3},
        {"version 1", 1, "m_AnimateOnlyIfVisible", 1, false, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TypeTree tree = current;
        tree.m_Version = c.version;
        Bytes bytes = currentBytes;
        // The two bools are followed by two pad bytes: the flag takes the first of them, the sizes stay.
        auto physics = Child(tree, "m_AnimatePhysics");
        physics->m_MetaFlags &= ~UInt32(kAlignAfter);
        physics->m_Name = "m_PlayFixedFrameRate";
        TypeTree flag = *physics;
        flag.m_Name = c.flagName;
        flag.m_MetaFlags |= kAlignAfter;
        tree.m_Children.insert(std::next(physics), flag);
        const std::size_t flagOffset = 12 + 8 + 4 + 4 + 2;
        bytes[flagOffset] = c.flag;
        auto culling = Child(tree, "m_CullingType");
        if (c.keepCullingType)
        {
            bytes[flagOffset + 2] = 3;
        }
        else
        {
            tree.m_Children.erase(culling);
            bytes.erase(bytes.begin() + std::ptrdiff_t(flagOffset + 2), bytes.begin() + std::ptrdiff_t(flagOffset + 6));
        }
        Animation* read = NewResetObject<Animation>();
        EXPECT_TRUE(SafeRead(*read, tree, bytes));
        EXPECT_EQ(read->GetCullingType(), c.expected);
        EXPECT_TRUE(read->GetAnimatePhysics()) << "the old name of animatePhysics";
    }
}

TEST_F(AnimationComponentTest, StatesComeFromTheLoadableClipsWithTheirWrapModes)
{
    // Without clips: no state, never in a list.
    Hierarchy empty = NewAnimatedHierarchy("Empty", {}, {});
    EXPECT_EQ(empty.animation->GetState("Walk"), nullptr);
    EXPECT_EQ(empty.animation->GetStateCount(), 0);
    EXPECT_FALSE(empty.animation->IsInManager());

    AnimationClip* plain = NewClip("Walk", 0);
    AnimationClip* twin = NewClip("Walk", kWrapModeOnce);
    AnimationClip* pingPong = NewClip("Sway", kWrapModePingPong);
    Hierarchy h = NewAnimatedHierarchy("Root", {}, {plain, nullptr, twin, pingPong}, nullptr, false, false);
    h.animation->SetWrapMode(kWrapModeLoop);
    EXPECT_FALSE(h.animation->GetIsPlaying());
    EXPECT_TRUE(h.animation->GetStates().empty()) << "isPlaying builds no states";

    EXPECT_EQ(h.animation->GetClipCount(), 4) << "null entries count as clips";
    EXPECT_EQ(h.animation->GetStateCount(), 3) << "but make no state";
    EXPECT_EQ(h.animation->GetState("Walk"), h.animation->GetStateAtIndex(0)) << "the first of two equal names";
    EXPECT_EQ(h.animation->GetState("Walk")->GetClip(), plain);
    EXPECT_EQ(h.animation->GetState("Wal"), nullptr);
    EXPECT_EQ(h.animation->GetState("Walk "), nullptr);
    EXPECT_EQ(h.animation->GetStateWithClip(twin), h.animation->GetStateAtIndex(1));
    EXPECT_EQ(h.animation->GetStateAtIndex(3), nullptr);
    EXPECT_EQ(h.animation->GetStateAtIndex(-1), nullptr);

    EXPECT_EQ(h.animation->GetStateAtIndex(0)->GetWrapMode(), kWrapModeLoop) << "clip mode 0 takes the component's";
    EXPECT_EQ(h.animation->GetStateAtIndex(1)->GetWrapMode(), kWrapModeOnce);
    EXPECT_EQ(h.animation->GetStateAtIndex(2)->GetWrapMode(), kWrapModePingPong);
    h.animation->SetWrapMode(kWrapModeClampForever);
    for (AnimationState* state : h.animation->GetStates())
        EXPECT_EQ(state->GetWrapMode(), kWrapModeClampForever) << "setting wrapMode overrides every state";
}

TEST_F(AnimationComponentTest, OnlyEnabledActiveVisibleComponentsWithStatesAreListed)
{
    AnimationClip* clip = NewClip("Walk");
    Hierarchy a = NewAnimatedHierarchy("A", {}, {clip}, nullptr, false);
    EXPECT_TRUE(FrameList().empty()) << "no states yet";
    a.animation->CreateStatesForClips();
    EXPECT_EQ(FrameList(), std::vector<Animation*>{a.animation});

    Hierarchy b = NewAnimatedHierarchy("B", {}, {clip}, nullptr, false);
    b.animation->CreateStatesForClips();
    EXPECT_EQ(FrameList(), (std::vector<Animation*>{a.animation, b.animation}));

    a.animation->SetEnabled(false);
    EXPECT_EQ(FrameList(), std::vector<Animation*>{b.animation});
    a.animation->SetEnabled(true);
    EXPECT_EQ(FrameList(), (std::vector<Animation*>{b.animation, a.animation})) << "rejoins at the end";

    b.root->MakeInactive(kDeactivateByCode);
    EXPECT_EQ(FrameList(), std::vector<Animation*>{a.animation});
    b.root->MakeActive();

    // animatePhysics moves a listed component; an unlisted one only stores the flag.
    a.animation->SetAnimatePhysics(true);
    EXPECT_EQ(PhysicsList(), std::vector<Animation*>{a.animation});
    EXPECT_EQ(FrameList(), std::vector<Animation*>{b.animation});
    b.animation->SetEnabled(false);
    b.animation->SetAnimatePhysics(true);
    EXPECT_EQ(PhysicsList(), std::vector<Animation*>{a.animation});
    b.animation->SetEnabled(true);
    EXPECT_EQ(PhysicsList(), (std::vector<Animation*>{a.animation, b.animation}));

    // Culled by bounds and not seen: out of the lists at the next evaluation, back in once seen.
    a.animation->SetLocalBounds(AABB(Vector3f::zero, Vector3f(1, 1, 1)));
    a.animation->SetEnabled(false);
    a.animation->SetEnabled(true);
    EXPECT_EQ(PhysicsList(), std::vector<Animation*>{b.animation});
    a.animation->SetVisible(true);
    EXPECT_EQ(PhysicsList(), (std::vector<Animation*>{b.animation, a.animation}));
}

TEST_F(AnimationComponentTest, DefaultClipPlaysOnAwakeFromLoadCodeAndActivation)
{
    AnimationClip* walk = NewClip("Walk", kWrapModeLoop);
    AnimationClip* run = NewClip("Run", kWrapModeLoop);
    const struct
    {
        AwakeMode mode;
        bool plays;
    } cases[] = {{kAwakeLoadFinished, false},       {kAwakeReadOnMainThread, true}, {kAwakeCachedBundle, false},
                 {kAwakeReadOnLoadingThread, true}, {kAwakeFromCode, true},         {kAwakeActivation, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(int(c.mode));
        Hierarchy h = NewAnimatedHierarchy("Root", {}, {walk, run}, run, true);
        h.animation->Stop();
        h.animation->AwakeObject(c.mode);
        EXPECT_EQ(h.animation->GetIsPlaying(), c.plays);
        if (c.plays)
        {
            EXPECT_TRUE(h.animation->GetState("Run")->GetEnabled());
            EXPECT_FALSE(h.animation->GetState("Walk")->GetEnabled());
        }
    }

    // Not set to play, or inactive: nothing plays; isPlaying stays false until then.
    Hierarchy idle = NewAnimatedHierarchy("Idle", {}, {walk}, walk, false);
    EXPECT_FALSE(idle.animation->GetIsPlaying());
    Hierarchy asleep = NewAnimatedHierarchy("Asleep", {}, {walk}, walk, true, false);
    EXPECT_FALSE(asleep.animation->GetIsPlaying());
    asleep.root->MakeActive();
    EXPECT_TRUE(asleep.animation->GetIsPlaying());

    // A default clip missing from the list is reported and plays nothing.
    LogCapture log;
    Hierarchy stray = NewAnimatedHierarchy("Stray", {}, {walk}, run, true);
    EXPECT_FALSE(stray.animation->GetIsPlaying());
    EXPECT_NE(log.Text().find("Default clip could not be found in attached animations list."), std::string::npos);
    EXPECT_FALSE(stray.animation->PlayDefaultAnimation(Animation::kStopAll));
    stray.animation->SetClip(nullptr);
    EXPECT_FALSE(stray.animation->PlayDefaultAnimation(Animation::kStopAll));
}

// Each listed component is stepped once per call with the manager's time, the physics list only inside fixed
// steps, in the order the components joined.
TEST_F(AnimationComponentTest, ManagerStepsThePhysicsListInFixedStepsAndTheFrameListOncePerFrame)
{
    AnimationClip* clip = NewClip("Walk", kWrapModeLoop);
    Hierarchy frame = NewAnimatedHierarchy("Frame", {}, {clip}, clip);
    Hierarchy physics = NewAnimatedHierarchy("Physics", {}, {clip}, nullptr, false);
    physics.animation->SetAnimatePhysics(true);
    physics.animation->Play("Walk", Animation::kStopAll);
    EXPECT_EQ(PhysicsList(), std::vector<Animation*>{physics.animation});

    // 0.05 s: the first step at 0 then two more; the frame list once.
    RunFrame(0.05);
    EXPECT_NEAR(physics.animation->GetState("Walk")->GetTime(), 0.04, 1e-6);
    EXPECT_NEAR(frame.animation->GetState("Walk")->GetTime(), 0.05, 1e-6);
    // No fixed step is due at 0.055.
    RunFrame(0.055);
    EXPECT_NEAR(physics.animation->GetState("Walk")->GetTime(), 0.04, 1e-6);
    EXPECT_NEAR(frame.animation->GetState("Walk")->GetTime(), 0.055, 1e-6);
}

// The manager stores nothing and lets go of its components when it goes; they join the next manager when they are
// next re-evaluated.
TEST_F(AnimationComponentTest, ManagerStoresNothingAndReleasesItsComponents)
{
    const TypeTree tree = TreeOf(*m_Manager);
    EXPECT_EQ(tree.m_Name, "Base");
    EXPECT_EQ(tree.m_Type, "AnimationManager");
    EXPECT_TRUE(tree.m_Children.empty());
    EXPECT_TRUE(Written(*m_Manager).empty());

    AnimationClip* clip = NewClip("Walk");
    Hierarchy h = NewAnimatedHierarchy("Root", {}, {clip}, clip);
    ASSERT_TRUE(h.animation->IsInManager());
    m_Manager.Reset();
    EXPECT_EQ(AnimationManager::Instance(), nullptr);
    EXPECT_FALSE(h.animation->IsInManager());
    m_Manager.Make(kAnimationManagerSlot);
    h.animation->SetEnabled(false);
    h.animation->SetEnabled(true);
    EXPECT_EQ(FrameList(), std::vector<Animation*>{h.animation});
}

// Deactivation stops the states and drops the bindings, except for a scene load, which leaves both.
TEST_F(AnimationComponentTest, DeactivationStopsAndUnbindsExceptForASceneLoad)
{
    AnimationClip* clip = NewClip("Bob", kWrapModeLoop);
    AddCurve(*clip, "Arm", kClassIDTransform, "m_LocalPosition.y", {{0.0f, 0.0f}, {1.0f, 2.0f}});
    for (DeactivateMode mode : {kDeactivateByCode, kDeactivateForLevelLoad, kDeactivateBeforeRemoval})
    {
        SCOPED_TRACE(mode);
        Hierarchy h = NewAnimatedHierarchy("Root", {"Arm"}, {clip}, clip);
        RunFrame(0.5);
        EXPECT_NEAR(h.Bone("Arm").GetLocalPosition().y, 1.0f, 1e-5f);
        ASSERT_FALSE(h.animation->GetBoundCurves().empty());
        h.root->MakeInactive(mode);
        EXPECT_FALSE(h.animation->IsInManager());
        EXPECT_EQ(h.animation->GetIsPlaying(), mode == kDeactivateForLevelLoad);
        EXPECT_EQ(h.animation->GetBoundCurves().empty(), mode != kDeactivateForLevelLoad);
        m_Time->ResetTime();
    }
}
