#include "Runtime/Misc/PreloadManager.h"

#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Misc/AsyncOperation.h"
#include "Runtime/Misc/PlayerLevels.h"
#include "Runtime/Misc/PreloadOperation.h"
#include "Runtime/Misc/SceneLoadHooks.h"
#include "Runtime/Persistence/PersistentManager.h"

#include <atomic>

namespace
{
PreloadManager* s_Instance = nullptr;

// The loading thread's stack.
constexpr std::size_t kLoadingThreadStackSize = 0x80000;
// The longest waits between looks: the loading thread when idle, and the main thread in its waits. Each wait ends
// early when the other thread signals that something changed.
constexpr double kIdleSleepSeconds = 0.1;
constexpr double kWaitUntilIdleSleepSeconds = 0.02;
constexpr double kStopSleepSeconds = 0.01;
constexpr double kLockOperationsSleepSeconds = 0.004;
} // namespace

PreloadManager& PreloadManager::Instance()
{
    if (s_Instance == nullptr)
        s_Instance = new PreloadManager();
    return *s_Instance;
}

PreloadManager* PreloadManager::InstanceIfExists()
{
    return s_Instance;
}

PreloadManager::PreloadManager()
    : m_Queue(STLAllocator<AsyncOperation*>(kMemSerialization)),
      m_Finished(STLAllocator<AsyncOperation*>(kMemSerialization))
{
    m_Thread.SetName("TavixPreload");
}

PreloadManager::~PreloadManager()
{
    StopThread();
}

void PreloadManager::QueueOperation(AsyncOperation* operation)
{
    operation->AddReference();
    {
        Mutex::AutoLock lock(m_QueueMutex);
        m_Queue.push_back(operation);
    }
    m_WorkQueued.Signal();
}

// --- Loading thread ---

void* PreloadManager::ThreadEntry(void* manager)
{
    static_cast<PreloadManager*>(manager)->ThreadLoop();
    return nullptr;
}

std::size_t PreloadManager::ChooseNextOperation() const
{
    // Among equal priorities the earliest queued goes first.
    std::size_t chosen = 0;
    for (std::size_t i = 1; i < m_Queue.size(); ++i)
    {
        if (m_Queue[i]->GetPriority() > m_Queue[chosen]->GetPriority())
            chosen = i;
    }
    return chosen;
}

void PreloadManager::ThreadLoop()
{
    const SceneLoadHooks& hooks = GetSceneLoadHooks();
    if (hooks.AttachManagedThread != nullptr)
        hooks.AttachManagedThread(m_ManagedDomain);
    m_ManagedDomain = nullptr;

    while (!m_QuitRequested.load())
    {
        AsyncOperation* operation = nullptr;
        {
            Mutex::AutoLock lock(m_QueueMutex);
            if (!m_Queue.empty())
            {
                const std::size_t chosen = ChooseNextOperation();
                operation = m_Queue[chosen];
                m_Queue.erase(m_Queue.begin() + chosen);
                m_Current = operation;
            }
        }
        if (operation == nullptr)
        {
            m_WorkQueued.WaitForSignal(kIdleSleepSeconds);
            continue;
        }
        m_OperationMutex.Lock();
        operation->Perform();
        if (operation->HasIntegrateMainThread())
        {
            m_WaitingForMainThread.store(operation);
            m_MainThreadWake.Signal();
            m_IntegrationSemaphore.WaitForSignal();
        }
        {
            Mutex::AutoLock lock(m_QueueMutex);
            m_Finished.push_back(operation);
            m_Current = nullptr;
        }
        m_OperationMutex.Unlock();
        // After the unlock: a main thread that waits for idle looks at the operation lock too.
        m_MainThreadWake.Signal();
    }

    if (hooks.DetachManagedThread != nullptr)
        hooks.DetachManagedThread();
    m_ThreadLoopEnded.store(true);
    m_MainThreadWake.Signal();
}

// --- Main thread ---

