#pragma once
// How a physics collision record becomes the argument of a script's "OnCollisionEnter", "OnCollisionStay" or
// "OnCollisionExit". The records belong to the physics library, which sits beside this one; the script bindings,
// which see both, register the conversion at start-up. With nothing registered the scripts receive null.

#include "Runtime/Mono/MonoTypes.h"

struct ScriptCollisionHooks
{
    // The managed collision for the record, seen from its receiver side; null when it cannot be made.
    MonoObject* (*CollisionToScript)(void* record);
};
// Registers the hooks (the table must outlive its use); null removes them.
void SetScriptCollisionHooks(const ScriptCollisionHooks* hooks);

// The managed collision for the record, or null (no hooks, no record).
MonoObject* CollisionRecordToScript(void* record);
