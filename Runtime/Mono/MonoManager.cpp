/*
 * Saves and loads the script registry and assembly names, and answers lookups of managed classes,
 * methods and script assets. Class lookups go through m_AssemblyImages, whose indices match those
 * of m_AssemblyNames, so they depend on ReloadAssembly having filled that list. Script lookups
 * walk m_Scripts in registry order and ask each script for its class or names. The vtable table
 * and the plug-in hooks are process-wide pointers to storage owned elsewhere, so whoever changes
 * that storage must also update the pointer.
 */
#include "Runtime/Mono/MonoManager.h"

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Mono/EventQueue.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Utilities/LogAssert.h"

#include "Runtime/Serialize/TransferImplementation.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

template <class TransferFunction> void MonoManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    const bool storedVersion1 = transfer.StoredVersionIs(1);
    // The loop variable is a copy, so whatever the transfer writes into it is dropped and the set
    // keeps its order.
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
    {
        // Remapping reports each registered script but never rewrites the registry.
        for (PPtr<MonoScript> script : m_Scripts)
            transfer.Transfer(script, "data");
    }
    else
    {
        TRANSFER(m_Scripts);
    }
    TRANSFER(m_AssemblyNames);
    // Version 1 listed the game's own assemblies in a separate set; fold them into the names.
    if (storedVersion1)
    {
        // This must follow the transfer of m_AssemblyNames, because the upgrade edits that list in
        // place. The set itself is not kept.
        EngineSet<EngineString> customDlls;
        transfer.Transfer(customDlls, "m_CustomDlls");
        UpgradeVersion1AssemblyNames(m_AssemblyNames, customDlls);
    }
    transfer.Align();
}

TAVIX_IMPLEMENT_TRANSFER(MonoManager)
TAVIX_IMPLEMENT_OBJECT_CLASS(MonoManager, kConcreteClass)

namespace
{
// Points into the storage of m_ClassIDToVTable. Reassigning or clearing that vector invalidates
// it, so RebuildClassTables publishes it again and ClearTables sets it to null.
MonoVTable* const* gClassIDToVTable = nullptr;
const NativePluginHooks* gNativePluginHooks = nullptr;

const char* FindNativePlugin(const char* libraryName)
{
    // The hooks are read on each call, so they may be registered after the manager has installed
    // this callback.
    const auto find = gNativePluginHooks != nullptr ? gNativePluginHooks->FindNativePlugin : nullptr;
    return find != nullptr ? find(libraryName) : nullptr;
}
} // namespace

// The table comes without its length. It has one entry per ID up to the largest registered class
// ID: if that is 4, indices 0 to 4 are valid.
MonoVTable* const* GetClassIDToVTable()
{
    return gClassIDToVTable;
}

void MonoManager::PublishClassIDToVTable(MonoVTable* const* table)
{
    gClassIDToVTable = table;
}

void SetNativePluginHooks(const NativePluginHooks* hooks)
{
    gNativePluginHooks = hooks;
}

MonoManager::MonoManager(MemLabel label, SInt32 creationMode) : GlobalGameManager(label, creationMode)
{
    // Instance reads this slot, so the manager can be reached from here on, before any assembly is
    // loaded.
    SetManagerSlot(kMonoManagerSlot, this);
    // The hook is the runtime's; without a bound runtime there is nothing to install it in.
    if (gMono.mono_set_find_plugin_callback.IsBound())
        gMono.mono_set_find_plugin_callback(&FindNativePlugin);
}

MonoManager::~MonoManager()
{
    FreeInGameWindowList();
    // The vtable vector is destroyed right after this body, so the process-wide pointer into it
    // has to go first.
    gClassIDToVTable = nullptr;
}

MonoManager& MonoManager::Instance()
{
    return *static_cast<MonoManager*>(GetManagerSlot(kMonoManagerSlot));
}

