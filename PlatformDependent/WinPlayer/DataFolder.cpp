/*
 * Probes the disk for the game's data folder, words the explanation when the probe fails, and
 * hands the results to the engine as application-folder hooks. The probe and the explanation start
 * from the same named candidate, so both speak of the same place. The folder is settled at the
 * first request, while the company and product hooks look up the player settings on each call, so
 * they may be installed before those settings are loaded.
 */
#include "PlatformDependent/WinPlayer/DataFolder.h"

#include "PlatformDependent/PlatformFileSystem.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Utilities/ApplicationFolders.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/StringUtility.h"

namespace
{
constexpr const char* kMainDataName = "mainData";

// The player settings' names; empty before the global managers are loaded.
EngineString SettingsCompanyName()
{
    const PlayerSettings* settings = PlayerSettings::Instance();
    return settings != nullptr ? settings->companyName : EngineString();
}

EngineString SettingsProductName()
{
    const PlayerSettings* settings = PlayerSettings::Instance();
    return settings != nullptr ? settings->productName : EngineString();
}

bool HoldsMainData(const EngineString& folder)
{
    return FileExists(JoinPath(folder, kMainDataName));
}

// "<executable without extension>_Data".
EngineString NamedDataFolder(const EngineString& executablePath)
{
    return DeletePathExtension(executablePath) + "_Data";
}
} // namespace

EngineString FindDataFolderForExecutable(const EngineString& executablePath)
{
    if (executablePath.empty())
        return EngineString();
    EngineString named = NamedDataFolder(executablePath);
    if (HoldsMainData(named))
        return named;
    // For "/games/foo.x86" the first candidate was "/games/foo_Data" and this one is
    // "/games/Data"; the named folder wins when both hold the file.
    EngineString plain = JoinPath(DeleteLastPathComponent(executablePath), "Data");
    if (HoldsMainData(plain))
        return plain;
    return EngineString();
}

EngineString FindDataFolder()
{
    return FindDataFolderForExecutable(ExecutablePath());
}

EngineString GetDataFolder()
{
    static const EngineString dataFolder = FindDataFolder();
    return dataFolder;
}

EngineString MissingDataFolderDetail(const EngineString& executablePath)
{
    if (executablePath.empty())
        return "The path of the player's executable could not be read";
    // Saying the folder should be there would mislead when it is there but its files cannot be named.
    const EngineString mainData = JoinPath(NamedDataFolder(executablePath), kMainDataName);
    // The whole file path is tested, not just the folder: a folder that fits can still pass the
    // limit once "/mainData" adds nine bytes.
    if (!IsConvertibleToSystemPath(mainData))
        return FormatString("The data folder's path cannot be converted for the system (longer than %d bytes): '%s'",
                            int(kPlatformMaximumPathLength - 1), mainData.c_str());
    return FormatString("There should be '%s_Data'\r\nfolder next to the executable",
                        DeletePathExtension(GetLastPathComponent(executablePath)).c_str());
}

void InstallApplicationFolderHooks()
{
    // Static, so the table whose address is passed on outlives this call.
    static const ApplicationFolderHooks kFolderHooks = {&GetDataFolder, nullptr, &SettingsCompanyName,
                                                        &SettingsProductName};
    SetApplicationFolderHooks(&kFolderHooks);
}
