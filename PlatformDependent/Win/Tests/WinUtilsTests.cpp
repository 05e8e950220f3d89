#include "PlatformDependent/Win/FileVersionInfo.h"
#include "PlatformDependent/Win/WinUtils.h"
#include "PlatformDependent/Win/XInput.h"
#include "Testing/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
TEST(WinUtilsDeathTest, FatalErrorShowsTheCollectedDetailsAndExitsWithOne)
{
    EXPECT_EXIT(
        {
            ReportError("first %d", 1);
            ReportError("second");
            FatalError("Data folder not found");
        },
        testing::ExitedWithCode(1), "Error: Data folder not found\nDetails:\nfirst 1\r\nsecond\n");
}

TEST(WinUtilsDeathTest, FatalErrorWithDialogsDisabledExitsSilently)
{
    EXPECT_EXIT(
        {
            SetDialogsDisabled(true);
            ReportError("reported");
            FatalError("quiet");
        },
        testing::ExitedWithCode(1), "^$");
}

TEST(WinUtilsTest, ReportErrorLogsEachTextAndCutsLongOnes)
{
    LogCapture log;
    const EngineString before = PendingErrorDetails();
    const std::string longText(3000, 'x');
    const EngineString details = ReportError("%s", longText.c_str());
    EXPECT_EQ(details, PendingErrorDetails());
    const std::string kept(kReportErrorBufferSize - 1, 'x');
    const std::string expected = (before.empty() ? "" : std::string(before.c_str()) + "\r\n") + kept;
    EXPECT_EQ(std::string(details.c_str()), expected);
    EXPECT_EQ(log.Text(), kept + "\n");
}

TEST(WinUtilsTest, SmoothStepInterpolateClampsAndEases)
{
    struct Case
    {
        float t;
        float expected;
    } cases[] = {{-1.0f, 10.0f}, {0.0f, 10.0f}, {0.25f, 11.5625f}, {0.5f, 15.0f}, {1.0f, 20.0f}, {2.0f, 20.0f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(SmoothStepInterpolate(10.0f, 20.0f, c.t), c.expected) << c.t;
}

TEST(WinUtilsTest, NotWindowsSoNoVersion)
{
    EXPECT_EQ(WindowsVersionNumber(), 0);
}

TEST(WinUtilsTest, XInputSlotsAndDevicePaths)
{
    UnloadXInput();
    int slot = -1;
    for (int expected = 0; expected < kXInputMaxControllers; ++expected)
    {
        ASSERT_TRUE(NextXInputSlot(&slot));
        EXPECT_EQ(slot, expected);
    }
    slot = -1;
    EXPECT_FALSE(NextXInputSlot(&slot)); // a fifth controller gets none
    EXPECT_EQ(slot, -1);
    UnloadXInput();
    EXPECT_TRUE(NextXInputSlot(&slot));
    EXPECT_EQ(slot, 0);

    EXPECT_TRUE(IsXInputDevicePath(L"\\\\?\\HID#VID_045E&PID_028E&IG_00#7&1"));
    EXPECT_FALSE(IsXInputDevicePath(L"\\\\?\\HID#VID_045E&PID_028E&ig_00#7&1"));
    EXPECT_FALSE(IsXInputDevicePath(nullptr));

    LogCapture log;
    EXPECT_FALSE(LoadXInput());
    EXPECT_EQ(log.Text(), "XInput not found.\n");
    XInputState state = {};
    EXPECT_EQ(XInputGetStateIfLoaded(0, &state), kXInputDeviceNotConnected);
}

TEST(WinUtilsTest, FileVersionInfoWithoutAResourceIsInvalid)
{
    FileVersionInfo info("/bin/sh");
    EXPECT_FALSE(info.IsValid());
    const FileVersionInfo::Version version = info.FileVersion();
    for (std::uint16_t part : version.part)
        EXPECT_EQ(part, 0);
    char buffer[8];
    std::memset(buffer, 'z', sizeof(buffer));
    EXPECT_EQ(info.CompanyName(buffer, sizeof(buffer)), 0u);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(info.ProductName(buffer, 1), 0u);
    EXPECT_EQ(info.FileDescription(nullptr, 0), 0u);
    FixedFileInfoRecord fixed;
    EXPECT_FALSE(info.FixedFileInfo(fixed));
}
} // namespace
