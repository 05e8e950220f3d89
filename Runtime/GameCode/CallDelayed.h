#pragma once
// DelayedCallManager: runs callbacks later on behalf of an object: script invocations with a delay or a repeat
// rate, coroutine resumption, first-frame calls of script components and delayed destruction. A call belongs to
// an object by instance ID and is dropped silently (only its clean-up runs) once that object is gone.
//
// The player loop runs Update several times per frame, each time with a mask of run points; a call runs only at
// the run points of its own mask, never in the update during which it was scheduled, and, with bit 8, not before
// the next frame. Calls are kept in time order; calls due at the same time keep their scheduling order.
//
// Main thread only. The manager owns its calls and their node pool; destroying it ends every call (clean-ups run).

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Utilities/MemoryPool.h"

#include <cstddef>
#include <map>
#include <new>

// Run points, the bits of a call's mode mask and of the mask an update runs with.
enum DelayedCallMode : SInt32
{
    kRunFixedFrameRate = 1,      // after each fixed step
    kRunDynamicFrameRate = 2,    // after the Update behaviours and after the LateUpdate behaviours
    kRunStartupFrame = 4,        // at the start of the frame, after the input axes
    kWaitForNextFrame = 8,       // not a run point: the call may not run before the next frame
    kAfterLoadingCompleted = 16, // after a level was loaded
    kEndOfFrame = 32,            // at the end of the frame, after rendering
};

// Runs a call: the object it belongs to (alive) and the user data given at scheduling.
using DelayedCallback = void (*)(Object* object, void* userData);
// Frees a call's user data once the call has ended.
using DelayedCallCleanup = void (*)(void* userData);
// Selects calls for cancellation or HasCall: the call's user data and the data given to the query.
using DelayedCallPredicate = bool (*)(void* callUserData, void* data);

// Where the delayed calls read the game time. The time manager lives in a library above this one and registers
// its two readers at start-up; with nothing registered the time is 0 and the frame count 0, so calls with a
// positive delay wait and calls with a zero or negative delay run at the next selecting update.
struct DelayedCallTimeHooks
{
    // The current game time in seconds (the fixed-step time inside a fixed step, else the frame time).
    double (*GetCurTime)();
    // The frame count, incremented once per frame.
    SInt32 (*GetFrameCount)();
};
// Registers the hooks (the table must outlive its use); null removes them.
void SetDelayedCallTimeHooks(const DelayedCallTimeHooks* hooks);

// One scheduled call.
struct DelayedCall
{
    float time;        // the game time at which the call becomes due; the ordering key
    SInt32 firstFrame; // the first frame count in which the call may run; -1 = no restriction
    float repeatRate;  // seconds added to time after each run of a repeating call
    bool repeat;       // set when the repeat rate given at scheduling is not 0
    void* userData;    // handed to the callback and the clean-up
    DelayedCallback callback;
    DelayedCallCleanup cleanup; // may be null; runs once when the call ends, only with user data
    SInt32 object;              // instance ID of the object the call belongs to
    SInt32 modeMask;            // run points at which the call may run
    SInt32 stamp;               // the manager's update counter when the call was scheduled
};

// The pool of the calls' map nodes: one node per block, 32768-byte bubbles, label "PoolAlloc".
MemoryPool* CreateDelayedCallNodePool(int nodeSize);

