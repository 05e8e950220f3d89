/*
 * Brings up and takes down the state a script test shares: runtime, class registry, loaded
 * assemblies and data folder. The start builds the registry that LoadScripts then creates its
 * manager from, and the stop undoes this in reverse dependency, with objects destroyed while their
 * classes are still registered.
 */
#include "Testing/Scripting/ScriptTestFixture.h"

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/GameCode/NamedObject.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Utilities/dynamic_array.h"
#include "Testing/ObjectTestCleanup.h"

void ScriptTest::StartScriptTest(const ScriptTestStart& start)
{
    // A failed start returns from here at once, leaving the registry and data folder unset.
    if (start.runtime)
        ASSERT_TRUE(StartTestRuntime(start.installer));
    StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_NamedObject, &RegisterClass_GameManager,
                            &RegisterClass_LevelGameManager, &RegisterClass_GlobalGameManager,
                            &RegisterClass_MonoManager},
                           [this, &start]
                           {
                               // The fixture's listed classes go first, so RegisterMoreClasses can
                               // add ones that build on them.
                               for (RegisterClassFunction registerClass : start.classes)
                                   registerClass();
                               RegisterMoreClasses();
                           });
    if (start.messages)
        StartTestMessageHandling();
    UseTestDataFolder();
}

void ScriptTest::LoadScripts(std::initializer_list<const char*> gameAssemblies)
{
    m_Manager = LoadTestMonoManager(gameAssemblies);
    ASSERT_NE(m_Manager, nullptr);
    // Two images come before the game assemblies' own, so index 2 needs at least one name in the
    // list.
    m_Image = m_Manager->GetAssemblyImages()[2];
}

void ScriptTest::StopScriptTest()
{
    // Components go before their game objects, where the fixture has components at all.
    if (Object::FindClassRecord(Component::kClassID) != nullptr)
        DestroyLeftoverObjectsForTests();
    else
        DestroyAllObjects();
    // The manager was among the objects just destroyed, so neither pointer may outlive this call.
    m_Manager = nullptr;
    m_Image = nullptr;
    ResetTestDataFolder();
    CleanupAllClassRecords();
    ResetClassRegistry();
}

MonoMethod* ScriptTest::StaticMethod(const char* nameSpace, const char* className, const char* name, int parameters)
{
    return gMono.mono_class_get_method_from_name(gMono.mono_class_from_name(m_Image, nameSpace, className), name,
                                                 parameters);
}
