/*
 * Calls the registered begin hook on construction and hands its result to the end hook on
 * destruction.
 */
#include "Runtime/GameCode/ScriptCallBatch.h"

namespace
{
const ScriptCallBatchHooks* s_Hooks = nullptr;
} // namespace

void SetScriptCallBatchHooks(const ScriptCallBatchHooks* hooks)
{
    s_Hooks = hooks;
}

ScriptCallBatch::ScriptCallBatch() : m_Hooks(s_Hooks)
{
    if (m_Hooks != nullptr && m_Hooks->BeginScriptCallBatch != nullptr)
        m_State = m_Hooks->BeginScriptCallBatch();
}

ScriptCallBatch::~ScriptCallBatch()
{
    // Each entry is tested separately: without a begin hook, the end hook receives null.
    if (m_Hooks != nullptr && m_Hooks->EndScriptCallBatch != nullptr)
        m_Hooks->EndScriptCallBatch(m_State);
}
