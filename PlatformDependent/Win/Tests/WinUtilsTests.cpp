/*
 * Checks the helpers behind the player shell: error reporting and exit, smooth-step values, XInput
 * slots, version records and window centring, including what they answer when the system has
 * nothing to offer. The exit tests run their statements in a child process, so neither the exit
 * nor the state they set reaches the other tests. The remaining tests share the pending error
 * details and the slot counter, so they reset that state or allow for what is already there.
 */
#include "PlatformDependent/PlatformDialog.h"
#include "PlatformDependent/Win/FileVersionInfo.h"
#include "PlatformDependent/Win/WinUtils.h"
#include "PlatformDependent/Win/XInput.h"
#include "Testing/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
// Googletest runs suites whose names end in DeathTest first, so no other suite has added details
// that would show up in the expected text.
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

// The pattern matches only an empty standard error, although ReportError still collects and logs
// its text.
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
    // Earlier tests may have left details behind; the expected text is built on top of them.
    const EngineString before = PendingErrorDetails();
    const std::string longText(3000, 'x');
    const EngineString details = ReportError("%s", longText.c_str());
    EXPECT_EQ(details, PendingErrorDetails());
    // The 3000 characters are cut to 2047, as the 2048-byte buffer also holds the terminator.
    const std::string kept(kReportErrorBufferSize - 1, 'x');
    const std::string expected = (before.empty() ? "" : std::string(before.c_str()) + "\r\n") + kept;
    EXPECT_EQ(std::string(details.c_str()), expected);
    // The log gets only the new text, not the accumulated details.
    EXPECT_EQ(log.Text(), kept + "\n");
}

TEST(WinUtilsTest, SmoothStepInterpolateClampsAndEases)
{
    // For t = 0.25 the weight is 0.0625 x (3 - 0.5) = 0.15625, which gives 10 + 10 x 0.15625 =
    // 11.5625.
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
    // The slot counter is shared by the whole process, so it is set back to zero before counting.
    UnloadXInput();
    int slot = -1;
    for (int expected = 0; expected < kXInputMaxControllers; ++expected)
    {
        ASSERT_TRUE(NextXInputSlot(&slot));
        EXPECT_EQ(slot, expected);
    }
    slot = -1;
    EXPECT_FALSE(NextXInputSlot(&slot)); // a fifth controller gets none
    // A refusal leaves the caller's variable untouched.
    EXPECT_EQ(slot, -1);
    UnloadXInput();
    EXPECT_TRUE(NextXInputSlot(&slot));
    EXPECT_EQ(slot, 0);

    EXPECT_TRUE(IsXInputDevicePath(L"\\\\?\\HID#VID_045E&PID_028E&IG_00#7&1"));
    // The marker is matched with its case, so a lower-case "ig_" doesn't count.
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
    // Filled with a non-zero byte, so the terminator checked below must have been written by the
    // call.
    char buffer[8];
    std::memset(buffer, 'z', sizeof(buffer));
    EXPECT_EQ(info.CompanyName(buffer, sizeof(buffer)), 0u);
    EXPECT_EQ(buffer[0], '\0');
    // A size of 1 has room for the terminator alone.
    EXPECT_EQ(info.ProductName(buffer, 1), 0u);
    EXPECT_EQ(info.FileDescription(nullptr, 0), 0u);
    FixedFileInfoRecord fixed;
    EXPECT_FALSE(info.FixedFileInfo(fixed));
}

PlatformResult IdleWindowProc(PlatformWindow* window, std::uint32_t message, PlatformWParam wParam,
                              PlatformLParam lParam)
{
    return PlatformDefWindowProc(window, message, wParam, lParam);
}

TEST(WinUtilsTest, CenterWindowCentresOnTheParent)
{
    // In the first case left is 100 + (800 - 200) / 2 = 400 and top is 50 + (600 - 100) / 2 = 300.
    // In the last, 10 + (100 - 300) / 2 = -90: a window larger than its reference sticks out
    // evenly on both sides.
    struct Case
    {
        PlatformRect window, reference;
        int left, top;
    } cases[] = {
        {{0, 0, 200, 100}, {100, 50, 900, 650}, 400, 300},
        {{7, 7, 207, 107}, {0, 0, 801, 601}, 300, 250},   // odd margins: halves rounded down
        {{0, 0, 300, 300}, {10, 10, 110, 110}, -90, -90}, // larger than its reference
    };
    for (const Case& c : cases)
    {
        const PlatformRect centered = CenteredWindowRect(c.window, c.reference);
        EXPECT_EQ(centered.left, c.left);
        EXPECT_EQ(centered.top, c.top);
        EXPECT_EQ(centered.Width(), c.window.Width());
        EXPECT_EQ(centered.Height(), c.window.Height());
    }

    ASSERT_NE(RegisterWindowClass("Test.Dialog", IdleWindowProc, 0), 0);
    PlatformWindow* parent = PlatformCreateWindow("Test.Dialog", "", 0, 100, 50, 800, 600, nullptr, nullptr);
    PlatformWindow* dialog = PlatformCreateWindow("Test.Dialog", "", 0, 0, 0, 200, 100, parent, nullptr);
    CenterWindow(dialog);
    PlatformRect rect;
    ASSERT_TRUE(PlatformGetWindowRect(dialog, &rect));
    EXPECT_EQ(rect.left, 400);
    EXPECT_EQ(rect.top, 300);
    // Without a display there is no desktop to centre on: a top-level window stays.
    CenterWindow(parent);
    ASSERT_TRUE(PlatformGetWindowRect(parent, &rect));
    EXPECT_EQ(rect.left, 100);

    LogCapture log;
    EXPECT_EQ(RegisterWindowClass("Test.Dialog", IdleWindowProc, 0), 0);
    EXPECT_EQ(log.Text(), "Failed to register window class Test.Dialog: Class already exists.\n");
    EXPECT_FALSE(UnregisterPlayerWindowClass("Test.Dialog")); // its windows are still there
    // Only the parent is destroyed here, yet the class can be removed next, so the dialog has to
    // go with its parent.
    PlatformDestroyWindow(parent);
    EXPECT_TRUE(UnregisterPlayerWindowClass("Test.Dialog"));
}

TEST(WinUtilsTest, ErrorDialogLeavesOutDetailsItCannotShow)
{
    // The byte 0xFF never occurs in valid UTF-8, so the details are invalid whatever earlier tests
    // added to them.
    ReportError("bad byte \xFF here");
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunErrorDialog("Failed to initialize player"), IDOK); // no display: standard error only
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Failed to initialize player\n");
}
} // namespace
