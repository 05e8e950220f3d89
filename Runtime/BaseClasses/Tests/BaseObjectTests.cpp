#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"

#include <map>
#include <thread>

using namespace objecttest;

namespace
{
// A stand-in persistent manager: file objects are textures made on demand; every call is recorded.
struct FakePersistentManager
{
    std::vector<SInt32> loads;
    std::vector<SInt32> threadReads;
    std::vector<std::pair<SInt32, UnpersistMode>> unpersists;
    bool objectLiveWhenDetached = false;
    std::vector<SInt32> availableIDs;
};
// The hooks dereference this without a null check, so it must be set for as long as a hook can be
// called.
FakePersistentManager* s_Fake = nullptr;

// Creates the object under the requested ID in the default mode, which enters it in the map. That
// is why a second dereference of the same ID finds it live and records no second load.
Object* FakeLoad(SInt32 instanceID)
{
    s_Fake->loads.push_back(instanceID);
    return Object::CreateObjectOfClass(TestTexture::kClassID, instanceID, kMemBaseObject, kCreateObjectDefault);
}
// Only records the request and finds nothing, so a test can tell by the recorded ID that this path
// was taken instead of FakeLoad.
Object* FakeThreadRead(SInt32 instanceID)
{
    s_Fake->threadReads.push_back(instanceID);
    return nullptr;
}
bool FakeIsAvailable(SInt32 instanceID)
{
    for (SInt32 id : s_Fake->availableIDs)
        if (id == instanceID)
            return true;
    return false;
}
// Looks the object up at the moment of the call, which lets a test prove that detaching happens
// while the ID is still mapped.
void FakeUnpersist(SInt32 instanceID, UnpersistMode mode)
{
    s_Fake->unpersists.push_back({instanceID, mode});
    s_Fake->objectLiveWhenDetached = Object::FindByInstanceID(instanceID) != nullptr;
}
// Path and instance ID differ by a factor of two: path 21 becomes 42, and FakeToSerialized turns
// 42 back into {0, 21}. The file ID is ignored.
void FakeToInstanceID(const SerializedPPtr& pointer, SInt32& instanceID)
{
    instanceID = pointer.m_PathID * 2;
}
void FakeToSerialized(SInt32 instanceID, SerializedPPtr& pointer)
{
    pointer = {0, instanceID / 2};
}
// Positional initialisation: the entries must stay in the field order of PersistentManagerHooks.
const PersistentManagerHooks kFakeHooks = {&FakeLoad,      &FakeThreadRead,   &FakeIsAvailable,
                                           &FakeUnpersist, &FakeToInstanceID, &FakeToSerialized};

class ObjectWithPersistenceTest : public ObjectTest
{
protected:
    void SetUp() override
    {
        ObjectTest::SetUp();
        s_Fake = &m_Fake;
        SetPersistentManagerHooks(&kFakeHooks);
    }
    void TearDown() override
    {
        ObjectTest::TearDown();
        s_Fake = nullptr;
    }
    FakePersistentManager m_Fake;
};

// A stand-in managed runtime: handles index a table of {target, weak}; Collect drops weakly held targets.
struct FakeManagedRuntime
{
    struct Handle
    {
        void* target;
        bool weak;
    };
    std::map<UInt32, Handle> handles;
    // Starts at 1 because an object reports handle 0 when it holds none. Numbers are not reused,
    // so freeing a handle twice finds no entry and is caught.
    UInt32 nextHandle = 1;
    std::vector<void*> clearedWrappers;

