/*
 * Sorts objects into class groups as they are added and later awakes them group by group. Add
 * files an instance ID under the group GroupOf picks; AwakeAll and SortAndAwakeAll both run
 * AwakeGroups, which looks each ID up again. A pass leaves the items in place, so a second one
 * would go through them again.
 */
#include "Runtime/Serialize/PendingAwakeList.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassIDs.h"

#include <algorithm>

namespace
{
// The values index m_Groups, so each must stay below kGroupCount; the order of awaking comes from
// kAwakeOrder alone.
enum Group
{
    kAssetGroup = 0,
    kGameObjectGroup = 1,
    kTerrainDataGroup = 2,
    kMonoBehaviourGroup = 3,
    kRigidbodyGroup = 4,
};
// Rigid bodies hold state that game objects and components read on awake, so they come right after the assets.
constexpr int kAwakeOrder[] = {kAssetGroup, kRigidbodyGroup, kGameObjectGroup, kTerrainDataGroup, kMonoBehaviourGroup};
} // namespace

PendingAwakeList::PendingAwakeList()
{
    for (dynamic_array<Item>& group : m_Groups)
        group = dynamic_array<Item>(kMemSerialization);
}

int PendingAwakeList::GroupOf(SInt32 classID)
{
    // The specific classes come before the component test, which would otherwise claim those that
    // derive from Component.
    if (classID == kClassIDMonoBehaviour)
        return kMonoBehaviourGroup;
    if (classID == kClassIDTerrainData)
        return kTerrainDataGroup;
    if (classID == kClassIDRigidbody)
        return kRigidbodyGroup;
    if (classID == kClassIDGameObject || ClassDerivesFromClassID(classID, kClassIDComponent))
        return kGameObjectGroup;
    return kAssetGroup;
}

void PendingAwakeList::Add(Object& object)
{
    SInt32 classID = object.GetClassID();
    m_Groups[GroupOf(classID)].push_back(Item{object.GetInstanceID(), classID});
}

void PendingAwakeList::Reserve(UInt32 n)
{
    // How the classes will split is unknown here, so n = 100 makes room for 500 items.
    for (dynamic_array<Item>& group : m_Groups)
        group.reserve(n);
}

void PendingAwakeList::AwakeAll(AwakeMode awakeMode)
{
    AwakeGroups(awakeMode, false);
}

void PendingAwakeList::SortAndAwakeAll(AwakeMode awakeMode)
{
    AwakeGroups(awakeMode, true);
}

void PendingAwakeList::AwakeGroups(AwakeMode awakeMode, bool sorted)
{
    for (int groupIndex : kAwakeOrder)
    {
        dynamic_array<Item>& group = m_Groups[groupIndex];
        if (sorted)
            std::sort(group.begin(), group.end(),
                      [](const Item& a, const Item& b) { return a.instanceID < b.instanceID; });
        // Awake code may add to the list; indexing keeps the walk valid if the array grows.
        for (UInt32 i = 0; i < group.size(); ++i)
        {
            SInt32 instanceID = group[i].instanceID;
            if (instanceID == 0)
                continue;
            Object* object = Object::FindByInstanceID(instanceID);
            // An ID with no live object is skipped only when loading gives none either.
            if (object == nullptr)
                object = LoadObjectByInstanceID(instanceID);
            if (object != nullptr)
                object->AwakeObject(awakeMode);
        }
    }
}

void AwakeLoadedObject(Object& object, const TypeTree* storedTypeTree, AwakeMode awakeMode)
{
    (void)storedTypeTree;
    // Awakes at once, outside the group order.
    object.AwakeObject(awakeMode);
}
