#pragma once
// The native block behind a script MaterialPropertyBlock: the managed object holds its address first (m_Ptr). The
// block is shared with what draws with it; the last release frees it, whichever thread (the finalizer's) that is on.

#include "Runtime/GfxDevice/MaterialPropertyBlock.h"
#include "Runtime/Mono/MonoTypes.h"

#include <mutex>

struct ScriptPropertyBlock
{
    MaterialPropertyBlock block;
    std::mutex lock;
    int references = 1;
};

// The block of a script object; null for null and for an object whose block is gone.
inline ScriptPropertyBlock* PropertyBlockOf(MonoObject* object)
{
    return object != nullptr ? *static_cast<ScriptPropertyBlock**>(ManagedObjectPayload(object)) : nullptr;
}
