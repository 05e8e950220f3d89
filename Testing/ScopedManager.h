#pragma once
// A game manager made for a test and put in its slot for as long as the test needs it. Make creates one of the
// class (with a run-time ID) and stores it in the slot; Reset, or the end of the scope, empties the slot if it still
// holds the manager and destroys the manager if it still lives: a fixture's sweep of leftover objects, or the test
// itself, may have got there first. A fixture keeps one as a member and makes it in SetUp, once the class is
// registered.

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/NewObject.h"

template <class T> class ScopedManager
{
public:
    ScopedManager() = default;
    explicit ScopedManager(int slot, MemLabel label = kMemBaseObject) { Make(slot, label); }
    ~ScopedManager() { Reset(); }
    ScopedManager(const ScopedManager&) = delete;
    ScopedManager& operator=(const ScopedManager&) = delete;

    // A new manager of the class in the slot (0..22), after resetting the one held before; null (and the slot
    // emptied) when the class cannot be made.
    T* Make(int slot, MemLabel label = kMemBaseObject)
    {
        Reset();
        m_Manager = NewObject<T>(label);
        m_InstanceID = m_Manager != nullptr ? m_Manager->GetInstanceID() : 0;
        m_Slot = slot;
        SetManagerSlot(slot, m_Manager);
        return m_Manager;
    }

    void Reset()
    {
        if (m_Manager == nullptr)
            return;
        if (GetManagerSlot(m_Slot) == m_Manager)
            SetManagerSlot(m_Slot, nullptr);
        // Looked up by ID: the pointer may name an object destroyed already.
        if (Object::FindByInstanceID(m_InstanceID) == m_Manager)
            DestroyObjectInstance(m_Manager);
        m_Manager = nullptr;
        m_InstanceID = 0;
    }

    T* Get() const { return m_Manager; }
    T* operator->() const { return m_Manager; }
    T& operator*() const { return *m_Manager; }
    operator T*() const { return m_Manager; }

private:
    T* m_Manager = nullptr;
    SInt32 m_InstanceID = 0;
    int m_Slot = 0;
};