MonoObject* MonoManager::InstantiateObject(MonoClass* klass)
{
    return klass != nullptr ? gMono.mono_object_new(gMono.mono_domain_get(), klass) : nullptr;
}

MonoClass* MonoManager::FindEngineClass(const char* name, bool optional)
{
    // With no engine image the class counts as missing, so each lookup that is not optional logs
    // its own message.
    MonoImage* engine = m_AssemblyImages.empty() ? nullptr : m_AssemblyImages[0];
    MonoClass* klass = engine != nullptr ? gMono.mono_class_from_name(engine, "TavixEngine", name) : nullptr;
    if (klass == nullptr && !optional)
    {
        char message[512];
        std::snprintf(message, sizeof(message),
                      "Mono Class %s couldn't be found! This might lead to random crashes later on!", name);
        ErrorString(message);
    }
    return klass;
}

MonoClass* MonoManager::FindClassInAnyAssembly(const char* name, const char* nameSpace)
{
    for (MonoImage* image : m_AssemblyImages)
    {
        // Null entries are normal: the editor's index is not loaded, and an assembly that failed
        // to load leaves its entry null.
        if (image == nullptr)
            continue;
        // The runtime takes the namespace before the class name, the reverse of this method's own
        // parameters.
        if (MonoClass* klass = gMono.mono_class_from_name(image, nameSpace, name))
            return klass;
    }
    return nullptr;
}

MonoMethod* MonoManager::FindEngineMethodQuiet(const char* className, const char* methodName)
{
    MonoClass* klass = FindClassInAnyAssembly(className, "TavixEngine");
    return klass != nullptr ? gMono.mono_class_get_method_from_name(klass, methodName, -1) : nullptr;
}

MonoMethod* MonoManager::FindEngineMethod(const char* className, const char* methodName)
{
    MonoMethod* method = FindEngineMethodQuiet(className, methodName);
    if (method == nullptr)
    {
        char message[512];
        std::snprintf(message, sizeof(message),
                      "Mono Class %s and method %s couldn't be found! This might lead to random crashes later on!",
                      className, methodName);
        ErrorString(message);
    }
    return method;
}

MonoMethod* FindMethodInEngineNamespaces(const char* className, const char* methodName)
{
    static const char* const kNamespaces[] = {"TavixEngine", "TavixEditor", "TavixEditorInternal"};
    MonoManager& manager = MonoManager::Instance();
    for (const char* nameSpace : kNamespaces)
    {
        // The first namespace that has the class decides the result. If "TavixEngine" and
        // "TavixEditor" both define the class but only the second has the method, the answer is
        // null.
        if (MonoClass* klass = manager.FindClassInAnyAssembly(className, nameSpace))
            return gMono.mono_class_get_method_from_name(klass, methodName, -1);
    }
    return nullptr;
}

int MonoManager::AssemblyIndexOfName(const char* assemblyName) const
{
    for (std::size_t i = 0; i < m_AssemblyNames.size(); ++i)
    {
        if (m_AssemblyNames[i] == assemblyName)
            return int(i);
    }
    return -1;
}

// A null image matches the first null entry: with the images engine, null, game it gives 1, not
// -1.
int MonoManager::AssemblyIndexOfImage(MonoImage* image) const
{
    auto found = std::find(m_AssemblyImages.begin(), m_AssemblyImages.end(), image);
    return found != m_AssemblyImages.end() ? int(found - m_AssemblyImages.begin()) : -1;
}

