/*
 * Supplies the three callbacks through which asset bundles ask about managed types and scripts,
 * and registers them as one table.
 */
#include "Runtime/Mono/AssetBundleScriptHooks.h"

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/ScriptObjectQueries.h"
#include "Runtime/Mono/ScriptWrapper.h"

namespace
{
bool ObjectIsOfManagedType(Object& object, void* type)
{
    // Either lookup can come back null, and both cases end as "not of this type" before the class
    // test below.
    MonoClass* wanted = ManagedTypeToClass(static_cast<MonoReflectionType*>(type));
    MonoObject* wrapper = wanted != nullptr ? GetScriptWrapper(&object) : nullptr;
    if (wrapper == nullptr)
        return false;
    MonoClass* klass = gMono.mono_object_get_class(wrapper);
    return klass == wanted || gMono.mono_class_is_subclass_of(klass, wanted, true);
}

Object* ComponentOfManagedType(GameObject& gameObject, void* type)
{
    return FindFirstObjectOfType(gameObject, static_cast<MonoReflectionType*>(type));
}

// On failure the outputs stay untouched, so they hold meaningful values only when this returns
// true.
bool FindScriptHash(const EngineString& className, const EngineString& nameSpace, const EngineString& assemblyName,
                    UInt32& hash, EngineString& fullClassName)
{
    auto* manager = static_cast<MonoManager*>(GetManagerSlot(kMonoManagerSlot));
    MonoScript* script = manager != nullptr ? manager->FindScript(className, nameSpace, assemblyName) : nullptr;
    if (script == nullptr)
        return false;
    hash = script->GetPropertiesHash();
    fullClassName = script->GetFullClassName();
    return true;
}
} // namespace

void InstallAssetBundleScriptHooks()
{
    // The table is static because its address is handed over, and it must outlive this call. Its
    // entries are positional, so their order has to follow the members of AssetBundleHooks.
    static const AssetBundleHooks kHooks = {&ObjectIsOfManagedType, &ComponentOfManagedType, &FindScriptHash};
    SetAssetBundleHooks(&kHooks);
}
