// The physics manager's settings and scenes and the physic material, against the recording kit: what reaches the
// kit, and the stored forms through every transfer back end.

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Tests/RecordingPhysKit.h"
#include "Testing/Serialize/TransferRoundTrip.h"
#include "Testing/LogCapture.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/TestClassRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace transfertest;

namespace
{
// Each test gets a recording kit of its own, since the kit is a member of the fixture. Set-up
// installs it and then initializes the two physics classes against it. Tests change the manager or
// a material and compare what the kit now holds, mostly through MainScene and KitMaterial.
class PhysicsSettingsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_NamedObject, &RegisterClass_GameManager,
                                &RegisterClass_GlobalGameManager, &RegisterClass_PhysicsManager,
                                &RegisterClass_PhysicMaterial});
        // The kit has to be in place before PhysicsManager::InitializeClass, which makes the two
        // scenes in it. Without a kit that call makes no scene at all.
        SetPhysKit(&m_Kit);
        PhysicsManager::InitializeClass();
        PhysicMaterial::InitializeClass();
    }
    void TearDown() override
    {
        // Objects go first, while the kit and its scenes still exist, because a dying material
        // releases its kit material. The scenes go next, and only then is the kit taken away.
        DestroyObjectsOfClassForTests(Object::kClassID);
        PhysicsManager::CleanupClass();
        SetPhysKit(nullptr);
        ResetClassRegistry();
    }

    // A manager in slot 10, as the global settings make it.
    PhysicsManager& NewManager()
    {
        // Making the manager is enough to push its parameters to the kit; gravity and the layer
        // matrix follow with AwakeObject. The fixture's teardown destroys it, so a test need not.
        PhysicsManager* manager = NewObject<PhysicsManager>();
        SetManagerSlot(kPhysicsManagerSlot, manager);
        return *manager;
    }
    // The material comes back reset and named but not awake, so it has no kit material yet. A test
    // can choose starting values with the setters and then call AwakeObject.
    static PhysicMaterial& NewMaterial(const char* name)
    {
        PhysicMaterial* material = NewResetObject<PhysicMaterial>();
        material->SetName(name);
        return *material;
    }
    // The scene is looked up on every call because ResetForSceneLoad may replace it. A reference
    // kept across that call could point at a released scene.
    RecordingPhysKit::Scene& MainScene() { return *RecordingPhysKit::AsScene(PhysicsSceneInstance()); }
    // Index 0 is the default material, 1 and 2 are made with the scene, and the first awakened
    // asset gets 3.
    PhysKitMaterialDesc KitMaterial(int index)
    {
        return m_Kit.SaveMaterialToDesc(PhysicsSceneInstance(), UInt16(index));
    }
    // The stored tree with one field renamed, as an older file describes the same bytes.
    static void RenameField(TypeTree& tree, const char* from, const char* to)
    {
        // Only the direct children of the root are searched. The bytes need no change, as the
        // field names live in the tree alone.
        for (TypeTree& child : tree.m_Children)
            if (child.m_Name == from)
                child.m_Name = to;
    }

    RecordingPhysKit m_Kit;
};
} // namespace

