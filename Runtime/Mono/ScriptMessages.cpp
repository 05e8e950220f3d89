/*
 * Delivers a named script call to one game object, to its subtree or to its chain of parents. The
 * two hierarchy forms first write down the receivers' instance IDs, then SendToEach looks each one
 * up again and hands it to SendMessageToScripts, which does the calling. Activity is judged there,
 * object by object, so an inactive receiver is skipped without ending the delivery.
 */
#include "Runtime/Mono/ScriptMessages.h"

#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/ScriptCallBatch.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Utilities/dynamic_array.h"

namespace
{
// Null when the ID names nothing any more, or names an object that is not a game object; the class
// ID test is what makes the cast valid.
GameObject* LiveGameObject(SInt32 instanceID)
{
    Object* object = Object::FindByInstanceID(instanceID);
    return object != nullptr && object->GetClassID() == GameObject::kClassID ? static_cast<GameObject*>(object)
                                                                             : nullptr;
}

// The receivers are chosen before any script runs and found again by instance ID: a receiver may destroy or
// re-parent any game object of the hierarchy before its turn.
bool SendToEach(const dynamic_array<SInt32>& order, const char* methodName, MonoObject* value)
{
    ScriptCallBatch batch;
    bool received = false;
    for (SInt32 instanceID : order)
    {
        if (GameObject* gameObject = LiveGameObject(instanceID))
            received |= SendMessageToScripts(*gameObject, methodName, value);
    }
    return received;
}
} // namespace

bool SendMessageToScripts(GameObject& gameObject, const char* methodName, MonoObject* value)
{
    // Tested at delivery, not when the receivers were listed: an object that an earlier receiver
    // deactivated gets no call.
    if (!gameObject.IsActive())
        return false;
    ScriptCallBatch batch;
    bool received = false;
    // A script may add, remove or destroy components (its game object too) inside its call.
    gameObject.VisitComponents(
        [&](const ComponentEntry& entry)
        {
            if (entry.classID != MonoBehaviour::kClassID)
                return false;
            MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(entry.component.Get());
            // The entry's class ID was only a first filter; the object it resolves to may be
            // missing or of another class.
            if (behaviour == nullptr || behaviour->GetClassID() != MonoBehaviour::kClassID)
                return false;
            MonoMethod* method = behaviour->FindCachedMethod(methodName);
            if (method == nullptr)
                return false;
            // Having the method is what counts as receiving; the outcome of the call is not looked
            // at.
            received = true;
            behaviour->CallMethodAndStartCoroutine(method, value);
            return true;
        });
    return received;
}

bool BroadcastMessageManaged(GameObject& gameObject, const char* methodName, MonoObject* value)
{
    dynamic_array<SInt32> order;
    order.push_back(gameObject.GetInstanceID());
    if (Transform* transform = gameObject.FindComponent<Transform>())
        VisitSubtree(*transform,
                     [&](Transform& visited, bool isTop)
                     {
                         // The top Transform belongs to the game object already first in the list;
                         // adding it again would deliver the message twice.
                         GameObject* visitedObject = isTop ? nullptr : visited.ResolveGameObject();
                         if (visitedObject != nullptr)
                             order.push_back(visitedObject->GetInstanceID());
                     });
    return SendToEach(order, methodName, value);
}

bool SendMessageUpwardsManaged(GameObject& gameObject, const char* methodName, MonoObject* value)
{
    dynamic_array<SInt32> order;
    order.push_back(gameObject.GetInstanceID());
    Transform* transform = gameObject.FindComponent<Transform>();
    // Starts at the parent because the object itself is already listed: for root, middle, leaf and
    // a call on leaf, the order is leaf, middle, root.
    for (Transform* parent = transform != nullptr ? transform->GetParent() : nullptr; parent != nullptr;
         parent = parent->GetParent())
    {
        if (GameObject* parentObject = parent->ResolveGameObject())
            order.push_back(parentObject->GetInstanceID());
    }
    return SendToEach(order, methodName, value);
}
