/*
 * Keeps scheduled callbacks in a multimap sorted by due time; Update walks it from the front and
 * runs what is due and selected by its mask. Callbacks and clean-ups may schedule or cancel calls,
 * so updates and cancellations take an entry out of the map before running either. The walk's next
 * position is shared through m_NextEntry, which Remove moves on when that very call is erased. The
 * update counter, stamped into each call, tells calls made during the running update from older
 * ones.
 */
#include "Runtime/GameCode/CallDelayed.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/GameCode/ScriptCallBatch.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <atomic>
#include <limits>

namespace
{
constexpr int kNodePoolBubbleSize = 32768;

// The release store and acquire loads ensure that a reader seeing the pointer also sees the table
// contents written before it was registered.
std::atomic<const DelayedCallTimeHooks*> s_TimeHooks{nullptr};

double CurrentTime()
{
    const DelayedCallTimeHooks* hooks = s_TimeHooks.load(std::memory_order_acquire);
    return hooks != nullptr && hooks->GetCurTime != nullptr ? hooks->GetCurTime() : 0.0;
}

SInt32 CurrentFrameCount()
{
    const DelayedCallTimeHooks* hooks = s_TimeHooks.load(std::memory_order_acquire);
    return hooks != nullptr && hooks->GetFrameCount != nullptr ? hooks->GetFrameCount() : 0;
}

// A time that is not a number would break the map's ordering; such a call is kept as never due.
float OrderableTime(float time)
{
    // NaN is the one value unequal to itself. Infinity sorts behind every finite time, and no
    // finite current time reaches it.
    return time != time ? std::numeric_limits<float>::infinity() : time;
}

void RunCleanup(const DelayedCall& call)
{
    if (call.cleanup != nullptr && call.userData != nullptr)
        call.cleanup(call.userData);
}
} // namespace

void SetDelayedCallTimeHooks(const DelayedCallTimeHooks* hooks)
{
    s_TimeHooks.store(hooks, std::memory_order_release);
}

MemoryPool* CreateDelayedCallNodePool(int nodeSize)
{
    return TAVIX_NEW(MemoryPool, kMemPoolAlloc)(nodeSize, kNodePoolBubbleSize, kMemPoolAlloc);
}

// --- Manager ---

TAVIX_IMPLEMENT_OBJECT_CLASS(DelayedCallManager, kConcreteClass)

DelayedCallManager::DelayedCallManager(MemLabel label, SInt32 creationMode)
    : GlobalGameManager(label, creationMode),
      m_Calls(std::less<float>(), DelayedCallNodeAllocator<std::pair<const float, DelayedCall>>(&m_Pool)),
      m_NextEntry(m_Calls.end())
{
}

DelayedCallManager::~DelayedCallManager()
{
    for (const auto& entry : m_Calls)
        RunCleanup(entry.second);
    // The nodes live in the pool's blocks, so they must be given back before the pool is deleted.
    m_Calls.clear();
    TAVIX_DELETE(m_Pool, kMemPoolAlloc);
}

DelayedCallManager* DelayedCallManager::Instance()
{
    return static_cast<DelayedCallManager*>(GetManagerSlot(kDelayedCallManagerSlot));
}

void DelayedCallManager::CallDelayed(DelayedCallback callback, SInt32 object, float delay, void* userData,
                                     float repeatRate, DelayedCallCleanup cleanup, SInt32 modeMask)
{
    // At time 10 a zero delay gives 9, ahead of a call due at 10, while a delay of 0.5 gives 10.5.
    if (delay == 0.0f)
        delay = -1.0f;
    DelayedCall call;
    call.time = OrderableTime(float(CurrentTime() + double(delay)));
    // Scheduled in frame 7 this gives 8, so Update passes the call over for the rest of frame 7.
    call.firstFrame = (modeMask & kWaitForNextFrame) != 0 ? CurrentFrameCount() + 1 : -1;
    call.repeatRate = repeatRate;
    call.repeat = repeatRate != 0.0f;
    call.userData = userData;
    call.callback = callback;
    call.cleanup = cleanup;
    call.object = object;
    call.modeMask = modeMask;
    // Inside an update this equals the running counter, which makes Update skip the call. Outside
    // one, the next Update raises the counter first, so the call is eligible at once.
    call.stamp = m_UpdateCounter;
    Insert(call);
}

void DelayedCallManager::Remove(Iterator call)
{
    // Erasing the node would leave m_NextEntry dangling. Outside an update it is end(), which
    // equals no call.
    if (call == m_NextEntry)
        ++m_NextEntry;
    m_Calls.erase(call);
}

