#pragma once
// Object: the root of every engine object (game objects, components, assets, managers). It carries the object's
// identity (its instance ID), the persistent flag, the memory label it was allocated with, the hide flags and the
// handle of its managed wrapper, and the virtual operations through which the engine treats any object alike.
//
// Objects are made by class ID through the class registry (Object::CreateObjectOfClass) and destroyed only through
// DestroyObjectInstance, DestroyObjectByInstanceID or DeleteObjectUnlocked, which run the destructor chain with the
// object-registry lock held and free the memory under the object's own label.
//
// Instance IDs: even, 0 is null. Positive IDs name objects of serialized files and are handed out by the file
// layer, which stores them with SetInstanceID before entering the object. Run-time objects get negative IDs from
// a counter that starts at -10 and steps by -2 (-12, -14, ...); after LowerInstanceIDCounter they continue from
// -10002. -1 and -2 are never assigned.
//
// Threads: the object-registry lock guards the instance-ID map and the run-time counter. The main thread may find
// objects without the lock (FindByInstanceID, PPtr); every other thread uses FindByInstanceIDLocked or
// FindOrLoadObjectAnyThread. Any thread may create and destroy objects; the map stays safe for the main thread's
// lock-free reads while it does (see InstanceIDMap.h).
//
// Declaring a class: see ObjectDefines.h.

#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/BaseClasses/AwakeMode.h"
#include "Runtime/BaseClasses/ClassDerivation.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/ScriptWrapperHooks.h"
#include "Runtime/Utilities/EngineString.h"
#include "Runtime/Utilities/Types.h"

#include <atomic>

class Object;
struct ClassRecord;
template <typename T> class dynamic_array;
class SafeBinaryRead;
class BinaryReadSwapped;
class TypeTreeBuilder;
class ReferenceRemapTransfer;
class BinaryRead;
class BinaryWrite;

// Makes an instance of one class: allocates it under the label and runs its constructor with (label, mode).
using ObjectFactory = Object* (*)(MemLabel label, SInt32 creationMode);

// How an object is created, passed to factories and constructors.
enum ObjectCreationMode : SInt32
{
    kCreateObjectDefault = 0,           // main thread; the map is updated under the object-registry lock
    kCreateObjectFromNonMainThread = 1, // loading thread; an explicit ID is stored but not entered into the map
    kCreateObjectDefaultNoLock = 2,     // the caller holds the object-registry lock
};

class Object
{
public:
    static constexpr SInt32 kClassID = kClassIDObject;
    static const char* GetClassStringStatic() { return "Object"; }
    // Adds class 0 to the class registry.
    static void DeclareClass();

    // Stores the label; instance ID, wrapper and flags start cleared. The mode is for derived classes.
    Object(MemLabel label, SInt32 creationMode);
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // --- Virtual operations, in slot order (the destructor, below, comes first) ---
    // Called once the object's fields are complete; the mode names the occasion.
    virtual void AwakeObject(AwakeMode awakeMode) { (void)awakeMode; }
    // Called on the thread that read the object, before the main thread integrates it.
    virtual void ThreadAwake() {}
    // Repairs the object's references after it was read.
    virtual void CheckConsistency() {}
    // Sets the serialized fields to their defaults.
    virtual void Reset() {}
    // Second reset that derives defaults from the owner's other components.
    virtual void ResetFromSiblings() {}
    // The object's name; empty by default.
    virtual const char* GetName() const { return ""; }
    // Stores a name where the class has one.
    virtual void SetName(const char* name) { (void)name; }
    // Drops state that must not survive a copy: the hide flags (bits 0..3).
    virtual void ClearAfterCopy();
    // True when unused-asset collection counts the object as used without following its references.
    virtual bool SkipsDependencyTracking() const { return false; }
    // The class ID of the object's class.
    virtual SInt32 GetClassID() const { return kClassID; }
    // Stores flags & 15 as the hide flags; the temporary bits 4..11 are kept.
    virtual void SetHideFlags(SInt32 flags);
    // Bytes of memory the object accounts for beyond itself.
    virtual SInt32 MemoryFootprint() const { return 0; }
    // True when the stored layout depends on the instance, so type trees are not compared or cached per class.
    virtual bool HasPerInstanceTypeTree() const { return false; }
    // The six transfer entries, one per back end. Each class defines them all from its one transfer routine with
    // TAVIX_DECLARE_TRANSFER / TAVIX_IMPLEMENT_TRANSFER (Runtime/Serialize/TransferMacros.h); Object's do nothing.
    virtual void TransferSafeRead(SafeBinaryRead& transfer) { (void)transfer; }
    virtual void TransferReadSwapped(BinaryReadSwapped& transfer) { (void)transfer; }
    virtual void TransferTypeTree(TypeTreeBuilder& transfer) { (void)transfer; }
    virtual void TransferRemap(ReferenceRemapTransfer& transfer) { (void)transfer; }
    virtual void TransferRead(BinaryRead& transfer) { (void)transfer; }
    virtual void TransferWrite(BinaryWrite& transfer) { (void)transfer; }
    // Object's part of every transfer routine (each routine starts with Super::Transfer): no field.
    template <class TransferFunction> void Transfer(TransferFunction& transfer) { (void)transfer; }