TEST_F(PhysicsSettingsTest, ClassInitializationMakesTheParkedAndTheMainScene)
{
    ASSERT_EQ(m_Kit.GetScenes().size(), 2u);
    EXPECT_EQ(m_Kit.GetScenes()[0], PhysicsInactiveSceneInstance());
    EXPECT_EQ(m_Kit.GetScenes()[1], PhysicsSceneInstance());
    EXPECT_EQ(m_Kit.GetParameter(kPhysKitImprovedSpringSolver), 0.0f);

    RecordingPhysKit::Scene& scene = MainScene();
    EXPECT_EQ(scene.gravity, Vector3f(0.0f, -9.81f, 0.0f));
    EXPECT_EQ(scene.maxTimestep, 1.0f);
    EXPECT_EQ(scene.maxIterations, 8);
    EXPECT_TRUE(scene.variableTiming);
    EXPECT_EQ(RecordingPhysKit::AsScene(PhysicsInactiveSceneInstance())->gravity, Vector3f::zero);

    // A pair reports what either of its actor groups asks for.
    const UInt32 startEnd = kPhysKitNotifyOnStartTouch | kPhysKitNotifyOnEndTouch;
    const UInt32 all = startEnd | kPhysKitNotifyOnTouch;
    // Group 0 asks for nothing, group 1 for start and end, group 2 for all three. Each entry is
    // the union of its row and column: 0 with 1 gives startEnd, 1 with 2 gives all.
    const UInt32 expected[3][3] = {{0, startEnd, all}, {startEnd, startEnd, all}, {all, all, all}};
    for (UInt16 i = 0; i < 3; ++i)
        for (UInt16 j = 0; j < 3; ++j)
            EXPECT_EQ(m_Kit.GetActorGroupPairFlags(PhysicsSceneInstance(), i, j), expected[i][j]) << i << "," << j;
    // Group 3 starts out not colliding with itself. This holds only until a manager's awake call
    // writes the layer matrix over it.
    EXPECT_FALSE(m_Kit.GetGroupCollisionFlag(PhysicsSceneInstance(), 3, 3));

    // Materials 1 and 2 come before any asset's; 2 has friction disabled.
    ASSERT_TRUE(m_Kit.IsMaterialIndexValid(PhysicsSceneInstance(), 2));
    EXPECT_EQ(KitMaterial(1).flags, 0u);
    EXPECT_EQ(KitMaterial(2).flags, UInt32(kPhysKitMaterialDisableFriction));
    EXPECT_EQ(KitMaterial(1).staticFriction, 0.0f);
}

TEST_F(PhysicsSettingsTest, NewManagerPushesItsParametersAndTheBuiltinDefaultMaterial)
{
    PhysicsManager& manager = NewManager();
    // No awake call comes before these checks: the values must already be in the kit once the
    // manager exists.
    EXPECT_EQ(m_Kit.GetParameter(kPhysKitSkinWidth), 0.01f);
    EXPECT_EQ(m_Kit.GetParameter(kPhysKitContinuousCD), 1.0f);
    EXPECT_EQ(m_Kit.GetParameter(kPhysKitCCDEpsilon), 0.01f);
    EXPECT_EQ(manager.GetGravity(), Vector3f(0.0f, -9.81f, 0.0f));
    EXPECT_EQ(manager.GetSolverIterationCount(), 6);
    EXPECT_TRUE(manager.GetRaycastsHitTriggers());
    ASSERT_EQ(manager.GetLayerCollisionMatrix().size(), 32u);
    for (UInt32 word : manager.GetLayerCollisionMatrix())
        EXPECT_EQ(word, 0xFFFFFFFFu);

    // With no default material assigned, material 0 has friction 0.6. That differs from a new
    // PhysicMaterial, whose friction is 0.4, so the two defaults must not be merged.
    const PhysKitMaterialDesc material0 = KitMaterial(0);
    EXPECT_EQ(material0.dynamicFriction, 0.6f);
    EXPECT_EQ(material0.staticFriction, 0.6f);
    EXPECT_EQ(material0.restitution, 0.0f);
}

