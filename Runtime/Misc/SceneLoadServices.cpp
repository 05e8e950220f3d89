/*
 * Holds the process-wide pointer to the scene-load service table, plus a destruction routine that
 * works with or without one. Registering null selects a static table of null entries, so the
 * pointer itself is never null. The table is not copied, only pointed to.
 */
#include "Runtime/Misc/SceneLoadServices.h"

#include "Runtime/GameCode/GameObject.h"

#include <atomic>

namespace
{
const SceneLoadServices kNoServices = {};
std::atomic<const SceneLoadServices*> s_Services{&kNoServices};
} // namespace

void SetSceneLoadServices(const SceneLoadServices* services)
{
    // The release store pairs with the acquire load in GetSceneLoadServices: a thread that sees
    // the new pointer also sees the entries written before it was registered.
    s_Services.store(services != nullptr ? services : &kNoServices, std::memory_order_release);
}

const SceneLoadServices& GetSceneLoadServices()
{
    return *s_Services.load(std::memory_order_acquire);
}

void DestroyObjectImmediatelyForSceneLoad(Object* object)
{
    if (object == nullptr)
        return;
    if (GetSceneLoadServices().DestroyObjectImmediately != nullptr)
    {
        GetSceneLoadServices().DestroyObjectImmediately(object);
        return;
    }
    if (!Object::ClassDerivesFrom(object, GameObject::kClassID))
    {
        DestroyObjectInstance(object);
        return;
    }
    // Without the shell's destruction: tell the components, then destroy them last to first and the game object.
    GameObject* gameObject = static_cast<GameObject*>(object);
    gameObject->WillDestroy();
    // Counting down keeps the remaining indexes valid after each removal: three components go as
    // 2, 1, 0.
    for (int i = gameObject->GetComponentCount() - 1; i >= 0; --i)
    {
        Component* component = gameObject->GetComponentAtIndex(i);
        gameObject->RemoveComponentAt(i);
        DestroyObjectInstance(component);
    }
    DestroyObjectInstance(gameObject);
}
