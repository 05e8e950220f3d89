#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/LogFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
class FileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_Folder = std::filesystem::temp_directory_path() /
                   ("tavix-FileTest-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) +
                    "-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        std::filesystem::create_directories(m_Folder);
        m_Output = std::tmpfile();
        SetLogOutputOverride(m_Output);
        s_Messages.clear();
        SetScriptLogCallback(&Record, true);
    }
    void TearDown() override
    {
        SetScriptLogCallback(nullptr, false);
        SetLogOutputOverride(nullptr);
        std::fclose(m_Output);
        std::error_code error;
        std::filesystem::remove_all(m_Folder, error);
    }
    EngineString Path(const char* name) const { return EngineString((m_Folder / name).string().c_str()); }
    static void Record(const EngineString& message, const EngineString&, int) { s_Messages.emplace_back(message); }

    std::filesystem::path m_Folder;
    std::FILE* m_Output = nullptr;
    static inline std::vector<EngineString> s_Messages;
};

TEST_F(FileTest, WritesAndReadsAtPositions)
{
    File file;
    ASSERT_TRUE(file.Open(Path("data"), File::kWritePermission));
    EXPECT_TRUE(file.Write("abcdef", 6));
    EXPECT_TRUE(file.WriteAt(2, "XY", 2));
    EXPECT_TRUE(file.Write("!", 1)); // continues after the positioned write
    EXPECT_TRUE(file.Close());
    EXPECT_TRUE(file.GetPath().empty());

    ASSERT_TRUE(file.Open(Path("data"), File::kAppendPermission));
    EXPECT_EQ(file.GetPosition(), 6u);
    EXPECT_TRUE(file.Write("gh", 2));
    file.Close();

    EXPECT_EQ(FileSizeOf(Path("data")), 8u);
    ASSERT_TRUE(file.Open(Path("data"), File::kReadPermission));
    char buffer[8] = {};
    EXPECT_EQ(file.ReadAt(0, buffer, 8), 8u);
    EXPECT_EQ(std::string(buffer, 8), "abXY!fgh");
    // A read that falls short answers 0 rather than the bytes it got.
    EXPECT_EQ(file.ReadAt(6, buffer, 4), 0u);
    EXPECT_TRUE(s_Messages.empty());
}

TEST_F(FileTest, FailuresAnswerFalseOrZero)
{
    File file;
    char buffer[4];
    EXPECT_FALSE(file.Open(Path("missing"), File::kReadPermission));
    EXPECT_FALSE(file.Open(Path(""), File::kReadPermission)); // the folder itself
    EXPECT_EQ(file.ReadAt(0, buffer, 4), 0u);
    EXPECT_FALSE(file.Write("x", 1));
    ASSERT_EQ(s_Messages.size(), 1u);
    EXPECT_EQ(s_Messages[0], "Reading failed because the file was not opened");

    EXPECT_EQ(FileSizeOf(Path("missing")), 0u);
    EXPECT_EQ(FileSizeOf(Path("")), 0u);
    EXPECT_FALSE(ReadFileRange(Path("missing"), buffer, 0, 4));
}

TEST_F(FileTest, ReadFileRangeReadsExactlyTheRange)
{
    File file;
    ASSERT_TRUE(file.Open(Path("data"), File::kWritePermission));
    file.Write("0123456789", 10);
    file.Close();
    char buffer[4] = {};
    EXPECT_TRUE(ReadFileRange(Path("data"), buffer, 6, 4));
    EXPECT_EQ(std::string(buffer, 4), "6789");
    EXPECT_FALSE(ReadFileRange(Path("data"), buffer, 7, 4));
}

TEST_F(FileTest, RelativePathsResolveAgainstTheBaseFolder)
{
    struct Case
    {
        const char* path;
        const char* expected;
    };
    SetBaseFolder("/game/Data");
    for (const Case& c : {Case{"/abs/file", "/abs/file"}, Case{"\\server\\file", "\\server\\file"},
                          Case{"C:/Games/file", "C:/Games/file"}, Case{"level0", "/game/Data/level0"},
                          Case{"Managed/a.dll", "/game/Data/Managed/a.dll"}})
        EXPECT_EQ(MakeAbsolutePath(c.path), c.expected) << c.path;
    SetBaseFolder("");
    EXPECT_EQ(MakeAbsolutePath("level0"), "level0");
}
} // namespace
