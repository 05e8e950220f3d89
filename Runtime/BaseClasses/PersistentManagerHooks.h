#pragma once
// The calls through which the object system reaches the persistent manager, which lives in a library above it.
// The persistent manager registers them at its start-up; with nothing registered (or a null entry) loads answer
// null, availability false, the pointer bridges 0 and detaching does nothing, so the object system runs alone.

#include "Runtime/BaseClasses/UnpersistMode.h"
#include "Runtime/Utilities/Types.h"

class Object;

// A persistent pointer as files store it: file 0 is the same file, n its n-th external; path 0 is null.
struct SerializedPPtr
{
    SInt32 m_FileID;
    SInt32 m_PathID;
};

struct PersistentManagerHooks
{
    // Loads the file object with this positive ID on the calling thread; null when no file knows it.
    Object* (*LoadObjectThreadSafe)(SInt32 instanceID);
    // Reads the object with this ID from another thread than the main one; null when no file knows it.
    Object* (*ReadObjectByInstanceID)(SInt32 instanceID);
    // True when a file holds an object with this ID.
    bool (*IsObjectAvailable)(SInt32 instanceID);
    // Detaches the object from its file.
    void (*MakeObjectUnpersistent)(SInt32 instanceID, UnpersistMode mode);
    // Converts a stored pointer of the file being read into an instance ID.
    void (*SerializedPPtrToInstanceID)(const SerializedPPtr& pointer, SInt32& instanceID);
    // Converts an instance ID into a stored pointer of the file being written.
    void (*InstanceIDToSerializedPPtr)(SInt32 instanceID, SerializedPPtr& pointer);
};

// Registers the hooks (the table must outlive its use); null removes them. Called once at start-up.
void SetPersistentManagerHooks(const PersistentManagerHooks* hooks);
// The registered hooks, or null; a writer that installs its own for a while restores these afterwards.
const PersistentManagerHooks* GetPersistentManagerHooks();
