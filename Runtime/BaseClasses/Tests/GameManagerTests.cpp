#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Runtime/GameCode/NamedObject.h"
#include "Runtime/GameCode/Tags.h"
#include "Runtime/Utilities/dynamic_array.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/StandInClasses.h"
#include "Testing/TestClassRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace managertest
{
// A global manager that records the hooks the player loop calls on it.
class RecordingManager : public StandIn<GlobalGameManager, 52, "RecordingManager", kConcreteClass, RecordingManager>
{
public:
    using StandIn::StandIn;
    // Only three hooks are overridden, so a test can tell these calls from the ones that fall
    // through to the base class.
    void AfterUpdate() override { m_Calls.push_back("AfterUpdate"); }
    void FixedStep() override { m_Calls.push_back("FixedStep"); }
    void NetworkUpdate() override { m_Calls.push_back("NetworkUpdate"); }
    // Holds the calls in the order they arrived, so comparing the whole vector checks order as
    // well as presence.
    std::vector<std::string> m_Calls;
};

using TestScene = StandIn<LevelGameManager, 29, "TestScene">;

// Name() exposes the stored string itself, because GetName() returns only characters and could not
// show which allocator the string uses.
class TestAsset : public StandIn<NamedObject, 49, "TestAsset", kConcreteClass, TestAsset>
{
public:
    using StandIn::StandIn;
    const EngineString& Name() const { return m_Name; }
};

// A fresh registry with the manager, named-object and test classes; every manager slot empty.
class GameManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_NamedObject, &RegisterClass_GameManager,
                                &RegisterClass_LevelGameManager, &RegisterClass_GlobalGameManager,
                                &RegisterClass_TagManager, &RecordingManager::Register, &TestScene::Register,
                                &TestAsset::Register});
        ClearSlots();
    }
    // Tests may leave objects behind for this step. Objects go first, while their class records
    // still exist, and the registry is reset last.
    void TearDown() override
    {
        DestroyObjectsOfClassForTests(Object::kClassID);
        ClearSlots();
        ResetClassRegistry();
    }
    static void ClearSlots()
    {
        // Covers global and level slots alike, so no pointer to a manager of an earlier test stays
        // in the table.
        for (int slot = 0; slot < kManagerCount; ++slot)
            SetManagerSlot(slot, nullptr);
    }
};
} // namespace managertest

using namespace managertest;

// Checks each record against its row, then tries to create an object: creation must give null
// exactly for the abstract classes. EditorExtension and TagManager are the two that can be
// created.
TEST_F(GameManagerTest, ClassesRegisterWithTheirNumbersBasesAndKinds)
{
    struct Row
    {
        SInt32 classID, base;
        const char* name;
        bool isAbstract;
    } rows[] = {{18, 0, "EditorExtension", false}, {130, 18, "NamedObject", true},    {9, 0, "GameManager", true},
                {3, 9, "LevelGameManager", true},  {6, 9, "GlobalGameManager", true}, {78, 6, "TagManager", false}};
    for (const Row& row : rows)
    {
        // The checks below do not print the class, so this adds its name to any failure in the
        // loop.
        SCOPED_TRACE(row.name);
        const ClassRecord* record = Object::FindClassRecord(row.classID);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->className, row.name);
        EXPECT_EQ(Object::BaseClassIDOf(row.classID), row.base);
        EXPECT_EQ(record->isAbstract, row.isAbstract);
        Object* object = Object::CreateObjectOfClass(row.classID, 0, kMemBaseObject, kCreateObjectDefault);
        EXPECT_EQ(object != nullptr, !row.isAbstract);
        if (object != nullptr)
        {
            EXPECT_EQ(object->GetClassID(), row.classID);
            DestroyObjectInstance(object);
        }
    }
    EXPECT_TRUE(ClassDerivesFromClassID(TagManager::kClassID, GameManager::kClassID));
    // TagManager's chain is 78, 6, 9, 0, which does not pass through 18. Managers and editor
    // extensions are separate branches below Object.
    EXPECT_FALSE(ClassDerivesFromClassID(TagManager::kClassID, EditorExtension::kClassID));

    EditorExtension* extension = NewObject<EditorExtension>();
    EXPECT_FALSE(extension->IsPrefab());
    EXPECT_STREQ(extension->GetName(), "");
}

