#include "PlatformDependent/WinPlayer/WinMain.h"

#include "PlatformDependent/Win/WinUtils.h"
#include "PlatformDependent/WinPlayer/DataFolder.h"
#include "PlatformDependent/WinPlayer/PlayerCommandLine.h"
#include "PlatformDependent/WinPlayer/PlayerLog.h"
#include "PlatformDependent/WinPlayer/PlayerState.h"
#include "Runtime/Export/InternalCallTables.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Mono/MonoRuntimeBinding.h"
#include "Runtime/Utilities/ApplicationFolders.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/PathNameUtility.h"

namespace
{
void ReportMonoStartupError(const char* message)
{
    ReportError("%s", message);
}

void LoadManagedRuntime(const EngineString& dataFolder)
{
    SetMonoStartupErrorReporter(&ReportMonoStartupError);
    // The runtime registers every internal call right after it creates its root domain.
    InstallScriptBindings();
    EngineVector<EngineString> assemblyFolders;
    assemblyFolders.push_back(JoinPath(dataFolder, "Managed"));
    assemblyFolders.push_back(JoinPath(dataFolder, "Mono"));
    const EngineString monoFolder = JoinPath(dataFolder, "Mono");
    if (!LoadMonoRuntime(assemblyFolders, JoinPath(monoFolder, "etc"), JoinPath(monoFolder, kMonoRuntimeLibraryName)))
        FatalError("Failed to load mono");
}

void Shutdown()
{
    if (HasGfxDevice())
        DestroyGfxDevice();
    UnloadMonoRuntime();
    ClosePlayerLogOutputs();
}
} // namespace

int WinMain(void* instance, int argc, const char* const* argv, int /*showCommand*/)
{
    SetPlayerInstanceHandle(instance);
    if (!ParsePlayerCommandLine(argc, argv))
        return 0;
    PlayerState& state = GetPlayerState();

    const EngineString dataFolder = GetDataFolder();
    if (dataFolder.empty())
    {
        const EngineString executableName = DeletePathExtension(GetLastPathComponent(ExecutablePath()));
        ReportError("There should be '%s_Data'\r\nfolder next to the executable", executableName.c_str());
        FatalError("Data folder not found");
    }
    ApplicationFolderProviders providers;
    providers.dataFolder = &GetDataFolder;
    SetApplicationFolderProviders(providers);

    SetupPlayerLog(dataFolder);
    LoadManagedRuntime(dataFolder);

    if (state.batchMode)
        ApplyBatchModeGfxDeviceKind();
    if (!SetupGfxDevice())
        FatalError("Failed to initialize graphics");

    Shutdown();
    return 0;
}