    // Keeps the entries and empties only their targets: a collected object's weak handle still has
    // to be freed, and one left behind shows up in the fixture's teardown.
    void Collect()
    {
        for (auto& [id, handle] : handles)
            if (handle.weak)
                handle.target = nullptr;
    }
};
FakeManagedRuntime* s_Runtime = nullptr;

// The entries follow the field order of ScriptWrapperHooks. The pinned and trackResurrection
// arguments are ignored; only strong or weak is kept. Reading a freed or unknown handle throws
// from at() rather than passing as null.
const ScriptWrapperHooks kFakeScriptHooks = {
    [](ScriptingObjectPtr object, bool)
    {
        s_Runtime->handles[s_Runtime->nextHandle] = {object, false};
        return s_Runtime->nextHandle++;
    },
    [](ScriptingObjectPtr object, bool)
    {
        s_Runtime->handles[s_Runtime->nextHandle] = {object, true};
        return s_Runtime->nextHandle++;
    },
    [](UInt32 handle) { return s_Runtime->handles.at(handle).target; },
    [](UInt32 handle) { EXPECT_EQ(s_Runtime->handles.erase(handle), 1u) << "handle freed twice"; },
    [](ScriptingObjectPtr object) { s_Runtime->clearedWrappers.push_back(object); },
};

class ScriptWrapperTest : public ObjectTest
{
protected:
    void SetUp() override
    {
        ObjectTest::SetUp();
        s_Runtime = &m_Runtime;
        SetScriptWrapperHooks(&kFakeScriptHooks);
    }
    void TearDown() override
    {
        // The base teardown must come before the handle check: some tests end with a live texture
        // that still holds a handle, and the table can be empty only after that object is gone.
        ObjectTest::TearDown();
        EXPECT_TRUE(m_Runtime.handles.empty()) << "a handle outlived its object";
        s_Runtime = nullptr;
    }
    FakeManagedRuntime m_Runtime;
    // Its address serves as the managed wrapper; only the threaded test gives its value a meaning.
    int m_ManagedObject = 0;
};
} // namespace

// The counter steps down by 2 before an ID is handed out, so -10 gives -12 first. Lowering it
// jumps to -10000, and the next object gets -10002. A second call still answers -10000 but must
// not move the counter back, or -10002 would be handed out twice; the next ID is therefore -10004.
TEST_F(ObjectTest, RunTimeIDsCountDownFromMinus12AndJumpOnceAfterTheManagersLoad)
{
    EXPECT_EQ(NewTexture()->GetInstanceID(), -12);
    EXPECT_EQ(NewTexture()->GetInstanceID(), -14);
    EXPECT_EQ(NewTexture()->GetInstanceID(), -16);
    EXPECT_EQ(Object::LowerInstanceIDCounter(), -10000);
    EXPECT_EQ(NewTexture()->GetInstanceID(), -10002);
    EXPECT_EQ(Object::LowerInstanceIDCounter(), -10000);
    EXPECT_EQ(NewTexture()->GetInstanceID(), -10004);
}

// The same mode behaves differently with and without a preset ID: creation off the main thread
// leaves ID 22 out of the map, yet with ID 0 the object receives a run-time ID and is entered at
// once.
TEST_F(ObjectTest, CreationModesDecideWhetherTheObjectEntersTheMap)
{
    struct Case
    {
        SInt32 instanceID;
        SInt32 mode;
        bool findable;
    };
    const Case cases[] = {
        {20, kCreateObjectDefault, true},
        {22, kCreateObjectFromNonMainThread, false}, // entered when the main thread integrates it
        {24, kCreateObjectDefaultNoLock, true},
        {0, kCreateObjectFromNonMainThread, true}, // no preset ID: a run-time ID, entered under the lock
        {0, kCreateObjectDefaultNoLock, true},
    };
    for (const Case& c : cases)
    {
        ObjectRegistryLock lock; // what mode 2 callers hold; harmless for the others (re-entrant)
        TestTexture* texture = NewTexture(c.instanceID, c.mode);
        ASSERT_NE(texture, nullptr);
        if (c.instanceID != 0)
            EXPECT_EQ(texture->GetInstanceID(), c.instanceID);
        else
            EXPECT_LT(texture->GetInstanceID(), -10);
        EXPECT_EQ(Object::FindByInstanceID(texture->GetInstanceID()) == texture, c.findable) << c.instanceID;
        EXPECT_EQ(texture->GetMemoryLabel(), kMemBaseObject);
        EXPECT_FALSE(texture->IsPersistent());
        // An object left out at creation can be entered later, after which a lookup finds it under
        // its preset ID.
        if (!c.findable)
        {
            EXPECT_TRUE(Object::RegisterInstanceIDLocked(texture));
            EXPECT_EQ(Object::FindByInstanceIDLocked(c.instanceID), texture);
        }
    }
}

