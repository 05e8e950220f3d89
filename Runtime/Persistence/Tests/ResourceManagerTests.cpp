/*
 * Tests the resource manager: path lookup, preloading along dependency records, reading and
 * copying its stored state, and remapping its pointers. The fixture registers the classes and
 * makes the manager before a test, then clears the hooks and the manager after it. No object is
 * really loaded: a hook appends the requested instance IDs to a list shared by the file, and the
 * preload test compares that list.
 */
#include "Runtime/Persistence/ResourceManager.h"

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Runtime/BaseClasses/PersistentManagerHooks.h"
#include "Runtime/Serialize/TransferFunctions/ReferenceRemapTransfer.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Testing/ScopedManager.h"
#include "Testing/TestClassRegistry.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace
{
std::vector<SInt32> s_Loaded;

Object* RecordLoad(SInt32 instanceID)
{
    s_Loaded.push_back(instanceID);
    // Returning null keeps the requested object missing, so a second request for it would show up
    // as a second entry in the list.
    return nullptr;
}

const PersistentManagerHooks kRecordingHooks = {&RecordLoad, nullptr, nullptr, nullptr, nullptr, nullptr};

class ResourceManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The registry is filled first, because resolving the manager class IDs and making the
        // manager both depend on registered classes.
        StartTestClassRegistry(
            {&RegisterClass_GameManager, &RegisterClass_GlobalGameManager, &RegisterClass_ResourceManager});
        ResolveManagerClassIDs();
        s_Loaded.clear();
        m_Manager.Make(kResourceManagerSlot, kMemResource);
    }
    void TearDown() override
    {
        // Left installed, the recording hooks would still be called by whatever test runs next.
        SetPersistentManagerHooks(nullptr);
        m_Manager.Reset();
    }
    static ResourceManagerDependency Dependency(SInt32 object, std::vector<SInt32> dependencies)
    {
        ResourceManagerDependency dependency;
        dependency.m_Object = PPtr<Object>(object);
        for (SInt32 id : dependencies)
            dependency.m_Dependencies.push_back(PPtr<Object>(id));
        return dependency;
    }

    ScopedManager<ResourceManager> m_Manager;
};

TEST_F(ResourceManagerTest, IsSlotFourteenAndLooksPathsUpLowered)
{
    EXPECT_EQ(GetResourceManager(), m_Manager);
    EXPECT_STREQ(Object::ClassNameOf(147), "ResourceManager");
    EXPECT_TRUE(m_Manager->SkipsDependencyTracking());
    // The higher ID is stored first under the shared path, so a range sorted by ID would give {4,
    // 10} and fail the comparison below.
    m_Manager->AddResource("textures/stone", PPtr<Object>(10));
    m_Manager->AddResource("textures/stone", PPtr<Object>(4));
    m_Manager->AddResource("textures/sky", PPtr<Object>(6));
    m_Manager->AddResource("Textures/Upper", PPtr<Object>(8));

    // The query is lowered before the search while stored keys keep their case. This query
    // therefore meets the key textures/stone, and a key with capitals cannot be matched by a
    // lowered query.
    ResourceManager::Range range = m_Manager->GetPathRange("Textures/Stone");
    std::vector<SInt32> found;
    for (auto it = range.first; it != range.second; ++it)
        found.push_back(it->second.GetInstanceID());
    // Equal paths keep the order they were stored in.
    EXPECT_EQ(found, (std::vector<SInt32>{10, 4}));
    // A stored path with capitals is never found.
    range = m_Manager->GetPathRange("Textures/Upper");
    EXPECT_EQ(range.first, range.second);
    range = m_Manager->GetPathRange("textures/none");
    EXPECT_EQ(range.first, range.second);
}

