/*
 * Runs managed enumerators as coroutines. Start puts an enumerator in a native record, Step
 * advances it by one MoveNext and turns the yielded object into a wait, and Continue steps it
 * again when the wait ends. Each pending wait holds one reference on the record, so a step that
 * sets up no wait lets the coroutine end in Release. The links between a waiting and an awaited
 * coroutine run both ways and must be cleared together. A managed Coroutine object keeps the
 * record through a flag rather than the count, so a finished record can remain until the
 * finalizer's release.
 */
#include "Runtime/Mono/Coroutine.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GameCode/CallDelayed.h"
#include "Runtime/Misc/AsyncOperation.h"
#include "Runtime/Mono/ManagedCall.h"
#include "Runtime/Mono/ManagedExceptionReport.h"
#include "Runtime/Mono/ManagedMethodLookup.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptWrapper.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

#include <cstring>

namespace
{
// Shared by null yields, WaitForSeconds, operations that cannot be waited for and objects Step
// does not recognise.
constexpr SInt32 kNextFrameAfterUpdate = kRunDynamicFrameRate | kWaitForNextFrame;

const CommonScriptingClasses& Classes()
{
    return MonoManager::Instance().GetCommonClasses();
}

// The null test matters because optional classes may be absent from the table; they then match
// nothing. The final true counts interfaces as well.
bool IsOfClass(MonoClass* klass, MonoClass* wanted)
{
    return wanted != nullptr && (klass == wanted || gMono.mono_class_is_subclass_of(klass, wanted, true));
}

void LogForBehaviour(const EngineString& message, int mode, const MonoBehaviour* behaviour)
{
    TAVIX_LOG_AT(message, mode, behaviour ? behaviour->GetInstanceID() : 0);
}

// Schedules the continuation: the coroutine holds a reference until the call runs or is cancelled.
void ContinueLater(Coroutine* coroutine, float delay, SInt32 modes)
{
    coroutine->AddRef();
    CallDelayed(&Coroutine::Continue, coroutine->m_Behaviour->GetInstanceID(), delay, coroutine, 0.0f,
                &Coroutine::Release, modes);
}

// Reads the native pointer stored inside a managed object, the same slot WrapCoroutine writes.
// Callers must check the object's class first, since the offset is meaningful only for classes
// with that field, and must expect null.
void* NativeRecordOf(MonoObject* object)
{
    return *reinterpret_cast<void**>(reinterpret_cast<unsigned char*>(object) + MonoObjectLayout::kNativeRecordOffset);
}

// Null until SetCoroutineHooks is called. Step tests it before choosing WaitForDownload, which
// uses it unchecked.
const CoroutineHooks* s_Hooks = nullptr;

// Resumes the coroutine in the first after-Update pass that finds the download done: downloads are polled, while
// operations call back when they complete.
void WaitForDownload(Coroutine* coroutine, void* download)
{
    coroutine->AddRef();
    s_Hooks->CallWhenDownloadDone(download, &Coroutine::Continue, coroutine->m_Behaviour, coroutine,
                                  &Coroutine::Release);
}

void WaitForCoroutine(Coroutine* coroutine, Coroutine* awaited)
{
    // An awaited coroutine that already ended will not call back, so the waiter goes on at once,
    // within its current step.
    if (awaited->m_DoneRunning)
    {
        Coroutine::Continue(coroutine->m_Behaviour, coroutine);
    }
    else if (awaited->m_ContinueWhenFinished == nullptr)
    {
        // The reference belongs to the wait and is dropped by whichever side ends it: the awaited
        // coroutine finishing or being released, or the waiter being stopped.
        coroutine->AddRef();
        awaited->m_ContinueWhenFinished = coroutine;
        coroutine->m_WaitingFor = awaited;
    }
    else
    {
        // No reference is taken and no call scheduled, so nothing resumes the refused coroutine
        // from this yield.
        LogForBehaviour("Another coroutine is already waiting for this coroutine!\nCurrently only one coroutine can "
                        "wait for another coroutine!",
                        kLog, coroutine->m_Behaviour);
    }
}

// Resumes the coroutine when the operation completes: its completion callback continues it and the callback's
// clean-up drops the reference this wait holds. An operation already done, or already yielded elsewhere (one
// callback per operation), continues at the next frame instead.
void WaitForOperation(Coroutine* coroutine, AsyncOperation* operation)
{
    if (operation->IsDone())
    {
        ContinueLater(coroutine, 0.0f, kNextFrameAfterUpdate);
        return;
    }
    if (operation->HasCompletionCallback())
    {
        LogForBehaviour("This asynchronous operation is already being yielded from another coroutine. An asynchronous "
                        "operation can only be yielded once.",
                        kError, coroutine->m_Behaviour);
        ContinueLater(coroutine, 0.0f, kNextFrameAfterUpdate);
        return;
    }
    coroutine->AddRef();
    // Keeps the operation alive for as long as m_WaitingForOperation points to it; Continue or
    // ForgetAwaitedOperation gives the reference back.
    operation->AddReference();
    coroutine->m_WaitingForOperation = operation;
    operation->SetCompletionCallback(&Coroutine::Continue, coroutine->m_Behaviour, coroutine, &Coroutine::Release);
}

// Ends a wait for an operation without its completion: the callback goes unused (its clean-up would release the
// coroutine a second time) and the operation's reference is given back.
void ForgetAwaitedOperation(Coroutine* coroutine)
{
    AsyncOperation* operation = coroutine->m_WaitingForOperation;
    if (operation == nullptr)
        return;
    coroutine->m_WaitingForOperation = nullptr;
    // The callback has to go before the reference does, because dropping the reference may end the
    // operation's life.
    operation->SetCompletionCallback(nullptr, nullptr, nullptr, nullptr);
    operation->DropReference();
}

bool MethodNameEquals(void* callUserData, void* name)
{
    return std::strcmp(static_cast<Coroutine*>(callUserData)->GetMethodName(), static_cast<const char*>(name)) == 0;
}

// Counts allocated records, while s_RunningCount falls as soon as the last reference goes. The
// difference is the finished records that managed Coroutine objects still keep.
std::size_t s_RecordCount = 0;
std::size_t s_RunningCount = 0;

// Records that only a managed Coroutine object refers to stay listed here until its finalizer releases them, so
// they are never unreachable from native memory.
List<Coroutine>& KeptRecords()
{
    static List<Coroutine> records;
    return records;
}

Coroutine* NewRecord()
{
    ++s_RecordCount;
    ++s_RunningCount;
    return TAVIX_NEW(Coroutine, kMemMono);
}

void FreeRecord(Coroutine* coroutine)
{
    --s_RecordCount;
    TAVIX_DELETE(coroutine, kMemMono);
}
} // namespace