TEST_F(ObjectTest, DerivedDestructorsRunFirstThenTheIDLeavesTheMap)
{
    TestTexture* texture = NewTexture();
    const SInt32 id = texture->GetInstanceID();
    // Static so that the lambda can write them without a capture. They keep their values between
    // runs of the test, hence the reset below.
    static bool findableInDestructor;
    static MemLabel labelInDestructor;
    findableInDestructor = false;
    TestTexture::s_OnDestroy = [](TestTexture* t)
    {
        findableInDestructor = Object::FindByInstanceID(t->GetInstanceID()) == t;
        labelInDestructor = t->GetMemoryLabel();
    };
    DestroyObjectInstance(texture);
    EXPECT_TRUE(findableInDestructor);
    EXPECT_EQ(labelInDestructor, kMemBaseObject);
    EXPECT_EQ(Object::FindByInstanceID(id), nullptr);
    EXPECT_EQ(Object::FindByInstanceIDLocked(id), nullptr);
    // Both ways of destroying accept null and do nothing.
    DestroyObjectInstance(nullptr);
    DeleteObjectUnlocked(nullptr);
}

// The map keeps the first object under ID 40 and refuses the second. Destroying the second must
// therefore not erase the entry merely because the IDs match, or the first would be lost while
// still live.
TEST_F(ObjectTest, ASecondObjectUnderALiveIDCannotUnmapTheFirst)
{
    TestTexture* first = NewTexture(40);
    TestTexture* second = NewTexture(40);
    EXPECT_EQ(Object::FindByInstanceID(40), first);
    EXPECT_FALSE(Object::RegisterInstanceIDLocked(second));
    DestroyObjectInstance(second);
    EXPECT_EQ(Object::FindByInstanceID(40), first);
    DestroyObjectInstance(first);
    EXPECT_EQ(Object::FindByInstanceID(40), nullptr);
}

// The IDs are -12, 4, -14 (the mesh) and 2, so the base class finds four and the texture class
// three. Sorting covers only the appended part: the 99 already in the array stays in front of -14.
// A null array just counts.
TEST_F(ObjectTest, ObjectsOfClassAreFoundThroughDerivationAndSortedByID)
{
    NewTexture();
    NewTexture(4);
    Object::CreateObjectOfClass(TestMesh::kClassID, 0, kMemBaseObject, kCreateObjectDefault);
    NewTexture(2);
    TestTexture* unentered = NewTexture(-30, kCreateObjectFromNonMainThread); // not in the map: not found
    dynamic_array<SInt32> ids;
    ids.push_back(99);
    EXPECT_EQ(Object::FindInstanceIDsOfClass(TestAsset::kClassID, &ids, true), 4);
    EXPECT_EQ(std::vector<SInt32>(ids.begin(), ids.end()), (std::vector<SInt32>{99, -14, -12, 2, 4}))
        << "appended after what the array held";
    EXPECT_EQ(Object::FindInstanceIDsOfClass(TestTexture::kClassID, nullptr, true), 3);
    dynamic_array<Object*> meshes;
    EXPECT_EQ(Object::FindObjectsOfClass(TestMesh::kClassID, &meshes, true), 1);
    ASSERT_EQ(meshes.size(), 1u);
    EXPECT_EQ(meshes[0]->GetInstanceID(), -14);
    // The map does not know this object, so the test destroys it through its own pointer.
    DestroyObjectInstance(unentered);
}

// Neither 8 nor -100 names a live object, so both stay as they are; only the texture's own ID
// becomes 0.
TEST_F(ObjectTest, ClearLiveInstanceIDsZeroesOnlyLiveOnes)
{
    const SInt32 live = NewTexture()->GetInstanceID();
    SInt32 ids[] = {live, 8, -100, 0};
    ClearLiveInstanceIDs(ids, 4);
    EXPECT_EQ(ids[0], 0);
    EXPECT_EQ(ids[1], 8);
    EXPECT_EQ(ids[2], -100);
}

