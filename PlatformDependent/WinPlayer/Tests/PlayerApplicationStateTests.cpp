/*
 * Drives the player's pause, focus and quit functions against game objects whose recorders log the
 * messages they get, then compares the log and the resulting state. A typical test loads build
 * settings for a content version, creates receivers, drains the log, calls the function under test
 * and drains the log again. The quit handler can also cancel the quit or deactivate another
 * object, steered by two file-level variables that the fixture resets. A derived fixture adds the
 * input manager class and checks that the quit request is shared with it.
 */
#include "PlatformDependent/WinPlayer/Tests/PlayerShellTestFixture.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Utilities/StringUtility.h"

using namespace gameobjecttest;

namespace
{
// Takes the message name from the ID, so one handler serves both pause and focus. The cast is
// unchecked, so it may only be registered for the recorder's class.
void RecordBool(Object* receiver, int messageID, MessageArgument* argument)
{
    static_cast<RecordingComponent*>(receiver)->Record(
        std::string(GetGlobalMessageHandler().GetMessageName(messageID)) +
        (argument->GetBool() ? "(true)" : "(false)"));
}

// Stays in force until a test clears it, so each receiver of a quit message cancels again.
bool s_CancelQuit = false;
// Works once: the first receiver to run uses it and sets it back to null.
GameObject* s_DeactivatedByFirstReceiver = nullptr;
void RecordQuit(Object* receiver, int, MessageArgument*)
{
    static_cast<RecordingComponent*>(receiver)->Record("OnApplicationQuit");
    // What the script call that cancels a quit does.
    if (s_CancelQuit)
        SetQuitRequested(false);
    // Runs after the receiver's own entry is recorded, so the log shows the quit message first and
    // the other object's deactivation after it.
    if (s_DeactivatedByFirstReceiver != nullptr)
    {
        s_DeactivatedByFirstReceiver->MakeInactive(kDeactivateByCode);
        s_DeactivatedByFirstReceiver = nullptr;
    }
}

// Game objects whose recorders log the application messages, with build settings of a chosen content version.
class PlayerApplicationStateTest : public PlayerShellTest
{
protected:
    void SetUp() override
    {
        PlayerShellTest::SetUp();
        // File-level state outlives the fixture object; without the reset, a test that stopped
        // early would pass its cancel on to the next one.
        s_CancelQuit = false;
        s_DeactivatedByFirstReceiver = nullptr;
    }
    void RegisterHandlers() override
    {
        AddClassMessageHandler(Recorder::kClassID, kOnApplicationPause, &RecordBool, MessageIdentifier::kBoolParameter);
        AddClassMessageHandler(Recorder::kClassID, kOnApplicationFocus, &RecordBool, MessageIdentifier::kBoolParameter);
        AddClassMessageHandler(Recorder::kClassID, kOnApplicationQuit, &RecordQuit, MessageIdentifier::kNoParameter);
    }
    GameObject* ActiveReceiver(const char* name)
    {
        GameObject* go = NewGameObject(name);
        Add<Recorder>(*go);
        go->MakeActive();
        return go;
    }
    // Empties the log as well as returning it, so tests also call it just to discard what their
    // setup recorded. Awake entries are dropped, but deactivation entries are kept.
    std::vector<std::string> TakeEvents()
    {
        std::vector<std::string> events;
        for (const std::string& event : Events())
        {
            if (event.find(":awake") == std::string::npos)
                events.push_back(event);
        }
        Events().clear();
        return events;
    }
};

TEST_F(PlayerApplicationStateTest, PauseStatesSendPauseMessagesOnlyOnEnteringRunningOrPaused)
{
    LoadBuildSettings("3.5.0f5");
    ActiveReceiver("A");
    TakeEvents();

    // The steps share one player state, so each row starts where the previous one ended. The
    // expected state differs from the request where the request is ignored: pausing while paused
    // leaves it paused.
    struct Step
    {
        int request;
        int expectedState;
        std::vector<std::string> expectedEvents;
    };
    const Step steps[] = {
        {kPlayerPausing, kPlayerPausing, {}},                              // deactivated: no message yet
        {kPlayerPaused, kPlayerPaused, {"A:OnApplicationPause(true)"}},    // the idle step completes it
        {kPlayerPausing, kPlayerPaused, {}},                               // pausing while paused is ignored
        {kPlayerPaused, kPlayerPaused, {}},                                // no change, no message
        {kPlayerRunning, kPlayerRunning, {"A:OnApplicationPause(false)"}}, // activated again
    };
    for (const Step& step : steps)
    {
        SetPlayerPauseState(step.request);
        EXPECT_EQ(PlayerPauseState(), step.expectedState) << "request " << step.request;
        EXPECT_EQ(TakeEvents(), step.expectedEvents) << "request " << step.request;
    }
}

TEST_F(PlayerApplicationStateTest, WithoutManagersNothingChangesAndQuitIsAcceptedSilently)
{
    ActiveReceiver("A");
    TakeEvents();
    SetPlayerPauseState(kPlayerPaused);
    EXPECT_EQ(PlayerPauseState(), kPlayerRunning);
    SendApplicationFocus(true);
    // The quit is accepted, yet the request flag reads false afterwards and the receiver hears
    // nothing.
    EXPECT_TRUE(SendApplicationQuit(false));
    EXPECT_FALSE(IsQuitRequested());
    EXPECT_TRUE(TakeEvents().empty());
}

TEST_F(PlayerApplicationStateTest, SwitchingRunInBackgroundOnResumesAPausedPlayer)
{
    LoadBuildSettings("3.5.0f5");
    ActiveReceiver("A");
    SetPlayerPauseState(kPlayerPausing);
    SetPlayerPauseState(kPlayerPaused);
    TakeEvents();

    AssignRunInBackground(true);
    EXPECT_TRUE(RunInBackground());
    EXPECT_EQ(PlayerPauseState(), kPlayerRunning);
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"A:OnApplicationPause(false)"});
    AssignRunInBackground(true); // unchanged: nothing sent
    EXPECT_TRUE(TakeEvents().empty());
}

