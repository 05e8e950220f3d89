#pragma once
// Running the built player executable on data folders made for one test: each test gets a folder of its own under
// the build tree with the player linked into it under a name of the test's choosing, and reads back the exit code
// and everything the player printed.

#include "PlatformDependent/PlatformChildProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace playerrun
{
struct PlayerRun
{
    PlatformChildExit exit;
    std::string output; // standard output and standard error together, then the log file
};

class PlayerRunTest : public ::testing::Test
{
protected:
    void SetUp() override;

    // The test's own folder, emptied at the start of the test.
    const std::filesystem::path& Root() const { return m_Root; }
    // Puts the player executable into the test's folder under the name; returns its path.
    std::filesystem::path InstallPlayer(const std::string& name);
    // Makes a data folder in the test's folder; with mainData a placeholder "mainData" file is put in it (enough for
    // the player to take the folder; start-up stops before reading it).
    std::filesystem::path MakeDataFolder(const std::string& name, bool withMainData);
    // Gives the data folder the managed runtime the scripting tests assemble.
    void AddManagedRuntime(const std::filesystem::path& dataFolder);

    // Runs the program to its end with the arguments and environment changes; "TAVIX_LOG_FILE" is unset unless
    // the test sets it.
    PlayerRun Run(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                  const std::vector<std::pair<std::string, std::string>>& environment = {});
    // Starts the program without waiting; its output goes to OutputPath().
    int Start(const std::filesystem::path& program, const std::vector<std::string>& arguments);
    // Waits until the output holds the text or the child ended; false when the child ended first.
    bool WaitForOutput(int processID, const std::string& text);
    // Waits until the condition holds or the child ended; false when the child ended first.
    bool WaitUntil(int processID, const std::function<bool()>& condition, const std::string& what = "the condition");
    // Waits for the child's end.
    PlatformChildExit Wait(int processID);
    std::filesystem::path OutputPath() const { return m_Root / "output.txt"; }
    // Everything the player printed: what reached standard output before the log decided where it goes, then the
    // log file it went to (the "-logfile" of the last start, else "output_log.txt" of any data folder).
    std::string ReadOutput() const;

private:
    // Remembers the log file the arguments name.
    void NoteLogFile(const std::vector<std::string>& arguments);

    std::filesystem::path m_Root;
    std::filesystem::path m_LogFile;
};

// Writes the text into the file, creating or truncating it.
void WriteTextFile(const std::filesystem::path& path, const std::string& text);
} // namespace playerrun