// Both setters mask their input: 0x1F is cut to 0xF, and 0x1050 to 0x50. Setting one group leaves
// the other unchanged.
TEST_F(ObjectTest, HideFlagsKeepFourBitsAndCopiesKeepTheTemporaryBits)
{
    TestTexture* texture = NewTexture();
    texture->SetHideFlags(0x1F);
    EXPECT_EQ(texture->GetHideFlags(), 0xF);
    texture->SetTemporaryFlags(0x10 | 0x40 | 0x1000);
    EXPECT_EQ(texture->GetTemporaryFlags(), 0x50u);
    EXPECT_EQ(texture->GetHideFlags(), 0xF);
    texture->ClearAfterCopy();
    EXPECT_EQ(texture->GetHideFlags(), 0);
    EXPECT_EQ(texture->GetTemporaryFlags(), 0x50u);
    texture->SetPersistentFlag(true);
    EXPECT_TRUE(texture->IsPersistent());
    texture->SetPersistentFlag(false);
    EXPECT_FALSE(texture->IsPersistent());
}

TEST_F(ObjectTest, WithoutAPersistentManagerUnknownIDsAreNull)
{
    EXPECT_EQ(LoadObjectByInstanceID(100), nullptr);
    EXPECT_EQ(FindOrLoadObjectAnyThread(100), nullptr);
    EXPECT_EQ(PPtr<TestTexture>(100).Get(), nullptr);
    EXPECT_FALSE(Object::IsInstanceIDAvailable(100));
    // The outputs start with values other than 0, which shows that the bridges overwrite them when
    // no hooks are registered.
    SInt32 id = 5;
    RemapSerializedPPtr({1, 3}, id);
    EXPECT_EQ(id, 0);
    SerializedPPtr stored{7, 7};
    GetSerializedPPtrOfInstanceID(100, stored);
    EXPECT_EQ(stored.m_FileID, 0);
    EXPECT_EQ(stored.m_PathID, 0);
    DestroyObjectByInstanceID(100);
    EXPECT_FALSE(IsDestroyImmediateForbidden());
    SetDestroyImmediateForbidden(true);
    EXPECT_TRUE(IsDestroyImmediateForbidden());
    // The flag is not part of an object or the fixture, so the test puts it back for those that
    // follow.
    SetDestroyImmediateForbidden(false);
}

TEST_F(ObjectWithPersistenceTest, PPtrFindsLiveObjectsAndLoadsFileObjectsOnce)
{
    TestTexture* live = NewTexture();
    EXPECT_EQ(PPtr<TestTexture>(live).Get(), live);
    EXPECT_EQ(PPtr<TestTexture>(static_cast<TestTexture*>(nullptr)).GetInstanceID(), 0);
    EXPECT_EQ(PPtr<TestTexture>().Get(), nullptr);

    // The first Get loads ID 100. The later uses, including the one through operator->, find the
    // live object. The mesh pointer reads as null after the class check, without another load.
    PPtr<TestTexture> file(100);
    TestTexture* loaded = file.Get();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetInstanceID(), 100);
    EXPECT_EQ(file->m_Payload, 7);
    EXPECT_EQ(m_Fake.loads, (std::vector<SInt32>{100}));
    EXPECT_EQ(PPtr<TestAsset>(100).Get(), loaded);
    EXPECT_EQ(PPtr<TestMesh>(100).Get(), nullptr) << "another class reads as null";
    EXPECT_EQ(m_Fake.loads.size(), 1u);
}

