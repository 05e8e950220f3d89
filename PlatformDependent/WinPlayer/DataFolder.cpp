#include "PlatformDependent/WinPlayer/DataFolder.h"

#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/PathNameUtility.h"

namespace
{
bool HoldsMainData(const EngineString& folder)
{
    return FileExists(JoinPath(folder, "mainData"));
}
} // namespace

EngineString FindDataFolderForExecutable(const EngineString& executablePath)
{
    if (executablePath.empty())
        return EngineString();
    EngineString named = DeletePathExtension(executablePath) + "_Data";
    if (HoldsMainData(named))
        return named;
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
