// DemoGameForge: writes the demo game's data folder (see ForgeDemoGame.h).
//
//     DemoGameForge <data folder>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Misc/RegisterEngineClasses.h"
#include "Runtime/Threads/Thread.h"
#include "Tools/DataForge/DemoGame/ForgeDemoGame.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: DemoGameForge <data folder>\n");
        return 2;
    }
    // The object and message tables as the engine builds them at start-up: game objects are activated before
    // they are written, as a scene stores them.
    Thread::RecordCurrentThreadAsMainThread();
    RegisterEngineClasses();
    InitializeAllClassRecords();
    InitializeMessageHandler();
    ResolveManagerClassIDs();
    RunClassInitializeCallbacks();
    GetGlobalMessageHandler().FinishRegistration();

    const bool written = WriteDemoGameData(argv[1]);
    CleanupAllClassRecords();
    if (!written)
    {
        std::fprintf(stderr, "DemoGameForge: could not write the demo game into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
