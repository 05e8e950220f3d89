/*
 * Keeps the table from instance ID to live object and carries objects through it: an ID is handed
 * out or preset, entered under the lock, looked up, and taken out again by the destructor. Lookups
 * that miss are passed on to the persistent manager through a hook table, and managed wrappers are
 * reached through a second one; with no table set, those steps yield null or do nothing. Writers
 * share one re-entrant lock, while the main thread reads through an atomically published map
 * pointer without it. The functions here call the persistent manager's hooks before taking that
 * lock or after dropping it, which keeps the lock order.
 */
#include "Runtime/BaseClasses/BaseObject.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Runtime/BaseClasses/PersistentManagerHooks.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <algorithm>
#include <atomic>
#include <type_traits>

namespace
{
// The counter holds the last ID handed out, not the next one, so this start value is itself never
// assigned.
constexpr SInt32 kFirstRunTimeCounter = -10;
constexpr SInt32 kLoweredRunTimeCounter = -10000;

// The mutex is built on the first call, so code that runs during static initialisation can already
// lock it.
Mutex& GetObjectRegistryMutex()
{
    static Mutex mutex;
    return mutex;
}

// Everything below is guarded by the object-registry lock, except the map pointer, which lock-free readers load,
// and the hook tables.
std::atomic<InstanceIDMap*> s_InstanceIDMap{nullptr};
SInt32 s_RunTimeCounter = kFirstRunTimeCounter;
std::atomic<bool> s_DestroyImmediateForbidden{false};
// Only the pointer is kept, so a registered table must stay alive for as long as it is set.
std::atomic<const PersistentManagerHooks*> s_PersistentHooks{nullptr};
std::atomic<const ScriptWrapperHooks*> s_WrapperHooks{nullptr};

// The map for a writer holding the lock; made on first need so that objects can exist before start-up made it.
InstanceIDMap& WritableMap()
{
    InstanceIDMap* map = s_InstanceIDMap.load(std::memory_order_relaxed);
    if (map == nullptr)
    {
        // This takes the registry lock a second time on a thread that already holds it, so the
        // mutex has to stay re-entrant.
        CreateInstanceIDMap(kInstanceIDMapInitialSize);
        map = s_InstanceIDMap.load(std::memory_order_relaxed);
    }
    return *map;
}

// Inserts under the lock the caller holds. Slot arrays that a rebuild replaced are freed once the main thread,
// the only lock-free reader, is the one writing: it cannot be inside a lookup at the same time.
bool InsertLocked(SInt32 instanceID, Object* object)
{
    InstanceIDMap& map = WritableMap();
    const bool inserted = map.insert({instanceID, object}).inserted;
    if (map.HasRetiredTables() && Thread::IsMainThread())
        map.ReleaseRetiredTables();
    return inserted;
}

const PersistentManagerHooks* PersistentHooks()
{
    // Pairs with the release store in the setter: a thread that sees the pointer also sees the
    // table's filled-in entries.
    return s_PersistentHooks.load(std::memory_order_acquire);
}

const ScriptWrapperHooks* WrapperHooks()
{
    return s_WrapperHooks.load(std::memory_order_acquire);
}

void MakeUnpersistent(SInt32 instanceID, UnpersistMode mode)
{
    const PersistentManagerHooks* hooks = PersistentHooks();
    if (hooks != nullptr && hooks->MakeObjectUnpersistent != nullptr)
        hooks->MakeObjectUnpersistent(instanceID, mode);
}

// Shared walk behind the two class queries. Element decides which half of a map entry is appended,
// the ID or the object, and idOf yields the instance ID to sort by. With a null output it only
// counts.
template <typename Element, typename IDOf>
SInt32 CollectObjectsOfClass(SInt32 classID, dynamic_array<Element>* output, bool sorted, IDOf idOf)
{
    InstanceIDMap* map = GetInstanceIDMap();
    if (map == nullptr)
        return 0;
    // Results are appended, so the sort must start here. With three elements already in the array
    // and two matches, only elements 3 and 4 are sorted and the caller's first three stay where
    // they were.
    const UInt32 firstNew = output != nullptr ? output->size() : 0;
    SInt32 count = 0;
    for (InstanceIDMap::iterator it = map->begin(), end = map->end(); it != end; ++it)
    {
        const InstanceIDMap::Entry entry = *it;
        if (entry.second == nullptr || !ClassDerivesFromClassID(entry.second->GetClassID(), classID))
            continue;
        ++count;
        if (output != nullptr)
        {
            if constexpr (std::is_same_v<Element, SInt32>)
                output->push_back(entry.first);
            else
                output->push_back(entry.second);
        }
    }
    if (sorted && output != nullptr)
        std::sort(output->begin() + firstNew, output->end(),
                  [&](const Element& a, const Element& b) { return idOf(a) < idOf(b); });
    return count;
}
} // namespace

