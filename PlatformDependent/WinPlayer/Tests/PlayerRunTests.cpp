#include "PlatformDependent/WinPlayer/Tests/PlayerRunTestSupport.h"

#include "PlatformDependent/PlatformFileSystem.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

using namespace playerrun;
namespace fs = std::filesystem;

namespace
{
class PlayerRunToQuitTest : public PlayerRunTest
{
};

// The demo game in batch mode, stopped from outside as a terminal's Ctrl+C, a service manager or a closed terminal
// would: the signal closes the batch-mode window, the quit sequence runs and the player ends normally.
TEST_F(PlayerRunToQuitTest, ABatchModePlayerStopsThroughItsQuitSequenceOnAStopSignal)
{
    const fs::path player = InstallPlayer("Game");
    fs::create_directory_symlink(TAVIX_DEMO_GAME_DATA, Root() / "Game_Data");

    for (PlatformChildSignal signal : {kPlatformSignalTerminate, kPlatformSignalInterrupt, kPlatformSignalHangUp})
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

// The demo's player settings ask for the player log: once they are loaded, everything the game prints goes to the
// log file, and standard output keeps only what came before.
TEST_F(PlayerRunToQuitTest, AGameThatAsksForThePlayerLogWritesItsOutputIntoTheLogFile)
{
    const fs::path player = InstallPlayer("Game");
    fs::create_directory_symlink(TAVIX_DEMO_GAME_DATA, Root() / "Game_Data");
    const fs::path log = Root() / "log.txt";

    const int child = Start(player, {"-batchmode", "-logfile", log.string()});
    ASSERT_GT(child, 0);
    ASSERT_TRUE(WaitForOutput(child, "Orbit: frame 1"));
    ASSERT_TRUE(PlatformSignalChildProcess(child, kPlatformSignalTerminate));
    EXPECT_EQ(Wait(child).exitCode, 0) << ReadOutput();

    std::ifstream logFile(log, std::ios::binary);
    const std::string logged((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
    std::ifstream outputFile(OutputPath(), std::ios::binary);
    const std::string printed((std::istreambuf_iterator<char>(outputFile)), std::istreambuf_iterator<char>());
    EXPECT_NE(logged.find("Orbit: frame 1"), std::string::npos) << logged;
    EXPECT_EQ(printed.find("Orbit: frame 1"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Mono path[0]"), std::string::npos) << printed;
    // The scene's shader and material loaded without a complaint: no shader parse report, no object the loader
    // could not make or read.
    for (const char* complaint : {"Shader error", "Shader warning", "Unsupported:", "Could not produce class",
                                  "was not loaded", "does not match the layout", "Mismatched serialization"})
        EXPECT_EQ(logged.find(complaint), std::string::npos) << complaint << " in\n" << logged;
}

// Arguments are bytes here: one that is not UTF-8 still plays. The runtime, which takes UTF-8 text only, sees such
// an argument empty, and the log says so. (A game folder that is not UTF-8 is refused: PlayerDamagedGameTests.)
TEST_F(PlayerRunToQuitTest, AGameWithAnArgumentThatIsNotUtf8Plays)
{
    const fs::path player = InstallPlayer("Game");
    fs::create_directory_symlink(TAVIX_DEMO_GAME_DATA, Root() / "Game_Data");

    // The demo's data folder is shared by the tests, so each names a log file of its own.
    const int child = Start(player, {"-batchmode", "\xFF\xFEstray", "-logfile", (Root() / "log.txt").string()});
    ASSERT_GT(child, 0);
    ASSERT_TRUE(WaitForOutput(child, "Orbit: frame 1"));
    ASSERT_TRUE(PlatformSignalChildProcess(child, kPlatformSignalTerminate));
    const PlatformChildExit exit = Wait(child);
    EXPECT_TRUE(exit.exited) << ReadOutput();
    EXPECT_EQ(exit.exitCode, 0) << ReadOutput();
    EXPECT_EQ(ReadOutput().find("Command-line argument 0 is not UTF-8 text"), std::string::npos);
    EXPECT_NE(ReadOutput().find("Command-line argument 2 is not UTF-8 text: scripts see it empty"), std::string::npos);
}

// Stop signals that reach a player whose main thread is blocked in start-up: the cleaned log is a named pipe that
// nobody reads yet, so its open waits. One signal waits for the main thread and then stops the player through its
// quit sequence; a second one while the first is unanswered ends the player at once with the shell's status.
TEST_F(PlayerRunToQuitTest, StopSignalsToABlockedPlayerWaitForItsLoopUnlessRepeated)
{
    const fs::path player = InstallPlayer("Game");
    fs::create_directory_symlink(TAVIX_DEMO_GAME_DATA, Root() / "Game_Data");
    const fs::path pipe = Root() / "cleaned.pipe";
    ASSERT_TRUE(PlatformMakeNamedPipe(pipe.c_str()));

    struct Case
    {
        std::vector<PlatformChildSignal> signals; // sent while the main thread is blocked
        int exitCode;
    };
    const Case cases[] = {
        {{kPlatformSignalInterrupt}, 0},
        {{kPlatformSignalHangUp}, 0},
        {{kPlatformSignalInterrupt, kPlatformSignalInterrupt}, 130},
        {{kPlatformSignalTerminate, kPlatformSignalTerminate}, 143},
    };
    for (const Case& c : cases)
    {
        const int child =
            Start(player, {"-batchmode", "-logfile", (Root() / "log.txt").string(), "-cleanedLogFile", pipe.string()});
        ASSERT_GT(child, 0);
        ASSERT_TRUE(WaitUntil(
            child, [&] { return PlatformChildHandlesSignal(child, c.signals.front()); },
            "the stop signals taken over"));
        for (std::size_t i = 0; i < c.signals.size(); ++i)
        {
            ASSERT_TRUE(PlatformSignalChildProcess(child, c.signals[i]));
            // A signal sent again before the first is delivered would count once.
            if (i + 1 < c.signals.size())
                ASSERT_TRUE(WaitUntil(
                    child, [&] { return !PlatformChildSignalPending(child, c.signals[i]); }, "the signal delivered"));
        }

        std::thread reader;
        if (c.exitCode == 0)
        {
            // Reading the pipe lets the player's open finish; it then starts, and its loop takes the request.
            reader = std::thread(
                [&]
                {
                    std::ifstream log(pipe, std::ios::binary);
                    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
                });
        }
        const PlatformChildExit exit = Wait(child);
        if (reader.joinable())
            reader.join();
        EXPECT_TRUE(exit.exited) << "ended by signal " << exit.signal << "; output:\n" << ReadOutput();
        EXPECT_EQ(exit.exitCode, c.exitCode) << ReadOutput();
    }
}

// The managed collector at work while the loading thread idles and the main thread sleeps between frames: scripts
// that collect explicitly (at start and every tenth frame), allocate 64 KB every frame and throw every frame play
// 1,000 frames side by side, and the player still stops through its quit sequence.
TEST_F(PlayerRunToQuitTest, ScriptsThatCollectAllocateAndThrowEveryFrameKeepThePlayerRunningAndStoppable)
{
    const fs::path player = InstallPlayer("Stress");
    fs::create_directory_symlink(TAVIX_STRESS_GAME_DATA, Root() / "Stress_Data");

    const int child = Start(player, {"-batchmode", "-logfile", (Root() / "log.txt").string()});
    ASSERT_GT(child, 0);
    // The thrower's report of frame 1,000 comes after the other two scripts' Updates of that frame.
    EXPECT_TRUE(WaitForOutput(child, "InvalidOperationException: Thrower: frame 1000\n"));
    ASSERT_TRUE(PlatformSignalChildProcess(child, kPlatformSignalInterrupt));
    const PlatformChildExit exit = Wait(child);
    EXPECT_TRUE(exit.exited) << "ended by signal " << exit.signal;
    EXPECT_EQ(exit.exitCode, 0);
}
} // namespace
