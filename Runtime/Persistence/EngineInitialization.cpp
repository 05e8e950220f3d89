/*
 * Starts the engine in two steps, unloads its objects and shuts it down again. InitializeEngine
 * registers the classes and basic services, and InitializeEngineGraphics builds on that with the
 * job scheduler, class callbacks and built-in resources. Parts outside this code take part through
 * a table of hooks, which has to be set before start-up for its hooks to run there. ShutdownEngine
 * unloads the objects while the services they use still exist, then takes those down and resets
 * the flags so that a new start does the full work.
 */
#include "Runtime/Persistence/EngineInitialization.h"

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Allocator/ThreadTempAllocatorProxy.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Tags.h"
#include "Runtime/Persistence/DefaultResources.h"
#include "Runtime/Persistence/PersistentManager.h"
#include "Runtime/Persistence/ScreenshotRequest.h"
#include "Runtime/Threads/JobScheduler.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <atomic>

namespace
{
constexpr int kMainThreadTempAllocatorSize = 0x40000;

// Not owned: the table must stay alive for as long as hooks can be called.
std::atomic<const EngineStartupHooks*> s_Hooks{nullptr};
bool s_EngineInitialized = false;
bool s_EngineGraphicsInitialized = false;
// Remembers whether the main thread was without a temp allocator before start-up, so that shutdown
// destroys just the one made here.
bool s_CreatedMainThreadTempAllocator = false;

// A missing table or an empty entry is skipped, so a program can install just the hooks it needs.
// The argument types are deduced from both the hook and the call and must match exactly.
template <typename... Arguments> void CallHook(void (*EngineStartupHooks::*member)(Arguments...), Arguments... args)
{
    // The acquire pairs with the release in SetEngineStartupHooks: whoever sees the pointer also
    // sees the table contents written before it was set.
    const EngineStartupHooks* hooks = s_Hooks.load(std::memory_order_acquire);
    if (hooks != nullptr && hooks->*member != nullptr)
        (hooks->*member)(args...);
}

// The live objects' IDs, collected first: every pass looks each ID up again, since deleting one object may take
// others with it.
dynamic_array<SInt32> LiveInstanceIDs()
{
    dynamic_array<SInt32> ids(kMemTempAlloc);
    Object::FindInstanceIDsOfClass(Object::kClassID, &ids, true);
    return ids;
}

bool HasHideFlag4(const Object* object)
{
    return (object->GetHideFlags() & 4) != 0;
}

void DestroyGameObjects(bool includeHidden)
{
    for (SInt32 id : LiveInstanceIDs())
    {
        Object* object = Object::FindByInstanceID(id);
        // The lookup gives null for an object that went away with an earlier one. Persistent
        // objects are left to DeleteNonManagers.
        if (object == nullptr || !Object::ClassDerivesFrom(object, GameObject::kClassID) || object->IsPersistent())
            continue;
        if (!includeHidden && HasHideFlag4(object))
            continue;
        // Without this hook the pass destroys nothing, and the game objects remain for
        // DeleteNonManagers.
        CallHook(&EngineStartupHooks::DestroyObjectImmediately, object);
    }
}

// Called with the registry lock held. Managers are passed over because UnloadAllObjects deletes
// them afterwards through their slots.
void DeleteNonManagers(bool includeHidden)
{
    for (SInt32 id : LiveInstanceIDs())
    {
        Object* object = Object::FindByInstanceID(id);
        if (object == nullptr || Object::ClassDerivesFrom(object, GameManager::kClassID))
            continue;
        if (!includeHidden && HasHideFlag4(object))
            continue;
        DeleteObjectUnlocked(object);
    }
}
} // namespace

void SetEngineStartupHooks(const EngineStartupHooks* hooks)
{
    s_Hooks.store(hooks, std::memory_order_release);
}

bool IsEngineInitialized()
{
    return s_EngineInitialized;
}

bool IsEngineGraphicsInitialized()
{
    return s_EngineGraphicsInitialized;
}