// --- Registry state ---

InstanceIDMap* GetInstanceIDMap()
{
    return s_InstanceIDMap.load(std::memory_order_acquire);
}

void CreateInstanceIDMap(UInt32 expectedSize)
{
    ObjectRegistryLock lock;
    // The test is made under the lock, so when two threads race to create the map the second one
    // keeps the first one's. An existing map is not resized to the new expected size.
    if (s_InstanceIDMap.load(std::memory_order_relaxed) == nullptr)
        s_InstanceIDMap.store(TAVIX_NEW(InstanceIDMap, kMemSTL)(expectedSize), std::memory_order_release);
}

void DestroyInstanceIDMap()
{
    ObjectRegistryLock lock;
    // The pointer is swapped out before the delete, so a lookup that starts afterwards sees null
    // and not a map being torn down. A later insert makes a new map.
    InstanceIDMap* map = s_InstanceIDMap.exchange(nullptr, std::memory_order_acq_rel);
    TAVIX_DELETE(map, kMemSTL);
}

void ResetObjectRegistryForTests()
{
    ObjectRegistryLock lock;
    if (InstanceIDMap* map = s_InstanceIDMap.load(std::memory_order_relaxed))
    {
        // The map is emptied but kept, and the counter restarts, so the next run-time object gets
        // -12 again.
        map->Clear();
        map->ReleaseRetiredTables();
    }
    s_RunTimeCounter = kFirstRunTimeCounter;
}

void SetPersistentManagerHooks(const PersistentManagerHooks* hooks)
{
    s_PersistentHooks.store(hooks, std::memory_order_release);
}

const PersistentManagerHooks* GetPersistentManagerHooks()
{
    return PersistentHooks();
}

void SetScriptWrapperHooks(const ScriptWrapperHooks* hooks)
{
    s_WrapperHooks.store(hooks, std::memory_order_release);
}

void LockObjectRegistry()
{
    GetObjectRegistryMutex().Lock();
}

void UnlockObjectRegistry()
{
    GetObjectRegistryMutex().Unlock();
}

// --- Object ---

Object::Object(MemLabel label, SInt32 creationMode) : m_MemLabel(label)
{
    (void)creationMode;
}

Object::~Object()
{
    // Only the entry of this very object leaves the map: when a second object was given an ID that another live
    // object holds, its destruction must not make the live one unfindable.
    if (m_InstanceID != 0)
    {
        // A relaxed load is enough because the destructor runs under the registry lock, which also
        // guards replacing the map.
        if (InstanceIDMap* map = s_InstanceIDMap.load(std::memory_order_relaxed))
            map->EraseIfMapsTo(m_InstanceID, this);
    }
    SetScriptWrapper(nullptr);
    // A weak handle left by WeakenScriptWrapper has no wrapper beside it; it dies with the object all the same.
    if (m_ScriptHandle != 0)
    {
        if (const ScriptWrapperHooks* hooks = WrapperHooks())
            hooks->FreeHandle(m_ScriptHandle);
        m_ScriptHandle = 0;
    }
    // Cleared last, because the map removal above needs the ID.
    m_InstanceID = 0;
}

void Object::SetPersistentFlag(bool persistent)
{
    m_Flags = persistent ? (m_Flags | kPersistentFlag) : (m_Flags & ~UInt32(kPersistentFlag));
}

void Object::ClearAfterCopy()
{
    m_HideFlags &= ~UInt32(kHideFlagsMask);
}

void Object::SetHideFlags(SInt32 flags)
{
    // Bits outside the mask are dropped from the argument and kept in the word: with 0x25 stored,
    // passing 0x13 gives 0x20 | 0x3 = 0x23.
    m_HideFlags = (m_HideFlags & ~UInt32(kHideFlagsMask)) | (UInt32(flags) & kHideFlagsMask);
}

void Object::SetTemporaryFlags(UInt32 flags)
{
    // The mirror case of SetHideFlags: with 0x23 stored, passing 0x1F gives 0x3 | 0x10 = 0x13.
    m_HideFlags = (m_HideFlags & ~UInt32(kTemporaryFlagsMask)) | (flags & kTemporaryFlagsMask);
}

// --- Managed wrapper ---

