#pragma once
// The class system as a fuzz target of stored assets needs it: the given classes registered, their records, message
// tables and stored-form renames built, and a null graphics device for the state stored assets build as they wake.
// The same steps as the tests' StartTestClassRegistry and StartTestMessageHandling, which fuzz programs cannot use:
// they do not link the test library.

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"

#include <initializer_list>

inline void StartClassesForFuzzing(std::initializer_list<void (*)()> registerClasses)
{
    for (void (*registerClass)() : registerClasses)
        registerClass();
    InitializeAllClassRecords();
    InitializeMessageHandler();
    RunClassInitializeCallbacks();
    GetGlobalMessageHandler().FinishRegistration();
    SafeBinaryRead::RegisterRenamedTypesAndConverters();
    SetGfxDevice(TAVIX_NEW(NullGfxDevice, kMemRenderer)());
}
