/*
 * Forwards collision records through one replaceable function table, tested on each call, so
 * registration may come later or not at all.
 */
#include "Runtime/Mono/ScriptCollisionHooks.h"

namespace
{
const ScriptCollisionHooks* s_Hooks = nullptr;
}

void SetScriptCollisionHooks(const ScriptCollisionHooks* hooks)
{
    s_Hooks = hooks;
}

MonoObject* CollisionRecordToScript(void* record)
{
    if (record == nullptr || s_Hooks == nullptr || s_Hooks->CollisionToScript == nullptr)
        return nullptr;
    return s_Hooks->CollisionToScript(record);
}