float PreloadManager::GetIntegrationBudgetSeconds() const
{
    switch (m_Thread.GetPriority())
    {
    case Thread::kLowestPriority:
        return 0.002f;
    case Thread::kBelowNormalPriority:
        return 0.004f;
    case Thread::kNormalPriority:
        return 0.010f;
    case Thread::kHighestPriority:
        return 0.050f;
    default:
        return 0.004f;
    }
}

void PreloadManager::SetThreadPriority(int priority)
{
    m_PrioritySetByScript = true;
    m_Thread.ApplyPriority(priority);
}

void PreloadManager::UpdatePreloading()
{
    bool start = false;
    if (!m_Thread.IsRunning() && !m_QuitRequested.load())
    {
        Mutex::AutoLock lock(m_QueueMutex);
        start = !m_Queue.empty();
    }
    if (start)
    {
        // A thread that ended (stopped earlier) is joined before it starts again.
        m_Thread.Join(false);
        const SceneLoadHooks& hooks = GetSceneLoadHooks();
        m_ManagedDomain = hooks.GetManagedDomain != nullptr ? hooks.GetManagedDomain() : nullptr;
        // Loading runs below normal unless a script chose its priority: that choice must not be lost here.
        if (!m_PrioritySetByScript)
            m_Thread.ApplyPriority(Thread::kBelowNormalPriority);
        m_ThreadLoopEnded.store(false);
        m_ThreadStartFailed = !m_Thread.Start(&PreloadManager::ThreadEntry, this, kLoadingThreadStackSize);
        // Nothing queued can be performed without the thread (Start logged why). The requests are cancelled rather
        // than tried again each frame, so a wait for them ends instead of spinning for as long as the system refuses.
        if (m_ThreadStartFailed)
            EndOperations(m_Queue, false);
    }

    if (PersistentManager* persistentManager = PersistentManager::Instance())
        persistentManager->FinishThreadLoadedObjects(GetIntegrationBudgetSeconds());

    if (AsyncOperation* waiting = m_WaitingForMainThread.exchange(nullptr))
    {
        waiting->IntegrateMainThread();
        std::atomic_thread_fence(std::memory_order_seq_cst);
        m_IntegrationSemaphore.Signal();
    }

    CompleteFinishedOperations();
}

void PreloadManager::EndOperations(EngineVector<AsyncOperation*>& list, bool complete)
{
    // Taken out under the lock, ended outside it: callbacks may queue new operations.
    EngineVector<AsyncOperation*> taken{STLAllocator<AsyncOperation*>(kMemSerialization)};
    {
        Mutex::AutoLock lock(m_QueueMutex);
        taken.assign(list.begin(), list.end());
        list.clear();
    }
    for (AsyncOperation* operation : taken)
    {
        if (complete)
            operation->InvokeCompletionCallback();
        else
            operation->CancelCompletionCallback();
        operation->DropReference();
    }
}

void PreloadManager::CompleteFinishedOperations()
{
    EndOperations(m_Finished, true);
}

void PreloadManager::UpdateOrBlock()
{
    bool mustBlock = false;
    {
        Mutex::AutoLock lock(m_QueueMutex);
        for (AsyncOperation* operation : m_Queue)
            mustBlock = mustBlock || operation->MustBlockMainThread();
        if (m_Current != nullptr)
            mustBlock = mustBlock || m_Current->MustBlockMainThread();
    }
    if (mustBlock)
        WaitUntilIdle();
    else
        UpdatePreloading();
}

void PreloadManager::WaitForLoadingThread(double maxSeconds)
{
    // Objects read but not yet asked for need nothing from this thread; only a standing request does.
    PersistentManager* persistentManager = PersistentManager::Instance();
    if (persistentManager != nullptr && persistentManager->HasObjectsAwaitingIntegration())
        return;
    // A signal given since the look above is kept in the count, so this wait ends at once.
    m_MainThreadWake.WaitForSignal(maxSeconds);
}

