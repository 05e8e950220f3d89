#pragma once
// For test fixtures' tear-down: destroys every object a test left alive, components before their game objects, as
// the object system destroys them.

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/GameCode/Component.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/GameCode/GameObject.h"
#include "Testing/ObjectsOfClassCleanup.h"

#include <vector>

inline void DestroyLeftoverObjectsForTests()
{
    for (SInt32 classID : {Component::kClassID, Object::kClassID})
        DestroyObjectsOfClassForTests(classID);
}

// Destroys every live game object whole, as a scene unloads them, so components that reach their siblings as they go
// find them still alive. Game objects that go with an earlier one (its children) are skipped.
inline void DestroyGameObjectsForTests()
{
    dynamic_array<Object*> gameObjects;
    Object::FindObjectsOfClass(kClassIDGameObject, &gameObjects, false);
    std::vector<SInt32> ids;
    for (Object* object : gameObjects)
        ids.push_back(object->GetInstanceID());
    for (SInt32 id : ids)
        if (auto* gameObject = static_cast<GameObject*>(Object::FindByInstanceID(id)))
            DestroyObjectImmediately(gameObject);
}
