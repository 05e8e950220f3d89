/*
 * Takes a snapshot of the active game objects as instance IDs, then looks each ID up again and
 * delivers the message to those that still exist and are active at their turn.
 */
#include "Runtime/Misc/BroadcastMessage.h"

#include "Runtime/GameCode/GameObject.h"
#include "Runtime/Utilities/dynamic_array.h"

void SendMessageToAllObjects(const MessageIdentifier& message, MessageArgument& argument)
{
    // IDs, not pointers: a receiver may destroy any other game object before its turn.
    dynamic_array<Object*> gameObjects;
    Object::FindObjectsOfClass(GameObject::kClassID, &gameObjects, true);
    dynamic_array<SInt32> receivers;
    // Both loops keep the order of this list, so it is also the order of delivery.
    for (Object* object : gameObjects)
    {
        if (static_cast<GameObject*>(object)->IsActive())
            receivers.push_back(object->GetInstanceID());
    }
    for (SInt32 instanceID : receivers)
    {
        Object* object = Object::FindByInstanceID(instanceID);
        if (object == nullptr)
            continue;
        GameObject* gameObject = static_cast<GameObject*>(object);
        if (gameObject->IsActive())
            gameObject->SendMessageToComponents(message, argument);
    }
}
