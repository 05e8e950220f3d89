/*
 * Tests the display-mode rules on made-up lists, with no window attached. SetModesForTests loads
 * finished lists for the sorting and choosing tests, while EnumerateModesForTests passes raw
 * system modes through the filters. Both mark the modes as read, which keeps GetModeSizes from
 * asking the real display. The enumeration test also puts player settings in their global slot and
 * must clear them after each case, since FindOrAddMode looks them up there.
 */
#include "PlatformDependent/Win/DisplayModesWin.h"

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/TestClassRegistry.h"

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

// Fixes the desktop at 1920x1080, the size the expected scores and areas are measured against.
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
    // An unlisted size is appended after the five sorted modes, not inserted in order.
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
    // Each expected width follows from the scores. For the 2560x1440 request the exact match
    // scores 0 * 8 = 0 against 1760 + 840 = 2600 for 800x600, so the factor for modes above the
    // desktop does not hurt it.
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
        // The empty-list case gets here with -1, which must not index the list.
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
    // 100 is not listed, so the highest rate up to the desktop's 60 is taken, not 75 or 85.
    EXPECT_EQ(modes.ChooseRefreshRate(1, 100), 60);
    EXPECT_EQ(modes.ChooseRefreshRate(2, 0), 0); // larger in area than the desktop
    // A listed preference is returned before the area is looked at.
    EXPECT_EQ(modes.ChooseRefreshRate(2, 75), 75);
    EXPECT_EQ(modes.ChooseRefreshRate(0, 0), 0); // nothing listed at or below 60
    // Indexes just outside the three modes, below and above, give 0.
    EXPECT_EQ(modes.ChooseRefreshRate(-1, 60), 0);
    EXPECT_EQ(modes.ChooseRefreshRate(3, 60), 0);

    DisplayModesWin unknownDesktopRate;
    Load(unknownDesktopRate, {Mode(1280, 720, {60, 75})}, 0);
    // With the desktop rate at 0 neither 60 nor 75 is within the limit.
    EXPECT_EQ(unknownDesktopRate.ChooseRefreshRate(0, 0), 0);
}

TEST(DisplayModesWin, EnumerationKeepsLargeDeepModesOfAcceptedRatios)
{
    // The PlayerSettings class has to be registered before the cases create one.
    StartTestClassRegistry(
        {&RegisterClass_GameManager, &RegisterClass_GlobalGameManager, &RegisterClass_PlayerSettings});
    // 1920x1080 appears twice to show merging, and 1024x768 at 16 bits sits just above the 15-bit
    // minimum.
    const std::vector<PlatformDisplayMode> system = {
        {1920, 1080, 60, 32}, {1920, 1080, 75, 32}, {1280, 1024, 60, 32}, {1024, 768, 60, 16},
        {800, 600, 60, 8},    {500, 400, 60, 32},   {1680, 1050, 60, 32}, {600, 800, 60, 32},
    };
    using Sizes = std::vector<std::pair<int, int>>;
    struct Case
    {
        const char* what;
        bool withSettings;
        AspectRatios ratios;
        Sizes expected;
    };
    AspectRatios no16by9;
    no16by9.m_16_9 = false;
    // With this flag off the expected list loses 600x800: a portrait 3:4 mode does not count as
    // 4:3.
    AspectRatios noOthers;
    noOthers.m_Others = false;
    AspectRatios none;
    none.m_4_3 = none.m_5_4 = none.m_16_10 = none.m_16_9 = none.m_Others = false;
    const Case cases[] = {
        // Too shallow (8 bits) and too small (500x400) never enter the list.
        {"no player settings", false, {}, {{1024, 768}, {1280, 1024}, {1680, 1050}, {1920, 1080}, {600, 800}}},
        {"all ratios", true, {}, {{1024, 768}, {1280, 1024}, {1680, 1050}, {1920, 1080}, {600, 800}}},
        {"16:9 off", true, no16by9, {{1024, 768}, {1280, 1024}, {1680, 1050}, {600, 800}}},
        {"others off", true, noOthers, {{1024, 768}, {1280, 1024}, {1680, 1050}, {1920, 1080}}},
        // Nothing accepted: the desktop mode is still there.
        {"every ratio off", true, none, {{1920, 1080}}},
    };
    for (const Case& c : cases)
    {
        PlayerSettings* settings = nullptr;
        if (c.withSettings)
        {
            settings = static_cast<PlayerSettings*>(
                Object::CreateObjectOfClass(PlayerSettings::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
            // Set before the enumeration, which consults the ratios as it adds each new size.
            settings->m_SupportedAspectRatios = c.ratios;
            SetManagerSlot(kPlayerSettingsSlot, settings);
        }
        DisplayModesWin modes;
        modes.EnumerateModesForTests(system, Desktop(1920, 1080, 60), PlatformRect{0, 0, 1920, 1080});
        Sizes sizes;
        modes.GetModeSizes(sizes);
        EXPECT_EQ(sizes, c.expected) << c.what;
        // In the case with every ratio off the list holds only the 1920x1080 fallback, yet a new
        // 16:9 size is still refused.
        if (c.withSettings && !c.ratios.m_16_9)
            EXPECT_EQ(modes.FindOrAddMode(1280, 720), -1) << c.what;
        // Removes the settings so that the next case, and the checks after the loop, start with
        // none; the assertion below confirms it.
        DestroyObjectsOfClassForTests(Object::kClassID);
        ASSERT_EQ(PlayerSettings::Instance(), nullptr);
    }

    // Rates of one size are gathered in the order found; the desktop fallback carries the desktop's rate and depth.
    DisplayModesWin modes;
    modes.EnumerateModesForTests(system, Desktop(1920, 1080, 60), PlatformRect{0, 0, 1920, 1080});
    // Index 3 is 1920x1080: 1024x768, 1280x1024 and 1680x1050 sort before it and the portrait mode
    // comes last.
    const DisplayMode& full = modes.GetModes()[3];
    ASSERT_EQ(full.refreshRates.size(), 2u);
    EXPECT_EQ(full.refreshRates[0].refreshRate, 60);
    EXPECT_EQ(full.refreshRates[1].refreshRate, 75);
    DisplayModesWin desktopOnly;
    desktopOnly.EnumerateModesForTests({}, Desktop(1920, 1080, 60), PlatformRect{0, 0, 1920, 1080});
    ASSERT_EQ(desktopOnly.GetModes().size(), 1u);
    ASSERT_EQ(desktopOnly.GetModes()[0].refreshRates.size(), 1u);
    EXPECT_EQ(desktopOnly.GetModes()[0].refreshRates[0].refreshRate, 60);
    EXPECT_EQ(desktopOnly.GetModes()[0].refreshRates[0].bitsPerPixel, 32);
}
