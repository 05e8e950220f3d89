/*
 * Destroys objects now or later, choosing the path by type: a component, a game object with its
 * hierarchy, a refused asset bundle, or any other object, which is simply freed. The component and
 * game object paths notify first and free afterwards. Notifications can run scripts that destroy
 * the very objects being handled, so the hierarchy is kept as instance IDs and resolved again in
 * each pass. Delayed destruction ends in the same immediate path, with its checks made when the
 * delay has run out.
 */
#include "Runtime/GameCode/DestroyObject.h"

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/GameCode/AddComponent.h"
#include "Runtime/GameCode/CallDelayed.h"
#include "Runtime/GameCode/CloneObject.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/ScriptComponentHooks.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
void LogDestroyedTwice(Object* object)
{
    ErrorStringObject("Destroying object multiple times. Don't use DestroyImmediate on the same object in OnDisable or "
                      "OnDestroy.",
                      object);
}

// Compares the pointer without dereferencing it, so it can be asked about a component that a
// notification may already have freed.
bool StillNames(SInt32 instanceID, const Object* object)
{
    return Object::FindByInstanceID(instanceID) == object;
}

void DestroyComponent(Component& component, bool skipDependencyCheck)
{
    if (component.GetClassID() == kClassIDMonoBehaviour && IsScriptComponentBeingDestroyed(component))
    {
        LogDestroyedTwice(&component);
        return;
    }
    // A component without a game object has no list to leave and nothing that could depend on it,
    // so it skips the dependency check and the deactivation.
    GameObject* gameObject = component.ResolveGameObject();
    if (gameObject == nullptr)
    {
        component.WillBeDestroyed();
        DestroyObjectInstance(&component);
        return;
    }
    // The game object's own destruction frees its remaining components, so a separate request for
    // one of them is refused.
    if (gameObject->IsBeingDestroyed())
    {
        LogDestroyedTwice(&component);
        return;
    }
    EngineString refusal;
    if (!skipDependencyCheck && !CanRemoveComponent(component, &refusal))
    {
        ErrorStringObject(refusal.c_str(), &component);
        return;
    }

    // The component's own notifications may destroy it (a script that destroys itself in OnDisable).
    const SInt32 instanceID = component.GetInstanceID();
    // An inactive game object's component gets no WillDeactivate, only WillBeDestroyed. During
    // both calls the component is still in the list with its owner set, so its handlers can reach
    // the game object and its other components.
    if (gameObject->IsActive())
    {
        component.WillDeactivate(kDeactivateBeforeRemoval);
        if (!StillNames(instanceID, &component))
            return;
    }
    component.WillBeDestroyed();
    if (!StillNames(instanceID, &component))
        return;
    const int index = gameObject->IndexOfComponent(&component);
    // A missing entry is logged but does not stop the destruction: the component is freed either
    // way.
    if (index == -1)
        ErrorStringObject("Component Removing internal failure", &component);
    else
        gameObject->RemoveComponentAt(index);
    DestroyObjectInstance(&component);
}

// The game objects of the hierarchy by instance ID, parents before children and children before parents, each once:
// an explicit stack keeps a deep hierarchy off the call stack, and the visited set stops at a loop in damaged data.
struct HierarchyOrder
{
    dynamic_array<SInt32> parentsFirst{kMemTempAlloc};
    dynamic_array<SInt32> childrenFirst{kMemTempAlloc};
};

// Walks depth first with its own stack. For A with children B and C, and D below B, parentsFirst
// becomes A, B, D, C and childrenFirst becomes D, B, C, A.
HierarchyOrder CollectHierarchy(GameObject& root)
{
    struct Frame
    {
        GameObject* gameObject;
        int nextChild;
    };
    HierarchyOrder order;
    EngineSet<SInt32> visited{STLAllocator<SInt32>(kMemTempAlloc)};
    dynamic_array<Frame> stack(kMemTempAlloc);
    visited.insert(root.GetInstanceID());
    order.parentsFirst.push_back(root.GetInstanceID());
    stack.push_back(Frame{&root, 0});
    while (!stack.empty())
    {
        // This reference points into the stack's storage, which a push may move, so the frame must
        // not be used after the push at the end of the loop.
        Frame& frame = stack.back();
        Transform* transform = frame.gameObject->FindComponent<Transform>();
        // A game object without a Transform counts as a leaf. Otherwise the frame is finished once
        // its last child is handled, which is why it enters childrenFirst only now.
        if (transform == nullptr || frame.nextChild >= transform->GetChildrenCount())
        {
            order.childrenFirst.push_back(frame.gameObject->GetInstanceID());
            stack.pop_back();
            continue;
        }
        // The index advances before the checks below, so a null or already visited child is passed
        // over and cannot hold up the loop.
        Transform* child = transform->GetChild(frame.nextChild++);
        GameObject* childGameObject = child != nullptr ? child->ResolveGameObject() : nullptr;
        if (childGameObject == nullptr || !visited.insert(childGameObject->GetInstanceID()).second)
            continue;
        order.parentsFirst.push_back(childGameObject->GetInstanceID());
        stack.push_back(Frame{childGameObject, 0});
    }
    return order;
}

