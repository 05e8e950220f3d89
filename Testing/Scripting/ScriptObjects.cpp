/*
 * Builds script assets and behaviours directly through the object factory, filling in their fields
 * before the call that awakens them.
 */
#include "Testing/Scripting/ScriptObjects.h"

#include "Runtime/GameCode/GameObject.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"

MonoScript* NewTestScript(const char* assembly, const char* nameSpace, const char* className, SInt32 executionOrder)
{
    MonoScript* script = static_cast<MonoScript*>(
        Object::CreateObjectOfClass(MonoScript::kClassID, 0, kMemScriptManager, kCreateObjectDefault));
    script->SetName(className);
    script->SetClassName(className);
    script->SetNamespace(nameSpace);
    script->SetAssemblyName(assembly);
    script->SetExecutionOrder(executionOrder);
    // Comes after the setters, so the awake finds the names, assembly and execution order in
    // place.
    script->AwakeObject(kAwakeFromCode);
    return script;
}

MonoBehaviour* AttachTestScript(GameObject& gameObject, MonoScript* script)
{
    MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(
        Object::CreateObjectOfClass(MonoBehaviour::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    // Set before attaching: on an active game object the attach awakens the behaviour, which must
    // already know its script.
    behaviour->SetScript(PPtr<MonoScript>(script));
    gameObject.AttachComponent(*behaviour);
    return behaviour;
}
