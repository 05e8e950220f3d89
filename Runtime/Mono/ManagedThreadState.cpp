#include "Runtime/Mono/ManagedThreadState.h"

#include "PlatformDependent/PlatformDynamicLibrary.h"

#include <atomic>

namespace
{
// The runtime's transitions: each takes the address of a mark in the caller's stack frame and copies the stack
// between its own frame and the mark; the enter calls return a cookie for the matching exit (null: nothing to undo).
// The functions below that hold a mark carry no sanitizer guard zones in their frames for that copy to trip over.
using EnterRegion = void* (*)(void** stackMark);
using ExitRegion = void (*)(void* cookie, void** stackMark);
// The runtime's record of the calling thread; null when the runtime does not know the thread.
using CurrentThreadInfo = void* (*)();

struct ThreadStateCalls
{
    EnterRegion enterSafe = nullptr;
    ExitRegion exitSafe = nullptr;
    EnterRegion enterUnsafe = nullptr;
    ExitRegion exitUnsafe = nullptr;
    CurrentThreadInfo currentThread = nullptr;
};

// Written only while no engine thread is attached (binding and unbinding the runtime); read from every thread.
std::atomic<const ThreadStateCalls*> s_Calls{nullptr};
ThreadStateCalls s_BoundCalls;

// Whether the calling thread entered the safe state in EnterEngineCodeOnThread, and the cookie to leave it with.
struct EngineCodeState
{
    bool inEngineCode = false;
    void* cookie = nullptr;
};
thread_local EngineCodeState t_EngineCode;

template <typename Function> Function Symbol(void* library, const char* name)
{
    return reinterpret_cast<Function>(PlatformDynamicLibrarySymbol(library, name));
}
} // namespace

void BindManagedThreadStateCalls(void* runtimeLibrary)
{
    ThreadStateCalls calls;
    calls.enterSafe = Symbol<EnterRegion>(runtimeLibrary, "mono_threads_enter_gc_safe_region_unbalanced");
    calls.exitSafe = Symbol<ExitRegion>(runtimeLibrary, "mono_threads_exit_gc_safe_region_unbalanced");
    calls.enterUnsafe = Symbol<EnterRegion>(runtimeLibrary, "mono_threads_enter_gc_unsafe_region");
    calls.exitUnsafe = Symbol<ExitRegion>(runtimeLibrary, "mono_threads_exit_gc_unsafe_region");
    calls.currentThread = Symbol<CurrentThreadInfo>(runtimeLibrary, "mono_thread_info_current_unchecked");
    // All or none: half a set would leave a thread in a state it cannot leave.
    const bool complete = calls.enterSafe != nullptr && calls.exitSafe != nullptr && calls.enterUnsafe != nullptr &&
                          calls.exitUnsafe != nullptr && calls.currentThread != nullptr;
    s_BoundCalls = complete ? calls : ThreadStateCalls();
    s_Calls.store(complete ? &s_BoundCalls : nullptr, std::memory_order_release);
}

void UnbindManagedThreadStateCalls()
{
    s_Calls.store(nullptr, std::memory_order_release);
    t_EngineCode = EngineCodeState();
}

__attribute__((no_sanitize_address)) void EnterEngineCodeOnThread()
{
    const ThreadStateCalls* calls = s_Calls.load(std::memory_order_acquire);
    if (calls == nullptr || t_EngineCode.inEngineCode)
        return;
    void* stackMark = nullptr;
    t_EngineCode.cookie = calls->enterSafe(&stackMark);
    t_EngineCode.inEngineCode = true;
}

__attribute__((no_sanitize_address)) void LeaveEngineCodeOnThread()
{
    const ThreadStateCalls* calls = s_Calls.load(std::memory_order_acquire);
    if (calls == nullptr || !t_EngineCode.inEngineCode)
        return;
    void* stackMark = nullptr;
    calls->exitSafe(t_EngineCode.cookie, &stackMark);
    t_EngineCode = EngineCodeState();
}

__attribute__((no_sanitize_address)) void* EnterManagedRuntimeCall()
{
    const ThreadStateCalls* calls = s_Calls.load(std::memory_order_acquire);
    void* stackMark = nullptr;
    // A thread the runtime does not know yet (one about to attach) has no state to switch.
    if (calls == nullptr || calls->currentThread() == nullptr)
        return nullptr;
    return calls->enterUnsafe(&stackMark);
}

__attribute__((no_sanitize_address)) void LeaveManagedRuntimeCall(void* cookie)
{
    const ThreadStateCalls* calls = s_Calls.load(std::memory_order_acquire);
    void* stackMark = nullptr;
    if (calls != nullptr && cookie != nullptr)
        calls->exitUnsafe(cookie, &stackMark);
}
