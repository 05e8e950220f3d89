#include "PlatformDependent/PlatformMessageQueue.h"
#include "PlatformDependent/PlatformSignals.h"
#include "PlatformDependent/PlatformWindow.h"
#include "PlatformDependent/WinPlayer/BatchModeWindow.h"
#include "PlatformDependent/WinPlayer/PlayerMessageLoop.h"
#include "PlatformDependent/WinPlayer/Tests/PlayerShellTestFixture.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace gameobjecttest;

namespace
{
constexpr const char* kClassName = "Tavix.BatchModeWindow";

// Batch mode with nothing loaded: the quit sequence has no scripts to ask and nothing to shut down.
class BatchModeWindowTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ResetPlayerState();
        ResetPlayerApplicationState();
        GetPlayerState().batchMode = true;
        GetPlayerState().running = true;
    }
    void TearDown() override
    {
        PlatformRemoveCloseSignalHandlers();
        ResetPlayerApplicationState();
        ResetPlayerState();
    }
};

TEST_F(BatchModeWindowTest, TheClassLivesAsLongAsItsWindows)
{
    BatchModeWindow* first = CreateBatchModeWindow("Game");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->window, nullptr);
    EXPECT_FALSE(PlatformIsWindowVisible(first->window));
    EXPECT_EQ(PlatformGetWindowText(first->window), "Game");
    void* record = nullptr;
    EXPECT_TRUE(PlatformGetWindowUserData(first->window, &record));
    EXPECT_EQ(record, first);

    BatchModeWindow* second = CreateBatchModeWindow("Other");
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(PlatformIsWindowClassRegistered(kClassName));
    DestroyBatchModeWindow(first);
    EXPECT_TRUE(PlatformIsWindowClassRegistered(kClassName));
    DestroyBatchModeWindow(second);
    EXPECT_FALSE(PlatformIsWindowClassRegistered(kClassName));

    // Destroying the window posts the quit message for the loop.
    PlatformMessage message;
    ASSERT_TRUE(PlatformPeekMessage(&message, PM_REMOVE));
    EXPECT_EQ(message.message, WM_QUIT);
    DestroyBatchModeWindow(nullptr);
}

// The quit sequence itself (engine and managed runtime shut down) runs in the player executable's own tests; here
// the player is already quitting, so the close goes straight to destroying the window.
TEST_F(BatchModeWindowTest, AStopSignalClosesTheWindowAndEndsTheMessageLoop)
{
    BatchModeWindow* record = CreateBatchModeWindow("Game");
    ASSERT_NE(record, nullptr);
    GetPlayerState().quitting = true;
    ASSERT_TRUE(PlatformInstallCloseSignalHandlers());
    ASSERT_EQ(raise(SIGTERM), 0);

    EXPECT_EQ(PlayerMessageLoop(), 0);
    EXPECT_EQ(record->window, nullptr);
    DestroyBatchModeWindow(record);
    EXPECT_FALSE(PlatformIsWindowClassRegistered(kClassName));
}

bool s_CancelQuit = true;

void CancelQuit(Object* receiver, int messageID, MessageArgument*)
{
    static_cast<RecordingComponent*>(receiver)->Record(GetGlobalMessageHandler().GetMessageName(messageID));
    if (s_CancelQuit)
        SetQuitRequested(false); // what a script's cancel call does
}

// A loaded player with one game object whose script refuses to quit.
class BatchModeWindowQuitTest : public PlayerShellTest
{
protected:
    void SetUp() override
    {
        PlayerShellTest::SetUp();
        GetPlayerState().batchMode = true;
        GetPlayerState().running = true;
        LoadBuildSettings();
        GameObject* go = NewGameObject("A");
        Add<Recorder>(*go);
        go->MakeActive();
        Events().clear();
    }
    void RegisterHandlers() override
    {
        AddClassMessageHandler(Recorder::kClassID, kOnApplicationQuit, &CancelQuit, MessageIdentifier::kNoParameter);
    }
};

TEST_F(BatchModeWindowQuitTest, AQuitAScriptRefusesKeepsTheWindowAndThePlayerRunning)
{
    BatchModeWindow* record = CreateBatchModeWindow("Game");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(PlatformSendMessage(record->window, WM_CLOSE, 0, 0), 0);
    EXPECT_EQ(Events(), std::vector<std::string>{"A:OnApplicationQuit"});
    ASSERT_NE(record->window, nullptr);
    EXPECT_TRUE(PlatformIsWindow(record->window));
    EXPECT_TRUE(GetPlayerState().running);
    EXPECT_FALSE(GetPlayerState().quitting);
    EXPECT_EQ(PlayerPauseState(), kPlayerRunning);
    PlatformMessage message;
    EXPECT_FALSE(PlatformPeekMessage(&message, PM_REMOVE));
    DestroyBatchModeWindow(record);
}
} // namespace
