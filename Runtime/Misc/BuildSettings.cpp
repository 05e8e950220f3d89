/*
 * Stores the build's level list, version and class hashes, and on awake derives a second list that
 * holds one data file per level. Both lists share the same index, which LevelName and LevelFile
 * take and LevelIndexFromName returns.
 */
#include "Runtime/Misc/BuildSettings.h"

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Serialize/TransferImplementation.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/StringUtility.h"

TAVIX_IMPLEMENT_OBJECT_CLASS(BuildSettings, kConcreteClass)

BuildSettings::BuildSettings(MemLabel label, SInt32 creationMode)
    : GlobalGameManager(label, creationMode), m_Version("1.6.0")
{
}

BuildSettings* BuildSettings::Instance()
{
    // The cast checks nothing, so this slot must hold a BuildSettings or null.
    return static_cast<BuildSettings*>(GetManagerSlot(kBuildSettingsSlot));
}

template <class TransferFunction> void BuildSettings::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    // Data read by position depends on the order of these calls and of the Align steps between
    // them.
    transfer.Transfer(m_Levels, "levels");
    transfer.Transfer(m_EnableDynamicBatching, "enableDynamicBatching");
    transfer.Transfer(m_IsDebugBuild, "isDebugBuild");
    transfer.Align();
    transfer.Transfer(m_Version, "m_Version");
    transfer.Align();
    transfer.Transfer(m_RuntimeClassHashes, "runtimeClassHashes");
}

TAVIX_IMPLEMENT_TRANSFER(BuildSettings)

void BuildSettings::AwakeObject(AwakeMode awakeMode)
{
    Super::AwakeObject(awakeMode);
    // Cleared first, so that a second awake rebuilds the list instead of appending to it.
    m_LevelFiles.clear();
    if (m_Levels.empty())
    {
        // A build without listed scenes still plays the one level in "mainData".
        m_Levels.emplace_back();
        m_LevelFiles.emplace_back("mainData");
    }
    else
    {
        m_LevelFiles.reserve(m_Levels.size());
        m_LevelFiles.emplace_back("mainData");
        // Three levels give "mainData", "level0" and "level1".
        for (std::size_t i = 1; i < m_Levels.size(); ++i)
            m_LevelFiles.push_back(FormatString("level%d", int(i - 1)));
    }
    // Worked out only here, so a later change to m_Version does not reach the numeric form until
    // the next awake.
    m_NumericVersion = VersionStringToNumber(m_Version.c_str());
}

EngineString BuildSettings::LevelName(int index) const
{
    if (index < 0 || std::size_t(index) >= m_Levels.size())
        return EngineString();
    return DeletePathExtension(GetLastPathComponent(m_Levels[index]));
}

EngineString BuildSettings::LevelFile(int index) const
{
    if (index < 0 || std::size_t(index) >= m_LevelFiles.size())
        return EngineString();
    return m_LevelFiles[index];
}

int BuildSettings::LevelIndexFromName(const EngineString& name) const
{
    for (std::size_t i = 0; i < m_Levels.size(); ++i)
    {
        // Folder and extension are already cut off, so "Scenes/Intro.scene" matches "intro"; of
        // two scenes with the same file name the lower index wins.
        if (CompareIgnoreCase(LevelName(int(i)), name) == 0)
            return int(i);
    }
    return -1;
}

UInt32 BuildSettings::ClassHash(SInt32 classID) const
{
    auto found = m_RuntimeClassHashes.find(StoredInt{classID});
    return found != m_RuntimeClassHashes.end() ? found->second : 0u;
}
