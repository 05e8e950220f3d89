// Input the way a user gives it: the player runs a game in its window on a private X server, a key is pressed into
// that window through the server's test-input extension, and the game's script reports that it sees the key held.

#include "PlatformDependent/WinPlayer/Tests/PlayerRunTestSupport.h"
#include "Testing/XvfbDisplay.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

using namespace playerrun;
namespace fs = std::filesystem;

namespace
{
class PlayerInputRunTest : public PlayerRunTest
{
protected:
    void SetUp() override
    {
        PlayerRunTest::SetUp();
        if (!XvfbDisplay::Available())
            GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps.sh installs it): no display for the window";
        m_Xdotool = FindProgram("xdotool");
        if (m_Xdotool.empty())
            GTEST_SKIP() << "xdotool is not installed (scripts/install-deps.sh installs it): no way to press keys";
        m_Display = std::make_unique<XvfbDisplay>();
        ASSERT_TRUE(m_Display->Started()) << "Xvfb did not start";
        m_Display->Export();
        unsetenv("SDL_VIDEODRIVER");
    }

    // Runs xdotool with the arguments to its end; its exit code and output.
    std::pair<int, std::string> Xdotool(const std::vector<std::string>& arguments)
    {
        PlatformChildProcessOptions options;
        options.arguments = {m_Xdotool.string()};
        options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
        options.outputPath = (Root() / "xdotool.txt").string();
        const int child = PlatformStartChildProcess(options);
        if (child < 0)
            return {-1, "xdotool did not start"};
        const PlatformChildExit exit = Wait(child);
        std::ifstream file(options.outputPath, std::ios::binary);
        return {exit.exited ? exit.exitCode : -1,
                std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>())};
    }

    fs::path m_Xdotool;
    std::unique_ptr<XvfbDisplay> m_Display;
};

TEST_F(PlayerInputRunTest, AKeyPressedIntoThePlayersWindowIsSeenByTheGamesScript)
{
    const fs::path player = InstallPlayer("KeyWatch");
    fs::create_directory_symlink(TAVIX_KEYWATCH_GAME_DATA, Root() / "KeyWatch_Data");
    const int child = Start(player, {"-force-opengl", "-logfile", (Root() / "log.txt").string()});
    ASSERT_GT(child, 0);
    const bool ranFrames = WaitForOutput(child, "KeyWatch: frame 1\n");

    // The player's window, found by its process; there is no window manager, so the test gives it the focus.
    std::pair<int, std::string> window = {-1, ""};
    bool seen = false;
    if (ranFrames)
    {
        window = Xdotool({"search", "--sync", "--onlyvisible", "--pid", std::to_string(child)});
        const std::string id = window.second.substr(0, window.second.find('\n'));
        if (window.first == 0 && !id.empty())
        {
            EXPECT_EQ(Xdotool({"windowfocus", "--sync", id}).first, 0);
            EXPECT_EQ(Xdotool({"keydown", "k"}).first, 0);
            seen = WaitForOutput(child, "KeyWatch: K is held\n");
            Xdotool({"keyup", "k"});
        }
    }

    ASSERT_TRUE(PlatformSignalChildProcess(child, kPlatformSignalTerminate));
    const PlatformChildExit exit = Wait(child);
    ASSERT_TRUE(ranFrames);
    EXPECT_EQ(window.first, 0) << "no window of the player: " << window.second;
    EXPECT_TRUE(seen);
    EXPECT_TRUE(exit.exited) << "ended by signal " << exit.signal << "; output:\n" << ReadOutput();
    EXPECT_EQ(exit.exitCode, 0) << ReadOutput();
    // The back end the preferences' default names was made for the window.
    EXPECT_NE(ReadOutput().find("<I> Initializing (RawInput)."), std::string::npos) << ReadOutput();
}
} // namespace