TEST_F(PhysicsSettingsTest, KitHeldSettingsAreConvertedOnTheWayInAndOut)
{
    PhysicsManager& manager = NewManager();
    manager.SetSleepVelocity(0.2f);
    // The kit holds the squared speed, 0.2 * 0.2 = 0.04, and the getter takes the root again.
    // Neither step is exact in floats, hence the tolerance.
    EXPECT_NEAR(m_Kit.GetParameter(kPhysKitDefaultSleepLinVelSquared), 0.04f, 1e-7f);
    EXPECT_NEAR(manager.GetSleepVelocity(), 0.2f, 1e-6f);
    manager.SetSleepAngularVelocity(0.5f);
    // Both 0.5 and its square 0.25 are exact in binary, so this one can be compared for equality.
    EXPECT_EQ(m_Kit.GetParameter(kPhysKitDefaultSleepAngVelSquared), 0.25f);
    manager.SetBounceThreshold(3.0f);
    // The kit takes the threshold as a negative number: 3 goes in as -3, and the getter turns the
    // sign back.
    EXPECT_EQ(m_Kit.GetParameter(kPhysKitBounceThreshold), -3.0f);
    EXPECT_EQ(manager.GetBounceThreshold(), 3.0f);
    manager.SetMaxAngularVelocity(9.0f);
    EXPECT_EQ(m_Kit.GetParameter(kPhysKitMaxAngularVelocity), 9.0f);
    manager.SetMinPenetrationForPenalty(0.05f);
    EXPECT_EQ(m_Kit.GetParameter(kPhysKitSkinWidth), 0.05f);
    EXPECT_EQ(manager.GetPenetrationPenaltyForce(), 0.0f);

    manager.SetGravity(Vector3f(0.0f, -1.0f, 0.0f));
    EXPECT_EQ(MainScene().gravity, Vector3f(0.0f, -1.0f, 0.0f));

    // The count is held within 1 to 100. Zero and negative numbers become 1, 500 becomes 100, and
    // both limits themselves pass unchanged.
    const std::pair<int, int> counts[] = {{0, 1}, {-5, 1}, {1, 1}, {50, 50}, {100, 100}, {500, 100}};
    for (const auto& [given, kept] : counts)
    {
        manager.SetSolverIterationCount(given);
        EXPECT_EQ(manager.GetSolverIterationCount(), kept) << given;
    }
}

TEST_F(PhysicsSettingsTest, StoredFormListsTheSettingsInOrder)
{
    PhysicsManager& manager = NewManager();
    const TypeTree tree = TreeOf(manager);
    EXPECT_EQ(tree.m_Type, "PhysicsManager");
    struct Field
    {
        const char* name;
        const char* type;
        UInt32 flags;
    };
    const Field expected[] = {
        {"m_Gravity", "Vector3f", 0x800},           {"m_DefaultMaterial", "PPtr<PhysicMaterial>", 0x800},
        {"m_BounceThreshold", "float", 0},          {"m_SleepVelocity", "float", 0},
        {"m_SleepAngularVelocity", "float", 0},     {"m_MaxAngularVelocity", "float", 0},
        {"m_MinPenetrationForPenalty", "float", 0}, {"m_SolverIterationCount", "int", 0},
        {"m_RaycastsHitTriggers", "bool", 0x4000},  {"m_LayerCollisionMatrix", "vector", 1}};
    // This must stop the test on a mismatch, because the loop below advances the child iterator
    // without checking for the end.
    ASSERT_EQ(tree.m_Children.size(), std::size(expected));
    auto child = tree.m_Children.begin();
    for (const Field& field : expected)
    {
        EXPECT_EQ(child->m_Name, field.name);
        EXPECT_EQ(child->m_Type, field.type) << field.name;
        // The align bit is masked out on both sides, so padding differences are not judged here;
        // the size check at the end covers the bool's padding.
        EXPECT_EQ(child->m_MetaFlags & ~UInt32(kAlignAfter), field.flags & ~UInt32(kAlignAfter)) << field.name;
        ++child;
    }
    // 3 floats, a PPtr, 5 floats, an int, a bool padded to 4, then the 32 matrix words behind their count.
    EXPECT_EQ(Written(manager).size(), 12u + 8u + 20u + 4u + 4u + 4u + 32u * 4u);
}