bool InitializeEngine()
{
    if (s_EngineInitialized)
        return true;
    // Has to be asked before the next line, after which an allocator would exist in either case.
    s_CreatedMainThreadTempAllocator = ThreadTempAllocatorProxy::ThreadAllocator() == nullptr;
    MemoryManager::CreateThreadTempAllocator(kMainThreadTempAllocatorSize);
    Thread::RecordCurrentThreadAsMainThread();
    // The classes must be registered before their records are initialized and before manager class
    // IDs are resolved.
    CallHook(&EngineStartupHooks::RegisterAllClasses);
    InitializeAllClassRecords();
    InitializeMessageHandler();
    ResolveManagerClassIDs();
    TagManager::AddBuiltinTagsAndLayers();
    CallHook(&EngineStartupHooks::CreateRenderBufferManager);
    CallHook(&EngineStartupHooks::InitScreenManager);
    CallHook(&EngineStartupHooks::CreateEventQueue);
    CallHook(&EngineStartupHooks::CreateGUIClipState);
    s_EngineInitialized = true;
    return true;
}

bool InitializeEngineGraphics()
{
    if (s_EngineGraphicsInitialized)
        return true;
    CreateJobScheduler();
    CallHook(&EngineStartupHooks::CreateGlobalPropertySheet);
    RunClassInitializeCallbacks();
    // Follows the class callbacks, so that handlers they register are still included.
    GetGlobalMessageHandler().FinishRegistration();
    // Comes before the default shader hook, which can then already look up built-in resources.
    InitializeDefaultResources();
    CallHook(&EngineStartupHooks::BuildDefaultShader);
    s_EngineGraphicsInitialized = true;
    return true;
}

void UnloadAllObjects()
{
    // Two rounds: objects with hide flag 4 are spared at first and go once the others are gone.
    // The same split is used for the non-managers below.
    DestroyGameObjects(false);
    DestroyGameObjects(true);
    CallHook(&EngineStartupHooks::DestroyRendererDefaultTransform);

    // The managers leave their file before the registry lock is taken, so the file-table lock is never taken
    // inside it; nothing below changes which managers sit in the slots.
    if (PersistentManager* manager = PersistentManager::Instance())
    {
        // From the last slot to the first, the same order in which the managers are deleted
        // further down.
        for (int slot = kManagerCount - 1; slot >= 0; --slot)
        {
            if (GameManager* gameManager = GetManagerSlot(slot))
                manager->MakeObjectUnpersistent(gameManager->GetInstanceID(), kUnpersistForgetID);
        }
    }

    ObjectRegistryLock lock;
    CallHook(&EngineStartupHooks::FlushTextMeshGenerator);
    CallHook(&EngineStartupHooks::CleanupRenderBuffers);
    CallHook(&EngineStartupHooks::ResetGrabTextures);

    DeleteNonManagers(false);
    DeleteNonManagers(true);

    for (int slot = kManagerCount - 1; slot >= 0; --slot)
    {
        if (GameManager* gameManager = GetManagerSlot(slot))
        {
            // The slot is cleared after the deletion, so the manager can still be found through it
            // while it is being destroyed.
            DeleteObjectUnlocked(gameManager);
            SetManagerSlot(slot, nullptr);
        }
    }

    // Picks up what is left, such as a manager that sits in no slot and was passed over by
    // DeleteNonManagers.
    for (SInt32 id : LiveInstanceIDs())
        DeleteObjectUnlocked(Object::FindByInstanceID(id));

    WaitForScreenshotThread();
}

void ShutdownEngine()
{
    // The GPU has to be finished before the objects it may still be using are deleted.
    CallHook(&EngineStartupHooks::WaitForGPU);
    CallHook(&EngineStartupHooks::FlushTextMeshGenerator);
    UnloadAllObjects();
    // After the unload, which keeps its ID lists in temp memory.
    if (s_CreatedMainThreadTempAllocator)
        MemoryManager::DestroyThreadTempAllocator();
    s_CreatedMainThreadTempAllocator = false;
    CleanupAllClassRecords();
    CallHook(&EngineStartupHooks::ShaderSystemCleanup);
    CallHook(&EngineStartupHooks::DestroyRenderBufferManager);
    CallHook(&EngineStartupHooks::DestroyEventQueue);
    DestroyJobScheduler();
    CallHook(&EngineStartupHooks::DestroyGUIClipState);
    CallHook(&EngineStartupHooks::DestroyScreenManager);
    ClearCleanedLogSinks();
    // The objects behind the table's instance IDs are gone, so the table goes too and is rebuilt
    // at the next graphics start-up.
    DefaultResources::Instance().Clear();
    s_EngineInitialized = false;
    s_EngineGraphicsInitialized = false;
}
