#pragma once
// For test fixtures' tear-down: destroys every object a test left alive, components before their game objects, as
// the object system destroys them.

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/GameCode/Component.h"
#include "Testing/ObjectsOfClassCleanup.h"

inline void DestroyLeftoverObjectsForTests()
{
    for (SInt32 classID : {Component::kClassID, Object::kClassID})
        DestroyObjectsOfClassForTests(classID);
}
