/*
 * Creates game objects from code and re-awakes existing ones. Both public creators go through one
 * helper, which allocates, sets hide flags, resets, names, awakes, optionally activates and
 * finally adds components. ResetAndAwakeObject works on an object that already exists.
 */
#include "Runtime/GameCode/CreateGameObject.h"

#include "Runtime/GameCode/AddComponent.h"
#include "Runtime/GameCode/GameObject.h"

namespace
{
GameObject* CreateGameObject(const char* name, bool active, SInt32 hideFlags,
                             std::initializer_list<const char*> componentNames)
{
    GameObject* gameObject = static_cast<GameObject*>(
        Object::CreateObjectOfClass(GameObject::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    if (gameObject == nullptr)
        return nullptr;
    gameObject->SetHideFlags(hideFlags);
    gameObject->Reset();
    gameObject->SetName(name);
    gameObject->AwakeObject(kAwakeFromCode);
    // The component list is still empty here, so activation awakes no component; the ones added
    // below meet a game object whose active flag is already settled.
    if (active)
        gameObject->MakeActive();
    AddComponentsByName(*gameObject, componentNames);
    return gameObject;
}
} // namespace

GameObject* CreateGameObjectWithComponents(const char* name, std::initializer_list<const char*> componentNames)
{
    return CreateGameObject(name, true, 0, componentNames);
}

GameObject* CreateGameObjectWithFlags(const char* name, bool active, SInt32 hideFlags,
                                      std::initializer_list<const char*> componentNames)
{
    return CreateGameObject(name, active, hideFlags, componentNames);
}

void ResetAndAwakeObject(Object& object)
{
    object.Reset();
    object.ResetFromSiblings();
    object.AwakeObject(kAwakeLoadFinished);
}