const char* Coroutine::GetMethodName() const
{
    // Coroutines started straight from an enumerator carry no method, so the runtime is asked for
    // a name only when there is one.
    return m_Method != nullptr ? gMono.mono_method_get_name(m_Method) : "";
}

// Runs the enumerator up to its first yield before returning. The result is null both when the
// enumerator lacks the needed methods and when the coroutine is already over after that first
// step.
Coroutine* Coroutine::Start(MonoBehaviour& behaviour, MonoObject* enumerator, MonoMethod* method)
{
    MonoClass* klass = gMono.mono_object_get_class(enumerator);
    MonoMethod* moveNext = FindManagedMethod(klass, "MoveNext", false);
    // C# iterators implement Current explicitly, which puts the interface's name in front of the
    // method's name, so only the ending can be matched.
    MonoMethod* current = FindManagedInstanceMethodBySuffix(klass, "get_Current");
    if (moveNext == nullptr || current == nullptr)
    {
        LogForBehaviour(method != nullptr
                            ? FormatString("Coroutine '%s' couldn't be started!", gMono.mono_method_get_name(method))
                            : EngineString("Coroutine couldn't be started!"),
                        kLog, &behaviour);
        return nullptr;
    }

    Coroutine* coroutine = NewRecord();
    coroutine->m_Enumerator = enumerator;
    // The pinned handle keeps the enumerator from being collected or moved, which is what keeps
    // the raw m_Enumerator pointer valid. Release frees it.
    coroutine->m_EnumeratorHandle = gMono.mono_gchandle_new(enumerator, true);
    coroutine->m_Method = method;
    coroutine->m_MoveNext = moveNext;
    coroutine->m_Current = current;
    coroutine->m_Behaviour = &behaviour;
    // Must precede the first step, since MoveNext can call back into the behaviour and
    // StopAllCoroutines finds coroutines only through this list.
    behaviour.GetCoroutineList().Append(coroutine->m_Node);
    Step(coroutine);

    // The count shows whether Step left a wait behind. With a first yield of null it goes from 1
    // to 2 as Step begins, back to 1 after MoveNext and to 2 in ContinueLater; Start then gives up
    // its own reference and the pending call holds the last. At 1 nothing would resume the
    // coroutine, so it is released.
    if (coroutine->m_RefCount > 1)
    {
        --coroutine->m_RefCount;
        return coroutine;
    }
    Release(coroutine);
    return nullptr;
}