// Nothing has been created here, so -12 is not live. On the main thread zero and negative IDs end
// in null without reaching a hook; the positive 60 goes to the load hook even through the
// any-thread call.
TEST_F(ObjectWithPersistenceTest, RunTimeAndNullIDsAreNeverLoaded)
{
    EXPECT_EQ(LoadObjectByInstanceID(-12), nullptr);
    EXPECT_EQ(LoadObjectByInstanceID(0), nullptr);
    EXPECT_EQ(FindOrLoadObjectAnyThread(0), nullptr);
    EXPECT_EQ(FindOrLoadObjectAnyThread(-40), nullptr);
    EXPECT_EQ(PPtr<TestTexture>(-12).Get(), nullptr);
    EXPECT_TRUE(m_Fake.loads.empty());
    EXPECT_NE(FindOrLoadObjectAnyThread(60), nullptr);
    EXPECT_EQ(m_Fake.loads, (std::vector<SInt32>{60}));
}

TEST_F(ObjectWithPersistenceTest, AvailabilityAndPointerBridgesGoToThePersistentManager)
{
    m_Fake.availableIDs = {12};
    EXPECT_TRUE(Object::IsInstanceIDAvailable(NewTexture()->GetInstanceID()));
    EXPECT_TRUE(Object::IsInstanceIDAvailable(12));
    EXPECT_FALSE(Object::IsInstanceIDAvailable(14));
    SInt32 id = 0;
    RemapSerializedPPtr({0, 21}, id);
    EXPECT_EQ(id, 42);
    SerializedPPtr stored{};
    GetSerializedPPtrOfInstanceID(42, stored);
    EXPECT_EQ(stored.m_PathID, 21);
}

// DestroyObjectInstance detaches only objects with the persistent flag, in mode
// kUnpersistDestroyed and before the ID is unmapped. DestroyObjectByInstanceID reports ID 16 with
// kUnpersistForgetID although its flag was never set.
TEST_F(ObjectWithPersistenceTest, PersistentObjectsAreDetachedFromTheirFileBeforeDestruction)
{
    TestTexture* persistent = NewTexture(10);
    persistent->SetPersistentFlag(true);
    DestroyObjectInstance(persistent);
    ASSERT_EQ(m_Fake.unpersists.size(), 1u);
    EXPECT_EQ(m_Fake.unpersists[0], std::make_pair(SInt32(10), kUnpersistDestroyed));
    EXPECT_TRUE(m_Fake.objectLiveWhenDetached);

    DestroyObjectInstance(NewTexture());
    EXPECT_EQ(m_Fake.unpersists.size(), 1u) << "objects that are not persistent are not detached";

    NewTexture(16);
    DestroyObjectByInstanceID(16);
    EXPECT_EQ(m_Fake.unpersists.back(), std::make_pair(SInt32(16), kUnpersistForgetID));
    EXPECT_EQ(Object::FindByInstanceID(16), nullptr);
}

TEST_F(ObjectWithPersistenceTest, OtherThreadsLookUpUnderTheLockAndReadThroughThePersistentManager)
{
    TestTexture* live = NewTexture();
    Object* foundLive = nullptr;
    // Starts as a non-null pointer, so the later null check proves that the worker stored its
    // result.
    Object* foundMissing = live;
    std::thread worker(
        [&]
        {
            foundLive = FindOrLoadObjectAnyThread(live->GetInstanceID());
            foundMissing = FindOrLoadObjectAnyThread(-500);
        });
    worker.join();
    EXPECT_EQ(foundLive, live);
    EXPECT_EQ(foundMissing, nullptr);
    EXPECT_EQ(m_Fake.threadReads, (std::vector<SInt32>{-500})) << "read whatever the ID";
    EXPECT_TRUE(m_Fake.loads.empty());
}

TEST_F(ScriptWrapperTest, StrengthenWithoutAHandleChangesNothing)
{
    TestTexture* texture = NewTexture();
    EXPECT_FALSE(texture->StrengthenScriptWrapper());
    EXPECT_EQ(texture->GetScriptHandle(), 0u);
    EXPECT_EQ(texture->GetScriptWrapper(), nullptr);
}

