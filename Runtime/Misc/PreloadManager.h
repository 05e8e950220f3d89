#pragma once
// PreloadManager: loads scenes and assets while the game keeps running. Requests are AsyncOperations queued here;
// the loading thread "TavixPreload" performs the one of highest priority and, when the operation needs it, hands
// over to the main thread for a step it waits for. Each frame the main thread (UpdateOrBlock from the player loop)
// integrates a time-boxed share of the objects read, performs a waiting main-thread step and calls the completion
// callbacks of finished operations.
//
// Owns the loading thread, the queue (one reference per operation) and the finished list. The thread starts with
// the first queued operation and runs, sleeping when idle, until stopped; when the system refuses to create it, the
// queued operations are cancelled (never performed) and the next queued one tries again.
//
// Locks: the queue lock guards the queue, the finished list and the current operation; the operation lock is held
// by the loading thread for a whole operation (its work and its main-thread step) and by LockOperations. On the
// loading thread the operation lock comes before the queue lock and both before the persistent manager's. The main
// thread never waits for the operation lock: it polls it and keeps serving the loading thread meanwhile.

#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Semaphore.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/EngineString.h"

#include <atomic>

class AssetBundle;
class AsyncOperation;

class PreloadManager
{
public:
    // The manager, created on first use with its thread not started.
    static PreloadManager& Instance();
    // The manager when it exists, else null.
    static PreloadManager* InstanceIfExists();

    PreloadManager();
    ~PreloadManager();
    PreloadManager(const PreloadManager&) = delete;
    PreloadManager& operator=(const PreloadManager&) = delete;

    // Takes a reference to the operation and queues it.
    void QueueOperation(AsyncOperation* operation);

    // The main thread's step: starts the thread when work is queued, integrates loaded objects within the budget
    // of the loading priority, performs a waiting main-thread step and completes finished operations.
    void UpdatePreloading();
    // Once per frame: waits until idle while a queued or running operation must block the main thread, else one
    // UpdatePreloading.
    void UpdateOrBlock();
    // Serves the loading thread until nothing is queued or running.
    void WaitUntilIdle();
    // Whether an operation is queued or running.
    bool IsBusy();
    // Takes the operation lock from the main thread without ever blocking the loading thread's main-thread step.
    void LockOperations();
    void UnlockOperations();

    // The loading priority (0 low, 1 below normal, 2 normal, 4 high); it also sets the per-frame integration
    // budget. A priority set here before the thread starts is kept; otherwise the thread starts below normal.
    void SetThreadPriority(int priority);
    int GetThreadPriority() const { return m_Thread.GetPriority(); }
    // Seconds of integration per frame for the current priority.
    float GetIntegrationBudgetSeconds() const;

    // Finishes the running operation (serving its main-thread step), stops the thread, completes what finished and
    // cancels what is still queued: their clean-ups run, they are never performed.
    void StopThread();
    bool IsThreadRunning() const { return m_Thread.IsRunning(); }
    // Whether the system refused the last start of the thread; the operations queued then were cancelled.
    bool ThreadStartFailed() const { return m_ThreadStartFailed; }

    // Signalled whenever the loading thread leaves work for the main thread (objects to integrate, a main-thread
    // step, a finished operation), so the main thread's waits end at once rather than at their next look.
    Semaphore& GetMainThreadWake() { return m_MainThreadWake; }

private:
    static void* ThreadEntry(void* manager);
    void ThreadLoop();
    // The queue index of the operation to perform next; the caller holds the queue lock.
    std::size_t ChooseNextOperation() const;
    void CompleteFinishedOperations();
    // Empties the list: each operation's callback is invoked (complete) or cancelled, and its reference dropped.
    void EndOperations(EngineVector<AsyncOperation*>& list, bool complete);
    // The main thread's pause between two services of the loading thread: none while objects wait to be
    // integrated, else until the loading thread signals or at most maxSeconds.
    void WaitForLoadingThread(double maxSeconds);

    Thread m_Thread;
    Semaphore m_IntegrationSemaphore;
    // Wakes the idle loading thread when an operation is queued or the thread is asked to quit.
    Semaphore m_WorkQueued{1};
    Semaphore m_MainThreadWake{1};
    Mutex m_QueueMutex;
    Mutex m_OperationMutex;
    EngineVector<AsyncOperation*> m_Queue;
    EngineVector<AsyncOperation*> m_Finished;
    AsyncOperation* m_Current = nullptr;
    // Set by the loading thread, taken by the main thread.
    std::atomic<AsyncOperation*> m_WaitingForMainThread{nullptr};
    // Written on the main thread before the thread starts, read by the thread once.
    void* m_ManagedDomain = nullptr;
    std::atomic<bool> m_QuitRequested{false};
    // Set when the loading thread has left its loop: from then on it needs nothing from the main thread.
    std::atomic<bool> m_ThreadLoopEnded{false};
    bool m_PrioritySetByScript = false;
    bool m_ThreadStartFailed = false;
};

// Queues a scene load (load modes in PlayerLevels.h: 0 single, 1 additive, 2 first scene) and returns it with a
// reference for the caller. With mustBlock the next frame waits until the queue is idle.
AsyncOperation* QueueLevelLoad(const EngineString& levelPath, const EngineString& assetPath, int levelIndex,
                               int loadMode, bool mustBlock);
// The load of a bundle's asset for AssetBundle.LoadAsync, with a reference for the caller: the named entry (the first
// of that name; the main asset for an empty name) has its preload slice read on the loading thread. An unknown name,
// an asset already live or an empty slice gives an operation that is done at once and never queued.
AsyncOperation* QueueAssetLoad(AssetBundle& bundle, const EngineString& name);
// Queues the unloading of unused assets and returns it with a reference for the caller.
AsyncOperation* QueueUnloadUnusedAssets();
// Stops the loading thread when the manager exists.
void StopPreloadManager();
// Stops the thread and deletes the manager.
void DestroyPreloadManager();
// Whether the manager exists and the system refused its loading thread the last time it was started.
bool LoadingThreadStartFailed();
// Runs every queued operation to its end; nothing without a manager.
void WaitForAllAsyncOperations();