MonoClass* MonoManager::FindClassInAssembly(const char* className, const char* nameSpace, const char* assemblyName)
{
    MonoImage* image = nullptr;
    int index = AssemblyIndexOfName(assemblyName);
    if (index >= 0)
    {
        // The image list grows only as far as the last assembly asked for. With four names and a
        // mask that loads indices 0 and 2, it has three entries, so the name at index 3 has no
        // image and the lookup gives null. A listed name is not looked up in the runtime instead.
        if (std::size_t(index) < m_AssemblyImages.size())
            image = m_AssemblyImages[index];
    }
    else
    {
        // Not one of ours by file name: perhaps an assembly the runtime loaded under that full name.
        MonoAssemblyNameStorage name = {};
        if (gMono.mono_assembly_name_parse(assemblyName, name.Get()))
        {
            // This finds an assembly that is already loaded and does not load one.
            MonoAssembly* assembly = gMono.mono_assembly_loaded(name.Get());
            image = assembly != nullptr ? gMono.mono_assembly_get_image(assembly) : nullptr;
        }
    }
    return image != nullptr ? gMono.mono_class_from_name(image, nameSpace, className) : nullptr;
}

EngineString MonoManager::GetAssemblyPath(int index) const
{
    EngineString path("Managed/");
    // An index out of range leaves the bare folder: with "TavixEngine.dll" as the only name, 0
    // gives "Managed/TavixEngine.dll" and 7 gives "Managed/".
    if (index >= 0 && std::size_t(index) < m_AssemblyNames.size())
        path += m_AssemblyNames[index];
    return path;
}

MonoClass* MonoManager::ClassIDToScriptingClass(SInt32 classID) const
{
    // ClearTables empties this table, so after a failed engine load every ID gives null.
    return classID >= 0 && std::size_t(classID) < m_ClassIDToClass.size() ? m_ClassIDToClass[classID] : nullptr;
}

MonoScript* MonoManager::ScriptForClass(MonoClass* klass) const
{
    // Without this check, a null class would match the first script whose GetClass is null.
    if (klass == nullptr)
        return nullptr;
    for (const PPtr<MonoScript>& pointer : m_Scripts)
        if (MonoScript* script = pointer.Get(); script != nullptr && script->GetClass() == klass)
            return script;
    return nullptr;
}

MonoScript* MonoManager::FindScriptByClassName(const char* className) const
{
    // Only the class name is compared, so for classes of the same name in two namespaces the
    // registry order decides. FindScript tells them apart.
    for (const PPtr<MonoScript>& pointer : m_Scripts)
        if (MonoScript* script = pointer.Get(); script != nullptr && script->GetScriptClassName() == className)
            return script;
    return nullptr;
}

MonoScript* MonoManager::FindScript(const EngineString& className, const EngineString& nameSpace,
                                    const EngineString& assemblyName) const
{
    for (const PPtr<MonoScript>& pointer : m_Scripts)
    {
        MonoScript* script = pointer.Get();
        if (script != nullptr && script->GetScriptClassName() == className && script->GetNamespace() == nameSpace &&
            script->GetAssemblyName() == assemblyName)
            return script;
    }
    return nullptr;
}

void MonoManager::ClearTables()
{
    // The entries become null but the list keeps its length, so indices still match the names and
    // ReloadAssembly can still tell from a list that is not empty that a load was tried before.
    std::fill(m_AssemblyImages.begin(), m_AssemblyImages.end(), nullptr);
    m_ClassIDToClass.clear();
    m_ClassIDToVTable.clear();
    // The vector behind this pointer was just cleared, so readers must get null instead of stale
    // entries.
    gClassIDToVTable = nullptr;
    ClearCommonScriptingClasses(m_CommonClasses);
}

void UpgradeVersion1AssemblyNames(EngineVector<EngineString>& names, const EngineSet<EngineString>& customDlls)
{
    // Entry 1 is emptied and not erased, so later assemblies keep their indices. For example,
    // "a.dll", "b.dll", "Game.dll" with the custom set "Extra.dll", "Game.dll" becomes
    // "TavixEngine.dll", "", "Game.dll", "Extra.dll".
    if (names.size() > 1)
    {
        names[0] = "TavixEngine.dll";
        names[1].clear();
    }
    // The set is already in ascending byte order.
    for (const EngineString& custom : customDlls)
    {
        if (std::find(names.begin(), names.end(), custom) == names.end())
            names.push_back(custom);
    }
}
