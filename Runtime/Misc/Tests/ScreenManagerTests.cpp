/*
 * Exercises the screen manager mostly through a recording subclass that stands in for a window.
 * SetResolution and RequestFullscreen only store a request; ApplyPendingRequests carries it out
 * through SwitchResolutionNow, while SetFullscreenNow reaches that override at once. The tests
 * read the recorded calls back to check their order, the size used and the cases where nothing may
 * happen. The device capability flag and the installed instance are shared by the whole process,
 * so the tests that change them put them back.
 */
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/Misc/ScreenManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// A screen manager whose switches only record their arguments and take effect, as a window's would.
class RecordingScreenManager : public ScreenManager
{
public:
    bool SwitchResolutionNow(int width, int height, bool fullscreen, int refreshRate) override
    {
        // Each switch becomes one string, such as "1024x768 win 60", so a test can compare a whole
        // sequence of switches in one expectation.
        switches.push_back(std::to_string(width) + "x" + std::to_string(height) + (fullscreen ? " fs" : " win") + " " +
                           std::to_string(refreshRate));
        // The new size and mode must be stored, because the manager compares later requests with
        // them. Without this a toggle following a switch would be judged against the old mode.
        SetScreenSize(width, height);
        m_IsFullscreen = fullscreen;
        return true;
    }
    void SetCursorLocked(bool locked) override { lockCalls.push_back(locked); }

    std::vector<std::string> switches;
    std::vector<bool> lockCalls;
};

// Fills in the size alone; a test that cares about the refresh rate assigns it itself.
Resolution Make(int width, int height)
{
    Resolution resolution;
    resolution.width = width;
    resolution.height = height;
    return resolution;
}

// Raises the device flag for the enclosing scope. The destructor writes false rather than the
// earlier value, so the flag has to be false beforehand and these guards do not nest.
struct ScopedNoFullscreen
{
    ScopedNoFullscreen() { GetDeviceCaps().noFullscreen = true; }
    ~ScopedNoFullscreen() { GetDeviceCaps().noFullscreen = false; }
};
} // namespace

TEST(ScreenManager, BaseAnswersNeutralValues)
{
    ScreenManager screen;
    EXPECT_EQ(screen.GetDPI(), 0.0f);
    screen.SetSleepTimeout(30);
    EXPECT_EQ(screen.GetSleepTimeout(), -1);
    EXPECT_TRUE(screen.IsCursorVisible());
    EXPECT_FALSE(screen.IsCursorLocked());
    EXPECT_TRUE(screen.HasFocus());
    EXPECT_FALSE(screen.IsFullScreen());
    EXPECT_TRUE(screen.GetAllowCursorLock());
    EXPECT_EQ(screen.GetScreenOrientation(), 1);
    EXPECT_FALSE(screen.SwitchResolutionNow(800, 600, false, 0));

    screen.SetScreenSize(1024, 768);
    // The start values differ from the expected ones, which proves that CurrentResolution
    // overwrites them: 1x1 at 60 becomes 1024x768 at 0.
    Resolution current = Make(1, 1);
    current.refreshRate = 60;
    screen.CurrentResolution(current);
    EXPECT_EQ(current.width, 1024);
    EXPECT_EQ(current.height, 768);
    EXPECT_EQ(current.refreshRate, 0);
    EXPECT_EQ(current.reserved, 0);

    ResolutionList list;
    // The entry put in beforehand shows that GetResolutions empties the list it is given instead
    // of leaving it untouched.
    list.push_back(Make(640, 480));
    screen.GetResolutions(list, 0, 0);
    EXPECT_TRUE(list.empty());

    screen.SetMouseOverWindow(true);
    EXPECT_TRUE(screen.IsMouseOverWindow());
}

TEST(ScreenManager, RequestsWaitForTheEndOfTheFrameAndTheLastResolutionWins)
{
    RecordingScreenManager screen;
    screen.SetScreenSize(640, 480);
    screen.SetResolution(800, 600, true, 75);
    screen.SetResolution(1024, 768, false, 60);
    EXPECT_TRUE(screen.switches.empty());

    screen.ApplyPendingRequests();
    EXPECT_EQ(screen.switches, std::vector<std::string>{"1024x768 win 60"});
    // Applying consumes the request: both sizes go back to -1, the value for nothing pending.
    EXPECT_EQ(screen.GetPendingWidth(), -1);
    EXPECT_EQ(screen.GetPendingHeight(), -1);

    // Nothing pending: the next frame switches nothing.
    screen.ApplyPendingRequests();
    EXPECT_EQ(screen.switches.size(), 1u);
}

