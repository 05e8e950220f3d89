#include "Runtime/Export/PlayerBindingHooks.h"
#include "Runtime/Export/Tests/InputBindingTestFixture.h"
#include "Runtime/Misc/AsyncOperation.h"
#include "Runtime/Misc/PlayerLevels.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/ScriptWrapper.h"
#include "Runtime/Persistence/ScreenshotRequest.h"
#include "Runtime/Utilities/StringUtility.h"
#include "Testing/LogCapture.h"

#include <climits>
#include <string>

namespace bindingtest
{
TEST_F(BindingTest, CaptureScreenshotRecordsTheRequestForTheEndOfTheFrame)
{
    const std::string dataFolder = TAVIX_MONO_TEST_DATA;
    const struct
    {
        const char* name;
        int superSize; // -1: the one-argument overload
        std::string path;
        int kept;
    } cases[] = {
        {"shots/big.png", 20, dataFolder + "/shots/big.png", 16},
        {"/tmp/negative.png", -3, "/tmp/negative.png", 0},
        {"plain.png", -1, dataFolder + "/plain.png", 0},
        {"/tmp/exact.png", 5, "/tmp/exact.png", 5},
    };
    for (const auto& c : cases)
    {
        MonoString* name = CreateManagedString(c.name);
        int superSize = c.superSize;
        if (superSize == -1)
            Call("CaptureScreenshot", {name});
        else
            Call("CaptureScreenshotSized", {name, &superSize});
        EXPECT_EQ(m_LastException, "") << c.name;
        const ScreenshotRequest& request = GetScreenshotRequest();
        ASSERT_NE(request.path, nullptr) << c.name;
        EXPECT_EQ(std::string(request.path), c.path);
        EXPECT_EQ(request.superSize, c.kept) << c.name;
    }
    ReleaseScreenshotRequestPath();
}
} // namespace bindingtest

namespace bindingtest
{
namespace
{
// A build of two levels whose files are all present.
class ApplicationBindingTest : public InputBindingTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(InputBindingTest::SetUp());
        m_Settings->m_Levels = {"Assets/Levels/First.scene", "Assets/Levels/Second.scene"};
        m_Settings->m_Version = "3.4.2f1";
        m_Settings->AwakeObject(kAwakeLoadFinished);
        static const LevelLoadHooks kHooks = {.DataFileExists = [](const char*) { return true; }};
        SetLevelLoadHooks(&kHooks);
    }

    void TearDown() override
    {
        SetLevelLoadHooks(nullptr);
        SetPlayerBindingHooks(nullptr);
        DestroyPreloadManager();
        ProcessDeferredWrapperReleases();
        InputBindingTest::TearDown();
    }
};
} // namespace

TEST_F(ApplicationBindingTest, QuitAndCancelQuitSetTheInputManagersQuitRequest)
{
    bool cancel = false;
    Call("Quit", {&cancel});
    EXPECT_TRUE(m_Input->GetQuitRequested());
    cancel = true;
    Call("Quit", {&cancel});
    EXPECT_FALSE(m_Input->GetQuitRequested());
}

TEST_F(ApplicationBindingTest, TheStandalonePlayersFixedAnswers)
{
    EXPECT_EQ(Texts("ApplicationTexts"),
              (std::vector<std::string>{"3.5.0f5", "", "", "", std::string(LoadedLevelName().c_str())}));
    const std::vector<int> numbers = Ints("ApplicationNumbers");
    EXPECT_EQ(numbers, (std::vector<int>{2, 0, 0, 0, 0, 2, 40, 1, 2, LoadedLevelIndex(), 0, 0}));

    MonoString* version = CreateManagedString("2.6.1f3");
    EXPECT_EQ(Ints("Versions", {version}),
              (std::vector<int>{int(VersionStringToNumber("3.4.2f1")), int(VersionStringToNumber("2.6.1f3"))}));
}

// Every level of the build counts as streamed in; by name, a level is known by its build name (any case).
TEST_F(ApplicationBindingTest, StreamingQueriesFollowTheBuildsLevels)
{
    const struct
    {
        int index;
        const char* name;
        std::vector<float> answers; // progress by index, by name; can load by index, by name
    } cases[] = {
        {0, "First", {1, 1, 1, 1}},
        {1, "second", {1, 1, 1, 1}},
        {2, "Third", {0, 1, 0, 0}},
        {-1, "", {0, 1, 0, 0}},
        {INT_MAX, "First.scene", {0, 1, 0, 0}},
    };
    for (const auto& c : cases)
    {
        int index = c.index;
        EXPECT_EQ(Floats("Streaming", {&index, CreateManagedString(c.name)}), c.answers) << c.index << " " << c.name;
    }
}

