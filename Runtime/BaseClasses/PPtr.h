#pragma once
// PPtr<T>: a persistent pointer in memory, one instance ID typed by the class it refers to. Dereferencing finds
// the live object (main thread, no lock) and otherwise loads it through the persistent manager; an object of
// another class than T reads as null, so a wrong reference in a file never becomes a wrongly typed pointer.

#include "Runtime/BaseClasses/BaseObject.h"

// The object with this ID: 0 gives null, then the live object, then a load (main thread).
Object* DereferencePPtr(SInt32 instanceID);

template <typename T> class PPtr
{
public:
    PPtr() = default;
    explicit PPtr(SInt32 instanceID) : m_InstanceID(instanceID) {}
    PPtr(const T* object) : m_InstanceID(object != nullptr ? object->GetInstanceID() : 0) {}

    SInt32 GetInstanceID() const { return m_InstanceID; }
    void SetInstanceID(SInt32 instanceID) { m_InstanceID = instanceID; }
    bool IsNull() const { return m_InstanceID == 0; }

    // The object, or null when the ID is 0, names nothing that can be found or loaded, or names another class.
    T* Get() const
    {
        Object* object = DereferencePPtr(m_InstanceID);
        return Object::ClassDerivesFrom(object, T::kClassID) ? static_cast<T*>(object) : nullptr;
    }
    operator T*() const { return Get(); }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }

    bool operator==(const PPtr& other) const { return m_InstanceID == other.m_InstanceID; }
    bool operator<(const PPtr& other) const { return m_InstanceID < other.m_InstanceID; }

private:
    SInt32 m_InstanceID = 0;
};