// Weakening replaces the strong handle with a weak one and frees the old, so the table still holds
// one entry. Strengthening does the reverse and restores the same wrapper. The cached pointer is
// cleared twice in all: once on weakening, once on destruction.
TEST_F(ScriptWrapperTest, WeakenedWrapperComesBackStrongWhileItsObjectLives)
{
    TestTexture* texture = NewTexture();
    texture->SetScriptWrapper(&m_ManagedObject);
    ASSERT_NE(texture->GetScriptHandle(), 0u);
    EXPECT_FALSE(m_Runtime.handles.at(texture->GetScriptHandle()).weak);

    texture->WeakenScriptWrapper();
    EXPECT_EQ(texture->GetScriptWrapper(), nullptr);
    EXPECT_TRUE(m_Runtime.handles.at(texture->GetScriptHandle()).weak);
    EXPECT_EQ(m_Runtime.clearedWrappers, (std::vector<void*>{&m_ManagedObject}));
    EXPECT_EQ(m_Runtime.handles.size(), 1u);

    EXPECT_TRUE(texture->StrengthenScriptWrapper());
    EXPECT_EQ(texture->GetScriptWrapper(), &m_ManagedObject);
    EXPECT_FALSE(m_Runtime.handles.at(texture->GetScriptHandle()).weak);

    DestroyObjectInstance(texture);
    EXPECT_EQ(m_Runtime.clearedWrappers.size(), 2u);
}

// The weak handle's target is gone, so strengthening fails and resets the handle to 0. The
// fixture's teardown also requires the dead handle to have been freed.
TEST_F(ScriptWrapperTest, CollectedWrapperLeavesHandleAndWrapperEmpty)
{
    TestTexture* texture = NewTexture();
    texture->SetScriptWrapper(&m_ManagedObject);
    texture->WeakenScriptWrapper();
    m_Runtime.Collect();
    EXPECT_FALSE(texture->StrengthenScriptWrapper());
    EXPECT_EQ(texture->GetScriptHandle(), 0u);
    EXPECT_EQ(texture->GetScriptWrapper(), nullptr);
}

TEST_F(ScriptWrapperTest, DestroyingAWeakenedObjectFreesItsWeakHandle)
{
    TestTexture* texture = NewTexture();
    texture->SetScriptWrapper(&m_ManagedObject);
    texture->WeakenScriptWrapper();
    DestroyObjectInstance(texture);
    EXPECT_TRUE(m_Runtime.handles.empty());
}

// Uses the plain fixture, so no handle can be made: the wrapper is not kept either, and handle and
// wrapper stay empty together.
TEST_F(ObjectTest, WithoutAManagedRuntimeWrapperCallsDoNothing)
{
    int managed = 0;
    TestTexture* texture = NewTexture();
    texture->SetScriptWrapper(&managed);
    EXPECT_EQ(texture->GetScriptWrapper(), nullptr);
    EXPECT_EQ(texture->GetScriptHandle(), 0u);
    texture->WeakenScriptWrapper();
    EXPECT_FALSE(texture->StrengthenScriptWrapper());
}

// A wrapper is read without a lock on any thread while another thread attaches it under the registry lock; the
// reader sees either nothing or the complete wrapper, and the read is no data race.
using ScriptWrapperThreadTest = ScriptWrapperTest;
TEST_F(ScriptWrapperThreadTest, LockFreeReadSeesTheWrapperOnlyOnceItIsComplete)
{
    TestTexture* texture = NewTexture();
    int seen = -1;
    std::thread reader(
        [&]
        {
            ScriptingObjectPtr wrapper = nullptr;
            // Waits without the registry lock until the pointer appears. If attaching failed to
            // publish it, this loop would not end and the join below would hang.
            while ((wrapper = texture->GetScriptWrapper()) == nullptr)
                std::this_thread::yield();
            seen = *static_cast<int*>(wrapper);
        });
    {
        ObjectRegistryLock lock;
        // This plain write must stay before SetScriptWrapper. The reader touches the field only
        // after seeing the pointer, so publishing has to make the 42 visible with it.
        m_ManagedObject = 42; // the wrapper's fields, written before it is published
        texture->SetScriptWrapper(&m_ManagedObject);
    }
    reader.join();
    EXPECT_EQ(seen, 42);
}
