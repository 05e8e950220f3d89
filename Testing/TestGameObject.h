#pragma once
// A game object made in a test as code makes one: a run-time ID, reset, named and awoken (mode 4, as objects made by
// code are), then made active when asked.

#include "Runtime/GameCode/GameObject.h"

inline GameObject* NewTestGameObject(const char* name, bool active)
{
    GameObject* gameObject = static_cast<GameObject*>(
        Object::CreateObjectOfClass(GameObject::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    gameObject->Reset();
    gameObject->SetName(name);
    gameObject->AwakeObject(kAwakeFromCode);
    if (active)
        gameObject->MakeActive();
    return gameObject;
}
