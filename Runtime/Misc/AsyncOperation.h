#pragma once
// AsyncOperation: the reference-counted base of every asynchronous request (scene and asset loads, unloading unused
// assets). Scripts see it with isDone, progress and priority; its owner may hang a completion callback on it, called
// on the main thread once the operation is finished. The queue and each script wrapper hold a reference; the last
// DropReference deletes it.
//
// isDone and progress are written by the loading thread and read by the main thread, so both are atomic.

#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/Types.h"

#include <atomic>

class Object;

class AsyncOperation
{
public:
    using CompletionCallback = void (*)(Object* object, void* userData);
    using CleanupFunction = void (*)(void* userData);

    AsyncOperation() = default;
    AsyncOperation(const AsyncOperation&) = delete;
    AsyncOperation& operator=(const AsyncOperation&) = delete;

    // --- Virtual operations, in slot order (the destructor, protected, comes first) ---
    virtual bool IsDone() const { return m_IsDone.load(std::memory_order_acquire); }
    virtual float GetProgress() const { return m_Progress.load(std::memory_order_relaxed); }
    virtual SInt32 GetPriority() const { return 0; }
    // The base ignores the value.
    virtual void SetPriority(SInt32 priority) { (void)priority; }
    // Queued operations: the work on the loading thread.
    virtual void Perform() {}
    // Queued operations: the step the main thread runs while the loading thread waits.
    virtual void IntegrateMainThread() {}
    // Whether Perform hands over to the main thread before the operation is finished.
    virtual bool HasIntegrateMainThread() const { return false; }
    // Whether the main thread must wait for the whole queue while this operation is pending.
    virtual bool MustBlockMainThread() const { return false; }

    void AddReference();
    // Deletes the operation when this was the last reference.
    void DropReference();
    SInt32 GetReferenceCount();

    // The callback is called with the object (found by instance ID, loaded when needed) and the user data; the
    // clean-up runs with the user data whether or not the callback could be called.
    void SetCompletionCallback(CompletionCallback callback, Object* object, void* userData, CleanupFunction cleanup);
    // Calls the callback when one is set and the object can be had, then the clean-up; clears both.
    void InvokeCompletionCallback();
    // Calls the clean-up alone and clears both.
    void CancelCompletionCallback();
    bool HasCompletionCallback() const { return m_Callback != nullptr; }

    // Finishing, for the operations themselves.
    void SetProgress(float progress) { m_Progress.store(progress, std::memory_order_relaxed); }
    void SetDone() { m_IsDone.store(true, std::memory_order_release); }
    std::atomic<float>& GetProgressTarget() { return m_Progress; }

protected:
    virtual ~AsyncOperation() = default;

private:
    SInt32 m_ReferenceCount = 0;
    Mutex m_ReferenceCountMutex;
    CompletionCallback m_Callback = nullptr;
    CleanupFunction m_Cleanup = nullptr;
    void* m_UserData = nullptr;
    SInt32 m_CallbackObjectInstanceID = 0;
    std::atomic<bool> m_IsDone{false};
    std::atomic<float> m_Progress{0.0f};
};