TEST_F(GameManagerTest, ManagersAreNamedAfterTheirClassAndIgnoreSetName)
{
    TagManager* tags = NewObject<TagManager>();
    EXPECT_STREQ(tags->GetName(), "TagManager");
    tags->SetName("Other");
    EXPECT_STREQ(tags->GetName(), "TagManager");
    EXPECT_STREQ(NewObject<TestScene>()->GetName(), "TestScene");
    EXPECT_TRUE(IsGamePlaying());
}

// Unlike a manager, a named object stores its text. It starts with an empty name, and setting null
// empties it again.
TEST_F(GameManagerTest, NamedObjectKeepsItsName)
{
    TestAsset* asset = NewObject<TestAsset>();
    EXPECT_STREQ(asset->GetName(), "");
    EXPECT_EQ(asset->Name().get_allocator().GetLabel(), kMemSTL);
    // The text is long enough to need allocated storage, so the pointer comparison below looks at
    // a heap block and not at a buffer inside the object.
    asset->SetName("A name longer than the inline buffer");
    const char* stored = asset->GetName();
    asset->SetName("A name longer than the inline buffer");
    EXPECT_EQ(asset->GetName(), stored); // the same text keeps its storage
    asset->SetName("Other");
    EXPECT_STREQ(asset->GetName(), "Other");
    asset->SetName(nullptr);
    EXPECT_STREQ(asset->GetName(), "");
}

// Destroying a manager must empty every slot that points to it and leave the others alone. One
// manager sits in two slots, so stopping at the first match would fail.
TEST_F(GameManagerTest, DestroyingAManagerClearsOnlyItsOwnSlots)
{
    TagManager* tags = NewObject<TagManager>();
    RecordingManager* notifications = NewObject<RecordingManager>();
    TestScene* scene = NewObject<TestScene>();
    SetManagerSlot(kTagManagerSlot, tags);
    SetManagerSlot(kNotificationManagerSlot, notifications);
    SetManagerSlot(kNavMeshLayersSlot, notifications); // a manager may sit in more than one slot
    SetManagerSlot(kSceneSlot, scene);

    DestroyObjectInstance(notifications);
    for (int slot = 0; slot < kManagerCount; ++slot)
    {
        // The casts give the branches one common type, since TagManager and TestScene pointers do
        // not convert to each other.
        GameManager* expected = slot == kTagManagerSlot ? static_cast<GameManager*>(tags)
                                : slot == kSceneSlot    ? static_cast<GameManager*>(scene)
                                                        : nullptr;
        EXPECT_EQ(GetManagerSlot(slot), expected) << "slot " << slot;
    }

    // An object that is not a manager changes no slot.
    DestroyObjectInstance(NewObject<TestAsset>());
    EXPECT_EQ(GetManagerSlot(kTagManagerSlot), tags);
    EXPECT_EQ(GetManagerSlot(kSceneSlot), scene);

    // Repeats the check for a level manager, after a global one was destroyed above.
    DestroyObjectInstance(scene);
    EXPECT_EQ(GetManagerSlot(kSceneSlot), nullptr);
    EXPECT_EQ(GetManagerSlot(kTagManagerSlot), tags);
}

// A slot accepts any GameManager, so the recording class can stand in the physics slot. The calls
// go through the base pointer, as they do for code that knows only the slot.
TEST_F(GameManagerTest, HooksReachTheManagerThroughTheSlot)
{
    RecordingManager* manager = NewObject<RecordingManager>();
    SetManagerSlot(kPhysicsManagerSlot, manager);
    GameManager* physics = GetManagerSlot(kPhysicsManagerSlot);
    // The order the player loop uses; the hooks a manager does not override do nothing.
    physics->BeforeFixedSteps();
    physics->FixedStep();
    physics->AfterFixedSteps();
    physics->AfterUpdate();
    physics->NetworkUpdate();
    physics->BeforeRendering();
    physics->ZeroTimeStep();
    physics->ResetForSceneLoad();
    physics->ApplicationQuit();
    // Nine hooks were called, but only the three overridden ones leave an entry.
    EXPECT_EQ(manager->m_Calls, (std::vector<std::string>{"FixedStep", "AfterUpdate", "NetworkUpdate"}));
}

