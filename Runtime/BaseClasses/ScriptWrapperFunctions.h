#pragma once
// The garbage-collector handle calls through which an Object holds its managed wrapper. The scripting host fills
// the table at its start-up with the managed runtime's handle functions; without it every wrapper operation does
// nothing, so the object system builds and runs without the managed runtime.

#include "Runtime/Utilities/Types.h"

// The managed object that stands for an engine object in scripts.
using ScriptingObjectPtr = void*;

struct ScriptWrapperFunctions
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

// Registers the table (it must outlive its use); null removes it. Called once at start-up.
void SetScriptWrapperFunctions(const ScriptWrapperFunctions* functions);
