/*
 * Creates a script asset and a behaviour that points at it as native engine objects, resetting
 * each before its own values go in. The asset has to exist first, since the behaviour takes its
 * reference from it.
 */
#include "Tools/DataForge/ForgeScripts.h"

#include "Runtime/GameCode/GameObject.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"

MonoScript* ForgeScriptAsset(const char* className, const char* nameSpace, const char* assemblyName,
                             SInt32 executionOrder)
{
    MonoScript* script = static_cast<MonoScript*>(
        Object::CreateObjectOfClass(MonoScript::kClassID, 0, kMemScriptManager, kCreateObjectDefault));
    script->Reset();
    script->SetName(className);
    script->SetClassName(className);
    script->SetNamespace(nameSpace);
    script->SetAssemblyName(assemblyName);
    script->SetExecutionOrder(executionOrder);
    return script;
}

MonoBehaviour* ForgeScriptBehaviour(GameObject& gameObject, MonoScript& script)
{
    MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(
        Object::CreateObjectOfClass(MonoBehaviour::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    behaviour->Reset();
    // The reference is set before attaching, so the game object never receives a behaviour that
    // names no script yet.
    behaviour->SetScriptReference(PPtr<MonoScript>(&script));
    gameObject.AttachComponent(*behaviour);
    return behaviour;
}