void Coroutine::Step(Coroutine* coroutine)
{
    // Keeps the record alive while managed code runs, as that code may stop this very coroutine.
    coroutine->AddRef();
    // Not reported yet: a coroutine stopped while MoveNext ran ends without a word.
    MonoObject* exception = nullptr;
    MonoObject* result = InvokeManagedMethod(coroutine->m_MoveNext, coroutine->m_Enumerator, nullptr, &exception);
    const bool moved =
        exception == nullptr && result != nullptr && *static_cast<mono_byte*>(gMono.mono_object_unbox(result)) != 0;

    // When this step held the last reference, the coroutine was stopped while MoveNext ran.
    const bool lastReference = coroutine->m_RefCount == 1;
    // The count is read before this call because the record may be freed by it; after a last
    // reference nothing below may touch the coroutine.
    Release(coroutine);
    if (lastReference)
        return;

    MonoBehaviour* behaviour = coroutine->m_Behaviour;
    if (exception != nullptr)
    {
        // Nothing is scheduled after an exception, so the coroutine ends. A coroutine waiting for
        // it is not resumed but let go in Release.
        ReportManagedException(exception, behaviour != nullptr ? behaviour->GetInstanceID() : 0);
        return;
    }
    if (!moved)
    {
        if (Coroutine* waiter = coroutine->m_ContinueWhenFinished)
        {
            // Both links are cleared before the waiter is stepped, because that step may set up a
            // new wait of its own. The waiter resumes within this same call, and the release
            // afterwards drops the reference of the finished wait.
            waiter->m_WaitingFor = nullptr;
            coroutine->m_ContinueWhenFinished = nullptr;
            if (waiter->m_Behaviour != nullptr)
                Step(waiter);
            Release(waiter);
        }
        return;
    }
    // StopAllCoroutines clears m_Behaviour, so a coroutine stopped during its own MoveNext yields
    // nothing further.
    if (behaviour == nullptr)
        return;

    MonoObject* yielded = CallManagedMethodFor(behaviour->GetInstanceID(), coroutine->m_Current,
                                               coroutine->m_Enumerator, nullptr, &exception);
    if (exception != nullptr)
        return;

    const CommonScriptingClasses& classes = Classes();
    MonoClass* klass = yielded != nullptr ? gMono.mono_object_get_class(yielded) : nullptr;
    if (klass == nullptr)
    {
        ContinueLater(coroutine, 0.0f, kNextFrameAfterUpdate);
    }
    else if (IsOfClass(klass, classes.waitForSeconds))
    {
        // The wait time is read as a float from the start of the object's payload, so a stored 2.0
        // gives a delay of 2.0.
        const float seconds = *static_cast<float*>(ManagedObjectPayload(yielded));
        ContinueLater(coroutine, seconds, kNextFrameAfterUpdate);
    }
    else if (IsOfClass(klass, classes.waitForFixedUpdate))
    {
        ContinueLater(coroutine, 0.0f, kRunFixedFrameRate);
    }
    else if (IsOfClass(klass, classes.waitForEndOfFrame))
    {
        ContinueLater(coroutine, 0.0f, kEndOfFrame);
    }
    else if (IsOfClass(klass, classes.coroutine) && NativeRecordOf(yielded) != nullptr)
    {
        WaitForCoroutine(coroutine, static_cast<Coroutine*>(NativeRecordOf(yielded)));
    }
    else if (IsOfClass(klass, classes.asyncOperation) && NativeRecordOf(yielded) != nullptr)
    {
        WaitForOperation(coroutine, static_cast<AsyncOperation*>(NativeRecordOf(yielded)));
    }
    else if (s_Hooks != nullptr && IsOfClass(klass, classes.www) && NativeRecordOf(yielded) != nullptr)
    {
        WaitForDownload(coroutine, NativeRecordOf(yielded));
    }
    else
    {
        ContinueLater(coroutine, 0.0f, kNextFrameAfterUpdate);
    }
}

