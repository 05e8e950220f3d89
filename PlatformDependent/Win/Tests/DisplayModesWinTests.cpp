#include "PlatformDependent/Win/DisplayModesWin.h"

#include <gtest/gtest.h>

namespace
{
DisplayMode Mode(int width, int height, std::vector<int> rates = {})
{
    DisplayMode mode;
    mode.width = width;
    mode.height = height;
    for (int rate : rates)
        mode.refreshRates.push_back({rate, 32});
    return mode;
}

PlatformDisplayMode Desktop(int width, int height, int refreshRate)
{
    PlatformDisplayMode desktop;
    desktop.width = width;
    desktop.height = height;
    desktop.refreshRate = refreshRate;
    desktop.bitsPerPixel = 32;
    return desktop;
}

void Load(DisplayModesWin& modes, const std::vector<DisplayMode>& list, int desktopRate = 60)
{
    modes.SetModesForTests(list, Desktop(1920, 1080, desktopRate), PlatformRect{0, 0, 1920, 1080});
}
} // namespace

TEST(DisplayModesWin, ModesSortLandscapeFirstThenByWidthAndHeight)
{
    DisplayModesWin modes;
    Load(modes, {Mode(768, 1024), Mode(1280, 1024), Mode(800, 600), Mode(1280, 720), Mode(600, 800)});
    std::vector<std::pair<int, int>> sizes;
    modes.GetModeSizes(sizes);
    const std::vector<std::pair<int, int>> expected = {{800, 600}, {1280, 720}, {1280, 1024}, {600, 800}, {768, 1024}};
    EXPECT_EQ(sizes, expected);
    EXPECT_EQ(modes.FindOrAddMode(1280, 720), 1);
    EXPECT_EQ(modes.FindOrAddMode(1000, 700), 5);
}

TEST(DisplayModesWin, FindClosestModeWeighsTheDesktop)
{
    struct Case
    {
        const char* what;
        std::vector<DisplayMode> list;
        int width, height;
        bool fullscreen;
        int expectedWidth; // of the chosen mode; 0 for none
    };
    const Case cases[] = {
        {"empty list", {}, 800, 600, true, 0},
        // The exact match is not strictly smaller than the desktop: 1000 against 1048576.
        {"windowed desktop size", {Mode(1280, 720), Mode(1920, 1080)}, 1920, 1080, false, 1280},
        {"full screen desktop size", {Mode(1280, 720), Mode(1920, 1080)}, 1920, 1080, true, 1920},
        // Larger than the desktop counts eight times, yet wins when nothing is closer.
        {"full screen above the desktop", {Mode(800, 600), Mode(2560, 1440)}, 2560, 1440, true, 2560},
        {"above the desktop loses to a near one", {Mode(1920, 1080), Mode(2048, 1152)}, 2000, 1130, true, 1920},
        // Portrait counts sixteen times.
        {"portrait", {Mode(600, 800), Mode(1024, 768)}, 700, 800, true, 1024},
    };
    for (const Case& c : cases)
    {
        DisplayModesWin modes;
        Load(modes, c.list);
        const int index = modes.FindClosestMode(c.width, c.height, c.fullscreen);
        if (c.expectedWidth == 0)
            EXPECT_EQ(index, -1) << c.what;
        else
            ASSERT_GE(index, 0) << c.what;
        if (index >= 0)
            EXPECT_EQ(modes.GetModes()[index].width, c.expectedWidth) << c.what;
    }
}

TEST(DisplayModesWin, ChooseRefreshRate)
{
    DisplayModesWin modes;
    Load(modes, {Mode(1280, 720, {60, 75, 85}), Mode(2560, 1440, {60, 75}), Mode(1024, 768, {0, 85})});
    // 1024x768 sorts first, 1280x720 second, 2560x1440 last.
    EXPECT_EQ(modes.ChooseRefreshRate(1, 0), 60);
    EXPECT_EQ(modes.ChooseRefreshRate(1, 75), 75);
    EXPECT_EQ(modes.ChooseRefreshRate(1, 100), 60);
    EXPECT_EQ(modes.ChooseRefreshRate(2, 0), 0); // larger in area than the desktop
    EXPECT_EQ(modes.ChooseRefreshRate(2, 75), 75);
    EXPECT_EQ(modes.ChooseRefreshRate(0, 0), 0); // nothing listed at or below 60
    EXPECT_EQ(modes.ChooseRefreshRate(-1, 60), 0);
    EXPECT_EQ(modes.ChooseRefreshRate(3, 60), 0);

    DisplayModesWin unknownDesktopRate;
    Load(unknownDesktopRate, {Mode(1280, 720, {60, 75})}, 0);
    EXPECT_EQ(unknownDesktopRate.ChooseRefreshRate(0, 0), 0);
}
