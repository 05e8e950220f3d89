#pragma once
// How engine threads stand towards the managed runtime's garbage collector.
//
// The runtime stops every thread it knows before it collects. A thread running engine code, waiting on a lock or
// sleeping cannot take part in that: it never reaches one of the runtime's safe points. So a thread the runtime knows
// (the main thread once the runtime has started, the loading thread, job workers) stands in the runtime's "GC safe"
// state whenever it runs engine code, and the collector stops it where it is. Only the runtime's own calls run in its
// "GC unsafe" state: every entry of the function table (MonoFunctionTable.h) enters it for the length of the call.
// The runtime itself hands the main thread back in the safe state when it starts, and runs registered internal calls
// (script calls into the engine) in it; threads the engine attaches enter it here.
//
//     MonoThread* thread = gMono.mono_thread_attach(domain);  // the thread is known to the runtime, unsafe
//     EnterEngineCodeOnThread();                              // from now on the collector never waits for it
//     ...                                                     // engine code; gMono calls switch state on their own
//     LeaveEngineCodeOnThread();                              // before the runtime forgets the thread
//     gMono.mono_thread_detach(thread);
//
// A runtime without these states (or started with them turned off) makes every call here do nothing.

// Binds the runtime's state transitions from its library once the runtime has started (they refuse to run before);
// absent ones leave the transitions off.
void BindManagedThreadStateCalls(void* runtimeLibrary);
// Forgets them once the runtime has stopped.
void UnbindManagedThreadStateCalls();

// Puts the calling thread, just attached to the runtime, into the safe state. Does nothing when it is there already.
void EnterEngineCodeOnThread();
// Takes the calling thread back to the unsafe state, as the runtime expects of a thread it detaches or shuts down.
// Does nothing when EnterEngineCodeOnThread did not run on it.
void LeaveEngineCodeOnThread();

// The unsafe state for the length of one runtime call: the enter returns what the leave takes. Nests, and does
// nothing on a thread the runtime does not know. A call that never returns (a raised exception) leaves the thread in
// the unsafe state, which is where the managed code it returns to runs.
void* EnterManagedRuntimeCall();
void LeaveManagedRuntimeCall(void* cookie);
