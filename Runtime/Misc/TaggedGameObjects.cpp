/*
 * Scans the active tagged game objects from front to back, comparing tags. Two searches stop at
 * their first match and one collects them all; the cost grows with the length of the list.
 */
#include "Runtime/Misc/TaggedGameObjects.h"

#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/GameCode/GameObject.h"

GameObject* FindGameObjectWithTag(UInt32 tag)
{
    for (GameObject& gameObject : GetActiveGameObjectList().tagged)
    {
        if (gameObject.GetTag() == tag)
            return &gameObject;
    }
    return nullptr;
}

void FindGameObjectsWithTag(UInt32 tag, EngineVector<GameObject*>& gameObjects)
{
    for (GameObject& gameObject : GetActiveGameObjectList().tagged)
    {
        // The caller's vector is not cleared, so earlier entries stay in front of the matches.
        if (gameObject.GetTag() == tag)
            gameObjects.push_back(&gameObject);
    }
}

Behaviour* FindFirstEnabledBehaviourWithTag(UInt32 tag, SInt32 classID)
{
    // Rejecting other classes here is what makes the cast to Behaviour below valid.
    if (!ClassDerivesFromClassID(classID, kClassIDBehaviour))
        return nullptr;
    for (GameObject& gameObject : GetActiveGameObjectList().tagged)
    {
        if (gameObject.GetTag() != tag)
            continue;
        // Only the game object's first such component counts: a disabled one hides any later one on it.
        auto* behaviour = static_cast<Behaviour*>(gameObject.FindComponentDerived(classID));
        if (behaviour != nullptr && behaviour->GetEnabled())
            return behaviour;
    }
    return nullptr;
}
