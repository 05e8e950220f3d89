#pragma once
// The garbage-collector handle calls through which an Object holds its managed wrapper. The scripting host registers
// the managed runtime's handle calls when its runtime starts, always as a whole table (a wrapper is worth nothing
// with half of them); with nothing registered every wrapper operation does nothing, so the object system builds and
// runs without the managed runtime.

#include "Runtime/Utilities/Types.h"

// The managed object that stands for an engine object in scripts.
using ScriptingObjectPtr = void*;

struct ScriptWrapperHooks
{
    // A new handle to the managed object; pinned keeps it from moving.
    UInt32 (*NewHandle)(ScriptingObjectPtr object, bool pinned);
    // A new weak handle; trackResurrection keeps it through finalization.
    UInt32 (*NewWeakHandle)(ScriptingObjectPtr object, bool trackResurrection);
    // The object a handle refers to, null once a weak handle's object was collected.
    ScriptingObjectPtr (*GetTarget)(UInt32 handle);
    // Releases a handle.
    void (*FreeHandle)(UInt32 handle);
    // Sets the wrapper's cached native pointer to 0 (its layout is the scripting host's).
    void (*ClearCachedPtr)(ScriptingObjectPtr object);
};

// Registers the hooks (the table must outlive its use); null removes them. Called once at start-up.
void SetScriptWrapperHooks(const ScriptWrapperHooks* hooks);
