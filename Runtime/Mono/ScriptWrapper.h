#pragma once
// ScriptWrapper: the managed object that stands for an engine Object in scripts. It holds the object's instance ID
// and a cached native pointer (MonoObjectLayout); the engine object holds it through a strong handle. A wrapper is
// made once per object and found again through the object; AttachScriptWrapper settles the race when two threads
// make one at once, under the object-registry lock, and writes the wrapper's fields before the object publishes it.
// A MonoBehaviour's wrapper is its script instance, which is never made here.
//
// Also here: objects that stand for native records other than engine objects (handle slots), the equality of
// managed engine objects, constructor calls, and the main-thread queue through which wrapper finalizers release
// their native records.

#include "Runtime/BaseClasses/ScriptWrapperHooks.h"
#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/Types.h"

class Object;

// Registers the runtime's handle calls with the object system (start-up), or removes them (shutdown).
void InstallScriptWrapperHooks();
void UninstallScriptWrapperHooks();

// --- Wrappers ---
// Null for null; the object's wrapper, made and attached on first need; null for a MonoBehaviour without script
// instance and when no wrapper can be made. Returns an existing wrapper without taking a lock.
MonoObject* GetScriptWrapper(Object* object);
// A new wrapper of the class ID from the cached vtable table, constructor not run; null without a vtable.
MonoObject* CreateScriptWrapperObject(SInt32 classID);
// Gives the object the new wrapper unless it has one already; returns the wrapper the object ends with.
MonoObject* AttachScriptWrapper(MonoObject* wrapper, Object* object);
// The wrapper of the object with the ID (loaded when needed); null for 0 and for an ID that names nothing.
MonoObject* InstanceIDToScriptWrapper(SInt32 instanceID);
// The form for any thread: with threadSafe the lookup runs under the object-registry lock and a missing object is
// read through the persistent manager's thread-safe path.
MonoObject* InstanceIDToScriptWrapperThreadSafe(SInt32 instanceID, bool threadSafe);
// The instance ID a managed engine object carries; 0 for null and for objects that are no engine objects.
SInt32 ManagedWrapperInstanceID(MonoObject* object);
// The cached native pointer of a wrapper.
void* ManagedWrapperCachedPtr(MonoObject* wrapper);
// The managed class of an engine class ID; null without a MonoManager.
MonoClass* ClassIDToScriptingClass(SInt32 classID);
// A new array of the element class holding the wrapper of each object, in order; null elements for null objects
// and objects without wrapper.
MonoArray* CreateManagedObjectArray(const EngineVector<Object*>& objects, MonoClass* elementClass);
// Equality of two managed engine objects: a wrapper whose object is gone counts as null.
bool CompareBaseObjects(MonoObject* a, MonoObject* b);

// --- Native records held by a managed object through a handle slot ---
// The managed object of the slot, made (class, no constructor) and pinned in the slot on first need; null for a null
// slot, and when no object can be made (a null class, or one the runtime cannot instantiate).
MonoObject* ScriptObjectFromHandleSlot(UInt32* slot, MonoClass* klass);
// Clears the object's record address, frees the handle and sets the slot to 0.
void FreeScriptObjectHandleSlot(UInt32* slot);

// --- Managed objects ---
// Runs the parameterless constructor of the object's own class; an exception is reported.
void CallManagedConstructor(MonoObject* object);
// A new object of the class, constructed, holding the native pointer as its first field; returns a pinned handle.
UInt32 CreatePinnedManagedObject(void* nativePointer, MonoClass* klass);

// --- Finalizers ---
// Wrapper finalizers run on the collector's finalizer thread, where engine records must not be touched: they queue
// the release here (any thread) and the main thread runs it in ProcessDeferredWrapperReleases.
using NativeRecordRelease = void (*)(void* record);
void DeferWrapperRelease(NativeRecordRelease release, void* record);
// Runs and clears every queued release, in queue order. Main thread, once per frame.
void ProcessDeferredWrapperReleases();
// The number of queued releases.
std::size_t PendingWrapperReleaseCount();
