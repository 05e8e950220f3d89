/*
 * Sends window messages to a hidden player window and checks how pausing, quitting and system
 * commands change the player's state. Send delivers a message, IdleStep runs one turn of the loop
 * and counts its frames, and TakeEvents hands over what the recording game object noted since the
 * last call. The s_CancelQuit flag plays the part of a script that refuses to quit: RecordMessage
 * reads it while the quit message is being handled.
 */
#include "PlatformDependent/PlatformWindow.h"
#include "PlatformDependent/WinPlayer/PlayerLoop.h"
#include "PlatformDependent/WinPlayer/PlayerMessageLoop.h"
#include "PlatformDependent/WinPlayer/PlayerWindowProc.h"
#include "PlatformDependent/WinPlayer/Tests/PlayerShellTestFixture.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/Input/TimeManager.h"
#include "Testing/Player/FrameHarness.h"

using namespace gameobjecttest;

namespace
{
bool s_CancelQuit = false;

// The value is appended only for messages that carry a bool, which gives
// "OnApplicationPause(true)" but plain "OnApplicationQuit". The receiver is cast unchecked, so
// register this handler only for the recorder's class.
void RecordMessage(Object* receiver, int messageID, MessageArgument* argument)
{
    std::string text = GetGlobalMessageHandler().GetMessageName(messageID);
    if (argument->m_Type == MessageIdentifier::kBoolParameter)
        text += argument->GetBool() ? "(true)" : "(false)";
    static_cast<RecordingComponent*>(receiver)->Record(text);
    // The request is taken back inside the handler, before the sender of WM_CLOSE gets its answer.
    if (messageID == kOnApplicationQuit.m_MessageID && s_CancelQuit)
        SetQuitRequested(false); // what a script's cancel call does
}

// The main window (hidden: no display needed) of a player whose managers, render device and scene are loaded, with
// one game object that records the application messages.
class PlayerWindowProcTest : public PlayerShellTest
{
protected:
    void SetUp() override
    {
        // The base comes first because it resets the player state; a window or running flag set
        // earlier would be lost.
        PlayerShellTest::SetUp();
        // The flag is a file-level variable and outlives the fixture, so a test that set it would
        // otherwise change the next one.
        s_CancelQuit = false;
        ASSERT_NE(PlatformRegisterWindowClass(kPlayerWindowClassName, &PlayerWindowProc, CS_OWNDC), 0);
        m_Window = PlatformCreateWindow(kPlayerWindowClassName, "", WS_CAPTION, CW_USEDEFAULT, CW_USEDEFAULT, 320, 240,
                                        nullptr, nullptr);
        ASSERT_NE(m_Window, nullptr);
        GetPlayerState().mainWindow = m_Window;
        GetPlayerState().running = true;

        LoadBuildSettings("3.5.0f5");
        m_Time.Make(kTimeManagerSlot)->AwakeObject(kAwakeLoadFinished);
        SetGfxDevice(TAVIX_NEW(NullGfxDevice, kMemRenderer)());

        GameObject* go = NewGameObject("A");
        Add<Recorder>(*go);
        go->MakeActive();
        // Drops whatever was recorded while the object was built and activated, so a test's first
        // TakeEvents shows only what its own messages caused.
        Events().clear();
    }
    // Also runs when an assertion stops SetUp halfway, hence the checks on the window and the
    // device. The window goes first, while its class and the managers still exist.
    void TearDown() override
    {
        if (PlatformIsWindow(m_Window))
            PlatformDestroyWindow(m_Window);
        PlatformUnregisterWindowClass(kPlayerWindowClassName);
        if (HasGfxDevice())
            DestroyGfxDevice();
        m_Time.Reset();
        PlayerShellTest::TearDown();
    }
    void RegisterMoreClasses() override
    {
        // This override hides the base's list, so without the call the settings classes that
        // LoadBuildSettings needs would not be registered.
        PlayerShellTest::RegisterMoreClasses();
        RegisterClass_TimeManager();
        RegisterClass_Behaviour(); // its class start-up makes the behaviour lists a frame runs
    }
    void RegisterHandlers() override
    {
        // The parameter kinds given here match what RecordMessage reads: a bool for pause and
        // focus, nothing for quit.
        for (MessageIdentifier* message : {&kOnApplicationPause, &kOnApplicationFocus})
            AddClassMessageHandler(Recorder::kClassID, *message, &RecordMessage, MessageIdentifier::kBoolParameter);
        AddClassMessageHandler(Recorder::kClassID, kOnApplicationQuit, &RecordMessage, MessageIdentifier::kNoParameter);
    }
    PlatformResult Send(std::uint32_t message, PlatformWParam wParam = 0, PlatformLParam lParam = 0)
    {
        return PlatformSendMessage(m_Window, message, wParam, lParam);
    }
    // The idle step, answering how many frames it ran.
    UInt32 IdleStep()
    {
        // Taking the difference makes the answer independent of frames run earlier: 1 for a
        // running player, 0 for a paused one.
        const UInt32 before = GetPlayerFrameCount();
        PlayerIdleStep();
        return GetPlayerFrameCount() - before;
    }
    std::vector<std::string> TakeEvents()
    {
        // Copied before the clear, since Events() refers to the list itself.
        std::vector<std::string> events = Events();
        Events().clear();
        return events;
    }

