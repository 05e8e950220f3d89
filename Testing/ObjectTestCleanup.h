#pragma once
// For test fixtures' tear-down: destroys every object a test left alive, components before their game objects, as
// the object system destroys them.

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/Component.h"

inline void DestroyLeftoverObjectsForTests()
{
    for (SInt32 classID : {Component::kClassID, Object::kClassID})
    {
        dynamic_array<Object*> leftovers;
        Object::FindObjectsOfClass(classID, &leftovers, false);
        for (Object* object : leftovers)
            DestroyObjectInstance(object);
    }
}