void Object::SetScriptWrapper(ScriptingObjectPtr wrapper)
{
    const ScriptWrapperHooks* hooks = WrapperHooks();
    if (hooks == nullptr)
        return;
    if (wrapper != nullptr)
    {
        // The old handle value is overwritten without being freed, which is why the object must
        // not own a handle at this point.
        m_ScriptHandle = hooks->NewHandle(wrapper, true);
        m_ScriptWrapper.store(wrapper, std::memory_order_release);
        return;
    }
    // Tests the wrapper and not the handle, so an object that holds only a weak handle passes
    // through unchanged and keeps it.
    if (ScriptingObjectPtr current = m_ScriptWrapper.load(std::memory_order_relaxed))
    {
        hooks->ClearCachedPtr(current);
        hooks->FreeHandle(m_ScriptHandle);
        m_ScriptHandle = 0;
        m_ScriptWrapper.store(nullptr, std::memory_order_release);
    }
}

void Object::WeakenScriptWrapper()
{
    const ScriptWrapperHooks* hooks = WrapperHooks();
    if (hooks == nullptr || m_ScriptHandle == 0)
        return;
    ScriptingObjectPtr target = hooks->GetTarget(m_ScriptHandle);
    // The weak handle is made while the strong one still holds the target. Freeing the strong one
    // first would let the managed object be collected in between.
    const UInt32 weak = hooks->NewWeakHandle(target, true);
    if (ScriptingObjectPtr current = m_ScriptWrapper.load(std::memory_order_relaxed))
    {
        hooks->ClearCachedPtr(current);
        hooks->FreeHandle(m_ScriptHandle);
        m_ScriptWrapper.store(nullptr, std::memory_order_release);
    }
    m_ScriptHandle = weak;
}

bool Object::StrengthenScriptWrapper()
{
    const ScriptWrapperHooks* hooks = WrapperHooks();
    if (hooks == nullptr || m_ScriptHandle == 0)
        return false;
    // The target is fetched before the handle is freed, since a freed handle can no longer be
    // asked for it.
    ScriptingObjectPtr target = hooks->GetTarget(m_ScriptHandle);
    hooks->FreeHandle(m_ScriptHandle);
    m_ScriptHandle = 0;
    // The managed object was collected. The weak handle is already gone, so the object is left
    // with no handle and can be given a fresh wrapper.
    if (target == nullptr)
        return false;
    SetScriptWrapper(target);
    return true;
}

// --- Instance IDs ---

Object* Object::AssignNewInstanceID(Object* object)
{
    ObjectRegistryLock lock;
    return AssignNewInstanceIDUnlocked(object);
}

Object* Object::AssignNewInstanceIDUnlocked(Object* object)
{
    // Stepping before use makes the first ID -12, and steps of two keep run-time IDs even.
    s_RunTimeCounter -= 2;
    object->m_InstanceID = s_RunTimeCounter;
    InsertLocked(object->m_InstanceID, object);
    return object;
}

bool Object::RegisterInstanceIDLocked(Object* object)
{
    ObjectRegistryLock lock;
    return RegisterInstanceID(object);
}

bool Object::RegisterInstanceID(Object* object)
{
    if (object->m_InstanceID == 0)
        return false;
    return InsertLocked(object->m_InstanceID, object);
}

SInt32 Object::LowerInstanceIDCounter()
{
    ObjectRegistryLock lock;
    // The counter only ever moves down, so no ID is handed out twice. From -50 it jumps to -10000
    // and the next ID is -10002; from -10400 it stays. The return value is the fixed boundary in
    // both cases.
    if (s_RunTimeCounter > kLoweredRunTimeCounter)
        s_RunTimeCounter = kLoweredRunTimeCounter;
    return kLoweredRunTimeCounter;
}

// --- Finding and loading ---

Object* Object::FindByInstanceID(SInt32 instanceID)
{
    const InstanceIDMap* map = s_InstanceIDMap.load(std::memory_order_acquire);
    return map != nullptr ? map->Lookup(instanceID) : nullptr;
}

Object* Object::FindByInstanceIDLocked(SInt32 instanceID)
{
    // The lock covers the lookup only. It does not keep the returned object alive after the
    // return.
    ObjectRegistryLock lock;
    return FindByInstanceID(instanceID);
}

bool Object::IsInstanceIDAvailable(SInt32 instanceID)
{
    // The lock is dropped before asking the persistent manager, whose file-table lock comes first in lock order.
    if (FindByInstanceIDLocked(instanceID) != nullptr)
        return true;
    const PersistentManagerHooks* hooks = PersistentHooks();
    return hooks != nullptr && hooks->IsObjectAvailable != nullptr && hooks->IsObjectAvailable(instanceID);
}

SInt32 Object::FindInstanceIDsOfClass(SInt32 classID, dynamic_array<SInt32>* instanceIDs, bool sorted)
{
    return CollectObjectsOfClass(classID, instanceIDs, sorted, [](SInt32 id) { return id; });
}

SInt32 Object::FindObjectsOfClass(SInt32 classID, dynamic_array<Object*>* objects, bool sorted)
{
    return CollectObjectsOfClass(classID, objects, sorted, [](const Object* o) { return o->GetInstanceID(); });
}

