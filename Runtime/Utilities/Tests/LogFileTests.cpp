/*
 * Tests where the log goes: the configured path, the environment variable that can replace it, the
 * query that decides whether a player log is wanted, and the redirection of the standard streams.
 * These settings belong to the process, so TearDown() resets them after each test. Tests that
 * really redirect run in a child process through EXPECT_EXIT, which checks the exit code and what
 * still reaches the parent's standard error.
 */
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/LogFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace
{
std::string UniqueTempPath(const char* name)
{
    std::random_device random;
    // The random number keeps runs that share a temporary folder from using each other's files.
    return testing::TempDir() + "tavix_log_" + std::to_string(random()) + "_" + name;
}

std::string FileText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class LogFileTest : public testing::Test
{
protected:
    // In this style the child starts the test program afresh and runs the test from its beginning
    // up to the checked statement, instead of continuing from a bare fork.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    void TearDown() override
    {
        unsetenv("TAVIX_LOG_FILE");
        SetLogPath("");
        SetLogFileHooks(nullptr);
        CloseLog();
    }
};

TEST_F(LogFileTest, EnvironmentVariableReplacesOnlyALogPathThatIsOn)
{
    EXPECT_EQ(SetLogPath("Data/output_log.txt"), "Data/output_log.txt");
    // An empty variable counts as not set, so the given path stays.
    setenv("TAVIX_LOG_FILE", "", 1);
    EXPECT_EQ(SetLogPath("Data/output_log.txt"), "Data/output_log.txt");
    setenv("TAVIX_LOG_FILE", "/elsewhere/log.txt", 1);
    EXPECT_EQ(SetLogPath("Data/output_log.txt"), "/elsewhere/log.txt");
    EXPECT_EQ(GetLogPath(), "/elsewhere/log.txt");
    // The variable is still set here, yet an empty or null path means logging is off and must stay
    // off.
    EXPECT_EQ(SetLogPath(""), "");
    EXPECT_EQ(SetLogPath(nullptr), "");
}

int s_QueryCalls;
int s_QueryAnswer;
int CountingQuery()
{
    ++s_QueryCalls;
    return s_QueryAnswer;
}

TEST_F(LogFileTest, OutputIsDecidedOnlyOnceThePlayerSettingsAnswer)
{
    EXPECT_EQ(GetLogFile(), stdout); // nothing registered

    s_QueryCalls = 0;
    // The query answers -1 while the settings are not known, 0 for no player log and 1 for one.
    // Only 0 and 1 are remembered.
    s_QueryAnswer = -1;
    static const LogFileHooks kHooks = {&CountingQuery};
    SetLogFileHooks(&kHooks);
    EXPECT_EQ(GetLogFile(), stdout);
    EXPECT_EQ(GetLogFile(), stdout);
    EXPECT_EQ(s_QueryCalls, 2); // not decided yet: asked again every time

    s_QueryAnswer = 0;
    EXPECT_EQ(GetLogFile(), stdout);
    EXPECT_EQ(GetLogFile(), stdout);
    // Two calls were made while undecided and one more got the answer 0; the second call after
    // that used the remembered decision. CloseLog() then forces a fourth.
    EXPECT_EQ(s_QueryCalls, 3); // decided

    CloseLog(); // forgets the decision
    EXPECT_EQ(GetLogFile(), stdout);
    EXPECT_EQ(s_QueryCalls, 4);
}

TEST_F(LogFileTest, OverrideTakesPrecedence)
{
    std::FILE* stream = std::tmpfile();
    SetLogOutputOverride(stream);
    EXPECT_EQ(GetLogFile(), stream);
    SetLogOutputOverride(nullptr);
    EXPECT_EQ(GetLogFile(), stdout);
    std::fclose(stream);
}

// Redirection changes the process's standard streams, so it runs in a child process. The child writes to both
// standard streams while redirected, closes the log and writes once more to standard error: only that last line may
// reach the parent, and the file must hold the rest, appended to what it held.
TEST_F(LogFileTest, PlayerLogRedirectsBothStandardStreamsUntilClosed)
{
    std::string path = UniqueTempPath("redirect.txt");
    {
        // The temporary stream closes at the end of the statement, so the text is in the file
        // before the log appends to it.
        std::ofstream(path) << "old run\n";
    }
    EXPECT_EXIT(
        {
            SetLogPath(path.c_str());
            static const LogFileHooks kWantsPlayerLog = {[] { return 1; }};
            SetLogFileHooks(&kWantsPlayerLog);
            LogMessage("Hello", 0, "a.cpp", 12, kLog);
            std::fprintf(stderr, "to stderr\n");
            std::printf("to stdout\n");
            CloseLog();
            SetLogFileHooks(nullptr);
            std::fprintf(stderr, "restored\n");
            std::string expected = "old run\nHello\n \n(Filename: a.cpp Line: 12)\n\nto stderr\nto stdout\n";
            std::exit(FileText(path) == expected ? 0 : 1);
        },
        testing::ExitedWithCode(0), testing::Eq("restored\n"));
    std::filesystem::remove(path);
}

TEST_F(LogFileTest, LogFileThatCannotBeOpenedLeavesStandardOutput)
{
    // The folder doesn't exist, so opening fails. Standard error must still reach the parent and
    // GetLogFile() must still return stdout.
    EXPECT_EXIT(
        {
            SetLogPath("/nonexistent-folder-for-tavix-tests/log.txt");
            RedirectOutputToLogFile();
            std::fprintf(stderr, "still here\n");
            std::exit(GetLogFile() == stdout ? 0 : 1);
        },
        testing::ExitedWithCode(0), testing::Eq("still here\n"));
}

TEST_F(LogFileTest, EnvironmentVariableWithLoggingOffUsesNoLogFile)
{
    std::string path = UniqueTempPath("env.txt");
    // An existing file would mean that the variable had switched on a log that the empty path had
    // switched off.
    EXPECT_EXIT(
        {
            setenv("TAVIX_LOG_FILE", path.c_str(), 1);
            SetLogPath("");
            RedirectOutputToLogFile();
            std::fprintf(stderr, "not redirected\n");
            std::exit(std::filesystem::exists(path) ? 1 : 0);
        },
        testing::ExitedWithCode(0), testing::Eq("not redirected\n"));
}
} // namespace
