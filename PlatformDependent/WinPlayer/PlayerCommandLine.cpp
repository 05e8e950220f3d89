/*
 * Stores the arguments first, since the option queries after it read from that store, then turns
 * the shell's options into player state and dialog, device and log settings.
 */
#include "PlatformDependent/WinPlayer/PlayerCommandLine.h"

#include "PlatformDependent/Win/WinUtils.h"
#include "PlatformDependent/WinPlayer/PlayerLog.h"
#include "PlatformDependent/WinPlayer/PlayerState.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Utilities/CommandLine.h"

#include <cstdlib>

bool ParsePlayerCommandLine(int argc, const char* const* argv)
{
    PlayerState& state = GetPlayerState();
    StoreCommandLine(argc, argv);
    state.batchMode = InBatchMode();

    // Base 10, and text that doesn't start with a number gives 0: "2x" selects 2, "abc" selects 0.
    if (HasCommandLineOption("adapter"))
        state.adapterIndex = int(std::strtol(FirstOptionValue("adapter").c_str(), nullptr, 10));

    ParseGfxDeviceOptions();

    if (HasCommandLineOption("silent-crashes") || HasCommandLineOption("no-dialogs"))
        SetDialogsDisabled(true);

    if (HasCommandLineOption("cleanedLogFile"))
        OpenCleanedLog(FirstOptionValue("cleanedLogFile"));

    if (HasCommandLineOption("popupwindow"))
        state.popupWindow = true;
    // No option stops start-up, not even an unusable value.
    return true;
}
