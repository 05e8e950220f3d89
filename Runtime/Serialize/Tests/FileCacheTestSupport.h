#pragma once
// Shared by the file-cache and resource-image tests: a temporary folder with files written through the engine's
// File, and a recorder of the messages the log call receives.

#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/LogFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// Bytes 0, 1, 2, ... wrapping at 251, so no two nearby positions hold the same value.
inline std::vector<std::uint8_t> PatternBytes(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = std::uint8_t(i % 251);
    return bytes;
}

// A fresh folder under the temporary folder, removed with everything in it at the end of the test.
class TemporaryFolder
{
public:
    TemporaryFolder()
    {
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        m_Path = std::filesystem::temp_directory_path() /
                 ("tavix-" + std::string(test->test_suite_name()) + "-" + test->name() + "-" +
                  std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                  std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        std::filesystem::create_directories(m_Path);
    }
    ~TemporaryFolder()
    {
        std::error_code error;
        std::filesystem::remove_all(m_Path, error);
    }
    // Writes the bytes to name in the folder with the engine's File; returns the file's path.
    EngineString Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const
    {
        const EngineString path = Path(name);
        File file;
        EXPECT_TRUE(file.Open(path, File::kWritePermission));
        EXPECT_TRUE(bytes.empty() || file.Write(bytes.data(), bytes.size()));
        EXPECT_TRUE(file.Close());
        return path;
    }
    EngineString Path(const std::string& name) const { return EngineString((m_Path / name).string().c_str()); }

private:
    std::filesystem::path m_Path;
};

// Records every message given to the log call while it lives; the log output goes to a temporary file.
class LogRecorder
{
public:
    LogRecorder()
    {
        s_Messages.clear();
        m_Output = std::tmpfile();
        SetLogOutputOverride(m_Output);
        SetScriptLogCallback(&Record, true);
    }
    ~LogRecorder()
    {
        SetScriptLogCallback(nullptr, false);
        SetLogOutputOverride(nullptr);
        if (m_Output != nullptr)
            std::fclose(m_Output);
    }
    const std::vector<std::string>& Messages() const { return s_Messages; }
    int Count(const std::string& message) const
    {
        int count = 0;
        for (const std::string& logged : s_Messages)
            count += logged == message;
        return count;
    }

private:
    static void Record(const EngineString& message, const EngineString&, int)
    {
        s_Messages.emplace_back(message.c_str());
    }
    static inline std::vector<std::string> s_Messages;
    std::FILE* m_Output;
};

inline std::string CorruptedMessage(const std::string& path)
{
    return "The file '" + path + "' is corrupted! Remove it and launch tavix again!\n[Position out of bounds!]";
}