// ResolveManagerClassIDs looks up each slot's class name in the registry and stores the ID it
// finds. Slot 0 is named PlayerSettings, for example, and so gets 129.
TEST(GameManagerTableTest, SlotsResolveToTheClassIDsOfTheirNames)
{
    ResetClassRegistry();
    // Rows are added in this order, so Object and the three manager bases come before the classes
    // that refer to them.
    struct Row
    {
        SInt32 classID, base;
        const char* name;
    } rows[] = {{0, -1, "Object"},
                {9, 0, "GameManager"},
                {6, 9, "GlobalGameManager"},
                {3, 9, "LevelGameManager"},
                {129, 6, "PlayerSettings"},
                {13, 6, "InputManager"},
                {78, 6, "TagManager"},
                {11, 6, "AudioManager"},
                {94, 6, "ScriptMapper"},
                {116, 6, "MonoManager"},
                {30, 6, "RenderManager"},
                {5, 6, "TimeManager"},
                {71, 6, "AnimationManager"},
                {98, 6, "DelayedCallManager"},
                {55, 6, "PhysicsManager"},
                {141, 6, "BuildSettings"},
                {52, 6, "NotificationManager"},
                {47, 6, "QualitySettings"},
                {147, 6, "ResourceManager"},
                {149, 6, "NetworkManager"},
                {155, 6, "MasterServerInterface"},
                {126, 6, "NavMeshLayers"},
                {29, 3, "Scene"},
                {104, 3, "RenderSettings"},
                {127, 3, "HaloManager"},
                {157, 3, "LightmapSettings"},
                {196, 3, "NavMeshSettings"}};
    for (const Row& row : rows)
        Object::AddClassRecord(row.classID, row.base, row.name, 0, nullptr, false);
    // Needed for the derivation checks in the loop below, which read the matrix.
    InitializeAllClassRecords();

    ResolveManagerClassIDs();
    // Indexed by slot number, so the order matters: 126 at index 17 is the last global manager and
    // 29 at index 18 the first level manager.
    const SInt32 expected[kManagerCount] = {129, 13, 78,  11,  94,  116, 30, 5,   71,  98,  55, 141,
                                            52,  47, 147, 149, 155, 126, 29, 104, 127, 157, 196};
    for (int slot = 0; slot < kManagerCount; ++slot)
    {
        EXPECT_EQ(GetManagerTable().m_ClassIDs[slot], expected[slot]) << GetManagerSlotClassName(slot);
        // Slots 0..17 hold global managers, 18..22 level managers.
        SInt32 kind = slot < kGlobalManagerCount ? GlobalGameManager::kClassID : LevelGameManager::kClassID;
        EXPECT_TRUE(ClassDerivesFromClassID(expected[slot], kind)) << slot;
    }

    // A name that is not registered resolves to -1.
    ResetClassRegistry();
    // With only two classes registered, resolving again must overwrite the IDs found before.
    // PlayerSettings drops from 129 to -1, while TagManager keeps 78.
    Object::AddClassRecord(0, -1, "Object", 0, nullptr, true);
    Object::AddClassRecord(78, 0, "TagManager", 0, nullptr, false);
    ResolveManagerClassIDs();
    EXPECT_EQ(GetManagerTable().m_ClassIDs[kTagManagerSlot], 78);
    EXPECT_EQ(GetManagerTable().m_ClassIDs[kPlayerSettingsSlot], -1);
    EXPECT_EQ(GetManagerTable().m_ClassIDs[kNavMeshSettingsSlot], -1);
    // No fixture cleans up after this test, so it empties the registry itself.
    ResetClassRegistry();
}