    FrameHarness m_Clock;
    PlatformWindow* m_Window = nullptr;
    ScopedManager<TimeManager> m_Time;
};

TEST_F(PlayerWindowProcTest, DeactivationPausesAfterOneMoreFrameAndActivationResumes)
{
    // Deactivation alone only moves the state to pausing; scripts hear nothing until the next idle
    // step.
    Send(WM_ACTIVATE, WA_INACTIVE);
    EXPECT_FALSE(GetPlayerState().windowActive);
    EXPECT_EQ(PlayerPauseState(), kPlayerPausing);
    EXPECT_TRUE(TakeEvents().empty());

    EXPECT_EQ(IdleStep(), 1u); // completes the pause and still runs its frame
    EXPECT_EQ(PlayerPauseState(), kPlayerPaused);
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"A:OnApplicationPause(true)"});
    // Asked twice to show that the pause holds and that the extra frame was a single one.
    EXPECT_EQ(IdleStep(), 0u);
    EXPECT_EQ(IdleStep(), 0u);

    // Resuming needs no idle step: the state and both script messages are there as soon as the
    // message returns, the pause's end before the focus.
    Send(WM_ACTIVATE, WA_ACTIVE);
    EXPECT_TRUE(GetPlayerState().windowActive);
    EXPECT_EQ(PlayerPauseState(), kPlayerRunning);
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"A:OnApplicationPause(false)", "A:OnApplicationFocus(true)"}));
    EXPECT_EQ(IdleStep(), 1u);

    // Running in the background, deactivation pauses nothing.
    AssignRunInBackground(true);
    Send(WM_ACTIVATE, WA_INACTIVE);
    EXPECT_EQ(PlayerPauseState(), kPlayerRunning);
    EXPECT_EQ(IdleStep(), 1u);
}

TEST_F(PlayerWindowProcTest, AQuitRefusedByAScriptKeepsTheWindowAndThePlayerRunning)
{
    s_CancelQuit = true;
    // The answer 0 does not tell whether the window closed, so the window and the state are
    // checked separately.
    EXPECT_EQ(Send(WM_CLOSE), 0);
    EXPECT_TRUE(PlatformIsWindow(m_Window));
    EXPECT_EQ(GetPlayerState().mainWindow, m_Window);
    EXPECT_TRUE(GetPlayerState().running);
    EXPECT_FALSE(GetPlayerState().quitting);
    EXPECT_EQ(PlayerPauseState(), kPlayerRunning);
    // Exactly one event: the script is asked once, and the refusal sends no further message.
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"A:OnApplicationQuit"});
    EXPECT_EQ(IdleStep(), 1u);
}

TEST_F(PlayerWindowProcTest, SystemCommandsThatWouldInterruptThePlayerAreSwallowed)
{
    struct Case
    {
        std::uint32_t message;
        PlatformWParam wParam;
        PlatformResult answer;
    };
    // Windows keeps the low four bits of a WM_SYSCOMMAND value for itself, so commands are
    // compared after masking with 0xFFF0. The 2 added to SC_SCREENSAVE checks this: 0xF142 becomes
    // 0xF140 again. WM_ERASEBKGND is answered with 1, meaning the background needs no more
    // erasing.
    for (const Case& c : {Case{WM_SYSCOMMAND, SC_KEYMENU, 0}, Case{WM_SYSCOMMAND, SC_SCREENSAVE | 2, 0},
                          Case{WM_SYSCOMMAND, SC_MONITORPOWER, 0}, Case{WM_ERASEBKGND, 0, 1}})
        EXPECT_EQ(Send(c.message, c.wParam), c.answer) << std::hex << c.message << " " << c.wParam;
    EXPECT_TRUE(PlatformIsWindow(m_Window));
    EXPECT_FALSE(GetPlayerState().quitting);
}
} // namespace
