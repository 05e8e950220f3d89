#pragma once
// The base of the shell's in-process tests: the game-object fixture with fresh player and application states, the
// build- and player-settings classes registered, and build settings of a chosen content version loaded into their
// slot with default player settings beside them.

#include "PlatformDependent/WinPlayer/PlayerApplicationState.h"
#include "PlatformDependent/WinPlayer/PlayerState.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/GameCode/Tests/GameObjectTestSupport.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Testing/ScopedManager.h"

class PlayerShellTest : public gameobjecttest::GameObjectTest
{
protected:
    void SetUp() override
    {
        GameObjectTest::SetUp();
        ResetPlayerState();
        ResetPlayerApplicationState();
    }
    void TearDown() override
    {
        m_Settings.Reset();
        m_PlayerSettings.Reset();
        ResetPlayerApplicationState();
        ResetPlayerState();
        GameObjectTest::TearDown();
    }
    void RegisterMoreClasses() override
    {
        RegisterClass_GameManager();
        RegisterClass_GlobalGameManager();
        RegisterClass_BuildSettings();
        RegisterClass_PlayerSettings();
    }
    // Build settings awake in their slot, in place of those loaded before, and default player settings; a null
    // version keeps the default.
    void LoadBuildSettings(const char* contentVersion = nullptr)
    {
        m_PlayerSettings.Make(kPlayerSettingsSlot);
        BuildSettings* settings = m_Settings.Make(kBuildSettingsSlot);
        if (contentVersion != nullptr)
            settings->m_Version = contentVersion;
        settings->AwakeObject(kAwakeLoadFinished);
    }

    ScopedManager<BuildSettings> m_Settings;
    ScopedManager<PlayerSettings> m_PlayerSettings;
};
