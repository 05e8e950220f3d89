#include "Runtime/Misc/AsyncOperation.h"

#include "Runtime/BaseClasses/BaseObject.h"

void AsyncOperation::AddReference()
{
    Mutex::AutoLock lock(m_ReferenceCountMutex);
    ++m_ReferenceCount;
}

void AsyncOperation::DropReference()
{
    // The decision is taken from the count this call left, inside the lock: reading the count again after leaving
    // it would let two threads that drop the last two references both see 0 and delete twice.
    bool last;
    {
        Mutex::AutoLock lock(m_ReferenceCountMutex);
        last = --m_ReferenceCount == 0;
    }
    if (last)
        delete this;
}

SInt32 AsyncOperation::GetReferenceCount()
{
    Mutex::AutoLock lock(m_ReferenceCountMutex);
    return m_ReferenceCount;
}

void AsyncOperation::SetCompletionCallback(CompletionCallback callback, Object* object, void* userData,
                                           CleanupFunction cleanup)
{
    m_Callback = callback;
    m_Cleanup = cleanup;
    m_UserData = userData;
    m_CallbackObjectInstanceID = object != nullptr ? object->GetInstanceID() : 0;
}

void AsyncOperation::InvokeCompletionCallback()
{
    if (m_Callback == nullptr)
        return;
    if (Object* object = FindOrLoadObjectAnyThread(m_CallbackObjectInstanceID))
        m_Callback(object, m_UserData);
    CancelCompletionCallback();
}

void AsyncOperation::CancelCompletionCallback()
{
    if (m_Callback == nullptr)
        return;
    if (m_Cleanup != nullptr)
        m_Cleanup(m_UserData);
    m_Callback = nullptr;
    m_Cleanup = nullptr;
    m_UserData = nullptr;
    m_CallbackObjectInstanceID = 0;
}