// Both devices are granted from the start and nothing is ever left pending: every request is answered at once.
TEST_F(ApplicationBindingTest, AuthorizationRequestsAreAnsweredAtOnce)
{
    const struct
    {
        int mode;
        std::vector<float> answers; // has, request done, progress
    } cases[] = {
        {0, {1, 1, 1}}, {1, {1, 1, 1}}, {3, {1, 1, 1}}, {4, {0, 1, 1}}, {-1, {0, 1, 1}},
    };
    for (const auto& c : cases)
    {
        int mode = c.mode;
        EXPECT_EQ(Floats("Authorization", {&mode}), c.answers) << c.mode;
    }
    EXPECT_EQ(Ints("ApplicationNumbers").back(), 0);

    // The script's object holds the request's only reference, so the request goes when its finalizer drops it.
    int mode = 1;
    MonoObject* request = Call("AuthorizationRequest", {&mode});
    ASSERT_NE(request, nullptr);
    AsyncOperation* operation = *reinterpret_cast<AsyncOperation**>(reinterpret_cast<unsigned char*>(request) +
                                                                    MonoObjectLayout::kNativeRecordOffset);
    ASSERT_NE(operation, nullptr);
    EXPECT_EQ(operation->GetReferenceCount(), 1);
}

TEST_F(ApplicationBindingTest, PlayerOptionsGoThroughTheShell)
{
    bool runInBackground = true;
    int frameRate = 30;
    int priority = 4;
    // Without the shell: the player's defaults, and changes that go nowhere; the loading priority is the engine's.
    Call("SetPlayerOptions", {&runInBackground, &frameRate, &priority});
    EXPECT_EQ(Ints("PlayerOptions"), (std::vector<int>{0, -1, 4}));

    static bool s_RunInBackground = false;
    static int s_FrameRate = -1;
    s_RunInBackground = false;
    s_FrameRate = -1;
    static const PlayerBindingHooks kHooks = {
        .RunInBackground = [] { return s_RunInBackground; },
        .AssignRunInBackground = [](bool value) { s_RunInBackground = value; },
        .TargetFrameRateValue = [] { return s_FrameRate; },
        .AssignTargetFrameRate = [](int value) { s_FrameRate = value; },
    };
    SetPlayerBindingHooks(&kHooks);
    priority = 0;
    Call("SetPlayerOptions", {&runInBackground, &frameRate, &priority});
    EXPECT_EQ(Ints("PlayerOptions"), (std::vector<int>{1, 30, 0}));
    EXPECT_TRUE(s_RunInBackground);
    EXPECT_EQ(s_FrameRate, 30);
}

// The callback sees each entry with its log type while registered, and nothing once removed.
TEST_F(ApplicationBindingTest, LogCallbackReceivesEntriesWhileRegistered)
{
    LogCapture log;
    EXPECT_EQ(Texts("LoggedThroughCallback", {CreateManagedString("to the callback")}),
              (std::vector<std::string>{"to the callback|3", "to the callback|2"}));
    EXPECT_NE(log.Text().find("after removal"), std::string::npos);
}

TEST_F(ApplicationBindingTest, ExternalCallsAndIntendedFatalErrorsAreOnlyLogged)
{
    LogCapture log;
    Call("ExternalEval", {CreateManagedString("alert('%s')")});
    EXPECT_TRUE(log.Holds("External Call: alert('%s')", "Runtime/Export/TavixEngineApplication"));
    for (int kind : {1, 3, -1})
        Call("CommitSuicide", {&kind});
    EXPECT_EQ(log.Count("Intentionally caused fatal error", "Runtime/Export/TavixEngineApplication"), 1u);
}

// A level outside the build is refused by the loader (its message, no request); one inside is queued and comes back
// as a request that is not done yet.
TEST_F(ApplicationBindingTest, LoadLevelAsyncQueuesOnlyLevelsOfTheBuild)
{
    LogCapture log;
    bool additive = false;
    EXPECT_EQ(Ints("LoadLevelByName", {CreateManagedString("Missing"), &additive}), std::vector<int>{0});
    EXPECT_EQ(m_LastException, "");
    EXPECT_NE(log.Text().find("Level 'Missing' (-1) couldn't be loaded because it has not been added to the build"),
              std::string::npos);

    additive = true;
    EXPECT_EQ(Ints("LoadLevelByName", {CreateManagedString("Second"), &additive}), (std::vector<int>{1, 0}));
    ASSERT_NE(PreloadManager::InstanceIfExists(), nullptr);
    EXPECT_TRUE(PreloadManager::InstanceIfExists()->IsBusy());
}

// A request object a script makes itself holds no request: reading it is refused, never a crash.
TEST_F(ApplicationBindingTest, AScriptsOwnAsyncOperationIsRefused)
{
    EXPECT_EQ(Text("NewAsyncOperationIsDone").rfind("NullReferenceException", 0), 0u);
}
} // namespace bindingtest
