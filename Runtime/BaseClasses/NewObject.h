#pragma once
// Typed creation of objects made in memory rather than loaded from a file: built-in resources, the data writer's
// objects, tests and benchmarks all make theirs through these two.

#include "Runtime/BaseClasses/BaseObject.h"

// A new object of class T with a fresh run-time instance ID, as the class factory makes it; its fields are not yet
// set to the class's defaults.
template <class T> T* NewObject(MemLabel label = kMemBaseObject)
{
    return static_cast<T*>(Object::CreateObjectOfClass(T::kClassID, 0, label, kCreateObjectDefault));
}

// The same, reset to the class's defaults, as code creates one. Null when the class is not registered.
template <class T> T* NewResetObject(MemLabel label = kMemBaseObject)
{
    T* object = NewObject<T>(label);
    if (object != nullptr)
        object->Reset();
    return object;
}
