/*
 * Runs managed probe methods against the native quality, screen and render settings, then checks
 * both what the script returned and the state left in the native objects. The fixture first gives
 * preferences a folder of their own, then starts the script runtime, puts the managers in their
 * slots, installs a recording device and a fixed screen, and loads the probe assembly last.
 * Arguments reach a probe as addresses of local variables, and results come back as managed arrays
 * or boxed values. A raised exception shows up in m_LastException, which the tests compare with an
 * empty string or print when a result is missing.
 */
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Export/InternalCallTables.h"
#include "Runtime/Export/Tests/BindingTestFixture.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Testing/Gfx/RecordingGfxDevice.h"
#include "Testing/TemporaryFolder.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace bindingtest
{
namespace
{
// A screen with two modes, at 800 x 600 in a window.
class TwoModeScreen : public ScreenManager
{
public:
    // The two integer arguments are ignored, so the list is the same whatever the caller asks for.
    void GetResolutions(ResolutionList& out, int, int) override { out = {{640, 480, 60, 0}, {1024, 768, 75, 0}}; }
    void CurrentResolution(Resolution& out) override { out = {800, 600, 60, 0}; }
};

// Scripts with the six built-in quality levels, a recording device, and preferences in a folder of the test's own.
class GraphicsSettingsBindingTest : public BindingTest
{
protected:
    void SetUp() override
    {
        // The value is copied into a string before setenv runs, because the pointer from getenv
        // may not survive a change to the environment. The flag keeps an unset variable apart from
        // an empty one, and TearDown needs that to choose between setenv and unsetenv.
        const char* old = std::getenv("XDG_CONFIG_HOME");
        m_HadConfigHome = old != nullptr;
        m_OldConfigHome = old != nullptr ? old : "";
        ::setenv("XDG_CONFIG_HOME", m_ConfigHome.Path("").c_str(), 1);

        // A fatal failure inside a helper only returns from that helper. The wrapper makes it end
        // SetUp too, so no manager is made on a runtime that did not start.
        ASSERT_NO_FATAL_FAILURE(StartScriptTest(
            {.installer = &InstallInternalCallTables,
             .classes = {&RegisterClass_TimeManager, &RegisterClass_BuildSettings, &Texture::Register,
                         &RegisterClass_GameObject, &RegisterClass_Component, &RegisterClass_Transform,
                         &RegisterClass_PlayerSettings, &RegisterClass_QualitySettings, &RegisterClass_RenderSettings},
             .messages = true}));
        m_Time.Make(kTimeManagerSlot);
        m_Settings.Make(kBuildSettingsSlot);
        m_Player.Make(kPlayerSettingsSlot);
        m_Player->companyName = "Tavix Tests";
        m_Player->productName = "Graphics Settings";
        m_Quality.Make(kQualitySettingsSlot);
        m_Quality->Reset();
        m_Scene.Make(kRenderSettingsSlot);
        // The fixture keeps no pointer to the device; TearDown ends it through DestroyGfxDevice.
        SetGfxDevice(TAVIX_NEW(RecordingGfxDevice, kMemRenderer)());
        m_Screen.SetScreenSize(800, 600);
        // The screen is a member of the fixture and is installed by address, so TearDown has to
        // clear the instance before the fixture goes away.
        SetScreenManagerInstance(&m_Screen);
        ASSERT_NO_FATAL_FAILURE(LoadScripts({"BindingProbes.dll"}));
    }
    // Undoes SetUp from the outside in: the screen pointer and device go first, then these
    // managers in the reverse of the order they were made, then the script runtime. The
    // environment comes last, so the earlier steps still see the test's folder.
    void TearDown() override
    {
        SetScreenManagerInstance(nullptr);
        DestroyGfxDevice();
        m_Scene.Reset();
        m_Quality.Reset();
        m_Player.Reset();
        BindingTest::TearDown();
        if (m_HadConfigHome)
            ::setenv("XDG_CONFIG_HOME", m_OldConfigHome.c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
    }

    // Lives until the fixture object is destroyed, which is after TearDown has pointed the
    // variable away from it.
    TemporaryFolder m_ConfigHome;
    bool m_HadConfigHome = false;
    std::string m_OldConfigHome;
    ScopedManager<PlayerSettings> m_Player;
    ScopedManager<QualitySettings> m_Quality;
    ScopedManager<RenderSettings> m_Scene;
    TwoModeScreen m_Screen;
};
} // namespace

TEST_F(GraphicsSettingsBindingTest, QualityStepsStayWithinTheLevels)
{
    const struct
    {
        int start, steps;
        // One expected level per step, with the sign of steps giving the direction. From 1, two
        // steps down give 0 and then 0 again; from 4, two steps up give 5, the last of six levels,
        // and then 5 again.
        std::vector<int> levels;
    } cases[] = {
        {1, -2, {0, 0}}, {4, 2, {5, 5}}, {3, 1, {4}}, {-7, 1, {1}}, // the start itself is clamped to 0
    };
    for (const auto& c : cases)
    {
        // The cases are const while the argument list takes plain void pointers, so each value is
        // copied into a variable that can be passed.
        int start = c.start, steps = c.steps;
        EXPECT_EQ(Ints("QualitySteps", {&start, &steps}), c.levels) << c.start << " " << c.steps;
        EXPECT_EQ(m_LastException, "");
    }
}

TEST_F(GraphicsSettingsBindingTest, MaxQueuedFramesIsClampedBeforeTheDevice)
{
    // The kept range is -1 to 10 with both ends included: -5 rises to -1, 12 falls to 10, and 3
    // passes unchanged.
    for (auto [frames, kept] : {std::pair{-5, -1}, {12, 10}, {3, 3}, {-1, -1}, {10, 10}})
    {
        MonoObject* result = Call("MaxQueuedFramesAfter", {&frames});
        ASSERT_NE(result, nullptr) << m_LastException;
        // The probe returns a boxed integer, so the number is read from the object's payload.
        EXPECT_EQ(*static_cast<int*>(ManagedObjectPayload(result)), kept) << frames;
    }
}

TEST_F(GraphicsSettingsBindingTest, NamesListTheLevelsAndSettersChangeTheCurrentOne)
{
    int lights = 7;
    MonoArray* result = reinterpret_cast<MonoArray*>(Call("QualityNamesAndLights", {&lights}));
    ASSERT_NE(result, nullptr) << m_LastException;
    std::vector<std::string> texts;
    // The elements are references to managed strings: six level names, then the light count as
    // text, which makes seven entries.
    for (int i = 0; i < GetManagedArrayLength(result); ++i)
        texts.push_back(ManagedStringToUtf8(static_cast<MonoString**>(ManagedArrayData(result))[i]).c_str());
    EXPECT_EQ(texts, (std::vector<std::string>{"Fastest", "Fast", "Simple", "Good", "Beautiful", "Fantastic", "7"}));
    EXPECT_EQ(m_Quality->GetCurrent().pixelLightCount, 7);
}
TEST_F(GraphicsSettingsBindingTest, FullScreenRequestsOnlyAChange)
{
    int on = 0; // the screen is windowed already
    Call("SetFullScreen", {&on});
    EXPECT_EQ(m_LastException, "");
    // -1 means that no toggle is pending. Asking for the mode the screen already has must leave it
    // so, while the opposite mode must record a request.
    EXPECT_EQ(m_Screen.GetPendingFullscreenToggle(), -1);
    on = 1;
    Call("SetFullScreen", {&on});
    EXPECT_NE(m_Screen.GetPendingFullscreenToggle(), -1);
}

TEST_F(GraphicsSettingsBindingTest, ResolutionsCopyEveryModeAndTheCurrentOne)
{
    // Each resolution is flattened to four integers, so two modes and the current one make twelve.
    EXPECT_EQ(Ints("ScreenResolutions"), (std::vector<int>{640, 480, 60, 0, 1024, 768, 75, 0, 800, 600, 60, 0}));
    EXPECT_EQ(m_LastException, "");
}

TEST_F(GraphicsSettingsBindingTest, SleepTimeoutReadsMinusOneAndAutorotationSetsItsBit)
{
    int timeout = 300;
    const std::vector<int> flags = Ints("ScreenFlags", {&timeout});
    ASSERT_EQ(flags.size(), 5u) << m_LastException;
    // The probe was handed 300, yet the timeout reads back as -1.
    EXPECT_EQ(flags[0], -1);
    EXPECT_EQ(flags[1], 0);
    EXPECT_EQ(flags[3], 1);
    EXPECT_TRUE(m_Screen.GetAutorotationFlag(ScreenManager::kAutorotateToLandscapeLeft));
    EXPECT_FALSE(m_Screen.GetAutorotationFlag(ScreenManager::kAutorotateToPortrait));
    // Compared with the screen's own bit rather than a fixed number, so the check holds whichever
    // way that flag starts.
    EXPECT_EQ(flags[2], m_Screen.GetAutorotationFlag(ScreenManager::kAutorotateToPortraitUpsideDown) ? 1 : 0);
}
TEST_F(GraphicsSettingsBindingTest, SceneSettingsStoreWhatScriptsSetAndANullSkyboxReadsNull)
{
    float density = 0.5f;
    // Switches come back as 0 or 1. The values are exact in binary floating point, so the vectors
    // can be compared without a tolerance.
    EXPECT_EQ(Floats("SceneSettings", {&density}), (std::vector<float>{1, 0.5f, 0.25f, 1, 1}));
    EXPECT_EQ(m_LastException, "");
    EXPECT_TRUE(m_Scene->GetUseFog());
    EXPECT_EQ(m_Scene->GetFogMode(), kFogLinear);
}
} // namespace bindingtest
