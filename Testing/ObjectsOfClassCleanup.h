#pragma once
// For test fixtures' tear-down: destroys the objects of a class a test left alive, so the next test starts from an
// empty instance-ID map. Apart from ObjectTestCleanup.h because it needs no engine class but Object: tests that
// stand in their own classes for the engine's include it.

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Utilities/dynamic_array.h"

// Destroys every live object of the class and its subclasses, in no particular order.
inline void DestroyObjectsOfClassForTests(SInt32 classID)
{
    dynamic_array<Object*> leftovers;
    Object::FindObjectsOfClass(classID, &leftovers, false);
    for (Object* object : leftovers)
        DestroyObjectInstance(object);
}
