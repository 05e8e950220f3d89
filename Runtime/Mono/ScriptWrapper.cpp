/*
 * Ties engine objects to managed ones through garbage-collector handles and raw field writes at
 * the MonoObjectLayout offsets. GetScriptWrapper is the centre: it returns the attached wrapper or
 * makes one and publishes it through AttachScriptWrapper, and the lookups by instance ID end in
 * it. The hook table lets the object system work with handles through plain function pointers.
 * Native records use a pinned handle slot instead, and their releases wait in a locked queue until
 * ProcessDeferredWrapperReleases runs them.
 */
#include "Runtime/Mono/ScriptWrapper.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/ManagedExceptionReport.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Threads/Mutex.h"

#include <utility>

namespace
{
unsigned char* Bytes(MonoObject* object)
{
    return reinterpret_cast<unsigned char*>(object);
}

void WriteWrapperFields(MonoObject* wrapper, SInt32 instanceID, void* nativePointer)
{
    *reinterpret_cast<SInt32*>(Bytes(wrapper) + MonoObjectLayout::kWrapperInstanceIDOffset) = instanceID;
    *reinterpret_cast<void**>(Bytes(wrapper) + MonoObjectLayout::kWrapperCachedPtrOffset) = nativePointer;
}

// Either kind keeps its target alive until the handle is freed; a pinned one also stops the
// collector from moving the object, so its raw address stays valid.
UInt32 NewHandle(ScriptingObjectPtr object, bool pinned)
{
    return gMono.mono_gchandle_new(static_cast<MonoObject*>(object), pinned);
}

UInt32 NewWeakHandle(ScriptingObjectPtr object, bool trackResurrection)
{
    return gMono.mono_gchandle_new_weakref(static_cast<MonoObject*>(object), trackResurrection);
}

ScriptingObjectPtr GetTarget(UInt32 handle)
{
    return gMono.mono_gchandle_get_target(handle);
}

void FreeHandle(UInt32 handle)
{
    gMono.mono_gchandle_free(handle);
}

// Only the pointer goes; the instance ID stays in the wrapper, and IsNullEngineObject uses it to
// look the object up again.
void ClearCachedPtr(ScriptingObjectPtr object)
{
    *reinterpret_cast<void**>(Bytes(static_cast<MonoObject*>(object)) + MonoObjectLayout::kWrapperCachedPtrOffset) =
        nullptr;
}

// Filled by position, so the order must follow the fields of ScriptWrapperHooks. NewHandle and
// NewWeakHandle share a signature: swapping them would still compile.
const ScriptWrapperHooks kRuntimeHandleHooks = {&NewHandle, &NewWeakHandle, &GetTarget, &FreeHandle, &ClearCachedPtr};

MonoClass* EngineObjectClass()
{
    // The slot is tested first because Instance() is meant for a manager that exists; without one
    // the callers get null and treat the object as no engine object.
    if (GetManagerSlot(kMonoManagerSlot) == nullptr)
        return nullptr;
    return MonoManager::Instance().GetCommonClasses().engineObject;
}

// The queue of releases that finalizers hand to the main thread.
struct DeferredRelease
{
    NativeRecordRelease release;
    void* record;
};
Mutex s_DeferredReleaseLock;
// Built on first use. The reference may be used only while s_DeferredReleaseLock is held, as the
// three functions at the end do.
EngineVector<DeferredRelease>& DeferredReleases()
{
    static EngineVector<DeferredRelease> releases;
    return releases;
}
} // namespace

void InstallScriptWrapperHooks()
{
    SetScriptWrapperHooks(&kRuntimeHandleHooks);
}

void UninstallScriptWrapperHooks()
{
    SetScriptWrapperHooks(nullptr);
}

// --- Wrappers ---

MonoObject* GetScriptWrapper(Object* object)
{
    if (object == nullptr)
        return nullptr;
    if (ScriptingObjectPtr existing = object->GetScriptWrapper())
        return static_cast<MonoObject*>(existing);
    const SInt32 classID = object->GetClassID();
    // A behaviour with a script instance has already returned above, so reaching this point means
    // it has none, and a plain wrapper must not take its place.
    if (classID == kClassIDMonoBehaviour)
        return nullptr;
    MonoObject* wrapper = CreateScriptWrapperObject(classID);
    if (wrapper == nullptr)
        return nullptr;
    // The result may differ from the wrapper just made: if another thread attached one first, that
    // one is returned and the new one, which nothing refers to, is left to the collector.
    return AttachScriptWrapper(wrapper, object);
}