void DelayedCallManager::Update(SInt32 modeMask)
{
    const float now = float(CurrentTime());
    const SInt32 frame = CurrentFrameCount();
    ++m_UpdateCounter;

    ScriptCallBatch batch;
    Iterator entry = m_Calls.begin();
    // The map is sorted by time, so the first call that is not yet due ends the walk.
    while (entry != m_Calls.end() && now >= entry->second.time)
    {
        m_NextEntry = std::next(entry);
        DelayedCall& call = entry->second;
        // A due call that fails one of these tests stays in the map and is tested again by later
        // updates.
        if ((call.modeMask & modeMask) != 0 && call.stamp != m_UpdateCounter && call.firstFrame <= frame)
        {
            Object* object = Object::FindByInstanceID(call.object);
            if (object == nullptr)
            {
                // Copied because Remove frees the node that call refers to.
                const DelayedCall ended = call;
                Remove(entry);
                RunCleanup(ended);
            }
            else if (call.repeat)
            {
                DelayedCall next = call;
                // Counts from the due time, not from now, so lateness does not add up: due at 1.0
                // with rate 0.5 and run at 1.2, the call is next due at 1.5.
                next.time = OrderableTime(call.time + call.repeatRate);
                if ((next.modeMask & kWaitForNextFrame) != 0)
                    next.firstFrame = CurrentFrameCount() + 1;
                // A rate too small to move the time on (or negative) would put the copy at or before its old
                // place; taking this update's stamp lets it run at most once per update, so two such calls
                // cannot overtake each other forever inside one update.
                if (!(next.time > call.time))
                    next.stamp = m_UpdateCounter;
                // The copy goes in before the callback runs, so the callback can find and cancel
                // its own repetition. Insert leaves m_NextEntry alone: with now at 2, a copy due
                // at 1.5 is still reached in this update if the saved next call is due at 1.2, but
                // waits for another update if that one is due at 1.8.
                Insert(next);
                Remove(entry);
                // No clean-up follows, because the copy in the map carries the same user data.
                next.callback(object, next.userData);
            }
            else
            {
                const DelayedCall ended = call;
                Remove(entry);
                // The call has already left the map, so a cancellation from its own callback
                // cannot select it and run the clean-up a second time.
                ended.callback(object, ended.userData);
                RunCleanup(ended);
            }
        }
        entry = m_NextEntry;
    }
    m_NextEntry = m_Calls.end();
}

template <typename Filter> void DelayedCallManager::EndCallsWhere(Filter filter)
{
    // Clean-ups may cancel or schedule calls themselves, so every selected call leaves the map before the first
    // clean-up runs.
    dynamic_array<DelayedCall> ended(kMemTempAlloc);
    for (Iterator call = m_Calls.begin(); call != m_Calls.end();)
    {
        // Taken before Remove, which invalidates the iterator of the erased call.
        Iterator following = std::next(call);
        if (filter(call->second))
        {
            ended.push_back(call->second);
            Remove(call);
        }
        call = following;
    }
    for (const DelayedCall& call : ended)
        RunCleanup(call);
}

void DelayedCallManager::CancelCalls(SInt32 object, DelayedCallback callback, DelayedCallPredicate predicate,
                                     void* data)
{
    EndCallsWhere(
        [&](const DelayedCall& call)
        {
            return call.object == object && call.callback == callback &&
                   (predicate == nullptr || predicate(call.userData, data));
        });
}

void DelayedCallManager::CancelAllCallsWithCallback(SInt32 object, DelayedCallback callbackA, DelayedCallback callbackB)
{
    EndCallsWhere([&](const DelayedCall& call)
                  { return call.object == object && (call.callback == callbackA || call.callback == callbackB); });
}

void DelayedCallManager::CancelAllCalls(SInt32 object)
{
    EndCallsWhere([&](const DelayedCall& call) { return call.object == object; });
}

bool DelayedCallManager::HasCall(SInt32 object, DelayedCallback callback, DelayedCallPredicate predicate,
                                 void* data) const
{
    // The map is ordered by time, not by object, so the search is linear in the number of pending
    // calls.
    for (const auto& entry : m_Calls)
    {
        const DelayedCall& call = entry.second;
        if (call.object == object && call.callback == callback &&
            (predicate == nullptr || predicate(call.userData, data)))
            return true;
    }
    return false;
}

void CallDelayed(DelayedCallback callback, SInt32 object, float delay, void* userData, float repeatRate,
                 DelayedCallCleanup cleanup, SInt32 modeMask)
{
    DelayedCallManager* manager = DelayedCallManager::Instance();
    if (manager == nullptr)
    {
        if (cleanup != nullptr && userData != nullptr)
            cleanup(userData);
        return;
    }
    manager->CallDelayed(callback, object, delay, userData, repeatRate, cleanup, modeMask);
}