    // --- Identity and flags ---
    SInt32 GetInstanceID() const { return m_InstanceID; }
    // Stores a preset ID (a file object's) without entering it into the map; RegisterInstanceID does that.
    void SetInstanceID(SInt32 instanceID) { m_InstanceID = instanceID; }
    // The persistent flag: the object belongs to a serialized file that the persistent manager knows.
    bool IsPersistent() const { return (m_Flags & kPersistentFlag) != 0; }
    void SetPersistentFlag(bool persistent);
    MemLabel GetMemoryLabel() const { return m_MemLabel; }
    // The hide flags, bits 0..3 of the hide-flag word.
    SInt32 GetHideFlags() const { return SInt32(m_HideFlags & kHideFlagsMask); }
    // The temporary bits 4..11 that whole-object walks use, in place (0x10, 0x20, ...).
    UInt32 GetTemporaryFlags() const { return m_HideFlags & kTemporaryFlagsMask; }
    // Replaces the temporary bits 4..11 with those of the argument; the hide flags are kept.
    void SetTemporaryFlags(UInt32 flags);

    // --- Managed wrapper (does nothing while no ScriptWrapperHooks are registered) ---
    UInt32 GetScriptHandle() const { return m_ScriptHandle; }
    // Any thread, without a lock: the wrapper is published only after its handle and fields are complete.
    ScriptingObjectPtr GetScriptWrapper() const { return m_ScriptWrapper.load(std::memory_order_acquire); }
    // With an object: holds it through a new strong handle. With null: clears the wrapper's cached pointer and
    // frees the handle. Callers set a wrapper only on an object that has none.
    void SetScriptWrapper(ScriptingObjectPtr wrapper);
    // Replaces the strong handle with a weak one, so the managed object may be collected.
    void WeakenScriptWrapper();
    // Turns a weak handle back into a strong one; false when there was none or its object was collected.
    bool StrengthenScriptWrapper();

    // --- Instance IDs ---
    // Under the lock: gives the object the next run-time ID and enters it into the map. Returns the object.
    static Object* AssignNewInstanceID(Object* object);
    // The same for a caller that holds the lock.
    static Object* AssignNewInstanceIDUnlocked(Object* object);
    // Under the lock: enters the object's preset ID into the map. False when another object holds the ID (that
    // object stays) or the ID is 0 or reserved.
    static bool RegisterInstanceIDLocked(Object* object);
    // The same for a caller that holds the lock.
    static bool RegisterInstanceID(Object* object);
    // Moves the run-time counter to -10000 when it is above; returns -10000. Called once the managers are loaded.
    static SInt32 LowerInstanceIDCounter();

    // --- Finding ---
    // Main thread only, no lock: the live object with this ID, or null. Never loads.
    static Object* FindByInstanceID(SInt32 instanceID);
    // Any thread, under the lock: the live object with this ID, or null. Never loads.
    static Object* FindByInstanceIDLocked(SInt32 instanceID);
    // True when the ID is live, else whether a file holds it.
    static bool IsInstanceIDAvailable(SInt32 instanceID);
    // Main thread only: counts the live objects whose class derives from the class, appends their IDs when an
    // array is given (sorted ascending on request).
    static SInt32 FindInstanceIDsOfClass(SInt32 classID, dynamic_array<SInt32>* instanceIDs, bool sorted);
    // The same, appending the objects (sorted by ascending instance ID on request).
    static SInt32 FindObjectsOfClass(SInt32 classID, dynamic_array<Object*>* objects, bool sorted);

