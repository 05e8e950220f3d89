/*
 * Keeps the current table of scene-load calls behind an atomic pointer and destroys objects
 * through it. The pointer starts at an all-null table and goes back to it when null is registered,
 * so a reader can dereference it unchecked but must still test an entry before calling it.
 * Destruction prefers the registered entry and otherwise takes a game object apart here.
 */
#include "Runtime/Misc/SceneLoadHooks.h"

#include "Runtime/GameCode/GameObject.h"

#include <atomic>

namespace
{
const SceneLoadHooks kNoHooks = {};
std::atomic<const SceneLoadHooks*> s_Hooks{&kNoHooks};
} // namespace

void SetSceneLoadHooks(const SceneLoadHooks* hooks)
{
    s_Hooks.store(hooks != nullptr ? hooks : &kNoHooks, std::memory_order_release);
}

const SceneLoadHooks& GetSceneLoadHooks()
{
    return *s_Hooks.load(std::memory_order_acquire);
}

void DestroyObjectImmediatelyForSceneLoad(Object* object)
{
    if (object == nullptr)
        return;
    if (GetSceneLoadHooks().DestroyObjectImmediately != nullptr)
    {
        GetSceneLoadHooks().DestroyObjectImmediately(object);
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
    for (int i = gameObject->GetComponentCount() - 1; i >= 0; --i)
    {
        Component* component = gameObject->GetComponentAtIndex(i);
        // Detached before it is destroyed, so the game object's list never holds a dead component.
        gameObject->RemoveComponentAt(i);
        DestroyObjectInstance(component);
    }
    DestroyObjectInstance(gameObject);
}
