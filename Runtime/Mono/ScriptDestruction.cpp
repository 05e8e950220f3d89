#include "Runtime/Mono/ScriptDestruction.h"

#include "Runtime/BaseClasses/ClassDerivation.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/dynamic_array.h"

namespace
{
void CollectBehaviours(const GameObject& gameObject, dynamic_array<SInt32>& behaviours)
{
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        const Component* component = gameObject.GetComponentAtIndex(i);
        if (component != nullptr && ClassDerivesFromClassID(component->GetClassID(), Behaviour::kClassID))
            behaviours.push_back(component->GetInstanceID());
    }
}

// The behaviours that stop at once: the object itself, or a game object's own and its direct children's.
void CollectBehavioursToStop(Object& object, dynamic_array<SInt32>& behaviours)
{
    if (ClassDerivesFromClassID(object.GetClassID(), Behaviour::kClassID))
    {
        behaviours.push_back(object.GetInstanceID());
        return;
    }
    if (object.GetClassID() != GameObject::kClassID)
        return;
    GameObject& gameObject = static_cast<GameObject&>(object);
    CollectBehaviours(gameObject, behaviours);
    dynamic_array<GameObject*> children;
    AppendChildGameObjects(gameObject, children);
    for (GameObject* child : children)
        CollectBehaviours(*child, behaviours);
}
} // namespace

void ScheduleObjectDestruction(SInt32 instanceID, float delaySeconds)
{
    if (!IsGamePlaying())
    {
        ErrorString("Destroy may not be called from edit mode! Use DestroyImmediate instead.\nAlso think twice if you "
                    "really want to destroy something in edit mode. Since this will destroy objects permanently.");
        return;
    }
    if (instanceID == 0)
        return;
    Object* object = Object::FindByInstanceID(instanceID);
    if (object == nullptr)
        object = LoadObjectByInstanceID(instanceID);
    if (object == nullptr)
        return;
    // A NaN delay fails this test, so it waits like a positive one.
    if (delaySeconds <= 0.0f)
    {
        dynamic_array<SInt32> behaviours;
        CollectBehavioursToStop(*object, behaviours);
        // By ID: a script's OnDisable may destroy any of them, or the object itself, before its turn.
        for (SInt32 behaviourID : behaviours)
        {
            if (Object* behaviour = Object::FindByInstanceID(behaviourID))
                static_cast<Behaviour*>(behaviour)->SetEnabled(false);
        }
        object = Object::FindByInstanceID(instanceID);
        if (object == nullptr)
            return;
    }
    ScheduleDestroy(object, delaySeconds);
}
