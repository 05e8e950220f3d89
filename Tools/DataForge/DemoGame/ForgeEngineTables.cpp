#include "Tools/DataForge/DemoGame/ForgeEngineTables.h"

#include "PlatformDependent/WinPlayer/RegisterEngineClasses.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/GameCode/Tags.h"
#include "Runtime/Threads/Thread.h"

void StartEngineTablesForForging()
{
    Thread::RecordCurrentThreadAsMainThread();
    RegisterEngineClasses();
    InitializeAllClassRecords();
    InitializeMessageHandler();
    ResolveManagerClassIDs();
    TagManager::AddBuiltinTagsAndLayers();
    RunClassInitializeCallbacks();
    GetGlobalMessageHandler().FinishRegistration();
}

void StopEngineTablesForForging()
{
    CleanupAllClassRecords();
}
