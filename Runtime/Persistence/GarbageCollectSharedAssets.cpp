#include "Runtime/Persistence/GarbageCollectSharedAssets.h"

#include "PlatformDependent/PlatformClock.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Persistence/PersistentManager.h"
#include "Runtime/Serialize/TransferFunctions/ReferenceRemapTransfer.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/dynamic_array.h"

namespace
{
// The walk's temporary bits in each object's flag word, cleared at the start of every run.
constexpr UInt32 kReached = 0x10;      // queued for traversal or traversed
constexpr UInt32 kDone = 0x20;         // traversed, or needs no traversal
constexpr UInt32 kInstanceLost = 0x40; // a script behaviour whose managed instance was collected
// The hide flag of objects kept across scene loads: always roots, never deleted.
constexpr SInt32 kKeepAcrossScenesHideFlag = 4;
// The flags the remap walk runs with, so transfer routines can tell this walk from the others.
constexpr UInt32 kTraceTransferFlags = 0x2002000;

bool HasFlag(const Object& object, UInt32 flag)
{
    return (object.GetTemporaryFlags() & flag) != 0;
}

void AddFlags(Object& object, UInt32 flags)
{
    object.SetTemporaryFlags(object.GetTemporaryFlags() | flags);
}

bool IsKeptAcrossScenes(const Object& object)
{
    return (object.GetHideFlags() & kKeepAcrossScenesHideFlag) != 0;
}

bool IsMonoBehaviour(const Object& object)
{
    return object.GetClassID() == kClassIDMonoBehaviour;
}

// The trace: reaches objects and walks the references of those that need it, depth first.
class AssetTracer : public ReferenceRemapFunctor
{
public:
    void Reach(Object& object)
    {
        if (object.SkipsDependencyTracking())
        {
            AddFlags(object, kReached | kDone);
            return;
        }
        AddFlags(object, kReached);
        m_Stack.push_back(&object);
    }
    void ReachIfNew(Object& object)
    {
        if (!HasFlag(object, kReached))
            Reach(object);
    }
    // Queues an object for traversal even though it counts as reached already.
    void Traverse(Object& object) { m_Stack.push_back(&object); }
    // Walks until every reached object is traversed.
    void Trace()
    {
        while (!m_Stack.empty())
        {
            Object* object = m_Stack.back();
            m_Stack.pop_back();
            ReferenceRemapTransfer transfer(kTraceTransferFlags, false);
            transfer.SetFunctor(this);
            object->TransferRemap(transfer);
            AddFlags(*object, kReached | kDone);
        }
    }
    // References lead only to live objects: the walk never loads an asset just to find it unused.
    SInt32 Remap(SInt32 instanceID, UInt32) override
    {
        if (instanceID != 0)
        {
            if (Object* object = Object::FindByInstanceID(instanceID))
                ReachIfNew(*object);
        }
        return instanceID;
    }

private:
    dynamic_array<Object*> m_Stack{kMemTempAlloc};
};

// A scene game object is used with every component; its Transform is not walked (the hierarchy's game objects are
// roots of their own), only remembered.
void ReachSceneGameObject(AssetTracer& tracer, GameObject& gameObject, dynamic_array<Transform*>& sceneTransforms)
{
    AddFlags(gameObject, kReached | kDone);
    for (const ComponentEntry& entry : gameObject.GetComponentList())
    {
        Component* component = entry.component.Get();
        if (component == nullptr || HasFlag(*component, kReached))
            continue;
        if (component->GetClassID() == Transform::kClassID)
        {
            AddFlags(*component, kReached | kDone);
            sceneTransforms.push_back(static_cast<Transform*>(component));
        }
        else
            tracer.Reach(*component);
    }
}

// Whether the reference caches the address of an object the walk has not reached. A reference still held as an
// instance ID is looked up again at its next use, so deleting its object leaves nothing dangling.
template <class T> bool CachesUnreachedObject(const LazyObjectPtr<T>& reference)
{
    if (!reference.IsResolved())
        return false;
    const T* object = reference.Get();
    return object != nullptr && !HasFlag(*object, kDone);
}

bool CachesUnreachedObject(Transform& transform)
{
    if (CachesUnreachedObject(transform.GetGameObjectPtr()) || CachesUnreachedObject(transform.GetFatherInternal()))
        return true;
    for (const LazyObjectPtr<Transform>& child : transform.GetChildrenInternal())
    {
        if (CachesUnreachedObject(child))
            return true;
    }
    return false;
}

// In a sound scene every object a scene Transform points at is a scene object, reached as a root of its own. A
// damaged file can link one to an asset's Transform or to a Transform without a game object, which nothing else
// reaches: such a Transform is walked after all, so that what it points at is kept rather than deleted under it.
void TraverseTransformsThatCacheUnreachedObjects(AssetTracer& tracer, const dynamic_array<Transform*>& sceneTransforms)
{
    for (Transform* transform : sceneTransforms)
    {
        if (CachesUnreachedObject(*transform))
            tracer.Traverse(*transform);
    }
    tracer.Trace();
}

void DeleteIfLive(SInt32 instanceID)
{
    if (Object* object = Object::FindByInstanceID(instanceID))
        DeleteObjectUnlocked(object);
}
constexpr ManagedGarbageHooks kNoGarbageHooks{};
constexpr UnloadUnusedAssetsScriptHooks kNoScriptHooks{};
const ManagedGarbageHooks* s_GarbageHooks = &kNoGarbageHooks;
const UnloadUnusedAssetsScriptHooks* s_ScriptHooks = &kNoScriptHooks;
} // namespace

