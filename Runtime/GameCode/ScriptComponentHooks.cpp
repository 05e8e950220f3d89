/*
 * Forwards questions about script components to a registered table of function pointers, and
 * answers itself when the table or the entry is missing. Each wrapper looks its entry up at the
 * moment of the call, so registering or removing a table takes effect from the next call.
 */
#include "Runtime/GameCode/ScriptComponentHooks.h"

#include "Runtime/GameCode/Component.h"

namespace
{
const ScriptComponentHooks* s_Hooks = nullptr;

// The registered entry, or null.
template <typename Entry> Entry Hook(Entry ScriptComponentHooks::*entry)
{
    // Entry is deduced from the member pointer, so this one template serves every hook signature
    // and the caller gets a typed function pointer to test.
    return s_Hooks != nullptr ? s_Hooks->*entry : nullptr;
}
} // namespace

void SetScriptComponentHooks(const ScriptComponentHooks* hooks)
{
    s_Hooks = hooks;
}

MonoScript* FindScriptByClassName(const char* className)
{
    auto hook = Hook(&ScriptComponentHooks::FindScriptByClassName);
    return hook != nullptr ? hook(className) : nullptr;
}

bool CheckScriptForAdd(MonoScript* script, EngineString& refusal)
{
    auto hook = Hook(&ScriptComponentHooks::CheckScriptForAdd);
    // A null script is refused here even with a hook registered, so the hook always receives a
    // script; without a hook every script is refused with the same text.
    if (script != nullptr && hook != nullptr)
        return hook(script, refusal);
    refusal = "Can't add script behaviour because the script couldn't be found.";
    return false;
}

void AddComponentsRequiredByScript(GameObject& gameObject, MonoScript& script)
{
    if (auto hook = Hook(&ScriptComponentHooks::AddComponentsRequiredByScript))
        hook(gameObject, script);
}

void SetComponentScript(Component& component, MonoScript* script)
{
    if (auto hook = Hook(&ScriptComponentHooks::SetComponentScript))
        hook(component, script);
}

void AppendScriptDependents(Component& removed, Component& scriptComponent, EngineString& dependents)
{
    // Without a hook the list stays as the caller passed it.
    if (auto hook = Hook(&ScriptComponentHooks::AppendScriptDependents))
        hook(removed, scriptComponent, dependents);
}

bool HaveSameScriptClass(Component& a, Component& b)
{
    auto hook = Hook(&ScriptComponentHooks::HaveSameScriptClass);
    // Without a hook the answer is false even when both arguments are the same component.
    return hook != nullptr && hook(a, b);
}

EngineString DescribeScriptComponentForRemoval(Component& component)
{
    auto hook = Hook(&ScriptComponentHooks::DescribeScriptComponentForRemoval);
    return hook != nullptr ? hook(component) : EngineString(Object::ClassNameOfObject(&component));
}

bool ScriptComponentIsOfScriptClass(Component& component, MonoScript* script)
{
    auto hook = Hook(&ScriptComponentHooks::ScriptComponentIsOfScriptClass);
    return hook != nullptr && hook(component, script);
}

bool IsScriptComponentBeingDestroyed(Component& component)
{
    auto hook = Hook(&ScriptComponentHooks::IsScriptComponentBeingDestroyed);
    return hook != nullptr && hook(component);
}

EngineString ScriptComponentTypeName(Object& component)
{
    auto hook = Hook(&ScriptComponentHooks::ScriptComponentTypeName);
    // The fallback is the engine class name, the same one used for the removal description.
    return hook != nullptr ? hook(component) : EngineString(Object::ClassNameOfObject(&component));
}

void CopyScriptToClone(Object& source, Object& clone)
{
    if (auto hook = Hook(&ScriptComponentHooks::CopyScriptToClone))
        hook(source, clone);
}