MonoObject* CreateScriptWrapperObject(SInt32 classID)
{
    MonoVTable* const* vtables = GetClassIDToVTable();
    if (vtables == nullptr || classID < 0)
        return nullptr;
    // The table covers every registered class ID; ClassIDToScriptingClass answers whether the ID is inside it.
    if (ClassIDToScriptingClass(classID) == nullptr || vtables[classID] == nullptr)
        return nullptr;
    return gMono.mono_object_new_alloc_specific(vtables[classID]);
}

MonoObject* AttachScriptWrapper(MonoObject* wrapper, Object* object)
{
    ObjectRegistryLock lock;
    if (ScriptingObjectPtr existing = object->GetScriptWrapper())
        return static_cast<MonoObject*>(existing);
    WriteWrapperFields(wrapper, object->GetInstanceID(), object);
    object->SetScriptWrapper(wrapper);
    return wrapper;
}

MonoObject* InstanceIDToScriptWrapper(SInt32 instanceID)
{
    if (instanceID == 0)
        return nullptr;
    // Objects already in memory are found without a load; a failed load leaves null, which
    // GetScriptWrapper passes on.
    Object* object = Object::FindByInstanceID(instanceID);
    if (object == nullptr)
        object = LoadObjectByInstanceID(instanceID);
    return GetScriptWrapper(object);
}

MonoObject* InstanceIDToScriptWrapperThreadSafe(SInt32 instanceID, bool threadSafe)
{
    if (!threadSafe)
        return InstanceIDToScriptWrapper(instanceID);
    if (instanceID == 0)
        return nullptr;
    {
        // Held across GetScriptWrapper so that the object found cannot leave the registry before
        // it is wrapped. AttachScriptWrapper takes the same lock again on this thread, so the lock
        // must be re-entrant. The block ends before the loading path below.
        ObjectRegistryLock lock;
        if (Object* live = Object::FindByInstanceIDLocked(instanceID))
            return GetScriptWrapper(live);
    }
    return GetScriptWrapper(FindOrLoadObjectAnyThread(instanceID));
}

SInt32 ManagedWrapperInstanceID(MonoObject* object)
{
    if (object == nullptr)
        return 0;
    MonoClass* engineObject = EngineObjectClass();
    // The class test must come before the read: in an object of another class the bytes at that
    // offset are something else.
    if (engineObject == nullptr ||
        !gMono.mono_class_is_subclass_of(gMono.mono_object_get_class(object), engineObject, false))
        return 0;
    return *reinterpret_cast<SInt32*>(Bytes(object) + MonoObjectLayout::kWrapperInstanceIDOffset);
}

void* ManagedWrapperCachedPtr(MonoObject* wrapper)
{
    // Reads without a test, so the caller must pass a wrapper that is neither null nor of a class
    // outside the engine's objects.
    return *reinterpret_cast<void**>(Bytes(wrapper) + MonoObjectLayout::kWrapperCachedPtrOffset);
}

MonoClass* ClassIDToScriptingClass(SInt32 classID)
{
    if (GetManagerSlot(kMonoManagerSlot) == nullptr)
        return nullptr;
    return MonoManager::Instance().ClassIDToScriptingClass(classID);
}

MonoArray* CreateManagedObjectArray(const EngineVector<Object*>& objects, MonoClass* elementClass)
{
    MonoArray* array = gMono.mono_array_new(gMono.mono_domain_get(), elementClass, objects.size());
    if (array == nullptr)
        return nullptr;
    for (std::size_t i = 0; i < objects.size(); ++i)
        SetManagedArrayElement(array, i, GetScriptWrapper(objects[i]));
    return array;
}

namespace
{
// A cleared pointer alone does not make the object null: if its instance ID can still be found or
// loaded, it counts as present. The comparison can therefore trigger a load.
bool IsNullEngineObject(MonoObject* object)
{
    if (object == nullptr)
        return true;
    if (ManagedWrapperCachedPtr(object) != nullptr)
        return false;
    return FindOrLoadObjectAnyThread(
               *reinterpret_cast<SInt32*>(Bytes(object) + MonoObjectLayout::kWrapperInstanceIDOffset)) == nullptr;
}
} // namespace

