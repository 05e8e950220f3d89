#pragma once
// A fresh folder under the system temporary folder for one test, removed with everything in it at the end. The name
// holds the test's suite and name and a random suffix, so test processes running at the same time never share one.

#include "Runtime/Utilities/File.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

class TemporaryFolder
{
public:
    TemporaryFolder()
    {
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        std::string stem = "tavix-";
        stem += test != nullptr ? test->test_suite_name() : "none";
        stem += "-";
        stem += test != nullptr ? test->name() : "none";
        // Parameterized suites and tests carry '/' in their names.
        for (char& c : stem)
            if (c == '/' || c == '\\')
                c = '_';
        std::random_device random;
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 100; ++attempt)
        {
            m_Path = base / (stem + "-" + std::to_string(random()) + std::to_string(random()));
            std::error_code error;
            if (std::filesystem::create_directory(m_Path, error))
                return;
            if (error)
                break;
        }
        ADD_FAILURE() << "Could not make a temporary folder " << m_Path;
    }
    ~TemporaryFolder()
    {
        std::error_code error;
        std::filesystem::remove_all(m_Path, error);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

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
    const std::filesystem::path& Root() const { return m_Path; }

private:
    std::filesystem::path m_Path;
};
