#pragma once
// PendingAwakeList: objects created together (a batch read from files, a cloned hierarchy) collected so that they
// are awoken only once all of them hold their data, in a fixed order of groups: plain assets, then rigid bodies,
// then game objects and their components, then terrain data, then script behaviours. It holds instance IDs, not
// pointers, so an object destroyed meanwhile is simply skipped; it owns only its arrays.

#include "Runtime/BaseClasses/AwakeMode.h"
#include "Runtime/Utilities/Types.h"
#include "Runtime/Utilities/dynamic_array.h"

class Object;
class TypeTree;

class PendingAwakeList
{
public:
    PendingAwakeList();

    // Appends the object to the group of its class.
    void Add(Object& object);
    // Room for n items in every group.
    void Reserve(UInt32 n);
    // Awakes the groups in awake order, each group's items in the order they were added.
    void AwakeAll(AwakeMode awakeMode);
    // The same, each group sorted by ascending instance ID just before it is awoken.
    void SortAndAwakeAll(AwakeMode awakeMode);

private:
    struct Item
    {
        SInt32 instanceID;
        SInt32 classID;
    };
    enum
    {
        kGroupCount = 5
    };

    static int GroupOf(SInt32 classID);
    void AwakeGroups(AwakeMode awakeMode, bool sorted);

    dynamic_array<Item> m_Groups[kGroupCount];
};

// Awakes one object read on the main thread; the stored tree is passed along for the object's use and not read here.
void AwakeLoadedObject(Object& object, const TypeTree* storedTypeTree, AwakeMode awakeMode);