TEST_F(PhysicsSettingsTest, SettingsSurviveEveryBackEndAndReachTheKit)
{
    PhysicsManager& source = NewManager();
    source.SetGravity(Vector3f(1.0f, -2.0f, 3.0f));
    source.SetBounceThreshold(4.0f);
    source.SetSleepVelocity(0.3f);
    source.SetSleepAngularVelocity(0.4f);
    source.SetMaxAngularVelocity(11.0f);
    source.SetMinPenetrationForPenalty(0.02f);
    source.SetSolverIterationCount(12);
    source.SetRaycastsHitTriggers(false);
    // The bytes and the tree are taken once, before the loop starts zeroing parameters in the kit,
    // so all three back ends read the same stored values.
    const Bytes bytes = Written(source);
    const TypeTree tree = TreeOf(source);

    enum BackEnd
    {
        kRead,
        kSwapped,
        kSafe
    };
    for (BackEnd backEnd : {kRead, kSwapped, kSafe})
    {
        // The kit forgets what the source pushed, so the values below come from the read.
        for (PhysKitParameter parameter : {kPhysKitBounceThreshold, kPhysKitDefaultSleepLinVelSquared,
                                           kPhysKitDefaultSleepAngVelSquared, kPhysKitMaxAngularVelocity})
            m_Kit.SetParameter(parameter, 0.0f);
        // The target stays out of the manager slot but shares the one kit with the source.
        // Creating it puts the skin width back to 0.01, so the 0.02 checked below has to come from
        // the read, although that parameter is not cleared above.
        PhysicsManager* target = NewObject<PhysicsManager>();
        if (backEnd == kRead)
            Read(*target, bytes);
        else if (backEnd == kSwapped)
            EXPECT_TRUE(ReadSwapped(*target, tree, bytes));
        else
            EXPECT_TRUE(SafeRead(*target, tree, bytes));
        EXPECT_EQ(target->GetGravity(), Vector3f(1.0f, -2.0f, 3.0f)) << backEnd;
        EXPECT_EQ(target->GetSolverIterationCount(), 12) << backEnd;
        EXPECT_FALSE(target->GetRaycastsHitTriggers()) << backEnd;
        // Reading must convert as the setters do: a stored 4 becomes -4, 0.3 becomes 0.09 and 0.4
        // becomes 0.16.
        EXPECT_EQ(m_Kit.GetParameter(kPhysKitBounceThreshold), -4.0f) << backEnd;
        EXPECT_NEAR(m_Kit.GetParameter(kPhysKitDefaultSleepLinVelSquared), 0.09f, 1e-6f) << backEnd;
        EXPECT_NEAR(m_Kit.GetParameter(kPhysKitDefaultSleepAngVelSquared), 0.16f, 1e-6f) << backEnd;
        EXPECT_EQ(m_Kit.GetParameter(kPhysKitMaxAngularVelocity), 11.0f) << backEnd;
        EXPECT_EQ(m_Kit.GetParameter(kPhysKitSkinWidth), 0.02f) << backEnd;
        DestroyObjectInstance(target);
    }
}

TEST_F(PhysicsSettingsTest, ReadingClampsTheSolverCountAndLoadsTheOldBounceName)
{
    PhysicsManager& source = NewManager();
    source.SetBounceThreshold(5.0f);
    TypeTree tree = TreeOf(source);
    RenameField(tree, "m_BounceThreshold", "m_BounceTreshold");

    for (const auto& [stored, kept] : {std::pair{0, 1}, std::pair{500, 100}, std::pair{7, 7}})
    {
        // The setter clamps as well, so an out-of-range count cannot be stored through it. The 1
        // written here is replaced in the bytes afterwards.
        source.SetSolverIterationCount(1);
        Bytes bytes = Written(source);
        // The count sits after 3 + 2 + 5 words.
        std::memcpy(bytes.data() + 40, &stored, 4);
        // The threshold is cleared after the bytes are written and before they are read. A -5
        // afterwards shows that the value was found under its old name.
        m_Kit.SetParameter(kPhysKitBounceThreshold, 0.0f);
        PhysicsManager* target = NewObject<PhysicsManager>();
        EXPECT_TRUE(SafeRead(*target, tree, bytes));
        EXPECT_EQ(target->GetSolverIterationCount(), kept) << stored;
        EXPECT_EQ(m_Kit.GetParameter(kPhysKitBounceThreshold), -5.0f);
        // This reader gets no tree and takes the bytes in the current layout. The clamp therefore
        // has to work on this path too, not just in the safe read.
        Read(*target, bytes);
        EXPECT_EQ(target->GetSolverIterationCount(), kept) << stored;
        DestroyObjectInstance(target);
    }
}

