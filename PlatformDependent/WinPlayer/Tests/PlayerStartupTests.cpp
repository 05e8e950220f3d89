#include "PlatformDependent/WinPlayer/Tests/PlayerRunTestSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace playerrun;
namespace fs = std::filesystem;

namespace
{
class PlayerStartupTest : public PlayerRunTest
{
};

TEST_F(PlayerStartupTest, WithoutADataFolderStartupFailsWithTheFolderItLookedFor)
{
    const fs::path player = InstallPlayer("Game");
    MakeDataFolder("Game_Data", false); // no mainData: not a data folder

    PlayerRun run = Run(player, {});
    EXPECT_TRUE(run.exit.exited);
    EXPECT_EQ(run.exit.exitCode, 1);
    EXPECT_NE(run.output.find("There should be 'Game_Data'\r\nfolder next to the executable"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("Data folder not found"), std::string::npos) << run.output;

    // Either switch keeps the dialog away; the failure and its details stay.
    for (const char* option : {"-silent-crashes", "-no-dialogs"})
    {
        run = Run(player, {option});
        EXPECT_EQ(run.exit.exitCode, 1) << option;
        EXPECT_EQ(run.output.find("Data folder not found"), std::string::npos) << option << run.output;
        EXPECT_NE(run.output.find("There should be 'Game_Data'"), std::string::npos) << option << run.output;
    }
}

// Which data folder the player took shows in which old log it deleted: each start removes the previous log.
TEST_F(PlayerStartupTest, TheExecutablesOwnDataFolderIsPreferredAndSkippedWithoutMainData)
{
    struct Case
    {
        bool namedHasMainData;
        bool plainHasMainData;
        const char* chosen;
    };
    for (const Case& c : {Case{true, true, "Game_Data"}, Case{false, true, "Data"}})
    {
        fs::remove_all(Root() / "Game_Data");
        fs::remove_all(Root() / "Data");
        const fs::path player = InstallPlayer("Game.x86_64");
        for (const char* name : {"Game_Data", "Data"})
        {
            const bool withMainData = std::string(name) == "Data" ? c.plainHasMainData : c.namedHasMainData;
            WriteTextFile(MakeDataFolder(name, withMainData) / "output_log.txt", "old");
        }

        PlayerRun run = Run(player, {"-no-dialogs"});
        EXPECT_EQ(run.exit.exitCode, 1) << run.output; // no managed runtime in either folder
        for (const char* name : {"Game_Data", "Data"})
            EXPECT_EQ(fs::exists(Root() / name / "output_log.txt"), std::string(name) != c.chosen) << name;
        fs::remove(player);
    }
}

// Removes everything in the open folder by names relative to it, since whole paths of the deepest entries may be
// longer than the system takes. Takes over the descriptor.
void RemoveContents(int folder)
{
    DIR* listing = fdopendir(folder);
    if (listing == nullptr)
    {
        close(folder);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(listing))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    for (const std::string& name : names)
    {
        const int child = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child >= 0)
        {
            RemoveContents(child);
            unlinkat(folder, name.c_str(), AT_REMOVEDIR);
        }
        else
            unlinkat(folder, name.c_str(), 0);
    }
    closedir(listing);
}

// A game folder of the given length in bytes under the test's folder, made of components this system accepts, and
// removed with all the test put in it however the test ends: tools that take whole paths (a worktree's or build
// folder's removal) fail on what is left that deep.
class ScopedDeepFolder
{
public:
    ScopedDeepFolder(const fs::path& root, std::size_t length) : m_Root(root), m_Path(root)
    {
        while (m_Path.string().size() < length)
        {
            const std::size_t missing = length - m_Path.string().size() - 1; // one byte for the separator
            m_Path /= std::string(std::min<std::size_t>(missing, 200), 'd');
        }
        m_Top = *fs::relative(m_Path, m_Root).begin();
        fs::create_directories(m_Path);
    }
    ~ScopedDeepFolder()
    {
        const int root = open(m_Root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (root < 0)
            return;
        const int top = openat(root, m_Top.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (top >= 0)
        {
            RemoveContents(top);
            unlinkat(root, m_Top.c_str(), AT_REMOVEDIR);
        }
        close(root);
    }
    ScopedDeepFolder(const ScopedDeepFolder&) = delete;
    ScopedDeepFolder& operator=(const ScopedDeepFolder&) = delete;

    const fs::path& Path() const { return m_Path; }

private:
    fs::path m_Root;
    fs::path m_Top; // the first folder below the root
    fs::path m_Path;
};

// Paths this system takes whole: a game folder past the 1,040 units of the wide form, or whose name is not UTF-8.
// Which data folder the player took shows in the old log it deleted; it stops later, for want of a runtime.
TEST_F(PlayerStartupTest, LongAndNonUtf8GameFoldersAreFound)
{
    const ScopedDeepFolder deep(Root(), 1100);
    for (const fs::path& folder : {deep.Path(), Root() / "caf\xE9 \xFF"})
    {
        fs::create_directories(folder / "Game_Data");
        const fs::path player = InstallPlayer(fs::relative(folder / "Game", Root()).string());
        WriteTextFile(folder / "Game_Data" / "mainData", "");
        WriteTextFile(folder / "Game_Data" / "output_log.txt", "old");

        PlayerRun run = Run(player, {"-no-dialogs"});
        EXPECT_EQ(run.exit.exitCode, 1) << run.output;
        EXPECT_EQ(run.output.find("There should be"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("Unable to load mono library from"), std::string::npos) << run.output;
        EXPECT_FALSE(fs::exists(folder / "Game_Data" / "output_log.txt")) << folder.string().size();
    }
}

// A data folder whose files cannot be named within the system's path limit is reported as such, not as missing.
TEST_F(PlayerStartupTest, ADataFolderPathTooLongForTheSystemIsReportedAsSuch)
{
    // The executable's own path fits; "<folder>/Game_Data/mainData" is 14 bytes longer and does not.
    const ScopedDeepFolder deep(Root(), 4080);
    const fs::path& folder = deep.Path();
    const fs::path player = InstallPlayer(fs::relative(folder / "Game", Root()).string());
    fs::create_directory(folder / "Game_Data");
    {
        // Only a relative path can name the file.
        const fs::path working = fs::current_path();
        fs::current_path(folder / "Game_Data");
        WriteTextFile("mainData", "");
        fs::current_path(working);
    }

    PlayerRun run = Run(player, {"-no-dialogs"});
    EXPECT_EQ(run.exit.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("The data folder's path cannot be converted for the system (longer than 4095 bytes)"),
              std::string::npos)
        << run.output.substr(0, 300);
    EXPECT_EQ(run.output.find("There should be"), std::string::npos);
}

TEST_F(PlayerStartupTest, LogFileOptionsAndTheEnvironmentChooseTheLogThatIsStartedAfresh)
{
    const fs::path player = InstallPlayer("Game");
    const fs::path data = MakeDataFolder("Game_Data", true);
    const fs::path defaultLog = data / "output_log.txt";
    const fs::path optionLog = Root() / "option.txt";
    const fs::path environmentLog = Root() / "environment.txt";

    struct Case
    {
        std::vector<std::string> arguments;
        const char* environment; // null: unset
        fs::path deleted;        // empty: none
    };
    const Case cases[] = {
        {{}, nullptr, defaultLog},
        {{"-NoLog"}, nullptr, {}}, // options ignore case
        {{"-logfile", optionLog.string()}, nullptr, optionLog},
        {{"-logfile"}, nullptr, defaultLog}, // no value: the default
        {{"-logfile", optionLog.string()}, environmentLog.c_str(), environmentLog},
        {{"-nolog"}, environmentLog.c_str(), {}}, // the variable never turns the log on
        {{}, "", defaultLog},                     // an empty variable changes nothing
    };
    for (const Case& c : cases)
    {
        for (const fs::path& log : {defaultLog, optionLog, environmentLog})
            WriteTextFile(log, "old");
        std::vector<std::pair<std::string, std::string>> environment;
        if (c.environment != nullptr)
            environment.emplace_back("TAVIX_LOG_FILE", c.environment);
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.begin(), "-no-dialogs");

        PlayerRun run = Run(player, arguments, environment);
        EXPECT_EQ(run.exit.exitCode, 1) << run.output;
        for (const fs::path& log : {defaultLog, optionLog, environmentLog})
            EXPECT_EQ(fs::exists(log), log != c.deleted) << log << " after " << ::testing::PrintToString(c.arguments);
    }
}

TEST_F(PlayerStartupTest, ADataFolderWithoutTheManagedRuntimeFailsToLoadIt)
{
    const fs::path player = InstallPlayer("Game");
    MakeDataFolder("Game_Data", true);

    PlayerRun run = Run(player, {"-nolog"});
    EXPECT_EQ(run.exit.exitCode, 1);
    EXPECT_NE(run.output.find("Unable to load mono library from"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Failed to load mono"), std::string::npos) << run.output;
}
// A cleaned log that cannot be opened (no path given, or an unwritable one) is left out with a warning; start-up
// goes on as without it.
TEST_F(PlayerStartupTest, ACleanedLogThatCannotBeOpenedIsLeftOut)
{
    const fs::path player = InstallPlayer("Game");
    MakeDataFolder("Game_Data", true);
    const fs::path cleanedLog = Root() / "cleaned.txt";

    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"-nolog", "-cleanedLogFile"},
          std::vector<std::string>{"-cleanedLogFile", (Root() / "missing" / "cleaned.txt").string(), "-nolog"}})
    {
        PlayerRun run = Run(player, arguments);
        EXPECT_TRUE(run.exit.exited) << run.output;
        EXPECT_EQ(run.exit.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find("Could not open the cleaned log file"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("Failed to load mono"), std::string::npos) << run.output;
    }

    PlayerRun run = Run(player, {"-cleanedLogFile", cleanedLog.string(), "-nolog"});
    EXPECT_EQ(run.exit.exitCode, 1) << run.output;
    EXPECT_TRUE(fs::exists(cleanedLog));
    EXPECT_EQ(run.output.find("Could not open the cleaned log file"), std::string::npos) << run.output;
}
} // namespace
