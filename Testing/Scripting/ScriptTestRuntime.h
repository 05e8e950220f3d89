#pragma once
// The managed runtime for script tests: the executable's test data folder, the one start of the runtime per test
// process, and a MonoManager that loaded the engine assembly and the test's game assemblies. The runtime cannot start
// twice in a process, so every case the runner puts in one process shares the one start.

#include "Runtime/Utilities/EngineString.h"
#include "Testing/LogCapture.h"

#include <initializer_list>

class MonoManager;

// A path inside the executable's test data folder (TAVIX_MONO_TEST_DATA of its build), or the folder itself for an
// empty path.
EngineString TestDataPath(const char* relative);

// Loads and starts the runtime from the test data folder on first call (internal calls of the test game installed,
// then those of the installer the first call names) and shuts it down when the test program ends; true once it runs.
bool StartTestRuntime(void (*extraInstaller)() = nullptr);

// An internal call a test's scripts reach, by its managed name ("Namespace.Class::Method").
struct TestInternalCall
{
    const char* name;
    const void* function;
};
// Adds the calls to the running runtime; a name added again takes the new function.
void AddTestInternalCalls(std::initializer_list<TestInternalCall> calls);

// True when the function table holds no entry and no library.
bool EveryMonoEntryIsNull();

// Points the base folder and the application's data folder at the test data folder; ResetTestDataFolder undoes it.
void UseTestDataFolder();
void ResetTestDataFolder();

// A new MonoManager in its slot that loaded the engine assembly, the editor's empty entry and the given game
// assemblies of the test data folder; null (with a test failure) when any of them did not load.
MonoManager* LoadTestMonoManager(std::initializer_list<const char*> gameAssemblies);

// Destroys every object still alive, for the tests' tear-down.
void DestroyAllObjects();
