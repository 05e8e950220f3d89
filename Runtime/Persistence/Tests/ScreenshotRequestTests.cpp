/*
 * Tests the pending screenshot request, the copy that interleaves small images into a larger one,
 * and the wait for the writer thread at shutdown. The request is one shared record: a new request
 * replaces its path and super size, and the fixture releases the path after a test. The thread
 * test steers its writer through two atomic flags.
 */
#include "Runtime/Persistence/ScreenshotRequest.h"

#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/File.h"
#include "Testing/LogCapture.h"

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
class ScreenshotRequestTest : public ::testing::Test
{
protected:
    // Relative paths are joined to the base folder, so a fixed one makes the expected strings
    // predictable.
    void SetUp() override { SetBaseFolder("/data/game_Data"); }
    void TearDown() override
    {
        ReleaseScreenshotRequestPath();
        SetBaseFolder("");
    }
};

TEST_F(ScreenshotRequestTest, SuperSizeIsClampedToZeroThroughSixteen)
{
    const struct
    {
        SInt32 given;
        SInt32 stored;
    } cases[] = {{-1, 0}, {0, 0}, {1, 1}, {16, 16}, {17, 16}, {1000, 16}, {-2147483647 - 1, 0}};
    for (const auto& c : cases)
    {
        RequestScreenshot("shot.png", c.given);
        EXPECT_EQ(GetScreenshotRequest().superSize, c.stored) << c.given;
    }
}

TEST_F(ScreenshotRequestTest, PathsAreMadeAbsoluteAndALaterRequestReplacesThePendingOne)
{
    // A leading slash, a leading backslash or a drive letter marks a path as absolute. An empty
    // path yields the folder itself, without a trailing slash.
    const struct
    {
        const char* given;
        const char* stored;
    } cases[] = {{"shot.png", "/data/game_Data/shot.png"},
                 {"/tmp/a.png", "/tmp/a.png"},
                 {"\\share\\a.png", "\\share\\a.png"},
                 {"C:/a.png", "C:/a.png"},
                 {"", "/data/game_Data"}};
    for (const auto& c : cases)
    {
        RequestScreenshot(c.given, 2);
        ASSERT_NE(GetScreenshotRequest().path, nullptr);
        EXPECT_STREQ(GetScreenshotRequest().path, c.stored);
    }
    // The replaced copies were released (the leak checker sees any that were not); this one is taken.
    ReleaseScreenshotRequestPath();
    EXPECT_EQ(GetScreenshotRequest().path, nullptr);
    // Releasing drops the path alone; the super size of the last request stays.
    EXPECT_EQ(GetScreenshotRequest().superSize, 2);
}

TEST(CopyIntBlockStridedTest, FillsEachInterleavedSubGridOnce)
{
    const UInt32 source[2] = {0xA, 0xB};
    std::vector<UInt32> destination(8, 0);
    // The 2x1 source spreads over a 4x2 destination. With column 1 and row 0, value x lands at 2 *
    // x + 1, so at 1 and 3; with column 0 and row 1 it lands at 4 + 2 * x, so at 4 and 6.
    CopyIntBlockStrided(source, 2, 1, destination.data(), 1, 0, 2);
    EXPECT_EQ(destination, (std::vector<UInt32>{0, 0xA, 0, 0xB, 0, 0, 0, 0}));
    CopyIntBlockStrided(source, 2, 1, destination.data(), 0, 1, 2);
    EXPECT_EQ(destination, (std::vector<UInt32>{0, 0xA, 0, 0xB, 0xA, 0, 0xB, 0}));

    // The four offset pairs together write every value exactly once.
    std::vector<int> writes(8, 0);
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 2; ++column)
        {
            std::vector<UInt32> marks(8, 0);
            const UInt32 ones[2] = {1, 1};
            CopyIntBlockStrided(ones, 2, 1, marks.data(), column, row, 2);
            for (int i = 0; i < 8; ++i)
                writes[i] += int(marks[i]);
        }
    EXPECT_EQ(writes, std::vector<int>(8, 1));
}

TEST(CopyIntBlockStridedTest, SuperSizeOneCopiesAndAnEmptySourceWritesNothing)
{
    const UInt32 source[6] = {1, 2, 3, 4, 5, 6};
    std::vector<UInt32> destination(6, 0);
    CopyIntBlockStrided(source, 3, 2, destination.data(), 0, 0, 1);
    EXPECT_EQ(destination, std::vector<UInt32>(source, source + 6));
    // The filler 9 would reveal a write even of zeros.
    std::vector<UInt32> untouched(6, 9);
    CopyIntBlockStrided(source, 3, 0, untouched.data(), 0, 0, 1);
    CopyIntBlockStrided(source, 0, 2, untouched.data(), 0, 0, 1);
    EXPECT_EQ(untouched, std::vector<UInt32>(6, 9));
}

std::atomic<bool> s_WriterMayFinish{false};
std::atomic<bool> s_WriterFinished{false};

void* SlowWriter(void*)
{
    // Writers never poll the quit request: the wait must last until the write is over.
    while (!s_WriterMayFinish.load())
        Thread::SleepSeconds(0.001);
    // The delay keeps the writer busy after its release, so a wait that returned early would find
    // s_WriterFinished still false.
    Thread::SleepSeconds(0.02);
    s_WriterFinished.store(true);
    return nullptr;
}

TEST(ScreenshotWriterThreadTest, ShutdownWaitIsSilentWithoutWriterAndWaitsForARunningOne)
{
    LogCapture log;
    WaitForScreenshotThread();
    EXPECT_EQ(log.Entries(), 0u);

    s_WriterMayFinish.store(false);
    s_WriterFinished.store(false);
    ASSERT_TRUE(GetScreenshotWriterThread().Start(&SlowWriter, nullptr));
    // The writer must be released before the wait; otherwise it would loop on this flag and the
    // wait would not return.
    s_WriterMayFinish.store(true);
    WaitForScreenshotThread();
    EXPECT_TRUE(s_WriterFinished.load());
    EXPECT_FALSE(GetScreenshotWriterThread().IsRunning());
    EXPECT_EQ(log.Entries(), 0u);
}
} // namespace
