#pragma once
// BuildSettings: the global manager that lists the levels of the build in build order (index 0 is the first level),
// the engine version the content was made with, and the serialization hash of each engine class, by class ID, that
// asset bundles are checked against. After loading it derives each level's file in the data folder: "mainData" for
// level 0, "level<i-1>" for level i. Invariant after awake: at least one level, and as many level files as levels.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Serialize/StoredInt.h"
#include "Runtime/Serialize/TransferMacros.h"
#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/EngineString.h"

class BuildSettings : public GlobalGameManager
{
    TAVIX_DECLARE_OBJECT_CLASS(BuildSettings, GlobalGameManager, kClassIDBuildSettings)
    TAVIX_DECLARE_TRANSFER(BuildSettings)
public:
    BuildSettings(MemLabel label, SInt32 creationMode);

    // The manager in its slot of the manager table, or null.
    static BuildSettings* Instance();

    // Derives the level files and the numeric version; an empty build gets one unnamed level in "mainData".
    void AwakeObject(AwakeMode awakeMode) override;

    // The scene path's file name without folder and extension; empty out of range.
    EngineString LevelName(int index) const;
    // The level's file in the data folder; empty out of range.
    EngineString LevelFile(int index) const;
    // The first level whose name equals the name, ASCII case ignored; -1 when none does.
    int LevelIndexFromName(const EngineString& name) const;
    // The stored serialization hash of the class; 0 when the class is not listed.
    UInt32 ClassHash(SInt32 classID) const;

    int GetLevelCount() const { return int(m_Levels.size()); }
    bool GetEnableDynamicBatching() const { return m_EnableDynamicBatching; }
    bool IsDebugBuild() const { return m_IsDebugBuild; }
    const EngineString& GetVersion() const { return m_Version; }
    // The packed form of the version (see VersionStringToNumber).
    UInt32 GetNumericVersion() const { return m_NumericVersion; }

    // --- Stored fields (the build writer fills them) ---
    EngineVector<EngineString> m_Levels; // scene paths as authored, in build order
    bool m_EnableDynamicBatching = true;
    bool m_IsDebugBuild = true;
    EngineString m_Version;
    EngineMap<StoredInt, UInt32> m_RuntimeClassHashes; // class ID -> hash, ascending class IDs

protected:
    ~BuildSettings() override = default;

private:
    EngineVector<EngineString> m_LevelFiles;
    UInt32 m_NumericVersion = 0;
};

void RegisterClass_BuildSettings();
