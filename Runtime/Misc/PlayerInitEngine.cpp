/*
 * Brings the player's engine up in two stages that must run in order, first without graphics and
 * then with it. The first stage sets up what reading data needs (persistent manager, base folder,
 * hooks) before it starts the engine and preloads the global managers from the main data file. The
 * second starts graphics and then loads those managers. Each stage returns false at its first
 * failure, and the persistent manager stays until it is destroyed separately.
 */
#include "Runtime/Misc/PlayerInitEngine.h"

#include "PlatformDependent/Win/WinUtils.h"
#include "Runtime/GfxDevice/GfxDeviceHooks.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/GlobalManagers.h"
#include "Runtime/Misc/NativePlugins.h"
#include "Runtime/Misc/RegisterEngineClasses.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"

namespace
{
constexpr const char* kMainDataName = "mainData";

PlayerPersistentManager* s_PersistentManager = nullptr;

// The lower libraries reach the player's plug-ins and class list through these.
void InstallPlayerHooks()
{
    // Sets one entry and leaves the others in the table as they are, so entries filled in through
    // PlayerEngineStartupHooks beforehand are kept.
    PlayerEngineStartupHooks().RegisterAllClasses = &RegisterEngineClasses;
    SetEngineStartupHooks(&PlayerEngineStartupHooks());
    GfxDeviceHooks& gfxHooks = GetGfxDeviceHooks();
    gfxHooks.issuePluginEvent = &SendRenderEventToPlugins;
    gfxHooks.sendDeviceEventToPlugins = &SendDeviceEventToPlugins;
    SetNativePluginFinder(&LoadNativePluginByName);
}
} // namespace

EngineStartupHooks& PlayerEngineStartupHooks()
{
    // Static because SetEngineStartupHooks is given its address; its entries start out null.
    static EngineStartupHooks hooks{};
    return hooks;
}

bool PlayerInitEngineNoGraphics(const EngineString& dataFolder, const EngineString& resourcesFolder)
{
    // Checked before anything is created, so a missing data file leaves nothing to undo.
    if (!FileExists(JoinPath(dataFolder, kMainDataName)))
    {
        ConsolePrintf("No mainData file was found, quitting player!\n");
        return false;
    }

    // Made only once: a repeated call reuses the existing manager.
    if (s_PersistentManager == nullptr)
        s_PersistentManager = TAVIX_NEW(PlayerPersistentManager, kMemSerialization)(2);
    SetBaseFolder(dataFolder);
    s_PersistentManager->SetPathRemap(kBuiltinResourcesPath,
                                      JoinPath(resourcesFolder, "Resources/tavix default resources"));

    // Must come before InitializeEngine, so that the class registration hook is in place when the
    // engine starts.
    InstallPlayerHooks();
    if (!InitializeEngine())
    {
        ConsolePrintf("PlayerInitEngineNoGraphics: InitializeEngine failed\n");
        return false;
    }

    const EngineString error = PreloadGlobalManagers(kMainDataName);
    if (!error.empty())
    {
        ReportError("%s", error.c_str());
        ConsolePrintf("PlayerInitEngineNoGraphics settings: %s\n", error.c_str());
        return false;
    }
    return true;
}

bool PlayerInitEngineGraphics(bool)
{
    if (!InitializeEngineGraphics())
    {
        ReportError("InitializeEngineGraphics failed");
        ConsolePrintf("PlayerInitEngineGraphics: InitializeEngineGraphics failed\n");
        return false;
    }

    const EngineString error = PlayerLoadGlobalManagers(kMainDataName);
    if (!error.empty())
    {
        ConsolePrintf("PlayerInitEngineGraphics: %s\n", error.c_str());
        return false;
    }
    return true;
}

void DestroyPlayerPersistentManager()
{
    // Clearing the pointer afterwards lets a later PlayerInitEngineNoGraphics make a new manager.
    TAVIX_DELETE(s_PersistentManager, kMemSerialization);
    s_PersistentManager = nullptr;
}
