/*
 * Gives script tests one managed runtime per process, started on demand and stopped by a global
 * test environment. StartTestRuntime sets the internal-call hook and then loads the library;
 * AddTestInternalCalls calls through gMono, so it needs that start to have succeeded. Folder hooks
 * and created objects outlive a test unless its tear-down calls ResetTestDataFolder and
 * DestroyAllObjects.
 */
#include "Testing/Scripting/ScriptTestRuntime.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/MonoRuntimeBinding.h"
#include "Runtime/Utilities/ApplicationFolders.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/dynamic_array.h"
#include "Testing/ObjectsOfClassCleanup.h"

#include <gtest/gtest.h>

// Defined in each executable (ScriptTestDataFolder.cpp).
const char* ScriptTestDataFolder();

EngineString TestDataPath(const char* relative)
{
    EngineString path(ScriptTestDataFolder());
    if (relative != nullptr && relative[0] != '\0')
    {
        path += '/';
        path += relative;
    }
    return path;
}

bool EveryMonoEntryIsNull()
{
    bool allNull = gMono.module == nullptr;
// The macro expands once per entry of TAVIX_MONO_FUNCTIONS, so a function added to that list is
// checked here without a further edit.
#define TAVIX_CHECK_ENTRY(returnType, name, parameters) allNull = allNull && !gMono.name.IsBound();
    TAVIX_MONO_FUNCTIONS(TAVIX_CHECK_ENTRY)
#undef TAVIX_CHECK_ENTRY
    return allNull;
}

namespace
{
int NativeAdd(int a, int b)
{
    return a + b;
}

// The player's bindings register the constructors of script behaviours and scriptable objects with the rest of the
// script API, and every script's constructor calls one. Tests without the bindings get an empty call: the engine
// pairs each instance it makes before the constructor runs, and then the real call does nothing either.
void ScriptBehaviourConstructor(MonoObject*) {}

// The hook takes no arguments, so the installer named by the first StartTestRuntime call reaches
// InstallTestInternalCalls through this variable. Null means no extra calls.
void (*s_ExtraInstaller)() = nullptr;

void InstallTestInternalCalls()
{
    gMono.mono_add_internal_call("Probe::NativeAdd", reinterpret_cast<const void*>(&NativeAdd));
    gMono.mono_add_internal_call("TavixEngine.MonoBehaviour::.ctor",
                                 reinterpret_cast<const void*>(&ScriptBehaviourConstructor));
    gMono.mono_add_internal_call("TavixEngine.ScriptableObject::.ctor",
                                 reinterpret_cast<const void*>(&ScriptBehaviourConstructor));
    if (s_ExtraInstaller != nullptr)
        s_ExtraInstaller();
}

// Stops and releases the runtime after the last test.
class MonoRuntimeEnvironment : public testing::Environment
{
public:
    void TearDown() override
    {
        // The environment is registered before the load is tried, so this can run with no library
        // loaded.
        if (gMono.module == nullptr)
            return;
        ShutdownMonoRuntime();
        UnloadMonoRuntime();
    }
};
} // namespace

bool StartTestRuntime(void (*extraInstaller)())
{
    // The initializer of a static local runs once: a later call gets the first result, even a
    // failure, and its extraInstaller is ignored.
    static bool started = [extraInstaller]
    {
        s_ExtraInstaller = extraInstaller;
        // Google Test takes ownership of the environment and deletes it.
        testing::AddGlobalTestEnvironment(new MonoRuntimeEnvironment);
        static const InternalCallHooks kHooks = {&InstallTestInternalCalls};
        SetInternalCallHooks(&kHooks);
        EngineVector<EngineString> folders;
        folders.push_back(TestDataPath("Managed"));
        folders.push_back(TestDataPath("Mono"));
        return LoadMonoRuntime(folders, TestDataPath("Mono/etc"), TestDataPath("Mono/libmono-tavix.so"));
    }();
    return started;
}

void AddTestInternalCalls(std::initializer_list<TestInternalCall> calls)
{
    for (const TestInternalCall& call : calls)
        gMono.mono_add_internal_call(call.name, call.function);
}

namespace
{
EngineString TestDataFolder()
{
    return TestDataPath("");
}
} // namespace

void UseTestDataFolder()
{
    SetBaseFolder(TestDataFolder());
    static const ApplicationFolderHooks kHooks = {&TestDataFolder, nullptr, nullptr, nullptr};
    SetApplicationFolderHooks(&kHooks);
}

void ResetTestDataFolder()
{
    SetApplicationFolderHooks(nullptr);
    SetBaseFolder("");
}

MonoManager* LoadTestMonoManager(std::initializer_list<const char*> gameAssemblies)
{
    MonoManager* manager = static_cast<MonoManager*>(
        Object::CreateObjectOfClass(MonoManager::kClassID, 0, kMemScriptManager, kCreateObjectDefault));
    // A fatal ASSERT macro cannot be used in a function that returns a value, so the failure is
    // recorded and null returned by hand.
    EXPECT_NE(manager, nullptr);
    if (manager == nullptr)
        return nullptr;
    EngineVector<EngineString> names;
    names.push_back("TavixEngine.dll");
    // This entry takes index 1, so the first game assembly sits at index 2.
    names.push_back("");
    for (const char* name : gameAssemblies)
        names.push_back(name);
    manager->SetAssemblyNames(names);
    const AssemblyLoadResult result = manager->ReloadAssembly(manager->BuildAssemblyMask());
    EXPECT_EQ(result, kAllAssembliesLoaded);
    // After a failed load the manager is left alive, for DestroyAllObjects to remove.
    return result == kAllAssembliesLoaded ? manager : nullptr;
}

void DestroyAllObjects()
{
    DestroyObjectsOfClassForTests(Object::kClassID);
}
