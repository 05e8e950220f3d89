#pragma once
// Coroutine: one running script coroutine, an enumerator that the engine steps (MoveNext) and whose yielded object
// (Current) decides when the next step runs: the next frame, after some seconds, at the next fixed step, at the end
// of the frame, when another coroutine ends, when a loading operation it yielded completes, or in the after-Update
// pass once a download it yielded is done. Continuations are delayed calls of the owning behaviour.
//
// The record is reference counted: the starter holds one while the first step runs, each step one while it runs,
// each pending continuation one, and a coroutine that waits for another holds one on itself while it waits. When
// the last reference goes the coroutine is done: it leaves its behaviour's list and frees its enumerator handle,
// and the record itself is freed unless a managed Coroutine object still refers to it; that object's finalizer
// then frees it (handed to the main thread through the wrapper release queue).
//
// Main thread only.

#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/Utilities/IntrusiveList.h"
#include "Runtime/Utilities/Types.h"

class AsyncOperation;
class MonoBehaviour;
class Object;

struct Coroutine
{
    MonoObject* m_Enumerator = nullptr;
    UInt32 m_EnumeratorHandle = 0;  // pinned strong handle on the enumerator
    MonoMethod* m_Method = nullptr; // the script method started, null when started from an enumerator
    MonoMethod* m_MoveNext = nullptr;
    MonoMethod* m_Current = nullptr;
    MonoBehaviour* m_Behaviour = nullptr; // cleared when the coroutine is stopped
    SInt32 m_RefCount = 1;
    bool m_IsReferencedByManaged = false;
    bool m_DoneRunning = false;
    Coroutine* m_WaitingFor = nullptr;               // the coroutine this one waits for
    Coroutine* m_ContinueWhenFinished = nullptr;     // the coroutine waiting for this one
    AsyncOperation* m_WaitingForOperation = nullptr; // the operation this one waits for, with a reference on it
    ListNode<Coroutine> m_Node{this};
    ListNode<Coroutine> m_KeptNode{this}; // in the list of records kept by managed objects

    // Finds the enumerator's methods, appends the record to the behaviour's list and runs the first step. The record
    // when the coroutine still runs afterwards, else null.
    static Coroutine* Start(MonoBehaviour& behaviour, MonoObject* enumerator, MonoMethod* method);
    // Runs one step and schedules the continuation the yielded object asks for.
    static void Step(Coroutine* coroutine);
    // The callback of every continuation.
    static void Continue(Object* object, void* userData);
    // Drops one reference; the clean-up of every continuation.
    static void Release(void* userData);
    // Called (on the main thread) when the managed Coroutine object that refers to the record is finalized.
    static void ReleaseFromWrapper(void* record);

    void AddRef() { ++m_RefCount; }
    // The name of the method the coroutine was started from; empty when none.
    const char* GetMethodName() const;
};

// The bindings' side of downloads yielded by coroutines: a script WWW's native pointer is a download of theirs.
struct CoroutineHooks
{
    // Calls callback(object, userData) in the first after-Update pass that finds the download done, holding a reference
    // to it meanwhile; cleanup(userData) runs once when the wait ends, called or cancelled.
    void (*CallWhenDownloadDone)(void* download, void (*callback)(Object* object, void* userData), Object* object,
                                 void* userData, void (*cleanup)(void* userData));
};
// Registers the hooks (the table must outlive its use); null removes them. Without them a yielded download resumes
// the coroutine at the next frame.
void SetCoroutineHooks(const CoroutineHooks* hooks);

// The number of coroutine records alive, running or kept by a managed object.
std::size_t CoroutineRecordCount();
// The number of coroutines still running (their last reference not yet dropped).
std::size_t RunningCoroutineCount();

// Clears the kept flag of a finished record, or frees it, for the managed Coroutine object's finalizer. Any thread:
// the release runs on the main thread later.
void ReleaseCoroutineFromFinalizer(void* record);