void SetManagedGarbageHooks(const ManagedGarbageHooks* hooks)
{
    s_GarbageHooks = hooks != nullptr ? hooks : &kNoGarbageHooks;
}

void CollectManagedGarbage()
{
    if (s_GarbageHooks->CollectManagedGarbage != nullptr)
        s_GarbageHooks->CollectManagedGarbage();
}

void SetUnloadUnusedAssetsScriptHooks(const UnloadUnusedAssetsScriptHooks* hooks)
{
    s_ScriptHooks = hooks != nullptr ? hooks : &kNoScriptHooks;
}

void GarbageCollectSharedAssets(bool keepScriptReferencedObjects)
{
    const double startTime = PlatformClockSeconds();
    const UnloadUnusedAssetsScriptHooks& hooks = *s_ScriptHooks;
    auto hasScript = [&hooks](Object& behaviour)
    { return hooks.BehaviourHasScript == nullptr || hooks.BehaviourHasScript(behaviour); };

    // Roots, and the objects the later steps look at again.
    dynamic_array<Object*> objects(kMemTempAlloc);
    const SInt32 objectCountBefore = Object::FindObjectsOfClass(Object::kClassID, &objects, false);
    dynamic_array<Object*> roots(kMemTempAlloc);
    dynamic_array<Object*> wrapped(kMemTempAlloc);
    dynamic_array<GameObject*> gameObjects(kMemTempAlloc);
    for (Object* object : objects)
    {
        object->SetTemporaryFlags(object->GetTemporaryFlags() & ~(kReached | kDone | kInstanceLost));
        if (object->GetScriptWrapper() != nullptr)
            wrapped.push_back(object);
        if (object->GetClassID() == GameObject::kClassID)
        {
            gameObjects.push_back(static_cast<GameObject*>(object));
            if (!object->IsPersistent() || IsKeptAcrossScenes(*object))
                roots.push_back(object);
        }
        else if (object->GetClassID() == kClassIDAssetBundle || IsKeptAcrossScenes(*object))
            roots.push_back(object);
    }
    for (int slot = 0; slot < kManagerCount; ++slot)
    {
        if (GameManager* manager = GetManagerSlot(slot))
            roots.push_back(manager);
    }

    AssetTracer tracer;
    dynamic_array<Transform*> sceneTransforms(kMemTempAlloc);
    for (Object* root : roots)
    {
        if (root->GetClassID() == GameObject::kClassID && !root->IsPersistent())
            ReachSceneGameObject(tracer, *static_cast<GameObject*>(root), sceneTransforms);
        else
            tracer.ReachIfNew(*root);
    }
    tracer.Trace();
    TraverseTransformsThatCacheUnreachedObjects(tracer, sceneTransforms);

    // What scripts still hold is used: wrappers of unreached objects are weakened for one managed collection, and
    // the objects whose wrappers survive it are reached after all.
    if (keepScriptReferencedObjects)
    {
        auto needsCheck = [](const Object& object) { return !(IsMonoBehaviour(object) && HasFlag(object, kDone)); };
        for (Object* object : wrapped)
        {
            if (needsCheck(*object))
                object->WeakenScriptWrapper();
        }
        CollectManagedGarbage();
        for (Object* object : wrapped)
        {
            if (!needsCheck(*object))
                continue;
            if (object->StrengthenScriptWrapper())
                tracer.ReachIfNew(*object);
            else if (IsMonoBehaviour(*object))
                AddFlags(*object, kInstanceLost);
        }
        tracer.Trace();
    }

    dynamic_array<SInt32> reloaded(kMemTempAlloc);
    {
        ObjectRegistryLock lock;
        for (GameObject* gameObject : gameObjects)
        {
            if (HasFlag(*gameObject, kDone))
                continue;
            for (const ComponentEntry& entry : gameObject->GetComponentList())
                DeleteIfLive(entry.component.GetInstanceID());
            DeleteObjectUnlocked(gameObject);
        }

        // A: behaviours whose script is gone; B: everything else not reached; C: behaviours to be given their
        // stored state again after their managed instance was rebuilt.
        dynamic_array<SInt32> withoutScript(kMemTempAlloc);
        dynamic_array<SInt32> unreached(kMemTempAlloc);
        dynamic_array<SInt32> rebuilt(kMemTempAlloc);
        objects.clear();
        Object::FindObjectsOfClass(Object::kClassID, &objects, false);
        for (Object* object : objects)
        {
            if (IsMonoBehaviour(*object))
            {
                const bool scripted = hasScript(*object);
                if (!scripted && !HasFlag(*object, kDone))
                    withoutScript.push_back(object->GetInstanceID());
                else if (HasFlag(*object, kInstanceLost))
                {
                    if (scripted && hooks.RebuildScriptInstance != nullptr)
                        hooks.RebuildScriptInstance(*object);
                    rebuilt.push_back(object->GetInstanceID());
                }
            }
            else if (!HasFlag(*object, kDone))
                unreached.push_back(object->GetInstanceID());
        }

        for (SInt32 instanceID : withoutScript)
        {
            Object* behaviour = Object::FindByInstanceID(instanceID);
            if (behaviour != nullptr && (hooks.PrepareUnload == nullptr || hooks.PrepareUnload(*behaviour)))
                DeleteObjectUnlocked(behaviour);
        }
        for (SInt32 instanceID : rebuilt)
        {
            Object* behaviour = Object::FindByInstanceID(instanceID);
            if (behaviour == nullptr)
                continue;
            if (hasScript(*behaviour))
                reloaded.push_back(instanceID);
            else
                DeleteObjectUnlocked(behaviour);
        }
        for (SInt32 instanceID : unreached)
        {
            Object* object = Object::FindByInstanceID(instanceID);
            if (object != nullptr && !IsKeptAcrossScenes(*object) && !HasFlag(*object, kDone))
                DeleteObjectUnlocked(object);
        }
    }

    // The file work comes after the registry lock is released: the persistent manager takes its file-table lock
    // first and the registry lock inside it, and this keeps that one order.
    if (PersistentManager* persistentManager = PersistentManager::Instance())
    {
        for (SInt32 instanceID : reloaded)
        {
            if (Object* behaviour = Object::FindByInstanceID(instanceID))
                persistentManager->ReloadObjectFromDisk(*behaviour);
        }
        persistentManager->UnloadUnusedSerializedFiles();
    }

    const SInt32 objectCountAfter = Object::FindObjectsOfClass(Object::kClassID, nullptr, false);
    ConsolePrintf(
        "\nUnloading %d unused Assets to reduce memory usage. Loaded Objects now: %d. Operation took %f ms.\n",
        int(objectCountBefore - objectCountAfter), int(objectCountAfter),
        (PlatformClockSeconds() - startTime) * 1000.0);
}
