#include "Runtime/GameCode/CallWhenDone.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/BaseObject.h"

namespace
{
// The wait lives while its delayed call does and while its callback runs: the callback may end the call (by
// destroying the object) and the wait must outlive that to be cancelled safely.
struct Wait
{
    WaitSubject subject;
    DelayedCallback callback;
    DelayedCallCleanup cleanup;
    void* userData;
    SInt32 object;
    int references = 1;
    bool called = false;
    bool ended = false;
};

void DropWait(Wait* wait)
{
    if (--wait->references == 0)
        TAVIX_DELETE(wait, kMemDefault);
}

bool IsWait(void* callUserData, void* data)
{
    return callUserData == data;
}

void EndWait(void* userData)
{
    Wait* wait = static_cast<Wait*>(userData);
    wait->ended = true;
    if (wait->subject.release != nullptr)
        wait->subject.release(wait->subject.subject);
    if (wait->cleanup != nullptr)
        wait->cleanup(wait->userData);
    DropWait(wait);
}

void CheckWait(Object* object, void* userData)
{
    Wait* wait = static_cast<Wait*>(userData);
    if (wait->called || !wait->subject.isDone(wait->subject.subject))
        return;
    wait->called = true;
    ++wait->references;
    wait->callback(object, wait->userData);
    if (!wait->ended)
    {
        if (DelayedCallManager* manager = DelayedCallManager::Instance())
            manager->CancelCalls(wait->object, &CheckWait, &IsWait, wait);
    }
    DropWait(wait);
}
} // namespace

void CallWhenDone(const WaitSubject& subject, DelayedCallback callback, SInt32 object, void* userData,
                  DelayedCallCleanup cleanup, SInt32 modeMask)
{
    Wait* wait = TAVIX_NEW(Wait, kMemDefault)();
    wait->subject = subject;
    wait->callback = callback;
    wait->cleanup = cleanup;
    wait->userData = userData;
    wait->object = object;
    // A negative repeat rate keeps the check due at every pass until it is cancelled.
    CallDelayed(&CheckWait, object, 0.0f, wait, -1.0f, &EndWait, modeMask);
}
