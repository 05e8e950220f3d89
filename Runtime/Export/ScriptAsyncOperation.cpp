#include "Runtime/Export/ScriptAsyncOperation.h"

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Misc/AsyncOperation.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptWrapper.h"
#include "Runtime/Threads/Mutex.h"

#include <unordered_set>

namespace
{
// The requests managed objects hold. The collector's heap is not where the leak checker looks, so a request whose
// object the runtime never finalizes (it keeps some objects to the end) is still known here. Never destroyed: a
// finalizer may release a request while the process ends.
Mutex s_HeldLock;
std::unordered_set<AsyncOperation*>& HeldRequests()
{
    static auto* requests = new std::unordered_set<AsyncOperation*>();
    return *requests;
}

void DropHeldRequest(void* record)
{
    AsyncOperation* operation = static_cast<AsyncOperation*>(record);
    {
        Mutex::AutoLock lock(s_HeldLock);
        HeldRequests().erase(operation);
    }
    operation->DropReference();
}
} // namespace

MonoObject* AsyncOperationToManaged(AsyncOperation* operation, MonoClass* managedClass)
{
    if (operation == nullptr)
        return nullptr;
    MonoManager* manager = static_cast<MonoManager*>(GetManagerSlot(kMonoManagerSlot));
    if (manager != nullptr && managedClass == nullptr)
        managedClass = manager->GetCommonClasses().asyncOperation;
    MonoObject* object = manager != nullptr ? manager->InstantiateObject(managedClass) : nullptr;
    if (object == nullptr)
    {
        operation->DropReference();
        return nullptr;
    }
    {
        Mutex::AutoLock lock(s_HeldLock);
        HeldRequests().insert(operation);
    }
    *reinterpret_cast<AsyncOperation**>(reinterpret_cast<unsigned char*>(object) +
                                        MonoObjectLayout::kNativeRecordOffset) = operation;
    return object;
}

void ReleaseAsyncOperationFromFinalizer(AsyncOperation* operation)
{
    DeferWrapperRelease(&DropHeldRequest, operation);
}
