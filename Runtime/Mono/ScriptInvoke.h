#pragma once
// Invoke: a script asks for one of its own parameterless methods to be called by name after a delay, once or at a
// repeat rate. Each pending invocation is one delayed call of the behaviour that owns a copy of the method name;
// the call's clean-up frees the copy, so cancelling, destroying the behaviour or ending the manager never leaks it.
// Main thread only.

#include "Runtime/Utilities/Types.h"

class MonoBehaviour;
class Object;

// Why a repeat rate is refused: the text scripts see in the exception.
inline constexpr const char* kInvokeRepeatRateError = "Invoke repeat rate has to be larger than 0.00001F)";

// Queues the call of the method after the delay, then at the repeat rate (0: once; any other rate must be above
// 0.00001, since a rate of -1 or of 0.000005 would call the method at every update). False, with nothing queued, for
// a refused repeat rate: the caller raises kInvokeRepeatRateError.
bool ScheduleInvoke(MonoBehaviour& behaviour, const char* methodName, float delay, float repeatRate);
// The delayed call's body: the behaviour's parameterless method of that name (its class or a base); a missing
// method is ignored.
void InvokeCallback(Object* behaviour, void* methodName);

// Cancels the behaviour's pending invocations of the method (exact name), or all of them.
void CancelInvoke(MonoBehaviour& behaviour, const char* methodName);
void CancelAllInvokes(MonoBehaviour& behaviour);
// Whether an invocation of the method, or any invocation, is pending for the behaviour.
bool IsInvoking(const MonoBehaviour& behaviour, const char* methodName);
bool IsInvokingAll(const MonoBehaviour& behaviour);
