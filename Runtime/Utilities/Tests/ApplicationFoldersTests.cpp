/*
 * Checks how company and product names become a per-user folder, and how the script-facing paths
 * are put together from registered providers and environment variables. Each test works below its
 * own temporary base folder, which the fixture makes before the test and deletes after it.
 * MakeCompanyProductFolder is driven directly with awkward names first; the last test then reaches
 * the same folder layout through the hooks, XDG_DATA_HOME, HOME and TMPDIR. The hooks are global
 * state, so teardown has to clear them.
 */
#include "Runtime/Utilities/ApplicationFolders.h"
#include "Testing/ScopedEnvironmentVariable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace fs = std::filesystem;

namespace
{
class ApplicationFoldersTest : public testing::Test
{
protected:
    void SetUp() override
    {
        std::random_device random;
        // The random suffix keeps test processes that run at the same time out of each other's
        // folders.
        m_Base = fs::path(testing::TempDir()) / ("tavix_folders_" + std::to_string(random()));
        fs::create_directories(m_Base);
    }
    void TearDown() override
    {
        // Without this reset the providers of one test would still answer in the next.
        SetApplicationFolderHooks(nullptr);
        fs::remove_all(m_Base);
    }
    EngineString Base() const { return EngineString(m_Base.string().c_str()); }

    fs::path m_Base;
};

TEST_F(ApplicationFoldersTest, FolderIsMadeFromSanitizedNames)
{
    EngineString path = MakeCompanyProductFolder(Base(), "My Co.", "Game: The Sequel");
    // The dot and the colon each become an underscore, while spaces stay.
    EXPECT_EQ(path, Base() + "/My Co_/Game_ The Sequel");
    EXPECT_TRUE(fs::is_directory(path.c_str()));
}

TEST_F(ApplicationFoldersTest, FolderOfAnOlderPlayerIsFoundAgain)
{
    // For "a.b" the older form is "a._" and the current one "a_b"; the older folder wins when it
    // exists.
    fs::create_directories(m_Base / "a._" / "Game");
    EXPECT_EQ(MakeCompanyProductFolder(Base(), "a.b", "Game"), Base() + "/a._/Game");
    // Without the old folder the current sanitising applies.
    EXPECT_EQ(MakeCompanyProductFolder(Base(), "c.d", "Game"), Base() + "/c_d/Game");
}

TEST_F(ApplicationFoldersTest, NamesThatWouldLeaveTheFolderAreRefused)
{
    // An old folder reached by the legacy sanitiser's kept separator is not used.
    fs::create_directories(m_Base / "x" / "__" / "Game");
    // The slash and both dots turn into one underscore each, so "x/.." gives the single name
    // "x___".
    EXPECT_EQ(MakeCompanyProductFolder(Base(), "x/..", "Game"), Base() + "/x___/Game");

    for (const char* company : {"", "line\nbreak", "tab\tname"})
        EXPECT_EQ(MakeCompanyProductFolder(Base(), company, "Game"), "") << company;
    EXPECT_EQ(MakeCompanyProductFolder(Base(), "Co", ""), "");
    EXPECT_EQ(MakeCompanyProductFolder("", "Co", "Game"), "");
    for (const char* name : {"..", "/etc", "../../x"})
    {
        EngineString path = MakeCompanyProductFolder(Base(), name, name);
        // These names are rewritten, not refused, so a folder must come back.
        ASSERT_FALSE(path.empty()) << name;
        EXPECT_EQ(path.find(".."), EngineString::npos) << path.c_str();
        // Comparing with the separator included rules out a sibling whose name merely starts like
        // the base folder.
        EXPECT_EQ(path.compare(0, Base().size() + 1, Base() + "/"), 0) << path.c_str();
    }
}

TEST_F(ApplicationFoldersTest, FolderThatCannotBeCreatedGivesEmpty)
{
    {
        // A regular file named like the company folder stands in the way of creating it.
        std::FILE* blocker = std::fopen((m_Base / "Co").c_str(), "w");
        std::fclose(blocker);
    }
    EXPECT_EQ(MakeCompanyProductFolder(Base(), "Co", "Game"), "");
}

TEST_F(ApplicationFoldersTest, ScriptFoldersUseTheRegisteredProvidersAndTheUserFolders)
{
    // Static storage lets the lambdas use the string without a capture, which they need to convert
    // to plain function pointers.
    static std::string dataFolder;
    dataFolder = (m_Base / "Game_Data").string();
    static const ApplicationFolderHooks kHooks = {
        [] { return EngineString(dataFolder.c_str()); },
        [] { return EngineString("/project"); },
        [] { return EngineString("Co"); },
        [] { return EngineString("Game"); },
    };
    SetApplicationFolderHooks(&kHooks);

    EXPECT_EQ(GetDataPath(), dataFolder.c_str());
    EXPECT_EQ(GetStreamingAssetsPath(), (dataFolder + "/StreamingAssets").c_str());
    EXPECT_EQ(ProjectFolderString(), "/project");

    ScopedEnvironmentVariable dataHome("XDG_DATA_HOME", (m_Base / "data").c_str());
    // The trailing slash must not show up as a double separator in the result.
    ScopedEnvironmentVariable temporary("TMPDIR", (m_Base / "tmp/").c_str());
    EXPECT_EQ(GetPersistentDataPath(), Base() + "/data/Co/Game");
    EXPECT_EQ(GetTemporaryCachePath(), Base() + "/tmp/Co/Game");
    EXPECT_TRUE(fs::is_directory(m_Base / "data" / "Co" / "Game"));

    // A relative XDG value is ignored in favour of the home folder.
    {
        ScopedEnvironmentVariable relativeDataHome("XDG_DATA_HOME", "relative");
        ScopedEnvironmentVariable home("HOME", (m_Base / "home").c_str());
        EXPECT_EQ(GetPersistentDataPath(), Base() + "/home/.local/share/Co/Game");
    }

    SetApplicationFolderHooks(nullptr);
    EXPECT_EQ(GetDataPath(), "");
    EXPECT_EQ(GetPersistentDataPath(), ""); // no names: refused
}
} // namespace
