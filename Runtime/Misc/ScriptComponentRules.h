#pragma once
// The part of the component rules that concerns script components (class MonoBehaviour): finding a script by class
// name, refusing scripts whose class cannot run, the components a script class declares as required, and how a
// script component is named and compared. AddComponent.cpp and DestroyObject.cpp use these. Main thread only.

#include "Runtime/Utilities/EngineString.h"

class Object;
class GameObject;
class Component;
class MonoScript;

// Lets copies of script behaviours get their script before their data is read (object cloning). Called once when the
// script behaviour class is initialized.
void InstallScriptComponentRules();
// The registered script whose class has this name, or null.
MonoScript* FindScriptByClassName(const char* className);
// True when a script component may be made with the script; false with the refusal otherwise.
bool CheckScriptForAdd(MonoScript* script, EngineString& refusal);
// Adds the components the script's class declares as required, logging each refusal as an error; stops when the Awake
// of a required script destroyed the game object.
void AddComponentsRequiredByScript(GameObject& gameObject, MonoScript& script);
// Gives a new script component its script.
void SetComponentScript(Component& component, MonoScript* script);
// Appends "<class> (Script)" to the list (", " between entries) for every required type of the script component's
// class that the removed component satisfies.
void AppendScriptDependents(Component& removed, Component& scriptComponent, EngineString& dependents);
// True when both script components run the same script class.
bool HaveSameScriptClass(Component& a, Component& b);
// The script asset's name followed by " (Script)", or the class name without a script.
EngineString DescribeScriptComponentForRemoval(Component& component);
// True when the component's script class is the script's class or derives from it.
bool ScriptComponentIsOfScriptClass(Component& component, MonoScript* script);
// True when the script component is already inside its destruction (its OnDestroy or OnDisable runs).
bool IsScriptComponentBeingDestroyed(Component& component);
// The namespace-qualified name of a script component's class, as scripts see its type.
EngineString ScriptComponentTypeName(Object& component);