void PreloadManager::WaitUntilIdle()
{
    for (;;)
    {
        if (!m_OperationMutex.IsLockedByOtherThread())
        {
            Mutex::AutoLock lock(m_QueueMutex);
            if (m_Current == nullptr && m_Queue.empty())
                return;
        }
        UpdatePreloading();
        WaitForLoadingThread(kWaitUntilIdleSleepSeconds);
    }
}

bool PreloadManager::IsBusy()
{
    if (m_OperationMutex.IsLockedByOtherThread())
        return true;
    Mutex::AutoLock lock(m_QueueMutex);
    return m_Current != nullptr || !m_Queue.empty();
}

void PreloadManager::LockOperations()
{
    while (!m_OperationMutex.TryLock())
    {
        UpdatePreloading();
        WaitForLoadingThread(kLockOperationsSleepSeconds);
    }
}

void PreloadManager::UnlockOperations()
{
    m_OperationMutex.Unlock();
}

void PreloadManager::StopThread()
{
    m_QuitRequested.store(true);
    m_WorkQueued.Signal();
    // The running operation may wait for its main-thread step: keep serving it until the thread leaves its loop.
    while (m_Thread.IsRunning() && !m_ThreadLoopEnded.load())
    {
        UpdatePreloading();
        WaitForLoadingThread(kStopSleepSeconds);
    }
    m_Thread.Join(false);
    CompleteFinishedOperations();
    EndOperations(m_Queue, false);
    // A later queued operation starts the thread again.
    m_QuitRequested.store(false);
}

// --- Free functions ---

AsyncOperation* QueueLevelLoad(const EngineString& levelPath, const EngineString& assetPath, int levelIndex,
                               int loadMode, bool mustBlock)
{
    PreloadOperation* operation = new PreloadOperation(levelPath, assetPath, levelIndex, loadMode, mustBlock);
    operation->AddReference();
    PreloadManager::Instance().QueueOperation(operation);
    return operation;
}

AsyncOperation* QueueAssetLoad(AssetBundle& bundle, const EngineString& name)
{
    PreloadOperation* operation = new PreloadOperation("", "", -1, kLoadAssetBundleAssets, false);
    operation->AddReference();
    const AssetInfo* info = &bundle.m_MainAsset;
    if (!name.empty())
    {
        const AssetBundle::Range range = bundle.FindAssets(name);
        info = range.first != range.second ? &range.first->second : nullptr;
    }
    if (info == nullptr || info->preloadSize <= 0 || Object::FindByInstanceID(info->asset.GetInstanceID()) != nullptr)
    {
        operation->SetProgress(1.0f);
        operation->SetDone();
        return operation;
    }
    // A slice reaching outside the table belongs to a malformed bundle: only the part inside is read.
    dynamic_array<SInt32>& list = operation->GetPreloadList();
    for (SInt32 i = 0; i < info->preloadSize; ++i)
    {
        const SInt64 index = SInt64(info->preloadIndex) + i;
        if (index >= 0 && index < SInt64(bundle.m_PreloadTable.size()))
            list.push_back(bundle.m_PreloadTable[std::size_t(index)].GetInstanceID());
    }
    PreloadManager::Instance().QueueOperation(operation);
    return operation;
}

AsyncOperation* QueueUnloadUnusedAssets()
{
    UnloadUnusedAssetsOperation* operation = new UnloadUnusedAssetsOperation();
    operation->AddReference();
    PreloadManager::Instance().QueueOperation(operation);
    return operation;
}

void StopPreloadManager()
{
    if (s_Instance != nullptr)
        s_Instance->StopThread();
}

void DestroyPreloadManager()
{
    delete s_Instance;
    s_Instance = nullptr;
}

bool LoadingThreadStartFailed()
{
    return s_Instance != nullptr && s_Instance->ThreadStartFailed();
}

void WaitForAllAsyncOperations()
{
    if (s_Instance != nullptr)
        s_Instance->WaitUntilIdle();
}
