/*
 * Decides whether audio moves with the fixed step or with the frame by looking for a rigidbody on
 * a game object, then on its transform ancestors, nearest first.
 */
#include "Runtime/Audio/AudioBehaviour.h"

#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"

TAVIX_IMPLEMENT_OBJECT_CLASS(AudioBehaviour, kAbstractClass)

int AudioBehaviour::ResolveVelocityUpdateMode(const GameObject& gameObject)
{
    if (gameObject.FindComponent<Rigidbody>() != nullptr)
        return 1;
    // An object without a transform has no ancestors to search and falls through to 2.
    const Transform* transform = gameObject.FindComponent<Transform>();
    // The hierarchy is bounded: transform loops are refused when a file is read.
    for (const Transform* parent = transform ? transform->GetParent() : nullptr; parent != nullptr;
         parent = parent->GetParent())
    {
        const GameObject* owner = parent->ResolveGameObject();
        if (owner != nullptr && owner->FindComponent<Rigidbody>() != nullptr)
            return 1;
    }
    return 2;
}