TEST_F(PhysicsSettingsTest, SafeReadKeepsTheKitValueOfAMissingFieldAndGivesEveryLayerItsWord)
{
    PhysicsManager& source = NewManager();
    TypeTree tree = TreeOf(source);
    // An unknown name makes the field count as missing, while its four bytes stay in place so that
    // the fields after it are still found.
    RenameField(tree, "m_MaxAngularVelocity", "m_SomethingElse");
    // A matrix of three words only, as a damaged or hand-made file may hold.
    Bytes bytes = Written(source);
    const SInt32 three = 3;
    // The count and the length are cut together: 3 goes in at byte 48, and the data then ends
    // after three words, at 52 + 12 = 64 bytes.
    std::memcpy(bytes.data() + 48, &three, 4);
    bytes.resize(52 + 3 * 4);
    // This is set after the bytes were written, so they hold a different value. A 13 at the end
    // means the read left the kit's parameter alone.
    m_Kit.SetParameter(kPhysKitMaxAngularVelocity, 13.0f);

    PhysicsManager* target = NewObject<PhysicsManager>();
    EXPECT_TRUE(SafeRead(*target, tree, bytes));
    EXPECT_EQ(m_Kit.GetParameter(kPhysKitMaxAngularVelocity), 13.0f);
    ASSERT_EQ(target->GetLayerCollisionMatrix().size(), 32u);
    // Word 31 lies beyond the three stored ones. Filling it with ones lets a layer without a
    // stored word collide with everything, and the matrix keeps its 32 words.
    EXPECT_EQ(target->GetLayerCollisionMatrix()[31], 0xFFFFFFFFu);
    DestroyObjectInstance(target);
}

TEST_F(PhysicsSettingsTest, AwakePushesGravityAndTheLayerMatrixWithTheSmallerLayersWordDeciding)
{
    PhysicsManager& manager = NewManager();
    Bytes bytes = Written(manager);
    // Word 8 stops layer 8 colliding with 9; word 9 still says they collide.
    const UInt32 word8 = ~(1u << 9);
    std::memcpy(bytes.data() + 52 + 8 * 4, &word8, 4);
    Read(manager, bytes);
    manager.AwakeObject(kAwakeLoadFinished);
    // For a pair, the word of the smaller layer number decides. Bit 9 of word 8 is clear, so 8 and
    // 9 do not collide in either order, even though bit 8 of word 9 is set. Bit 10 of word 8 is
    // still set, so 8 and 10 do.
    EXPECT_FALSE(m_Kit.GetGroupCollisionFlag(PhysicsSceneInstance(), 8, 9));
    EXPECT_FALSE(m_Kit.GetGroupCollisionFlag(PhysicsSceneInstance(), 9, 8));
    EXPECT_TRUE(m_Kit.GetGroupCollisionFlag(PhysicsSceneInstance(), 8, 10));
    // The matrix replaces the scene's own 3/3 entry.
    EXPECT_TRUE(m_Kit.GetGroupCollisionFlag(PhysicsSceneInstance(), 3, 3));
}

TEST_F(PhysicsSettingsTest, ResetKeepsTheKitHeldSettingsButTheSkinWidth)
{
    PhysicsManager& manager = NewManager();
    manager.SetGravity(Vector3f(0.0f, 1.0f, 0.0f));
    manager.SetSolverIterationCount(30);
    manager.SetMaxAngularVelocity(20.0f);
    manager.SetMinPenetrationForPenalty(0.5f);
    manager.Reset();
    EXPECT_EQ(manager.GetGravity(), Vector3f(0.0f, -9.81f, 0.0f));
    EXPECT_EQ(manager.GetSolverIterationCount(), 6);
    // The maximum angular velocity is held by the kit and Reset does not touch it, so the 20
    // stays. The skin width is the exception, going from 0.5 back to 0.01.
    EXPECT_EQ(manager.GetMaxAngularVelocity(), 20.0f);
    EXPECT_EQ(manager.GetMinPenetrationForPenalty(), 0.01f);
    // Gravity reaches the scene only with the next awake call.
    EXPECT_EQ(MainScene().gravity, Vector3f(0.0f, 1.0f, 0.0f));
}

