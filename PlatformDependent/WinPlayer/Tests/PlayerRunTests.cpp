#include "PlatformDependent/WinPlayer/Tests/PlayerRunTestSupport.h"

#include <chrono>
#include <filesystem>
#include <thread>

using namespace playerrun;
namespace fs = std::filesystem;

namespace
{
class PlayerRunToQuitTest : public PlayerRunTest
{
};

// The demo game in batch mode, stopped from outside as a terminal's Ctrl+C or a service manager would: the signal
// closes the batch-mode window, the quit sequence runs and the player ends normally.
TEST_F(PlayerRunToQuitTest, ABatchModePlayerStopsThroughItsQuitSequenceOnAStopSignal)
{
    const fs::path player = InstallPlayer("Game");
    fs::create_directory_symlink(TAVIX_DEMO_GAME_DATA, Root() / "Game_Data");

    for (PlatformChildSignal signal : {kPlatformSignalTerminate, kPlatformSignalInterrupt})
    {
        const fs::path log = Root() / "log.txt";
        const int child = Start(player, {"-batchmode", "-logfile", log.string()});
        ASSERT_GT(child, 0);
        // The managed runtime is bound after the stop signals are taken over, so from here on a signal is a close.
        ASSERT_TRUE(WaitForOutput(child, "Mono path[0]"));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ASSERT_TRUE(PlatformSignalChildProcess(child, signal));

        const PlatformChildExit exit = Wait(child);
        EXPECT_TRUE(exit.exited) << "ended by signal " << exit.signal << "; output:\n" << ReadOutput();
        EXPECT_EQ(exit.exitCode, 0) << ReadOutput();
    }
}
} // namespace