// Hands single map nodes out of the manager's memory pool, which is made on the first node; anything else (never
// asked for by the node-based map) comes from the memory manager under the same label.
template <typename T> class DelayedCallNodeAllocator
{
public:
    using value_type = T;
    explicit DelayedCallNodeAllocator(MemoryPool** pool) noexcept : m_Pool(pool) {}
    template <typename U>
    DelayedCallNodeAllocator(const DelayedCallNodeAllocator<U>& other) noexcept : m_Pool(other.m_Pool)
    {
    }

    T* allocate(std::size_t n)
    {
        void* memory = nullptr;
        if (n == 1 && UsesPool())
            memory = (*m_Pool)->Allocate();
        else
            memory = TAVIX_MALLOC(kMemPoolAlloc, n * sizeof(T));
        if (memory == nullptr)
            throw std::bad_alloc();
        return static_cast<T*>(memory);
    }
    void deallocate(T* pointer, std::size_t n) noexcept
    {
        if (n == 1 && UsesPool())
            (*m_Pool)->Deallocate(pointer);
        else
            TAVIX_FREE(kMemPoolAlloc, pointer);
    }

    template <typename U> bool operator==(const DelayedCallNodeAllocator<U>& other) const noexcept
    {
        return m_Pool == other.m_Pool;
    }

    MemoryPool** m_Pool;

private:
    // Single nodes of this type fit the pool's blocks (the pool is sized by the first node type asked for).
    bool UsesPool()
    {
        if (*m_Pool == nullptr)
            *m_Pool = CreateDelayedCallNodePool(int(sizeof(T)));
        return (*m_Pool)->GetBlockSize() >= int(sizeof(T));
    }
};

class DelayedCallManager : public GlobalGameManager
{
    TAVIX_DECLARE_OBJECT_CLASS(DelayedCallManager, GlobalGameManager, kClassIDDelayedCallManager)
public:
    DelayedCallManager(MemLabel label, SInt32 creationMode);

    // The manager in its slot of the manager table, or null.
    static DelayedCallManager* Instance();

    // Schedules a call (see CallDelayed below, which uses the manager in the slot).
    void CallDelayed(DelayedCallback callback, SInt32 object, float delay, void* userData, float repeatRate,
                     DelayedCallCleanup cleanup, SInt32 modeMask);
    // Runs the due calls whose mode mask shares a bit with the mask, as one batch of script calls.
    virtual void Update(SInt32 modeMask);
    // Ends every call of the object with the callback that the predicate accepts (every one when it is null).
    void CancelCalls(SInt32 object, DelayedCallback callback, DelayedCallPredicate predicate, void* data);
    // Ends every call of the object whose callback is A or B.
    void CancelAllCallsWithCallback(SInt32 object, DelayedCallback callbackA, DelayedCallback callbackB);
    // Ends every call of the object.
    void CancelAllCalls(SInt32 object);
    // True when a call of the object with the callback exists that the predicate (when given) accepts.
    bool HasCall(SInt32 object, DelayedCallback callback, DelayedCallPredicate predicate, void* data) const;

    // The number of pending calls.
    std::size_t GetCallCount() const { return m_Calls.size(); }

protected:
    // Runs every remaining call's clean-up, then frees the calls and their pool.
    ~DelayedCallManager() override;

private:
    using Container = std::multimap<float, DelayedCall, std::less<float>,
                                    DelayedCallNodeAllocator<std::pair<const float, DelayedCall>>>;
    using Iterator = Container::iterator;

    // Inserts after every call with the same time.
    void Insert(const DelayedCall& call) { m_Calls.insert(std::make_pair(call.time, call)); }
    // Removes a call; when it is the one the running update visits next, that position moves on first.
    void Remove(Iterator call);
    // Removes every call the filter selects, then runs their clean-ups in time order. The filter sees each call.
    template <typename Filter> void EndCallsWhere(Filter filter);

    MemoryPool* m_Pool = nullptr; // made on the first call, before m_Calls so it outlives the map's nodes
    Container m_Calls;
    Iterator m_NextEntry; // the call the running update visits next; end() outside an update
    SInt32 m_UpdateCounter = 0;
};

void RegisterClass_DelayedCallManager();

// Schedules a call with the manager in its slot. A delay of exactly 0 becomes -1 (due at once, ahead of calls due
// now); a negative repeat rate keeps the call due at every later update until it is cancelled. With no manager
// the call cannot be kept: it ends at once (its clean-up runs). A call whose time is not a number is never due.
void CallDelayed(DelayedCallback callback, SInt32 object, float delay = 0.0f, void* userData = nullptr,
                 float repeatRate = 0.0f, DelayedCallCleanup cleanup = nullptr,
                 SInt32 modeMask = kRunDynamicFrameRate | kRunFixedFrameRate);