TEST(ScreenManager, ToggleIsAppliedAgainstTheStateTheSameFramesSwitchMade)
{
    RecordingScreenManager screen;
    screen.SetScreenSize(640, 480);
    // The resolution switch already makes the screen full; the toggle asking for full screen then does nothing.
    screen.SetResolution(800, 600, true, 0);
    screen.RequestFullscreen(true);
    screen.ApplyPendingRequests();
    EXPECT_EQ(screen.switches, std::vector<std::string>{"800x600 fs 0"});
    // The toggle is used up although it caused no switch, so it cannot fire in a later frame.
    EXPECT_EQ(screen.GetPendingFullscreenToggle(), -1);

    // A toggle that differs switches at the size the resolution request produced.
    screen.switches.clear();
    screen.SetResolution(1024, 768, true, 0);
    screen.RequestFullscreen(false);
    screen.ApplyPendingRequests();
    // The screen was full at 800x600. The resolution request goes first and records "1024x768 fs
    // 0"; then the toggle finds a full screen to leave and adds "1024x768 win 0".
    EXPECT_EQ(screen.switches, (std::vector<std::string>{"1024x768 fs 0", "1024x768 win 0"}));
}

TEST(ScreenManager, FullscreenNowRespectsTheDeviceAndTheCurrentState)
{
    RecordingScreenManager screen;
    screen.SetScreenSize(640, 480);
    screen.SetFullscreenNow(false); // already windowed
    EXPECT_TRUE(screen.switches.empty());
    screen.SetFullscreenNow(true);
    // Going full screen keeps the current size and passes 0 as the refresh rate.
    EXPECT_EQ(screen.switches, std::vector<std::string>{"640x480 fs 0"});

    screen.switches.clear();
    {
        // A device that cannot show full screen turns the wish into windowed, which is then a real change here.
        ScopedNoFullscreen noFullscreen;
        screen.SetFullscreenNow(true);
    }
    EXPECT_EQ(screen.switches, std::vector<std::string>{"640x480 win 0"});
    screen.switches.clear();
    {
        // The same wish becomes windowed once more, but by now the screen is windowed, so no
        // switch may be recorded.
        ScopedNoFullscreen noFullscreen;
        screen.SetFullscreenNow(true);
    }
    EXPECT_TRUE(screen.switches.empty());
}

TEST(ScreenManager, DisallowingTheLockUnlocksAndAutorotationKeepsItsBits)
{
    RecordingScreenManager screen;
    screen.SetAllowCursorLock(true);
    // Allowing the lock must not touch the cursor by itself; withdrawing the permission must call
    // SetCursorLocked(false) once.
    EXPECT_TRUE(screen.lockCalls.empty());
    screen.SetAllowCursorLock(false);
    EXPECT_FALSE(screen.GetAllowCursorLock());
    EXPECT_EQ(screen.lockCalls, std::vector<bool>{false});

    screen.SetAutorotationFlag(ScreenManager::kAutorotateToPortraitUpsideDown, true);
    screen.SetAutorotationFlag(ScreenManager::kAutorotateToLandscapeRight, true);
    screen.SetAutorotationFlag(ScreenManager::kAutorotateToPortraitUpsideDown, false);
    // Two flags were set and the first was cleared again, so landscape right alone may remain.
    // Portrait and landscape left were not touched, and would read true here if flags shared a
    // bit.
    EXPECT_FALSE(screen.GetAutorotationFlag(ScreenManager::kAutorotateToPortrait));
    EXPECT_FALSE(screen.GetAutorotationFlag(ScreenManager::kAutorotateToPortraitUpsideDown));
    EXPECT_FALSE(screen.GetAutorotationFlag(ScreenManager::kAutorotateToLandscapeLeft));
    EXPECT_TRUE(screen.GetAutorotationFlag(ScreenManager::kAutorotateToLandscapeRight));
}

TEST(ScreenManager, FindClosestResolution)
{
    // expected is an index into list, or -1 when the list is empty.
    struct Case
    {
        std::vector<Resolution> list;
        int width, height;
        int expected;
    };
    // The distances in the notes are width difference plus height difference: from 900x700,
    // 800x600 is 100 + 100 = 200 away and 1024x768 is 124 + 68 = 192.
    const Case cases[] = {
        {{}, 900, 700, -1},
        {{Make(800, 600), Make(1000, 800)}, 900, 700, 0}, // 200 each: the earlier wins
        {{Make(800, 600), Make(1024, 768)}, 900, 700, 1}, // 192 against 200
        {{Make(640, 480), Make(1920, 1080)}, 1920, 1080, 1},
        // Sizes from scripts may be extreme; the distances must not wrap.
        {{Make(640, 480), Make(1920, 1080)}, 2147483647, 2147483647, 1},
        {{Make(640, 480), Make(1920, 1080)}, -2147483647 - 1, -2147483647 - 1, 0},
    };
    for (const Case& c : cases)
    {
        ResolutionList list(c.list.begin(), c.list.end());
        EXPECT_EQ(ScreenManager::FindClosestResolution(list, c.width, c.height), c.expected)
            << c.width << "x" << c.height << " among " << c.list.size();
    }
}

TEST(ScreenManager, InstanceIsWhatStartUpInstalled)
{
    // Holds as long as nothing else in the test process has left an instance installed.
    EXPECT_EQ(ScreenManager::Instance(), nullptr);
    ScreenManager screen;
    SetScreenManagerInstance(&screen);
    EXPECT_EQ(ScreenManager::Instance(), &screen);
    // The manager lives on the stack, so the global pointer has to be cleared before it goes out
    // of scope, or it would dangle.
    SetScreenManagerInstance(nullptr);
    EXPECT_EQ(ScreenManager::Instance(), nullptr);
}