TEST_F(ResourceManagerTest, DependencyChainsLoadEachMissingObjectOnceAndCyclesEnd)
{
    SetPersistentManagerHooks(&kRecordingHooks);
    // A -> B -> C -> A, with D a dependency of B that has no entry of its own.
    m_Manager->AddDependency(Dependency(30, {10}));
    m_Manager->AddDependency(Dependency(10, {20}));
    m_Manager->AddDependency(Dependency(20, {40, 30}));
    m_Manager->PreloadDependencies(10);
    // The walk goes from 10 to 20, from 20 to 40 and 30, and from 30 back to 10. The starting
    // object is thus loaded last, as a dependency of 30, and its record is not followed again.
    EXPECT_EQ(s_Loaded, (std::vector<SInt32>{20, 40, 30, 10}));

    s_Loaded.clear();
    m_Manager->PreloadDependencies(99);
    // Object 99 has no record, so not even 99 itself is requested.
    EXPECT_TRUE(s_Loaded.empty());
}

TEST_F(ResourceManagerTest, ReadingSortsTheDependencyRecordsAndKeepsTheContainer)
{
    // A memory copy: no paths, two dependency records stored out of order (pointers as instance ID and 0).
    const SInt32 words[] = {0, 2, 8, 0, 1, 2, 0, 2, 0, 0};
    // The words above read as 0 paths, 2 records, object (8, 0) with 1 dependency (2, 0), then
    // object (2, 0) with 0 dependencies. Sorting puts object 2 first, and the dependency has to
    // move along with object 8.
    dynamic_array<UInt8> bytes(kMemTempAlloc);
    bytes.resize_raw(sizeof(words));
    std::memcpy(bytes.data(), words, sizeof(words));
    ReadObjectFromBuffer(*m_Manager, bytes);
    ASSERT_EQ(m_Manager->GetDependentAssets().size(), 2u);
    EXPECT_EQ(m_Manager->GetDependentAssets()[0].m_Object.GetInstanceID(), 2);
    EXPECT_EQ(m_Manager->GetDependentAssets()[1].m_Object.GetInstanceID(), 8);
    ASSERT_EQ(m_Manager->GetDependentAssets()[1].m_Dependencies.size(), 1u);

    m_Manager->AddResource("b", PPtr<Object>(2));
    m_Manager->AddResource("a", PPtr<Object>(4));
    ResourceManager* copy = static_cast<ResourceManager*>(
        Object::CreateObjectOfClass(ResourceManager::kClassID, 0, kMemResource, kCreateObjectDefault));
    CopySerializedState(*m_Manager, *copy);
    ASSERT_EQ(copy->GetAllResources().size(), 2u);
    EXPECT_EQ(copy->GetAllResources().begin()->first, "a");
    EXPECT_EQ(copy->GetDependentAssets().size(), 2u);
    // The fixture resets only m_Manager, so the copy is destroyed here.
    DestroyObjectInstance(copy);
}
// Adds 1000 to every pointer it sees.
class ShiftingFunctor : public ReferenceRemapFunctor
{
public:
    SInt32 Remap(SInt32 instanceID, UInt32) override
    {
        seen.push_back(instanceID);
        return instanceID + 1000;
    }
    std::vector<SInt32> seen;
};

TEST_F(ResourceManagerTest, RemappingVisitsEveryPointerButRewritesOnlyTheDependencies)
{
    m_Manager->AddResource("a", PPtr<Object>(2));
    m_Manager->AddDependency(Dependency(4, {6}));
    ShiftingFunctor functor;
    ReferenceRemapTransfer transfer(0, true);
    transfer.SetFunctor(&functor);
    m_Manager->TransferRemap(transfer);
    EXPECT_EQ(functor.seen, (std::vector<SInt32>{2, 4, 6}));
    // The functor returned 1002 for this pointer, but the container still holds 2.
    EXPECT_EQ(m_Manager->GetAllResources().begin()->second.GetInstanceID(), 2);
    EXPECT_EQ(m_Manager->GetDependentAssets()[0].m_Object.GetInstanceID(), 1004);
    EXPECT_EQ(m_Manager->GetDependentAssets()[0].m_Dependencies[0].GetInstanceID(), 1006);
}
} // namespace