TEST_F(PhysicsSettingsTest, WithoutAKitNothingIsMadeAndTheSettersDoNothing)
{
    // Set-up has already made the scenes, so they are released while the kit is still there, and
    // the class is then initialized again without one. Teardown runs the clean-up a second time
    // with no kit, which must work as well.
    PhysicsManager::CleanupClass();
    SetPhysKit(nullptr);
    PhysicsManager::InitializeClass();
    EXPECT_EQ(PhysicsSceneInstance(), nullptr);
    PhysicsManager& manager = NewManager();
    // With no kit to ask, the getter falls back to 1 and not to the 0.01 a manager normally
    // pushes.
    EXPECT_EQ(manager.GetMinPenetrationForPenalty(), 1.0f);
    // The solver count stays at 6 because its setter returns early without a kit. Gravity below is
    // kept by the manager itself and does change.
    manager.SetSolverIterationCount(40);
    EXPECT_EQ(manager.GetSolverIterationCount(), 6);
    manager.SetGravity(Vector3f(0.0f, 2.0f, 0.0f));
    EXPECT_EQ(manager.GetGravity(), Vector3f(0.0f, 2.0f, 0.0f));
    manager.AwakeObject(kAwakeLoadFinished);
    // This and the awake call before it have nothing to check; they only have to get through with
    // a null scene.
    manager.ResetSceneIfEmpty();

    PhysicMaterial& material = NewMaterial("Ice");
    material.AwakeObject(kAwakeFromCode);
    material.SetBounciness(0.5f);
    EXPECT_EQ(material.GetMaterialIndex(), kNoPhysicMaterialIndex);
    EXPECT_EQ(material.GetBounciness(), 0.5f);
    Read(manager, Written(manager));
    // The clean-up at the start emptied the kit, so any scene found here would have been made by
    // one of the calls since.
    EXPECT_TRUE(m_Kit.GetScenes().empty());
}

