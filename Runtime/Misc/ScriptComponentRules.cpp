/*
 * Answers the component rules' questions about script components without looking at any script
 * class. A lookup by name finds nothing, the steps that would attach or list scripts leave their
 * arguments untouched, and names come from the object's own class.
 */
#include "Runtime/Misc/ScriptComponentRules.h"

#include "Runtime/BaseClasses/Component.h"

MonoScript* FindScriptByClassName(const char* className)
{
    (void)className;
    return nullptr;
}

bool CheckScriptForAdd(MonoScript* script, EngineString& refusal)
{
    // Null is the one case refused, which is also what FindScriptByClassName returns here; on
    // success the refusal text is left as it was.
    if (script == nullptr)
    {
        refusal = "Can't add script behaviour because the script couldn't be found.";
        return false;
    }
    return true;
}

void AddComponentsRequiredByScript(GameObject& gameObject, MonoScript& script)
{
    (void)gameObject;
    (void)script;
}

void SetComponentScript(Component& component, MonoScript* script)
{
    (void)component;
    (void)script;
}

void AppendScriptDependents(Component& removed, Component& scriptComponent, EngineString& dependents)
{
    (void)removed;
    (void)scriptComponent;
    (void)dependents;
}

bool HaveSameScriptClass(Component& a, Component& b)
{
    // Compares identity, so two different components never count as having the same script class.
    return &a == &b;
}

EngineString DescribeScriptComponentForRemoval(Component& component)
{
    return Object::ClassNameOfObject(&component);
}

bool ScriptComponentIsOfScriptClass(Component& component, MonoScript* script)
{
    (void)component;
    (void)script;
    return false;
}

EngineString ScriptComponentTypeName(Object& component)
{
    return Object::ClassNameOfObject(&component);
}

bool IsScriptComponentBeingDestroyed(Component& component)
{
    (void)component;
    return false;
}