Object* LoadObjectByInstanceID(SInt32 instanceID)
{
    // Negative IDs belong to run-time objects, which no file can supply, so a miss on one ends
    // here.
    if (instanceID <= 0)
        return nullptr;
    const PersistentManagerHooks* hooks = PersistentHooks();
    if (hooks == nullptr || hooks->LoadObjectThreadSafe == nullptr)
        return nullptr;
    return hooks->LoadObjectThreadSafe(instanceID);
}

Object* FindOrLoadObjectAnyThread(SInt32 instanceID)
{
    if (Thread::IsMainThread())
    {
        if (instanceID == 0)
            return nullptr;
        if (Object* object = Object::FindByInstanceID(instanceID))
            return object;
        return LoadObjectByInstanceID(instanceID);
    }
    // The lock is released again before the read hook runs, for the same lock order as in
    // IsInstanceIDAvailable.
    if (Object* object = Object::FindByInstanceIDLocked(instanceID))
        return object;
    const PersistentManagerHooks* hooks = PersistentHooks();
    if (hooks == nullptr || hooks->ReadObjectByInstanceID == nullptr)
        return nullptr;
    return hooks->ReadObjectByInstanceID(instanceID);
}

void ClearLiveInstanceIDs(SInt32* instanceIDs, SInt32 count)
{
    // Held across the whole loop, so the array is checked against one state of the map and the
    // unlocked lookup is allowed on any thread.
    ObjectRegistryLock lock;
    for (SInt32 i = 0; i < count; ++i)
    {
        if (Object::FindByInstanceID(instanceIDs[i]) != nullptr)
            instanceIDs[i] = 0;
    }
}

Object* DereferencePPtr(SInt32 instanceID)
{
    if (instanceID == 0)
        return nullptr;
    if (Object* object = Object::FindByInstanceID(instanceID))
        return object;
    return LoadObjectByInstanceID(instanceID);
}

void RemapSerializedPPtr(const SerializedPPtr& pointer, SInt32& instanceID)
{
    // Set first, so the caller gets the null ID and not a stale value when no hook fills it in.
    instanceID = 0;
    const PersistentManagerHooks* hooks = PersistentHooks();
    if (hooks != nullptr && hooks->SerializedPPtrToInstanceID != nullptr)
        hooks->SerializedPPtrToInstanceID(pointer, instanceID);
}

void GetSerializedPPtrOfInstanceID(SInt32 instanceID, SerializedPPtr& pointer)
{
    pointer = {0, 0};
    const PersistentManagerHooks* hooks = PersistentHooks();
    if (hooks != nullptr && hooks->InstanceIDToSerializedPPtr != nullptr)
        hooks->InstanceIDToSerializedPPtr(instanceID, pointer);
}

// --- Destruction ---

void DeleteObjectUnlocked(Object* object)
{
    if (object == nullptr)
        return;
    // Copied out now because the member no longer exists once the destructor has run, yet the free
    // needs it.
    const MemLabel label = object->m_MemLabel;
    // The block starts at the most derived object, which is where the factory allocated it.
    void* memory = dynamic_cast<void*>(object);
    // The destructor is virtual, so this runs the whole chain from the most derived class. Its
    // last part, Object's, removes the map entry, so the ID stops resolving before the memory is
    // freed.
    object->~Object();
    FreeMemory(memory, label);
}

void DestroyObjectInstance(Object* object)
{
    if (object == nullptr)
        return;
    if (object->IsPersistent())
        MakeUnpersistent(object->GetInstanceID(), kUnpersistDestroyed);
    // Taken only after the persistent manager has let go of the object, because its file-table
    // lock must not be requested while this one is held.
    ObjectRegistryLock lock;
    DeleteObjectUnlocked(object);
}

void DestroyObjectByInstanceID(SInt32 instanceID)
{
    // Unlike DestroyObjectInstance, this runs without checking the persistent flag, and also when
    // no live object has the ID.
    MakeUnpersistent(instanceID, kUnpersistForgetID);
    ObjectRegistryLock lock;
    // Lookup and delete share one hold of the lock, so no other thread can destroy the object
    // between them. An ID that is not live gives null, which is ignored.
    DeleteObjectUnlocked(Object::FindByInstanceID(instanceID));
}

void SetDestroyImmediateForbidden(bool forbidden)
{
    // Relaxed order suffices because the flag publishes no other data. The destroy functions above
    // do not consult it; callers have to ask.
    s_DestroyImmediateForbidden.store(forbidden, std::memory_order_relaxed);
}

bool IsDestroyImmediateForbidden()
{
    return s_DestroyImmediateForbidden.load(std::memory_order_relaxed);
}
