#pragma once
// The base of the script test fixtures: what every one of them starts with, in the engine's own order. SetUp of a
// derived fixture calls StartScriptTest (the runtime started once per process, a fresh class registry with the
// script manager's classes, the fixture's and RegisterMoreClasses's, numbered messages when the fixture sends any,
// and the test data folder as the game's), makes the managers its scripts need, and then LoadScripts (a MonoManager
// that loaded the engine assembly and the fixture's game assemblies). TearDown destroys what the fixture must destroy
// in an order of its own and then calls StopScriptTest.

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Mono/MonoTypes.h"
#include "Testing/Scripting/ScriptTestRuntime.h"
#include "Testing/TestClassRegistry.h"

#include <gtest/gtest.h>

#include <initializer_list>

class MonoManager;

// What a script fixture starts with.
struct ScriptTestStart
{
    bool runtime = true;                                  // false for tests of stored forms, which need no runtime
    void (*installer)() = nullptr;                        // internal calls installed when the runtime starts
    std::initializer_list<RegisterClassFunction> classes; // beside the script manager's own
    bool messages = false;                                // number the messages and finish the handler tables
};

class ScriptTest : public testing::Test
{
protected:
    // Call from SetUp, then check HasFatalFailure (or wrap in ASSERT_NO_FATAL_FAILURE): the runtime may not start.
    void StartScriptTest(const ScriptTestStart& start);
    // Classes of a derived fixture, registered after the fixture's own and before the class records are built.
    virtual void RegisterMoreClasses() {}
    // Loads m_Manager with the engine assembly and the game assemblies (test data folder); m_Image is the first game
    // assembly's image. A failure to load fails the test.
    void LoadScripts(std::initializer_list<const char*> gameAssemblies);
    // Destroys every object left (components before their game objects), then forgets the test data folder, runs the
    // classes' clean-up hooks and forgets the classes.
    void StopScriptTest();

    // The static method of a game assembly's class with the parameter count (-1 for any); null when missing.
    MonoMethod* StaticMethod(const char* nameSpace, const char* className, const char* name, int parameters = -1);

    MonoManager* m_Manager = nullptr;
    MonoImage* m_Image = nullptr;
};
