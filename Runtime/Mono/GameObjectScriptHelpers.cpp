#include "Runtime/Mono/GameObjectScriptHelpers.h"

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/GameCode/AddComponent.h"
#include "Runtime/GameCode/CreateGameObject.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/ScriptWrapper.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// The registered script of the class, else one made for it at run time.
MonoScript* ScriptForManagedClass(MonoClass* klass)
{
    MonoManager* manager = static_cast<MonoManager*>(GetManagerSlot(kMonoManagerSlot));
    MonoScript* script = manager != nullptr ? manager->ScriptForClass(klass) : nullptr;
    return script != nullptr ? script : CreateMonoScriptForClass(klass);
}
} // namespace

Component* AddComponentByName(GameObject& gameObject, const char* className)
{
    // Refusals name the game object by its ID: a script's Awake may have destroyed it during the add.
    const SInt32 gameObjectID = gameObject.GetInstanceID();
    EngineString refusal;
    Component* component = AddComponentByClassName(gameObject, className, &refusal);
    // No text: the component's script destroyed it in Awake, which is no refusal.
    if (component == nullptr && !refusal.empty())
        TAVIX_LOG_AT(refusal, kLog, gameObjectID);
    return component;
}

Component* AddComponentByType(GameObject& gameObject, MonoReflectionType* type)
{
    MonoClass* klass = ManagedTypeToClass(type);
    if (klass == nullptr)
        return nullptr;
    const SInt32 gameObjectID = gameObject.GetInstanceID();
    EngineString refusal;
    Component* component = nullptr;
    if (IsEngineAssemblyClass(klass))
    {
        component = AddComponentWithRequirements(gameObject, Object::ClassIDFromNameString(ManagedClassName(klass)),
                                                 nullptr, &refusal);
    }
    else if (MonoScript* script = ScriptForManagedClass(klass))
    {
        component = AddComponentWithRequirements(gameObject, kClassIDMonoBehaviour, script, &refusal);
    }
    else
    {
        // No script for the class: the refusal has no text, and is logged all the same.
        TAVIX_LOG_AT(refusal, kLog, gameObjectID);
        return nullptr;
    }
    if (component == nullptr && !refusal.empty())
        TAVIX_LOG_AT(refusal, kLog, gameObjectID);
    return component;
}

GameObject* CreateGameObjectWithName(const char* name)
{
    return CreateGameObjectWithComponents(name != nullptr ? name : "New Game Object", {"Transform"});
}