TEST_F(PhysicsSettingsTest, MaterialMakesItsKitMaterialWithClampedBouncinessAndAnisotropy)
{
    NewManager();
    PhysicMaterial& material = NewMaterial("Rubber");
    EXPECT_EQ(material.GetMaterialIndex(), kNoPhysicMaterialIndex);
    // Before its awake call a setter only stores.
    material.SetBounciness(1.5f);
    material.SetFrictionCombine(kPhysKitCombineMax);
    material.SetBounceCombine(kPhysKitCombineMin);
    material.SetDynamicFriction2(0.7f);
    material.SetFrictionDirection2(Vector3f(0.0f, 0.0f, 2.0f));
    material.AwakeObject(kAwakeFromCode);
    // Indices 0 to 2 are taken by the default material and the scene's own two, so the first asset
    // gets 3. The checks below read that index, hence the ASSERT.
    ASSERT_EQ(material.GetMaterialIndex(), 3);

    PhysKitMaterialDesc desc = KitMaterial(3);
    EXPECT_EQ(desc.dynamicFriction, 0.4f);
    EXPECT_EQ(desc.staticFriction, 0.4f);
    // The stored 1.5 is limited to 1 on its way to the kit. The friction values were never set and
    // show the default of 0.4.
    EXPECT_EQ(desc.restitution, 1.0f);
    EXPECT_EQ(desc.frictionCombineMode, kPhysKitCombineMax);
    EXPECT_EQ(desc.restitutionCombineMode, kPhysKitCombineMin);
    EXPECT_EQ(desc.dynamicFrictionV, 0.7f);
    // The direction (0, 0, 2) reaches the kit at unit length, and having a usable direction is
    // what turns the anisotropic flag on.
    EXPECT_EQ(desc.dirOfAnisotropy, Vector3f(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(desc.flags, UInt32(kPhysKitMaterialAnisotropic));

    // A setter after awake changes the kit material in place, never adding energy.
    material.SetBounciness(3.0f);
    EXPECT_EQ(KitMaterial(3).restitution, 1.0f);
    material.SetBounciness(-1.0f);
    EXPECT_EQ(KitMaterial(3).restitution, 0.0f);
    // Only the kit's copy is clamped. The material keeps the -1 it was given, so the getter
    // returns it unchanged.
    EXPECT_EQ(material.GetBounciness(), -1.0f);
    // A vector of length 0.05 is too short to count as a direction. The kit gets zero and the flag
    // is cleared, where scaling it to unit length would have kept the material anisotropic.
    material.SetFrictionDirection2(Vector3f(0.05f, 0.0f, 0.0f));
    EXPECT_EQ(KitMaterial(3).dirOfAnisotropy, Vector3f::zero);
    EXPECT_EQ(KitMaterial(3).flags, 0u);
    // A second awake call updates the existing kit material; making another would leak index 3.
    material.AwakeObject(kAwakeFromCode);
    EXPECT_EQ(material.GetMaterialIndex(), 3);

    DestroyObjectInstance(&material);
    EXPECT_FALSE(m_Kit.IsMaterialIndexValid(PhysicsSceneInstance(), 3));
}

TEST_F(PhysicsSettingsTest, DefaultMaterialIsCopiedIntoMaterialZeroAndFollowsEverySetter)
{
    PhysicsManager& manager = NewManager();
    PhysicMaterial& ice = NewMaterial("Ice");
    ice.SetDynamicFriction(0.05f);
    ice.AwakeObject(kAwakeFromCode);
    // Assigning the material copies its values into material 0 at once, with no awake call on the
    // manager.
    manager.SetDefaultMaterial(PPtr<PhysicMaterial>(&ice));
    EXPECT_EQ(KitMaterial(0).dynamicFriction, 0.05f);

    // The setter has to update two kit materials here, the asset's own and material 0, because
    // colliders without a material use the copy.
    ice.SetDynamicFriction(0.1f);
    EXPECT_EQ(KitMaterial(0).dynamicFriction, 0.1f);
    ice.SetStaticFriction(0.2f);
    EXPECT_EQ(KitMaterial(0).staticFriction, 0.2f);
    ice.SetBounciness(0.3f);
    EXPECT_EQ(KitMaterial(0).restitution, 0.3f);
    ice.SetBounceCombine(kPhysKitCombineMultiply);
    EXPECT_EQ(KitMaterial(0).restitutionCombineMode, kPhysKitCombineMultiply);

    // Another material's setters leave material 0 alone.
    PhysicMaterial& other = NewMaterial("Other");
    other.AwakeObject(kAwakeFromCode);
    other.SetStaticFriction(0.9f);
    // The 0.2 comes from ice; the 0.9 went to the other material's own index only.
    EXPECT_EQ(KitMaterial(0).staticFriction, 0.2f);
}

TEST_F(PhysicsSettingsTest, InstantiatingWithoutAColliderKeepsAnUnownedMaterialAndMakesADefaultOne)
{
    NewManager();
    PhysicMaterial& shared = NewMaterial("Wood");
    shared.AwakeObject(kAwakeFromCode);
    // An unowned material already counts as the instance of "no collider".
    EXPECT_EQ(PhysicMaterial::GetInstantiatedMaterial(&shared, nullptr), &shared);

    // With no source material a new one is made. It already has a kit index, so the caller does
    // not have to awaken it.
    PhysicMaterial* fresh = PhysicMaterial::GetInstantiatedMaterial(nullptr, nullptr);
    ASSERT_NE(fresh, nullptr);
    EXPECT_STREQ(fresh->GetName(), "Default (Instance)");
    EXPECT_EQ(fresh->GetDynamicFriction(), 0.4f);
    EXPECT_NE(fresh->GetMaterialIndex(), kNoPhysicMaterialIndex);
}

TEST_F(PhysicsSettingsTest, MaterialStoredFormAndTheOldBouncinessName)
{
    NewManager();
    PhysicMaterial& source = NewMaterial("Bouncy");
    source.SetDynamicFriction(0.1f);
    source.SetStaticFriction(0.2f);
    source.SetBounciness(0.9f);
    source.SetFrictionCombine(kPhysKitCombineMultiply);
    source.SetBounceCombine(kPhysKitCombineMax);
    source.SetFrictionDirection2(Vector3f(0.0f, 1.0f, 0.0f));
    source.SetDynamicFriction2(0.3f);
    source.SetStaticFriction2(0.4f);

    TypeTree tree = TreeOf(source);
    const char* names[] = {"m_Name",          "dynamicFriction", "staticFriction",     "bounciness",
                           "frictionCombine", "bounceCombine",   "frictionDirection2", "dynamicFriction2",
                           "staticFriction2"};
    const char* types[] = {"string", "float", "float", "float", "int", "int", "Vector3f", "float", "float"};
    ASSERT_EQ(tree.m_Children.size(), std::size(names));
    auto child = tree.m_Children.begin();
    for (std::size_t i = 0; i < std::size(names); ++i, ++child)
    {
        EXPECT_EQ(child->m_Name, names[i]);
        EXPECT_EQ(child->m_Type, types[i]) << names[i];
    }

    const Bytes bytes = Written(source);
    // The renamed tree goes to the safe read alone, which matches fields by name. The swapped read
    // below is given a new tree with the current names.
    RenameField(tree, "bounciness", "bouncyness");
    for (int backEnd = 0; backEnd < 3; ++backEnd)
    {
        PhysicMaterial* target = NewObject<PhysicMaterial>();
        if (backEnd == 0)
            Read(*target, bytes);
        else if (backEnd == 1)
            EXPECT_TRUE(ReadSwapped(*target, TreeOf(source), bytes));
        else
            EXPECT_TRUE(SafeRead(*target, tree, bytes));
        EXPECT_STREQ(target->GetName(), "Bouncy");
        EXPECT_EQ(target->GetBounciness(), 0.9f) << backEnd;
        EXPECT_EQ(target->GetFrictionCombine(), kPhysKitCombineMultiply);
        EXPECT_EQ(target->GetBounceCombine(), kPhysKitCombineMax);
        EXPECT_EQ(target->GetFrictionDirection2(), Vector3f(0.0f, 1.0f, 0.0f));
        EXPECT_EQ(target->GetStaticFriction2(), 0.4f);
        DestroyObjectInstance(target);
    }
}

TEST_F(PhysicsSettingsTest, EmptiedLevelRebuildsTheMainSceneAndItsMaterials)
{
    PhysicsManager& manager = NewManager();
    PhysicMaterial& ice = NewMaterial("Ice");
    ice.SetDynamicFriction(0.02f);
    ice.AwakeObject(kAwakeFromCode);
    manager.SetDefaultMaterial(PPtr<PhysicMaterial>(&ice));
    manager.SetGravity(Vector3f(0.0f, -3.0f, 0.0f));
    // The kit's own scene numbers tell a rebuilt scene from the old one; its address may well come back.
    const auto before = MainScene().id;

    // A static actor left in the scene keeps it.
    PhysKitActor* actor = m_Kit.CreateActor(PhysicsSceneInstance(), PhysKitActorDesc());
    // One actor is enough to count as not empty, so the scene and its number stay. Once the actor
    // is released, the same call replaces the scene.
    manager.ResetForSceneLoad();
    EXPECT_EQ(MainScene().id, before);
    m_Kit.ReleaseActor(actor);

    manager.ResetForSceneLoad();
    ASSERT_NE(PhysicsSceneInstance(), nullptr);
    EXPECT_NE(MainScene().id, before);
    // The count stays at two: the old main scene is released, and the parked one is not rebuilt.
    EXPECT_EQ(m_Kit.GetScenes().size(), 2u);
    // The new scene hands out its own indices, so the material's index is asked for again and not
    // taken to be the old one.
    ASSERT_NE(ice.GetMaterialIndex(), kNoPhysicMaterialIndex);
    EXPECT_EQ(KitMaterial(ice.GetMaterialIndex()).dynamicFriction, 0.02f);
    // Material 0, gravity and the scene's own materials all belonged to the released scene, so
    // each must be set up again in the new one.
    EXPECT_EQ(KitMaterial(0).dynamicFriction, 0.02f);
    EXPECT_EQ(MainScene().gravity, Vector3f(0.0f, -3.0f, 0.0f));
    EXPECT_EQ(KitMaterial(2).flags, UInt32(kPhysKitMaterialDisableFriction));
}

TEST_F(PhysicsSettingsTest, KitErrorsReachTheLogExceptTheDroppedCode)
{
    LogCapture log;
    PhysKitOutputStream* stream = m_Kit.GetOutputStream();
    ASSERT_NE(stream, nullptr);
    // Code 206 is dropped by its number, whatever its text says; the report with code 3 goes
    // through to the log.
    stream->ReportError(206, "overflow grown", "kit.cpp", 1);
    stream->ReportError(3, "kit refused the ray", "kit.cpp", 2);
    EXPECT_EQ(log.Text().find("overflow grown"), std::string::npos);
    EXPECT_NE(log.Text().find("kit refused the ray"), std::string::npos);
}