TEST_F(PlayerApplicationStateTest, FocusMessagesGoOnlyToContentNewerThanTheLastVersionWithoutThem)
{
    // The two versions differ only in their final number, so the test pins the exact boundary: f3
    // gets the pause message alone, f4 gets pause and then focus.
    for (const char* version : {"2.6.1f3", "2.6.1f4"})
    {
        ResetPlayerApplicationState();
        LoadBuildSettings(version);
        GameObject* receiver = ActiveReceiver("A");
        TakeEvents();
        SendInitialApplicationState();
        std::vector<std::string> expected = {"A:OnApplicationPause(false)"};
        if (std::string(version) != "2.6.1f3")
            expected.push_back("A:OnApplicationFocus(true)");
        EXPECT_EQ(TakeEvents(), expected) << version;
        // Without this the second pass would have two receivers named A, and the pause message
        // would be logged twice.
        DestroyObjectInstance(receiver);
        m_Settings.Reset();
    }
}

TEST_F(PlayerApplicationStateTest, AScriptCancelsTheQuitUnlessItIsForced)
{
    LoadBuildSettings("3.5.0f5");
    GameObject* a = ActiveReceiver("A");
    GameObject* b = ActiveReceiver("B");
    GameObject* inactive = NewGameObject("Off");
    Add<Recorder>(*inactive);
    TakeEvents();

    // The first receiver's cancel does not stop the delivery: both active objects still log the
    // message before the call returns false.
    s_CancelQuit = true;
    EXPECT_FALSE(SendApplicationQuit(false));
    EXPECT_FALSE(IsQuitRequested());
    // Every active game object, by ascending instance ID; the inactive one hears nothing.
    std::vector<std::string> expected = {"A:OnApplicationQuit", "B:OnApplicationQuit"};
    // Creation order does not settle which ID is lower, so the expected order is taken from the
    // IDs themselves.
    if (b->GetInstanceID() < a->GetInstanceID())
        std::swap(expected[0], expected[1]);
    EXPECT_EQ(TakeEvents(), expected);

    // The handlers still cancel here, but a forced quit returns true regardless.
    EXPECT_TRUE(SendApplicationQuit(true));
    TakeEvents();
    s_CancelQuit = false;
    EXPECT_TRUE(SendApplicationQuit(false));
    EXPECT_TRUE(IsQuitRequested());
}
TEST_F(PlayerApplicationStateTest, AGameObjectDeactivatedByAnEarlierReceiverHearsNothing)
{
    LoadBuildSettings("3.5.0f5");
    GameObject* a = ActiveReceiver("A");
    GameObject* b = ActiveReceiver("B");
    // Messages go out by ascending ID, so the object with the higher ID is the one that can be
    // deactivated before its turn. With IDs 10 for A and 12 for B, A is first and B is second.
    GameObject* second = a->GetInstanceID() < b->GetInstanceID() ? b : a;
    GameObject* first = second == a ? b : a;
    s_DeactivatedByFirstReceiver = second;
    TakeEvents();

    EXPECT_TRUE(SendApplicationQuit(false));
    std::vector<std::string> events = TakeEvents();
    // Stops the test before the indexing below if an entry is missing.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], std::string(first->GetName()) + ":OnApplicationQuit");
    EXPECT_EQ(events[1], std::string(second->GetName()) + ":deactivate0");
}

// With an input manager the quit request is its flag: what a script's quit and cancel write there is what the quit
// sequence and the message loop read.
class QuitRequestTest : public PlayerApplicationStateTest
{
protected:
    void RegisterMoreClasses() override
    {
        // Keeps the base fixture's classes registered alongside the input manager.
        PlayerApplicationStateTest::RegisterMoreClasses();
        RegisterClass_InputManager();
    }
};

TEST_F(QuitRequestTest, TheInputManagerHoldsTheQuitRequest)
{
    LoadBuildSettings("3.5.0f5");
    ScopedManager<InputManager> input(kInputManagerSlot);
    ActiveReceiver("A");
    TakeEvents();

    input->SetQuitRequested(true); // a script's quit
    EXPECT_TRUE(IsQuitRequested());
    input->SetQuitRequested(false); // its cancel
    EXPECT_FALSE(IsQuitRequested());

    s_CancelQuit = true;
    EXPECT_FALSE(SendApplicationQuit(false));
    // Read from the manager itself this time, which shows that the quit sequence writes the same
    // flag the script calls use.
    EXPECT_FALSE(input->GetQuitRequested());
    s_CancelQuit = false;
    EXPECT_TRUE(SendApplicationQuit(false));
    EXPECT_TRUE(input->GetQuitRequested());
}
} // namespace
