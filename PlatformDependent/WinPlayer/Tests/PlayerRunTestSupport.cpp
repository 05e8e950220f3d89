/*
 * Starts the built player as a child process for one test and gathers what it printed. SetUp
 * empties the test's folder, and the helpers then fill it with the executable and its data
 * folders. Run and Start send the child's output to one file there and note the log file named in
 * the arguments beforehand, so that ReadOutput can look in both places. The waiting methods poll
 * the child up to a deadline and attach the output so far to the failure they report.
 */
#include "PlatformDependent/WinPlayer/Tests/PlayerRunTestSupport.h"

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace playerrun
{
namespace
{
// Only a safety net for a player that never ends: ctest's own timeout is longer.
constexpr auto kChildDeadline = std::chrono::seconds(120);
} // namespace

// The parent folder has to exist already: an ofstream creates the file but no folders.
void WriteTextFile(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

void PlayerRunTest::SetUp()
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_Root =
        std::filesystem::path(TAVIX_PLAYER_TEST_GAMES) / (std::string(info->test_suite_name()) + "." + info->name());
    // Emptied here rather than after the test, so what a test leaves stays on disk until its next
    // run. Data folders that are symbolic links are removed as links; the shared game data they
    // point to is untouched.
    std::filesystem::remove_all(m_Root);
    std::filesystem::create_directories(m_Root);
}

std::filesystem::path PlayerRunTest::InstallPlayer(const std::string& name)
{
    // The name may be a relative path such as "folder/Game", provided the folders in it exist.
    const std::filesystem::path target = m_Root / name;
    std::error_code error;
    // A link, not a copy: the sanitizer build's executable is large. The player finds its data folder from its own
    // path, so a symbolic link (resolved to the original) would not do.
    std::filesystem::create_hard_link(TAVIX_PLAYER_EXECUTABLE, target, error);
    // A hard link cannot cross file systems, so the copy takes over then. It throws on failure,
    // which fails the test. Remove an installed player before installing the same name again: the
    // link is refused for an existing target, and copy_file refuses two names of one file.
    if (error)
        std::filesystem::copy_file(TAVIX_PLAYER_EXECUTABLE, target, std::filesystem::copy_options::overwrite_existing);
    return target;
}

std::filesystem::path PlayerRunTest::MakeDataFolder(const std::string& name, bool withMainData)
{
    const std::filesystem::path folder = m_Root / name;
    std::filesystem::create_directories(folder);
    if (withMainData)
        WriteTextFile(folder / "mainData", "");
    return folder;
}

void PlayerRunTest::AddManagedRuntime(const std::filesystem::path& dataFolder)
{
    std::filesystem::create_directory_symlink(TAVIX_PLAYER_TEST_MONO_FOLDER, dataFolder / "Mono");
}

PlayerRun PlayerRunTest::Run(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                             const std::vector<std::pair<std::string, std::string>>& environment)
{
    PlatformChildProcessOptions options;
    // The program's path takes the place of argument 0, so the test's own arguments count from 1:
    // in {"-batchmode", "x"} the "x" is argument 2.
    options.arguments.push_back(program.string());
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.environment = environment;
    bool logFileSet = false;
    for (const auto& variable : environment)
        logFileSet = logFileSet || variable.first == "TAVIX_LOG_FILE";
    // A value inherited from the shell running the tests would otherwise redirect the log. An
    // entry with an empty value counts as set and is passed on.
    if (!logFileSet)
        options.unset.push_back("TAVIX_LOG_FILE");
    options.outputPath = OutputPath().string();
    options.workingFolder = m_Root.string();

    // Only arguments are looked at: a log chosen through the environment is not noted, so
    // ReadOutput does not look for it by that name.
    NoteLogFile(arguments);
    PlayerRun run;
    const int child = PlatformStartChildProcess(options);
    if (child < 0)
    {
        ADD_FAILURE() << "could not start " << program;
        return run;
    }
    run.exit = Wait(child);
    run.output = ReadOutput();
    return run;
}

// Unlike Run, this records no failure when the start fails; the caller checks the returned ID and
// later collects the child with Wait.
int PlayerRunTest::Start(const std::filesystem::path& program, const std::vector<std::string>& arguments)
{
    PlatformChildProcessOptions options;
    options.arguments.push_back(program.string());
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.unset.push_back("TAVIX_LOG_FILE");
    options.outputPath = OutputPath().string();
    options.workingFolder = m_Root.string();
    NoteLogFile(arguments);
    return PlatformStartChildProcess(options);
}

void PlayerRunTest::NoteLogFile(const std::vector<std::string>& arguments)
{
    m_LogFile.clear();
    // Stopping one short of the end skips a trailing "-logfile" without a value, which leaves the
    // path empty and ReadOutput on the default logs. With several, the last one wins.
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i)
        if (strcasecmp(arguments[i].c_str(), "-logfile") == 0 && !arguments[i + 1].empty())
            m_LogFile = arguments[i + 1];
}

bool PlayerRunTest::WaitForOutput(int processID, const std::string& text)
{
    return WaitUntil(
        processID, [&] { return ReadOutput().find(text) != std::string::npos; }, "\"" + text + "\" in the output");
}

// Returns false also when the deadline passes. Both false paths have already added a failure with
// the output, so callers need only stop.
bool PlayerRunTest::WaitUntil(int processID, const std::function<bool()>& condition, const std::string& what)
{
    const auto deadline = std::chrono::steady_clock::now() + kChildDeadline;
    while (std::chrono::steady_clock::now() < deadline)
    {
        // Asked before the child is polled, so a condition already met counts even if the child
        // has ended by now.
        if (condition())
            return true;
        PlatformChildExit exit;
        if (PlatformPollChildProcess(processID, exit))
        {
            ADD_FAILURE() << "the player ended before " << what << "; code " << exit.exitCode << ", signal "
                          << exit.signal << ", output:\n"
                          << ReadOutput();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "no " << what << "; the player's output:\n" << ReadOutput();
    return false;
}

PlatformChildExit PlayerRunTest::Wait(int processID)
{
    const auto deadline = std::chrono::steady_clock::now() + kChildDeadline;
    PlatformChildExit exit;
    while (!PlatformPollChildProcess(processID, exit))
    {
        if (std::chrono::steady_clock::now() >= deadline)
        {
            ADD_FAILURE() << "the player did not end; output:\n" << ReadOutput();
            // The kill has to come before the blocking wait, which would otherwise last as long as
            // the stuck player.
            PlatformSignalChildProcess(processID, kPlatformSignalKill);
            return PlatformWaitChildProcess(processID);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return exit;
}

std::string PlayerRunTest::ReadOutput() const
{
    std::ostringstream text;
    auto append = [&text](const std::filesystem::path& path)
    {
        std::ifstream file(path, std::ios::binary);
        if (file)
            text << file.rdbuf();
    };
    append(OutputPath());
    if (!m_LogFile.empty())
    {
        // A relative log path is resolved against the test's folder because that is the child's
        // working folder.
        append(m_LogFile.is_absolute() ? m_LogFile : m_Root / m_LogFile);
        return text.str();
    }
    std::error_code error;
    // The test for a folder follows symbolic links, so a linked data folder is searched as well.
    // The error argument keeps a missing root from throwing when the listing is opened.
    for (const auto& entry : std::filesystem::directory_iterator(m_Root, error))
        if (entry.is_directory())
            append(entry.path() / "output_log.txt");
    return text.str();
}
} // namespace playerrun
