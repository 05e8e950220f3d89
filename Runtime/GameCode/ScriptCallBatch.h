#pragma once
// ScriptCallBatch: brackets a run of many script calls in a row (an update list, a pass of the delayed calls, the
// GUI events of a frame), so the scripting library prepares the calling thread for script calls once per run rather
// than once per call. Batches nest. The scripting library registers the hooks while the managed runtime runs; with
// nothing registered a batch does nothing.
//
//     void BehaviourUpdateList::Run()
//     {
//         ScriptCallBatch batch;
//         ... // every behaviour's callback
//     }

struct ScriptCallBatchHooks
{
    // Prepares the calling thread for a run of script calls; returns what EndScriptCallBatch takes.
    void* (*BeginScriptCallBatch)();
    // Ends the run begun with that value.
    void (*EndScriptCallBatch)(void* state);
};
// Registers the hooks (the table must outlive its use); null removes them.
void SetScriptCallBatchHooks(const ScriptCallBatchHooks* hooks);

class ScriptCallBatch
{
public:
    ScriptCallBatch();
    ~ScriptCallBatch();
    ScriptCallBatch(const ScriptCallBatch&) = delete;
    ScriptCallBatch& operator=(const ScriptCallBatch&) = delete;

private:
    const ScriptCallBatchHooks* m_Hooks; // the table the batch began with, which also ends it
    void* m_State = nullptr;
};