    // --- Class registry (ClassRegistry.cpp) ---
    // Adds a class record; an ID already present keeps its record, which is returned unchanged.
    static const ClassRecord* AddClassRecord(SInt32 classID, SInt32 baseClassID, const char* name, SInt32 size,
                                             ObjectFactory factory, bool isAbstract);
    // The record of a class, or null when it is not registered.
    static const ClassRecord* FindClassRecord(SInt32 classID);
    // The class ID of the exact (case-sensitive) name, or -1.
    static SInt32 ClassIDFromName(const char* name);
    static SInt32 ClassIDFromNameString(const EngineString& name);
    // The class name, or "" for an unknown class ID.
    static const char* ClassNameOf(SInt32 classID);
    // ClassNameOf of the object's class.
    static const char* ClassNameOfObject(const Object* object);
    // The base class ID, or 0 when the class has no base or is unknown.
    static SInt32 BaseClassIDOf(SInt32 classID);
    // True when the object (not null) is of the class or derives from it.
    static bool ClassDerivesFrom(const Object* object, SInt32 classID)
    {
        return object != nullptr && ClassDerivesFromClassID(object->GetClassID(), classID);
    }
    // Appends, in ascending order, every registered class deriving from the base (the base included), skipping
    // abstract classes when only concrete ones are asked for.
    static void CollectDerivedClassIDs(SInt32 baseClassID, dynamic_array<SInt32>& classIDs, bool onlyConcrete);
    // Makes an object of the class: null for unknown and abstract classes. A non-zero instance ID is stored and,
    // unless the mode is kCreateObjectFromNonMainThread, entered into the map; 0 assigns a new run-time ID.
    static Object* CreateObjectOfClass(SInt32 classID, SInt32 instanceID, MemLabel label, SInt32 creationMode);

protected:
    // Leaves the map (only when the map's entry is this object), releases the wrapper and clears the ID. Runs
    // with the object-registry lock held; only the destroy operations call it.
    virtual ~Object();

private:
    friend void DeleteObjectUnlocked(Object* object);

    enum : UInt32
    {
        kPersistentFlag = 1u << 0,
        kHideFlagsMask = 0x00Fu,
        kTemporaryFlagsMask = 0xFF0u,
    };

    SInt32 m_InstanceID = 0;
    UInt32 m_Flags = 0;
    MemLabel m_MemLabel;
    UInt32 m_HideFlags = 0;
    UInt32 m_ScriptHandle = 0;
    std::atomic<ScriptingObjectPtr> m_ScriptWrapper{nullptr};
};

// --- The object-registry lock: re-entrant; guards the instance-ID map, the run-time counter and destruction ---
void LockObjectRegistry();
void UnlockObjectRegistry();
// Holds the object-registry lock for its scope.
class ObjectRegistryLock
{
public:
    ObjectRegistryLock() { LockObjectRegistry(); }
    ~ObjectRegistryLock() { UnlockObjectRegistry(); }
    ObjectRegistryLock(const ObjectRegistryLock&) = delete;
    ObjectRegistryLock& operator=(const ObjectRegistryLock&) = delete;
};

// --- Loading ---
// Null for 0 and negative IDs; otherwise the persistent manager's load (null when nothing is registered).
Object* LoadObjectByInstanceID(SInt32 instanceID);
// Main thread: null for 0, the live object, null for an unknown run-time ID, else a load. Other threads: the
// locked lookup, else the persistent manager's read of that ID.
Object* FindOrLoadObjectAnyThread(SInt32 instanceID);
// Sets to 0 every ID of the array that is live (the persistent manager skips objects already present).
void ClearLiveInstanceIDs(SInt32* instanceIDs, SInt32 count);

// --- Stored-pointer bridges, for the transfer back ends ---
struct SerializedPPtr;
// The instance ID of a stored pointer; 0 when no persistent manager is registered.
void RemapSerializedPPtr(const SerializedPPtr& pointer, SInt32& instanceID);
// The stored pointer of an instance ID; {0, 0} when no persistent manager is registered.
void GetSerializedPPtrOfInstanceID(SInt32 instanceID, SerializedPPtr& pointer);

// --- Destruction ---
// Null is ignored. Detaches a persistent object from its file, then runs the destructor chain and frees the
// memory under the object's label, both with the object-registry lock held.
void DestroyObjectInstance(Object* object);
// Detaches the ID from its file, then destroys the live object with that ID as DestroyObjectInstance does.
void DestroyObjectByInstanceID(SInt32 instanceID);
// Destructor chain and free without taking the lock (the caller holds it); null is ignored.
void DeleteObjectUnlocked(Object* object);
// Raised while physics delivers its messages; script-side immediate destruction refuses to run while it is set.
void SetDestroyImmediateForbidden(bool forbidden);
bool IsDestroyImmediateForbidden();
