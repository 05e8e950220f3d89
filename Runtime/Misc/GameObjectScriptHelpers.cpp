/*
 * Carries out script requests to add a component, named by a string or by a managed type, and to
 * create a game object. Both ways of adding end alike: a component is answered with its script
 * wrapper, and otherwise the refusal text the add call filled in goes to LogRefusal and the script
 * receives null.
 */
#include "Runtime/Misc/GameObjectScriptHelpers.h"

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/AddComponent.h"
#include "Runtime/Misc/CreateGameObject.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/ScriptWrapper.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
constexpr const char* kSourceFile = "Runtime/Export/GameObjectExport";
constexpr int kAddByNameLine = 29;
constexpr int kAddByTypeLine = 69;

// Both callers report the same source path, so the line number is what tells them apart in the
// log. Without a game object the entry carries instance ID 0.
void LogRefusal(const EngineString& refusal, int line, const GameObject* gameObject)
{
    LogMessage(refusal.c_str(), 0, kSourceFile, line, kLog, gameObject != nullptr ? gameObject->GetInstanceID() : 0);
}
} // namespace

MonoObject* AddComponentByName(GameObject* gameObject, MonoString* className)
{
    const EngineString name = ManagedStringToString(className);
    EngineString refusal;
    // Without a game object there is nothing to add to; the refusal is logged like any other (with no text).
    Component* component =
        gameObject != nullptr ? AddComponentByClassName(*gameObject, name.c_str(), &refusal) : nullptr;
    if (component != nullptr)
        return GetScriptWrapper(component);
    LogRefusal(refusal, kAddByNameLine, gameObject);
    return nullptr;
}

MonoObject* AddComponentByType(GameObject* gameObject, MonoReflectionType* type)
{
    MonoClass* klass = ManagedTypeToClass(type);
    if (klass == nullptr)
        return nullptr;
    // Stays the script class ID unless the type is an engine class, in which case the script stays
    // null instead.
    SInt32 classID = kMonoBehaviourClassID;
    MonoScript* script = nullptr;
    EngineString refusal;
    if (IsEngineAssemblyClass(klass))
    {
        classID = Object::ClassIDFromNameString(ManagedClassName(klass));
    }
    else
    {
        // A script the manager already has is preferred; one is made only when the lookup gives
        // none or the manager slot is empty.
        MonoManager* manager = static_cast<MonoManager*>(GetManagerSlot(kMonoManagerSlot));
        script = manager != nullptr ? manager->ScriptForClass(klass) : nullptr;
        if (script == nullptr)
            script = CreateMonoScriptForClass(klass);
        if (script == nullptr)
        {
            // Nothing has written to the refusal yet, so this entry has no text.
            LogRefusal(refusal, kAddByTypeLine, gameObject);
            return nullptr;
        }
    }
    Component* component =
        gameObject != nullptr ? AddComponentWithRequirements(*gameObject, classID, script, &refusal) : nullptr;
    if (component != nullptr)
        return GetScriptWrapper(component);
    LogRefusal(refusal, kAddByTypeLine, gameObject);
    return nullptr;
}

GameObject* CreateGameObjectWithName(MonoString* name)
{
    const EngineString text = name != nullptr ? ManagedStringToString(name) : EngineString("New Game Object");
    return CreateGameObjectWithComponents(text.c_str(), {"Transform"});
}
