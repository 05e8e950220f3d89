#include "Runtime/Misc/TaggedGameObjects.h"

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
        if (gameObject.GetTag() == tag)
            gameObjects.push_back(&gameObject);
    }
}
