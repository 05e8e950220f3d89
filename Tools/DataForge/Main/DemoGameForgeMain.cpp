// DemoGameForge: writes the demo game's data folder, or a game like it whose scene plays the named script classes of
// an assembly (see ForgeDemoGame.h).
//
//     DemoGameForge <data folder>
//     DemoGameForge <data folder> <assembly> <namespace> <class>...

#include "Tools/DataForge/DemoGame/ForgeDemoGame.h"
#include "Tools/DataForge/DemoGame/ForgeEngineTables.h"

#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2 && argc < 5)
    {
        std::fprintf(stderr, "usage: DemoGameForge <data folder> [<assembly> <namespace> <class>...]\n");
        return 2;
    }
    StartEngineTablesForForging();

    const bool written =
        argc == 2 ? WriteDemoGameData(argv[1])
                  : WriteScriptedGameData(argv[1], argv[2], argv[3], std::vector<const char*>(argv + 4, argv + argc));
    StopEngineTablesForForging();
    if (!written)
    {
        std::fprintf(stderr, "DemoGameForge: could not write the game into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
