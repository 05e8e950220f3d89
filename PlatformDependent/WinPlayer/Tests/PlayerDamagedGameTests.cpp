#include "PlatformDependent/WinPlayer/Tests/PlayerRunTestSupport.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace playerrun;
namespace fs = std::filesystem;

namespace
{
class PlayerDamagedGameTest : public PlayerRunTest
{
};

// Cuts a file to half its size, as a broken copy or download leaves it.
void CutInHalf(const fs::path& file)
{
    fs::resize_file(file, fs::file_size(file) / 2);
}

// Games written by the data writer and then placed or damaged as a user's copy may be: each either plays normally
// or is refused at start-up with a message that names what is wrong; none crashes and none loads code or files
// from outside its folder.
TEST_F(PlayerDamagedGameTest, EachGameEitherPlaysOrIsRefusedCleanly)
{
    struct Case
    {
        const char* name;
        std::string executable; // the player's path under the test's folder; its data folder sits beside it
        const char* data;       // the written game it plays
        bool copy;              // a copy of the game's data folder, else a link to it
        std::function<void(const fs::path& gameData)> damage; // what the test does to the copy
        bool plays; // plays until stopped, else start-up ends with exit code 1
        std::vector<std::string> shown;
        std::vector<std::string> absent;
    };
    const fs::path data = Root() / "Game_Data";
    const fs::path outside = Root() / "Outside";
    const Case cases[] = {
        {"an executable whose name is not UTF-8",
         "G\xFF",
         TAVIX_DEMO_GAME_DATA,
         false,
         {},
         false,
         {"Unable to load mono library from", "' is not UTF-8 text"},
         {"Orbit:"}},
        {"a game folder whose name is not UTF-8",
         "caf\xE9/Game",
         TAVIX_DEMO_GAME_DATA,
         false,
         {},
         false,
         {"The managed runtime takes UTF-8 paths only, and '", "caf\xE9/Game_Data/Managed' is not UTF-8 text"},
         {"Orbit:"}},
        {"a game folder whose name holds a colon",
         "a:b/Game",
         TAVIX_DEMO_GAME_DATA,
         false,
         {},
         true,
         {"Orbit: frame 1"},
         {"MONO_PATH", "mscorlib.dll was not found"}},
        {"a damaged native helper of the runtime",
         "Game",
         TAVIX_DEMO_GAME_DATA,
         true,
         [](const fs::path& gameData) { CutInHalf(gameData / "Mono" / "libmono-native.so"); },
         false,
         {"The runtime's native library '" + (data / "Mono" / "libmono-native.so").string() +
              "' is damaged: a segment lies past the end of the file",
          "mono: initialization failed"},
         {}},
        {"a damaged runtime library",
         "Game",
         TAVIX_DEMO_GAME_DATA,
         true,
         [](const fs::path& gameData) { CutInHalf(gameData / "Mono" / "libmono-tavix.so"); },
         false,
         {"Unable to load mono library from", "libmono-tavix.so: a segment lies past the end of the file"},
         {}},
        // "Managed/../../Outside" from "Game_Data" is the test's "Outside".
        {"a script manager naming an assembly outside Managed",
         "Game",
         TAVIX_ESCAPE_GAME_DATA,
         true,
         [&](const fs::path&)
         {
             fs::create_directories(outside);
             fs::copy_file(fs::path(TAVIX_DEMO_GAME_DATA) / "Managed" / "DemoGame.dll", outside / "DemoGame.dll");
         },
         true,
         {"The assembly name '../../Outside/DemoGame.dll' in 'mainData' leaves the folder 'Managed': the assembly is "
          "not loaded",
          "The script file named 'Orbit'"},
         {"Orbit:", "Outside/DemoGame.dll into"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        fs::remove_all(Root());
        fs::create_directories((Root() / c.executable).parent_path());
        const fs::path player = InstallPlayer(c.executable);
        const fs::path gameData = fs::path(player.string() + "_Data");
        if (c.copy)
            fs::copy(c.data, gameData, fs::copy_options::recursive);
        else
            fs::create_directory_symlink(c.data, gameData);
        if (c.damage)
            c.damage(gameData);

        // Linked games share their data folder with other tests, so the log goes to the test's own folder.
        const std::vector<std::string> arguments = {"-batchmode", "-no-dialogs", "-logfile",
                                                    (Root() / "log.txt").string()};
        std::string output;
        if (c.plays)
        {
            const int child = Start(player, arguments);
            ASSERT_GT(child, 0);
            for (const std::string& text : c.shown)
                EXPECT_TRUE(WaitForOutput(child, text)) << text << "\n" << ReadOutput();
            PlatformSignalChildProcess(child, kPlatformSignalTerminate);
            const PlatformChildExit exit = Wait(child);
            output = ReadOutput();
            EXPECT_TRUE(exit.exited && exit.exitCode == 0) << output;
        }
        else
        {
            const PlayerRun run = Run(player, arguments);
            output = run.output;
            EXPECT_TRUE(run.exit.exited && run.exit.exitCode == 1) << output;
            for (const std::string& text : c.shown)
                EXPECT_NE(output.find(text), std::string::npos) << text << "\n" << output;
        }
        for (const std::string& text : c.absent)
            EXPECT_EQ(output.find(text), std::string::npos) << text << "\n" << output;
        EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
    }
}
} // namespace