bool CompareBaseObjects(MonoObject* a, MonoObject* b)
{
    const bool aNull = IsNullEngineObject(a);
    const bool bNull = IsNullEngineObject(b);
    // Settled before the IDs are read, since either argument may be null. Null against a wrapper
    // whose object is gone gives true; null against a live object gives false. Two live ones are
    // equal when their IDs are, even if the managed objects differ.
    if (aNull || bNull)
        return aNull && bNull;
    return *reinterpret_cast<SInt32*>(Bytes(a) + MonoObjectLayout::kWrapperInstanceIDOffset) ==
           *reinterpret_cast<SInt32*>(Bytes(b) + MonoObjectLayout::kWrapperInstanceIDOffset);
}

// --- Handle slots ---

MonoObject* ScriptObjectFromHandleSlot(UInt32* slot, MonoClass* klass)
{
    // The object stores the address of the slot, not its value, so the slot must not move or be
    // freed before FreeScriptObjectHandleSlot has run.
    if (slot == nullptr)
        return nullptr;
    if (*slot != 0)
    {
        if (MonoObject* target = gMono.mono_gchandle_get_target(*slot))
            return target;
        // The handle has outlived its target; it is freed before the slot is reused, or its table
        // entry would leak.
        gMono.mono_gchandle_free(*slot);
        *slot = 0;
    }
    // The runtime asserts on a null class; the class comes from the engine assembly, which may lack it.
    MonoObject* object = klass != nullptr ? gMono.mono_object_new(gMono.mono_domain_get(), klass) : nullptr;
    // The slot is still 0 here, so a later call tries again.
    if (object == nullptr)
        return nullptr;
    *slot = gMono.mono_gchandle_new(object, true);
    *reinterpret_cast<UInt32**>(Bytes(object) + MonoObjectLayout::kNativeRecordOffset) = slot;
    return object;
}

void FreeScriptObjectHandleSlot(UInt32* slot)
{
    if (slot == nullptr || *slot == 0)
        return;
    // Must happen while the handle is valid, as it is the way to the object. Scripts may keep the
    // object longer than the record, and then find a null address.
    if (MonoObject* target = gMono.mono_gchandle_get_target(*slot))
        *reinterpret_cast<void**>(Bytes(target) + MonoObjectLayout::kNativeRecordOffset) = nullptr;
    gMono.mono_gchandle_free(*slot);
    *slot = 0;
}

// --- Managed objects ---

void CallManagedConstructor(MonoObject* object)
{
    MonoObject* exception = nullptr;
    CallParameterlessConstructor(object, &exception);
    if (exception != nullptr)
        ReportManagedException(exception, 0, "");
}

UInt32 CreatePinnedManagedObject(void* nativePointer, MonoClass* klass)
{
    MonoObject* object = MonoManager::Instance().InstantiateObject(klass);
    if (object == nullptr)
        return 0;
    // Runs before the pointer is stored, so a field initialiser cannot overwrite it; the
    // constructor in turn cannot use the native record yet.
    CallManagedConstructor(object);
    *reinterpret_cast<void**>(Bytes(object) + MonoObjectLayout::kNativeRecordOffset) = nativePointer;
    // The caller owns the handle: the object stays alive and in place until it is freed. The 0
    // returned above means no object was made.
    return gMono.mono_gchandle_new(object, true);
}

// --- Finalizers ---

void DeferWrapperRelease(NativeRecordRelease release, void* record)
{
    Mutex::AutoLock lock(s_DeferredReleaseLock);
    DeferredReleases().push_back(DeferredRelease{release, record});
}

void ProcessDeferredWrapperReleases()
{
    EngineVector<DeferredRelease> releases;
    {
        Mutex::AutoLock lock(s_DeferredReleaseLock);
        // Takes the whole queue in one step. With two releases queued and the first queuing a
        // third, this pass runs two and the third waits for the next call, with
        // PendingWrapperReleaseCount at 1.
        releases.swap(DeferredReleases());
    }
    // Outside the lock: a release may queue another.
    for (const DeferredRelease& entry : releases)
        entry.release(entry.record);
}

std::size_t PendingWrapperReleaseCount()
{
    Mutex::AutoLock lock(s_DeferredReleaseLock);
    return DeferredReleases().size();
}
