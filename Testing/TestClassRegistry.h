#pragma once
// The class-registry start-up that object tests and benchmarks share: a fresh registry holding only the classes a
// fixture names, and for fixtures that send messages the message-handler steps that follow, in the engine's own
// start-up order (messages numbered before the class initialize hooks register their handlers).

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Runtime/BaseClasses/PersistentManagerHooks.h"

#include <functional>
#include <initializer_list>

// A RegisterClass_X function.
using RegisterClassFunction = void (*)();

// Forgets every class, registers the given ones and then `more` (a derived fixture's own), builds the class records
// and empties the instance-ID map with the run-time counter back at its start. No persistent manager is hooked in.
inline void StartTestClassRegistry(std::initializer_list<RegisterClassFunction> classes,
                                   const std::function<void()>& more = {})
{
    ResetClassRegistry();
    SetPersistentManagerHooks(nullptr);
    for (RegisterClassFunction registerClass : classes)
        registerClass();
    if (more)
        more();
    InitializeAllClassRecords();
    ResetObjectRegistryForTests();
}

// After StartTestClassRegistry, for fixtures that send messages: numbers the messages, runs the classes' initialize
// hooks, then `handlers` (a fixture's own registrations), and finishes the handler tables.
inline void StartTestMessageHandling(const std::function<void()>& handlers = {})
{
    InitializeMessageHandler();
    RunClassInitializeCallbacks();
    if (handlers)
        handlers();
    GetGlobalMessageHandler().FinishRegistration();
}
