#pragma once
// Object cloning: run-time copies of engine objects made through their stored form. Each source object is written
// by the binary writer into one in-memory block sink and read back into a fresh object of the same class; then every
// reference inside the copies that names a copied source is redirected to its copy, while references to anything
// outside the copied set keep naming the original. A game object is always copied whole: all its components and
// every game object below it in the Transform hierarchy. Copies are named "<name>(Clone)", optionally placed, and
// awoken together once all of them hold their data.
//
// The game-object/component links and the hierarchy links are not copied through the stored form (the writer skips
// them under kSkipGameObjectComponentLink): the collection step builds them on the copies directly.
//
// Main thread only.

#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/Types.h"
#include "Runtime/Utilities/dynamic_array.h"

class Object;
class GameObject;
class Component;

// The pairs (source instance ID, copy instance ID) of one clone, ascending by source ID, at most one per source.
// Allocated under "SerializationTemp".
class CloneTable
{
public:
    struct Pair
    {
        SInt32 source;
        SInt32 clone;
    };

    CloneTable();

    // Adds the pair unless the source is already there; false when it was.
    bool Insert(SInt32 source, SInt32 clone);
    // The copy of the source, or 0 when the source is not in the table.
    SInt32 Find(SInt32 source) const;
    bool Contains(SInt32 source) const;
    void Reserve(UInt32 n) { m_Pairs.reserve(n); }
    void Clear() { m_Pairs.clear(); }

    UInt32 size() const { return m_Pairs.size(); }
    const Pair* begin() const { return m_Pairs.begin(); }
    const Pair* end() const { return m_Pairs.end(); }

private:
    const Pair* LowerBound(SInt32 source) const;

    dynamic_array<Pair> m_Pairs;
};

// The object when it is a game object, a component's game object (null when it has none), otherwise null.
GameObject* GetGameObjectOf(Object* object);
// The object when its class derives from GameObject / Component, else null (null stays null).
GameObject* DynamicCastToGameObject(Object* object);
Component* DynamicCastToComponent(Object* object);

// A new empty object of the source's class with a run-time instance ID (label "BaseObject"); a script behaviour gets
// its source's script first (CloneScriptFunction), so its fields are known when they are read. Null when the class
// cannot be made.
Object* ProduceClone(Object& source);

// Copies the object with everything it owns (for a game object or a component: the whole game object from there
// downwards) and fills the table with every (source, copy) pair. The copy's internal references are redirected,
// every copied game object is flagged active; nothing is named or awoken. Returns the copy of the object itself
// (for a component: the copy of that component), or null when it could not be made.
Object* CloneObjectWithDependents(Object& object, CloneTable& table);
// Clears the hide flags of every copy in the table and awakes them all with mode 4, in pending-awake group order.
void AwakeClonedObjects(const CloneTable& table);

// The copy named "<name>(Clone)", every copy awoken; null when a script destroyed the copy in its Awake. The object
// must not be null.
Object* CloneSingleObject(Object& object);
// The copy named, its Transform (a game object's own, a component's game object's) at the world position and
// rotation; not awoken yet (AwakeClonedObjects with the same table does that).
Object* CloneAndPlaceObject(Object& object, const Vector3f& position, const Quaternionf& rotation, CloneTable& table);
// CloneAndPlaceObject, then every copy awoken: the copies are placed before any of them awakes. Null when a script
// destroyed the copy in its Awake.
Object* InstantiateObject(Object& object, const Vector3f& position, const Quaternionf& rotation);
