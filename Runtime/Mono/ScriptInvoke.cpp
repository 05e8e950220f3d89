#include "Runtime/Mono/ScriptInvoke.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GameCode/CallDelayed.h"
#include "Runtime/Mono/MonoBehaviour.h"

#include <cstring>
#include <limits>

namespace
{
// The call may run after each fixed step and after the Update and LateUpdate behaviours.
constexpr SInt32 kInvokeModeMask = kRunFixedFrameRate | kRunDynamicFrameRate;

char* CopyMethodName(const char* name)
{
    const std::size_t length = std::strlen(name);
    char* copy = static_cast<char*>(TAVIX_MALLOC(kMemScriptManager, length + 1));
    std::memcpy(copy, name, length + 1);
    return copy;
}

void FreeMethodName(void* name)
{
    TAVIX_FREE(kMemScriptManager, name);
}

bool MethodNameEquals(void* callName, void* name)
{
    return std::strcmp(static_cast<const char*>(callName), static_cast<const char*>(name)) == 0;
}

bool IsValidInvokeRepeatRate(float repeatRate)
{
    // Written so that a rate that is not a number is refused too.
    return repeatRate == 0.0f || repeatRate > 0.00001f;
}
} // namespace

bool ScheduleInvoke(MonoBehaviour& behaviour, const char* methodName, float delay, float repeatRate)
{
    if (!IsValidInvokeRepeatRate(repeatRate))
        return false;
    // The delayed calls move a delay of exactly 0 a second back so the call runs ahead of those due now; a repeating
    // call would then catch up on a second of repeats at once and keep its rhythm a second early. The least
    // negative delay is due at once just the same and repeats from now.
    if (delay == 0.0f && repeatRate != 0.0f)
        delay = -std::numeric_limits<float>::denorm_min();
    CallDelayed(&InvokeCallback, behaviour.GetInstanceID(), delay, CopyMethodName(methodName), repeatRate,
                &FreeMethodName, kInvokeModeMask);
    return true;
}

void InvokeCallback(Object* behaviour, void* methodName)
{
    MonoBehaviour& script = *static_cast<MonoBehaviour*>(behaviour);
    if (script.GetInstance() != nullptr)
        script.CallMethodByName(static_cast<const char*>(methodName));
}

void CancelInvoke(MonoBehaviour& behaviour, const char* methodName)
{
    if (DelayedCallManager* manager = DelayedCallManager::Instance())
        manager->CancelCalls(behaviour.GetInstanceID(), &InvokeCallback, &MethodNameEquals,
                             const_cast<char*>(methodName));
}

void CancelAllInvokes(MonoBehaviour& behaviour)
{
    if (DelayedCallManager* manager = DelayedCallManager::Instance())
        manager->CancelCalls(behaviour.GetInstanceID(), &InvokeCallback, nullptr, nullptr);
}

bool IsInvoking(const MonoBehaviour& behaviour, const char* methodName)
{
    const DelayedCallManager* manager = DelayedCallManager::Instance();
    return manager != nullptr && manager->HasCall(behaviour.GetInstanceID(), &InvokeCallback, &MethodNameEquals,
                                                  const_cast<char*>(methodName));
}

bool IsInvokingAll(const MonoBehaviour& behaviour)
{
    const DelayedCallManager* manager = DelayedCallManager::Instance();
    return manager != nullptr && manager->HasCall(behaviour.GetInstanceID(), &InvokeCallback, nullptr, nullptr);
}
