#pragma once
// LazyObjectPtr<T>: a reference held in one word that is either a pointer to a live object or an instance ID not
// resolved yet. Readers of stored data keep every reference unresolved (ID | 1: instance IDs are even, so the low bit
// tells the two apart, and objects are aligned, so a pointer never has it); the first use finds the object, or loads
// it, and replaces the word with the pointer (possibly null), so every later use is a plain read. Component lists,
// the owner of a component and the transform hierarchy use it: they are walked every frame.
//
// An object of another class than T resolves to null, so a wrong reference in a file never becomes a wrongly typed
// pointer. Resolving uses the main thread's lock-free lookup and may load: main thread only.

#include "Runtime/BaseClasses/PPtr.h"

#include <cstdint>

template <class T> class LazyObjectPtr
{
public:
    LazyObjectPtr() = default;
    LazyObjectPtr(T* object) { Set(object); }

    // The object: resolved on first use, then cached.
    T* Get() const
    {
        if ((m_Word & kUnresolvedBit) == 0)
            return reinterpret_cast<T*>(m_Word);
        Object* object = DereferencePPtr(UnresolvedInstanceID());
        T* typed = Object::ClassDerivesFrom(object, T::kClassID) ? static_cast<T*>(object) : nullptr;
        m_Word = reinterpret_cast<std::uintptr_t>(typed);
        return typed;
    }
    operator T*() const { return Get(); }
    T* operator->() const { return Get(); }

    // Stores a live object (or null).
    void Set(T* object) { m_Word = reinterpret_cast<std::uintptr_t>(object); }
    LazyObjectPtr& operator=(T* object)
    {
        Set(object);
        return *this;
    }
    // Stores an instance ID to be resolved at first use; 0 resolves to null.
    void SetInstanceID(SInt32 instanceID) { m_Word = std::uintptr_t(std::intptr_t(instanceID)) | kUnresolvedBit; }

    // The referenced instance ID without resolving: the stored ID, else the object's, else 0.
    SInt32 GetInstanceID() const
    {
        if ((m_Word & kUnresolvedBit) != 0)
            return UnresolvedInstanceID();
        T* object = reinterpret_cast<T*>(m_Word);
        return object != nullptr ? object->GetInstanceID() : 0;
    }
    bool IsResolved() const { return (m_Word & kUnresolvedBit) == 0; }

private:
    static constexpr std::uintptr_t kUnresolvedBit = 1;

    SInt32 UnresolvedInstanceID() const { return SInt32(std::intptr_t(m_Word & ~kUnresolvedBit)); }

    mutable std::uintptr_t m_Word = 0;
};
