// DemoGameForge: writes the demo game's data folder, or a game like it whose scene plays the named script classes of
// an assembly (see ForgeDemoGame.h).
//
//     DemoGameForge <data folder>
//     DemoGameForge <data folder> <assembly> <namespace> <class>...

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Misc/RegisterEngineClasses.h"
#include "Runtime/Threads/Thread.h"
#include "Tools/DataForge/DemoGame/ForgeDemoGame.h"

#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2 && argc < 5)
    {
        std::fprintf(stderr, "usage: DemoGameForge <data folder> [<assembly> <namespace> <class>...]\n");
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

    const bool written =
        argc == 2 ? WriteDemoGameData(argv[1])
                  : WriteScriptedGameData(argv[1], argv[2], argv[3], std::vector<const char*>(argv + 4, argv + argc));
    CleanupAllClassRecords();
    if (!written)
    {
        std::fprintf(stderr, "DemoGameForge: could not write the game into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