// Frees one game object of a hierarchy being destroyed: its components in list order, then itself.
void DeleteNotifiedGameObject(GameObject& gameObject)
{
    // Each round erases entry 0, even one that resolves to null, so the loop ends. The entry
    // leaves the list before its component is freed, so the list holds no entry for a freed
    // component.
    while (gameObject.GetComponentCount() > 0)
    {
        Component* component = gameObject.GetComponentAtIndex(0);
        gameObject.RemoveComponentAt(0);
        if (component == nullptr)
            continue;
        if (Object::ClassDerivesFrom(component, Transform::kClassID))
            static_cast<Transform*>(component)->RemoveFromParent();
        DestroyObjectInstance(component);
    }
    DestroyObjectInstance(&gameObject);
}
} // namespace

void DestroyGameObjectHierarchy(GameObject& gameObject)
{
    const HierarchyOrder order = CollectHierarchy(gameObject);
    for (SInt32 instanceID : order.parentsFirst)
    {
        GameObject* member = DynamicCastToGameObject(Object::FindByInstanceID(instanceID));
        // Scripts run by an earlier member's notifications may have destroyed this one or begun
        // to; skipping it keeps WillDestroy from running on it twice.
        if (member == nullptr || member->IsBeingDestroyed())
            continue;
        member->WillDestroy();
    }
    if (GameObject* root = DynamicCastToGameObject(Object::FindByInstanceID(gameObject.GetInstanceID())))
        if (Transform* transform = root->FindComponent<Transform>())
            transform->RemoveFromParent();
    for (SInt32 instanceID : order.childrenFirst)
        if (GameObject* member = DynamicCastToGameObject(Object::FindByInstanceID(instanceID)))
            DeleteNotifiedGameObject(*member);
}

void DestroyObjectImmediately(Object* object, bool skipDependencyCheck)
{
    if (IsDestroyImmediateForbidden())
    {
        ErrorStringObject("Destroying object immediately is not permitted during physics trigger and contact "
                          "callbacks. You must use Destroy instead.",
                          object);
        return;
    }
    if (object == nullptr)
        return;
    if (Component* component = DynamicCastToComponent(object))
    {
        DestroyComponent(*component, skipDependencyCheck);
        return;
    }
    if (GameObject* gameObject = DynamicCastToGameObject(object))
    {
        // DestroyGameObjectHierarchy has no such test for its root, so the repeated request is
        // caught here.
        if (gameObject->IsBeingDestroyed())
            LogDestroyedTwice(gameObject);
        else
            DestroyGameObjectHierarchy(*gameObject);
        return;
    }
    if (Object::ClassDerivesFrom(object, kClassIDAssetBundle))
    {
        ErrorStringObject("Destroying AssetBundle directly is not permitted.\nUse AssetBundle.UnloadBundle to destroy "
                          "an asset bundle.",
                          object);
        return;
    }
    DestroyObjectInstance(object);
}

void DestroyObjectCallback(Object* object, void* userData)
{
    (void)userData;
    DestroyObjectImmediately(object, false);
}

void ScheduleDestroy(Object* object, float delaySeconds)
{
    // The queue gets the instance ID, not the pointer, so nothing waits on an address that may be
    // freed before the delay ends. A null object is queued as ID 0.
    CallDelayed(&DestroyObjectCallback, object != nullptr ? object->GetInstanceID() : 0, delaySeconds, nullptr, 0.0f,
                nullptr, kRunFixedFrameRate | kRunDynamicFrameRate);
}
