#pragma once
// The part of the component rules that concerns script components (class MonoBehaviour): finding a script by class
// name, refusing scripts whose class cannot run, the components a script class declares as required, how a script
// component is named and compared, and how a copied one gets its script. The scripting library registers them when
// its behaviour class is initialized; with nothing registered (or a null entry) no class name names a script and
// script components get the rules of any other component. Main thread only.

#include "Runtime/Utilities/EngineString.h"

class Object;
class GameObject;
class Component;
class MonoScript;

struct ScriptComponentHooks
{
    // The registered script whose class has this name, or null.
    MonoScript* (*FindScriptByClassName)(const char* className);
    // True when a script component may be made with the script; false with the refusal otherwise.
    bool (*CheckScriptForAdd)(MonoScript* script, EngineString& refusal);
    // Adds the components the script's class declares as required, logging each refusal as an error; stops when the
    // Awake of a required script destroyed the game object.
    void (*AddComponentsRequiredByScript)(GameObject& gameObject, MonoScript& script);
    // Gives a new script component its script.
    void (*SetComponentScript)(Component& component, MonoScript* script);
    // Appends "<class> (Script)" to the list (", " between entries) for every required type of the script
    // component's class that the removed component satisfies.
    void (*AppendScriptDependents)(Component& removed, Component& scriptComponent, EngineString& dependents);
    // True when both script components run the same script class.
    bool (*HaveSameScriptClass)(Component& a, Component& b);
    // The script asset's name followed by " (Script)", or the class name without a script.
    EngineString (*DescribeScriptComponentForRemoval)(Component& component);
    // True when the component's script class is the script's class or derives from it.
    bool (*ScriptComponentIsOfScriptClass)(Component& component, MonoScript* script);
    // True when the script component is already inside its destruction (its OnDestroy or OnDisable runs).
    bool (*IsScriptComponentBeingDestroyed)(Component& component);
    // The namespace-qualified name of a script component's class, as scripts see its type.
    EngineString (*ScriptComponentTypeName)(Object& component);
    // Gives a fresh copy of a script behaviour its source's script before the copy's data is read.
    void (*CopyScriptToClone)(Object& source, Object& clone);
};

// Registers the hooks (the table must outlive its use); null removes them.
void SetScriptComponentHooks(const ScriptComponentHooks* hooks);

// The calls the component rules make, each answering as for a plain component while its hook is unset.
MonoScript* FindScriptByClassName(const char* className);
bool CheckScriptForAdd(MonoScript* script, EngineString& refusal);
void AddComponentsRequiredByScript(GameObject& gameObject, MonoScript& script);
void SetComponentScript(Component& component, MonoScript* script);
void AppendScriptDependents(Component& removed, Component& scriptComponent, EngineString& dependents);
bool HaveSameScriptClass(Component& a, Component& b);
EngineString DescribeScriptComponentForRemoval(Component& component);
bool ScriptComponentIsOfScriptClass(Component& component, MonoScript* script);
bool IsScriptComponentBeingDestroyed(Component& component);
EngineString ScriptComponentTypeName(Object& component);
void CopyScriptToClone(Object& source, Object& clone);