void SetCoroutineHooks(const CoroutineHooks* hooks)
{
    // Only the pointer is kept, so the hooks must stay alive while coroutines can run.
    s_Hooks = hooks;
}

void Coroutine::Continue(Object* object, void* userData)
{
    Coroutine* coroutine = static_cast<Coroutine*>(userData);
    // An operation's completion resumes the coroutine: the wait is over, and the operation's reference goes (its
    // completion holds another). The callback's clean-up then drops the wait's reference on the coroutine.
    if (AsyncOperation* operation = coroutine->m_WaitingForOperation)
    {
        // Cleared before stepping, since the step may wait for another operation, and so that a
        // later Release does not remove this callback again.
        coroutine->m_WaitingForOperation = nullptr;
        operation->DropReference();
    }
    // The identity test rejects a call for a behaviour that is gone or has let go of this
    // coroutine.
    if (object != nullptr && object == coroutine->m_Behaviour)
        Step(coroutine);
    else
        ErrorString("Coroutine continue failure");
}

// Drops one reference and, at zero, takes the coroutine out of every list and wait. Also serves as
// the clean-up callback of scheduled calls and operations, hence the untyped argument.
void Coroutine::Release(void* userData)
{
    Coroutine* coroutine = static_cast<Coroutine*>(userData);
    if (--coroutine->m_RefCount > 0)
        return;
    // The record may outlive this point for its managed object, and WaitForCoroutine reads the
    // flag to avoid waiting for something already over.
    coroutine->m_DoneRunning = true;
    --s_RunningCount;
    if (Coroutine* waiter = coroutine->m_ContinueWhenFinished)
    {
        // A normal finish in Step has already cleared this link, so a waiter found here is dropped
        // without being resumed, which in turn can release its own waiter.
        coroutine->m_ContinueWhenFinished = nullptr;
        waiter->m_WaitingFor = nullptr;
        Release(waiter);
    }
    if (Coroutine* awaited = coroutine->m_WaitingFor)
    {
        awaited->m_ContinueWhenFinished = nullptr;
        coroutine->m_WaitingFor = nullptr;
    }
    coroutine->m_Node.Unlink();
    ForgetAwaitedOperation(coroutine);
    if (coroutine->m_EnumeratorHandle != 0)
    {
        gMono.mono_gchandle_free(coroutine->m_EnumeratorHandle);
        coroutine->m_EnumeratorHandle = 0;
        coroutine->m_Enumerator = nullptr;
    }
    // With a managed object still attached, freeing is left to ReleaseFromWrapper.
    if (!coroutine->m_IsReferencedByManaged)
        FreeRecord(coroutine);
}

void Coroutine::ReleaseFromWrapper(void* record)
{
    Coroutine* coroutine = static_cast<Coroutine*>(record);
    if (coroutine == nullptr || !coroutine->m_IsReferencedByManaged)
        return;
    coroutine->m_KeptNode.Unlink();
    // Still running: clearing the flag hands the freeing over to the final Release. Otherwise the
    // coroutine is over and this was the last holder, so the record goes now.
    if (coroutine->m_RefCount > 0)
    {
        coroutine->m_IsReferencedByManaged = false;
        return;
    }
    if (coroutine->m_Node.is_attached())
    {
        ErrorString("coroutine->m_Node.is_attached()");
        coroutine->m_Node.Unlink();
    }
    FreeRecord(coroutine);
}

std::size_t CoroutineRecordCount()
{
    return s_RecordCount;
}

std::size_t RunningCoroutineCount()
{
    return s_RunningCount;
}

void ReleaseCoroutineFromFinalizer(void* record)
{
    // Finalizers run on the runtime's own thread, while the lists and counters here have no
    // locking, so the release is passed on instead of done in place.
    DeferWrapperRelease(&Coroutine::ReleaseFromWrapper, record);
}

