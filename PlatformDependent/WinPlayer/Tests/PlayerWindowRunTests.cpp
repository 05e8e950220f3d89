// The demo game played the way a user plays it: no batch mode, on a private X server, so the player opens its main
// window and draws through the OpenGL device into it.

#include "PlatformDependent/WinPlayer/Tests/PlayerRunTestSupport.h"
#include "Testing/XvfbDisplay.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

using namespace playerrun;
namespace fs = std::filesystem;

namespace
{
class PlayerWindowRunTest : public PlayerRunTest
{
protected:
    void SetUp() override
    {
        PlayerRunTest::SetUp();
        if (!XvfbDisplay::Available())
            GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps.sh installs it): no display for the window";
        m_Display = std::make_unique<XvfbDisplay>();
        ASSERT_TRUE(m_Display->Started()) << "Xvfb did not start";
        // The player inherits the display, and no session bus: a bus connection made through the private server
        // would outlive the player's exit and show up as a leak there.
        m_Display->Export();
        unsetenv("SDL_VIDEODRIVER");
    }

    // What "xwininfo" says of the top-level window of that name (its exit code and output).
    std::pair<int, std::string> DescribeWindow(const fs::path& xwininfo, const std::string& name)
    {
        PlatformChildProcessOptions options;
        options.arguments = {xwininfo.string(), "-name", name};
        options.outputPath = (Root() / "xwininfo.txt").string();
        const int child = PlatformStartChildProcess(options);
        if (child < 0)
            return {-1, "xwininfo did not start"};
        const PlatformChildExit exit = Wait(child);
        std::ifstream file(options.outputPath, std::ios::binary);
        return {exit.exited ? exit.exitCode : -1,
                std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>())};
    }

    std::unique_ptr<XvfbDisplay> m_Display;
};

// The player opens its window titled with the game's product name, draws frames with the OpenGL device and, stopped
// from outside, closes the window and ends through its quit sequence.
TEST_F(PlayerWindowRunTest, TheDemoGameOpensItsWindowWithOpenGLRunsFramesAndQuitsOnAStopSignal)
{
    const fs::path player = InstallPlayer("Game");
    fs::create_directory_symlink(TAVIX_DEMO_GAME_DATA, Root() / "Game_Data");

    // The demo's data folder is shared by the tests, so the log goes to a file of this test's own.
    const int child = Start(player, {"-force-opengl", "-logfile", (Root() / "log.txt").string()});
    ASSERT_GT(child, 0);
    const bool ranFrames = WaitForOutput(child, "Orbit: frame 1");

    // The window title is set before the first frame; the window is asked for while it is still open.
    const fs::path xwininfo = FindProgram("xwininfo");
    std::pair<int, std::string> window;
    if (ranFrames && !xwininfo.empty())
        window = DescribeWindow(xwininfo, "Tavix Demo");

    ASSERT_TRUE(PlatformSignalChildProcess(child, kPlatformSignalTerminate));
    const PlatformChildExit exit = Wait(child);
    ASSERT_TRUE(ranFrames);
    EXPECT_TRUE(exit.exited) << "ended by signal " << exit.signal << "; output:\n" << ReadOutput();
    EXPECT_EQ(exit.exitCode, 0) << ReadOutput();

    const std::string output = ReadOutput();
    // The device's start report names the OpenGL back end that was forced.
    EXPECT_NE(output.find("OpenGL:\n    Version:"), std::string::npos) << output;
    EXPECT_EQ(output.find("Failed to initialize"), std::string::npos) << output;
    EXPECT_EQ(output.find("could not setup GL"), std::string::npos) << output;

    if (xwininfo.empty())
        GTEST_SKIP() << "xwininfo is not installed: the window's title was not checked";
    EXPECT_EQ(window.first, 0) << "no window titled \"Tavix Demo\": " << window.second;
    EXPECT_NE(window.second.find("\"Tavix Demo\""), std::string::npos) << window.second;
    EXPECT_NE(window.second.find("Map State: IsViewable"), std::string::npos) << window.second;
}

// A real click, made on the private X server, reaches the demo's in-game window through the player's window
// messages and the GUI event queue: its button "Drop" lifts the Crate.
TEST_F(PlayerWindowRunTest, AClickOnTheDemoWindowsButtonReachesItsOnGUI)
{
    const fs::path xdotool = FindProgram("xdotool");
    if (xdotool.empty())
        GTEST_SKIP() << "xdotool is not installed (scripts/install-deps.sh installs it): nothing can click";
    const fs::path player = InstallPlayer("Game");
    fs::create_directory_symlink(TAVIX_DEMO_GAME_DATA, Root() / "Game_Data");
    const int child = Start(player, {"-force-opengl", "-logfile", (Root() / "log.txt").string()});
    ASSERT_GT(child, 0);
    const std::string kOpens = "Demo: the window opens at ";
    const bool opened = WaitForOutput(child, kOpens);

    // The button is the window's last control: the window's bottom padding (8) and the button's margin (4) lie
    // below it, and it is at least 20 high; its middle runs across the window.
    std::string clicked = "the window did not open";
    if (opened)
    {
        const std::string output = ReadOutput();
        std::istringstream place(output.substr(output.find(kOpens) + kOpens.size()));
        float x = 0, y = 0, width = 0, height = 0;
        place >> x >> y >> width >> height;
        PlatformChildProcessOptions options;
        options.arguments = {xdotool.string(),
                             "search",
                             "--sync",
                             "--name",
                             "Tavix Demo",
                             "mousemove",
                             "--window",
                             "%1",
                             std::to_string(int(x + width / 2)),
                             std::to_string(int(y + height - 20)),
                             "click",
                             "1"};
        options.outputPath = (Root() / "xdotool.txt").string();
        const int click = PlatformStartChildProcess(options);
        const PlatformChildExit done = click > 0 ? Wait(click) : PlatformChildExit{};
        clicked = done.exited && done.exitCode == 0 ? "" : "xdotool failed";
    }
    const bool dropped = clicked.empty() && WaitForOutput(child, "Drop: the Crate is lifted to fall again");

    ASSERT_TRUE(PlatformSignalChildProcess(child, kPlatformSignalTerminate));
    const PlatformChildExit exit = Wait(child);
    ASSERT_TRUE(opened) << ReadOutput();
    ASSERT_EQ(clicked, "");
    EXPECT_TRUE(dropped) << ReadOutput();
    EXPECT_TRUE(exit.exited) << ReadOutput();
}
} // namespace
