#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Serialize/PendingAwakeList.h"
#include "Testing/Serialize/SerializeObjectTest.h"
#include "Testing/StandInClasses.h"
#include "Testing/LogRecorder.h"

using namespace serializetest;

namespace awaketest
{
struct Awakening
{
    const char* name;
    SInt32 mode;
    SInt32 instanceID;
};
std::vector<Awakening> s_Awoken;

// Stand-ins with the class IDs and derivation the awake groups are made of; each records its awakening under its
// registered name.
class AwakeRecorder : public Object
{
public:
    using Object::Object;
    void AwakeObject(AwakeMode mode) override { s_Awoken.push_back({ClassNameOfObject(this), mode, GetInstanceID()}); }
};
using GameObject = StandIn<AwakeRecorder, kClassIDGameObject, "GameObject">;
using Component = StandIn<AwakeRecorder, kClassIDComponent, "Component">;
using Transform = StandIn<Component, kClassIDTransform, "Transform">;
using Material = StandIn<AwakeRecorder, kClassIDMaterial, "Material">;
using Rigidbody = StandIn<Component, kClassIDRigidbody, "Rigidbody">;
using MonoBehaviour = StandIn<Component, kClassIDMonoBehaviour, "MonoBehaviour">;
using TerrainData = StandIn<AwakeRecorder, kClassIDTerrainData, "TerrainData">;
} // namespace awaketest

using namespace awaketest;

class PendingAwakeListTest : public SerializeObjectTest
{
protected:
    void RegisterClasses() override
    {
        GameObject::Register();
        Component::Register();
        Transform::Register();
        Material::Register();
        Rigidbody::Register();
        MonoBehaviour::Register();
        TerrainData::Register();
        // The vector outlives each test, so records of an earlier test would otherwise show up in
        // the next one's order.
        s_Awoken.clear();
    }
    // An instance ID of 0 leaves the choice to the object system, which then gives a negative
    // run-time ID.
    template <typename T> static T* New(SInt32 instanceID = 0)
    {
        return static_cast<T*>(
            Object::CreateObjectOfClass(T::kClassID, instanceID, kMemBaseObject, kCreateObjectDefault));
    }
    static std::vector<std::string> AwokenNames()
    {
        std::vector<std::string> names;
        for (const auto& entry : s_Awoken)
            names.push_back(entry.name);
        return names;
    }
};

TEST_F(PendingAwakeListTest, GroupsAwakeInFixedOrder)
{
    PendingAwakeList list;
    list.Reserve(4);
    // Added in an order that differs from the expected one, so a list that merely kept the order
    // of adding would fail.
    list.Add(*New<MonoBehaviour>());
    list.Add(*New<Transform>());
    list.Add(*New<Rigidbody>());
    list.Add(*New<Material>());
    list.Add(*New<TerrainData>());
    list.Add(*New<GameObject>());
    list.AwakeAll(kAwakeFromCode);
    EXPECT_EQ(AwokenNames(), (std::vector<std::string>{"Material", "Rigidbody", "Transform", "GameObject",
                                                       "TerrainData", "MonoBehaviour"}));
    // The mode is compared as a plain number: kAwakeFromCode is 4 and must reach each object
    // unchanged.
    for (const auto& entry : s_Awoken)
        EXPECT_EQ(entry.mode, 4);
}

TEST_F(PendingAwakeListTest, SortingOrdersEachGroupByInstanceID)
{
    for (bool sorted : {false, true})
    {
        s_Awoken.clear();
        // The higher ID is created and added first, so the unsorted pass expects 20, 10 and the
        // run-time ID, and only sorting puts 10 before 20.
        Material* later = New<Material>(20);
        Material* earlier = New<Material>(10);
        Material* runTime = New<Material>();
        PendingAwakeList list;
        list.Add(*later);
        list.Add(*earlier);
        list.Add(*runTime);
        if (sorted)
            list.SortAndAwakeAll(kAwakeReadOnLoadingThread);
        else
            list.AwakeAll(kAwakeReadOnLoadingThread);
        std::vector<SInt32> order;
        for (const Awakening& entry : s_Awoken)
            order.push_back(entry.instanceID);
        // Run-time IDs are negative, so they come first in signed order.
        std::vector<SInt32> expected = sorted ? std::vector<SInt32>{runTime->GetInstanceID(), 10, 20}
                                              : std::vector<SInt32>{20, 10, runTime->GetInstanceID()};
        EXPECT_EQ(order, expected);
        ASSERT_EQ(s_Awoken.size(), 3u);
        // Both passes ask for IDs 10 and 20, so the objects of the first must be gone before the
        // second creates its own.
        DestroyObjectInstance(later);
        DestroyObjectInstance(earlier);
        DestroyObjectInstance(runTime);
    }
}

TEST_F(PendingAwakeListTest, MissingObjectsAreSkippedSilently)
{
    Material* kept = New<Material>();
    Material* destroyed = New<Material>();
    PendingAwakeList list;
    // The object to be destroyed is added first, so the list has to step over it and still reach
    // the one behind it. Destroying it only after Add leaves the list with an entry whose object
    // is gone.
    list.Add(*destroyed);
    list.Add(*kept);
    DestroyObjectInstance(destroyed);
    LogRecorder log;
    list.SortAndAwakeAll(kAwakeReadOnLoadingThread);
    EXPECT_EQ(AwokenNames(), (std::vector<std::string>{"Material"}));
    EXPECT_TRUE(log.Messages().empty());
}