// --- The behaviour's side ---

namespace
{
// A managed Coroutine object that keeps the record until it is finalized.
MonoObject* WrapCoroutine(Coroutine* coroutine)
{
    // A coroutine that ended in its first step arrives as null, so managed code gets null for it.
    if (coroutine == nullptr || Classes().coroutine == nullptr)
        return nullptr;
    MonoObject* wrapper = gMono.mono_object_new(gMono.mono_domain_get(), Classes().coroutine);
    if (wrapper == nullptr)
        return nullptr;
    // Set only once the managed object exists; if creating it fails, the coroutine runs on and its
    // last Release frees the record.
    coroutine->m_IsReferencedByManaged = true;
    KeptRecords().Append(coroutine->m_KeptNode);
    *reinterpret_cast<void**>(reinterpret_cast<unsigned char*>(wrapper) + MonoObjectLayout::kNativeRecordOffset) =
        coroutine;
    return wrapper;
}
} // namespace

MonoObject* MonoBehaviour::StartCoroutineManaged(MonoObject* enumerator)
{
    if (!IsActive())
    {
        ErrorStringObject(
            FormatString("Coroutine couldn't be started because the the game object '%s' is inactive!", GetName())
                .c_str(),
            this);
        return nullptr;
    }
    return WrapCoroutine(Coroutine::Start(*this, enumerator, nullptr));
}

Coroutine* MonoBehaviour::StartCoroutineNamed(const char* name, MonoObject* argument)
{
    if (!IsActive())
    {
        ErrorStringObject(FormatString("Coroutine '%s' couldn't be started because the the game object '%s' is "
                                       "inactive!",
                                       name, GetName())
                              .c_str(),
                          this);
        return nullptr;
    }
    MonoMethod* method = FindCachedMethod(name);
    if (method == nullptr)
    {
        ErrorStringObject(FormatString("Coroutine '%s' couldn't be started!", name).c_str(), this);
        return nullptr;
    }
    return CallMethodAndStartCoroutine(method, argument);
}

MonoObject* MonoBehaviour::StartCoroutineNamedManaged(const char* name, MonoObject* argument)
{
    return WrapCoroutine(StartCoroutineNamed(name, argument));
}

void MonoBehaviour::StopCoroutineNamed(const char* name)
{
    // Searches the behaviour's pending delayed calls, with MethodNameEquals picking those whose
    // coroutine was started from a method of this name. The cast is harmless because the
    // comparison only reads the name.
    if (DelayedCallManager* manager = DelayedCallManager::Instance())
        manager->CancelCalls(GetInstanceID(), &Coroutine::Continue, &MethodNameEquals, const_cast<char*>(name));
}

void MonoBehaviour::StopAllCoroutines()
{
    if (m_Coroutines.empty())
        return;
    // Cancelling first drops the references held by scheduled calls, which can already end
    // coroutines and unlink them. The loop then handles those that remain.
    if (DelayedCallManager* manager = DelayedCallManager::Instance())
        manager->CancelAllCallsWithCallback(GetInstanceID(), &Coroutine::Continue, nullptr);
    // The first entry is fetched anew on each pass, because a release can also end waiting
    // coroutines and remove them from this list.
    while (!m_Coroutines.empty())
    {
        Coroutine* coroutine = static_cast<ListNode<Coroutine>*>(m_Coroutines.First())->GetOwner();
        // Unlinking before any release lets the loop advance even if the record is freed, and
        // clearing m_Behaviour keeps a step still in progress from scheduling more.
        coroutine->m_Node.Unlink();
        coroutine->m_Behaviour = nullptr;
        if (Coroutine* awaited = coroutine->m_WaitingFor)
        {
            // Both ends are cut before the wait's reference goes, so the awaited coroutine cannot
            // later step a freed record.
            awaited->m_ContinueWhenFinished = nullptr;
            coroutine->m_WaitingFor = nullptr;
            Coroutine::Release(coroutine);
        }
        else if (coroutine->m_WaitingForOperation != nullptr)
        {
            // The wait's reference: its release forgets the operation's callback.
            Coroutine::Release(coroutine);
        }
    }
}
