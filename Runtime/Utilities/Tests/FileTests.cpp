#include "PlatformDependent/PlatformFile.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/LogFile.h"
#include "Testing/LogCapture.h"
#include "Testing/NamedPipeWatch.h"
#include "Testing/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

class FileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_Folder = m_TemporaryFolder.Root();
        s_Messages.clear();
        SetScriptLogCallback(&Record, true);
    }
    void TearDown() override
    {
        SetScriptLogCallback(nullptr, false);
        SetBaseFolder("");
        std::error_code error;
        fs::permissions(m_Folder, fs::perms::owner_all, fs::perm_options::add, error);
    }
    EngineString Path(const char* name) const { return EngineString((m_Folder / name).string().c_str()); }
    void MakeFile(const char* name, const std::string& bytes = "x") const
    {
        std::ofstream(m_Folder / name, std::ios::binary) << bytes;
    }
    static void Record(const EngineString& message, const EngineString&, int) { s_Messages.emplace_back(message); }

    TemporaryFolder m_TemporaryFolder; // removed with everything in it after TearDown
    fs::path m_Folder;
    LogCapture m_Log; // the log output, ConsolePrintf included
    static inline std::vector<EngineString> s_Messages;
};

TEST_F(FileTest, WritesAndReadsAtPositions)
{
    File file;
    ASSERT_TRUE(file.Open(Path("data"), File::kWritePermission));
    EXPECT_TRUE(file.Write("abcdef", 6));
    EXPECT_TRUE(file.WriteAt(2, "XY", 2));
    EXPECT_TRUE(file.Write("!", 1)); // continues after the positioned write
    EXPECT_EQ(file.GetPosition(), 5);
    EXPECT_TRUE(file.Close());
    EXPECT_TRUE(file.GetPath().empty());

    ASSERT_TRUE(file.Open(Path("data"), File::kAppendPermission));
    EXPECT_EQ(file.GetPosition(), 6);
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
    EXPECT_EQ(file.GetPath(), Path("missing"));               // kept for messages
    EXPECT_FALSE(file.Open(Path(""), File::kReadPermission)); // the folder itself
    EXPECT_FALSE(file.Open(Path("data"), 4));                 // no such mode
    EXPECT_FALSE(fs::exists(m_Folder / "data"));
    EXPECT_EQ(file.ReadAt(0, buffer, 4), 0u);
    EXPECT_FALSE(file.Write("x", 1));
    EXPECT_FALSE(file.WriteAt(0, "x", 1));
    ASSERT_EQ(s_Messages.size(), 3u);
    EXPECT_EQ(s_Messages[0], "Reading failed because the file was not opened");
    EXPECT_EQ(s_Messages[1], "Writing failed because the file was not opened");
    EXPECT_EQ(s_Messages[2], "Writing failed because the file was not opened");

    EXPECT_EQ(FileSizeOf(Path("missing")), 0u);
    EXPECT_EQ(FileSizeOf(Path("")), 0u);
    EXPECT_FALSE(ReadFileRange(Path("missing"), buffer, 0, 4));
}

TEST_F(FileTest, ReadAtSeeksOnlyWhenThePositionIsNotTheCachedOne)
{
    MakeFile("data", "0123456789abcdefghij");
    File file;
    ASSERT_TRUE(file.Open(Path("data"), File::kReadPermission));
    char buffer[10];
    const std::uint64_t seeks = PlatformFileSeekCount();
    EXPECT_EQ(file.ReadAt(0, buffer, 10), 10u);
    EXPECT_EQ(file.ReadAt(10, buffer, 10), 10u);
    EXPECT_EQ(std::string(buffer, 10), "abcdefghij");
    EXPECT_EQ(PlatformFileSeekCount(), seeks); // both reads continued where the file stood

    // A read past the end fails and forgets the position, so the next read seeks even to where it stood.
    EXPECT_EQ(file.ReadAt(15, buffer, 10), 0u);
    EXPECT_EQ(file.GetPosition(), -1);
    EXPECT_EQ(PlatformFileSeekCount(), seeks + 1);
    EXPECT_EQ(file.ReadAt(5, buffer, 3), 3u);
    EXPECT_EQ(std::string(buffer, 3), "567");
    EXPECT_EQ(PlatformFileSeekCount(), seeks + 2);
    EXPECT_EQ(file.GetPosition(), 8);
}

// Write goes where the file pointer stands. After a failed access that place is unknown, and a failed write moves it
// by an unknown amount: either way the cached position must not claim to know it, or the next positioned access
// would skip its seek and touch the wrong bytes.
TEST_F(FileTest, WriteKeepsTheCachedPositionRight)
{
    MakeFile("data", "0123456789");
    File file;
    ASSERT_TRUE(file.Open(Path("data"), File::kReadWritePermission));
    char buffer[4] = {};
    EXPECT_EQ(file.ReadAt(8, buffer, 4), 0u); // short: the pointer is now at the end
    ASSERT_EQ(file.GetPosition(), -1);
    EXPECT_TRUE(file.Write("AB", 2)); // appended at the pointer
    EXPECT_EQ(file.GetPosition(), -1);
    EXPECT_EQ(file.ReadAt(1, buffer, 2), 2u);
    EXPECT_EQ(std::string(buffer, 2), "12");
    EXPECT_EQ(file.ReadAt(10, buffer, 2), 2u);
    EXPECT_EQ(std::string(buffer, 2), "AB");
    file.Close();

    // A failed write (the file is open for reading only) leaves the position unknown too.
    ASSERT_TRUE(file.Open(Path("data"), File::kReadPermission));
    EXPECT_EQ(file.ReadAt(0, buffer, 4), 4u);
    EXPECT_FALSE(file.Write("x", 1));
    EXPECT_EQ(file.GetPosition(), -1);
    const std::uint64_t seeks = PlatformFileSeekCount();
    EXPECT_EQ(file.ReadAt(4, buffer, 2), 2u);
    EXPECT_EQ(PlatformFileSeekCount(), seeks + 1);
    EXPECT_EQ(std::string(buffer, 2), "45");
}

TEST_F(FileTest, AppendStartsAtTheEnd)
{
    MakeFile("data", std::string(100, 'a'));
    File file;
    ASSERT_TRUE(file.Open(Path("data"), File::kAppendPermission));
    EXPECT_EQ(file.GetPosition(), 100);
    EXPECT_TRUE(file.Write("bc", 2));
    EXPECT_EQ(file.GetPosition(), 102);
    file.Close();
    EXPECT_EQ(FileSizeOf(Path("data")), 102u);
}

TEST_F(FileTest, WritersShareWithNobody)
{
    MakeFile("data", "keep");
    File reader, other;
    ASSERT_TRUE(reader.Open(Path("data"), File::kReadPermission));
    EXPECT_TRUE(other.Open(Path("data"), File::kReadPermission)); // readers share
    other.Close();
    for (int mode : {File::kWritePermission, File::kReadWritePermission, File::kAppendPermission})
        EXPECT_FALSE(other.Open(Path("data"), mode)) << mode;
    reader.Close();
    EXPECT_EQ(FileSizeOf(Path("data")), 4u); // the refused write-mode open truncated nothing

    ASSERT_TRUE(reader.Open(Path("data"), File::kReadWritePermission));
    EXPECT_FALSE(other.Open(Path("data"), File::kReadPermission));
}

TEST_F(FileTest, RetriedOpenGivesUpAfterFiveAttempts)
{
    File holder, file;
    ASSERT_TRUE(holder.Open(Path("data"), File::kWritePermission));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(file.Open(Path("data"), File::kWritePermission, File::kRetryOnFailure | 1));
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(waited, 0.75); // four pauses of 0.2 seconds between five attempts

    // Released before the attempts run out, the file opens.
    holder.Close();
    EXPECT_TRUE(file.Open(Path("data"), File::kWritePermission, File::kRetryOnFailure));
}

TEST_F(FileTest, WholeFilesAndRanges)
{
    ASSERT_TRUE(WriteWholeFile("0123456789", 10, Path("data")));
    EngineString text("old");
    EXPECT_TRUE(ReadWholeFile(text, Path("data")));
    EXPECT_EQ(text, "0123456789");
    EXPECT_TRUE(WriteWholeFile("", 0, Path("empty")));
    EXPECT_TRUE(ReadWholeFile(text, Path("empty")));
    EXPECT_EQ(text, "");

    text = "old";
    EXPECT_FALSE(ReadWholeFile(text, Path("missing")));
    EXPECT_EQ(text, "old"); // a file that does not open leaves the string alone
    EXPECT_FALSE(WriteWholeFile("x", 1, Path("no/such/folder")));

    char buffer[4] = {};
    EXPECT_TRUE(ReadFileRange(Path("data"), buffer, 6, 4));
    EXPECT_EQ(std::string(buffer, 4), "6789");
    EXPECT_FALSE(ReadFileRange(Path("data"), buffer, 7, 4));
    char large[11];
    EXPECT_FALSE(ReadFileRange(Path("data"), large, 0, 11));
}

// A data file's place may hold something that is not a regular file: every operation takes it as missing, and none
// opens a pipe (which would wait for a writer for good) or reads from a device.
TEST_F(FileTest, OnlyRegularFilesAreFilesAndNothingWaitsOnAPipe)
{
    NamedPipeWatch pipe((m_Folder / "pipe").string());
    ASSERT_TRUE(pipe.Created());
    fs::create_directory_symlink("/dev", m_Folder / "devices");
    fs::create_symlink("/dev/zero", m_Folder / "device");
    fs::create_directory(m_Folder / "folder");
    MakeFile("plain", "abc");
    fs::create_symlink(m_Folder / "plain", m_Folder / "link"); // a link to a regular file is one

    struct Case
    {
        const char* name;
        bool file;
    } cases[] = {{"pipe", false},   {"device", false}, {"devices/null", false},
                 {"folder", false}, {"plain", true},   {"link", true}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(FileExists(Path(c.name)), c.file) << c.name;
        EXPECT_EQ(FileSizeOf(Path(c.name)), c.file ? 3u : 0u) << c.name;
        EngineString text("old");
        EXPECT_EQ(ReadWholeFile(text, Path(c.name)), c.file) << c.name;
        char buffer[3];
        EXPECT_EQ(ReadFileRange(Path(c.name), buffer, 0, 3), c.file) << c.name;
        File file;
        for (int mode : {File::kReadPermission, File::kReadWritePermission, File::kAppendPermission})
            EXPECT_EQ(file.Open(Path(c.name), mode), c.file) << c.name << " mode " << mode;
        file.Close();
    }
    EXPECT_FALSE(WriteWholeFile("x", 1, Path("pipe")));
    EXPECT_FALSE(pipe.WasOpened());
    EXPECT_TRUE(RemovePathRecursive(Path("pipe")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(m_Folder / "pipe")));
}

TEST_F(FileTest, AbsolutePathsAndTheBaseFolder)
{
    struct Case
    {
        const char* path;
        bool absolute;
    } cases[] = {{"/abs", true},   {"\\server\\file", true},
                 {"C:", true},     {"C:/Games", true},
                 {"1:x", true},    {"", false},
                 {"a", false},     {"ab", false},
                 {"level0", false}};
    for (const Case& c : cases)
        EXPECT_EQ(IsAbsolutePath(c.path), c.absolute) << c.path;

    SetBaseFolder("\\game\\Data");
    EXPECT_EQ(MakeAbsolutePath("level0"), "/game/Data/level0");
    EXPECT_EQ(MakeAbsolutePath("Managed/a.dll"), "/game/Data/Managed/a.dll");
    EXPECT_EQ(MakeAbsolutePath("C:/Games/file"), "C:/Games/file");
    SetBaseFolder("");
    EXPECT_EQ(MakeAbsolutePath("level0"), "level0");
}

TEST_F(FileTest, ExistenceResolvesRelativePathsAgainstTheBaseFolder)
{
    MakeFile("file");
    fs::create_directory(m_Folder / "folder");
    SetBaseFolder(Path(""));
    struct Case
    {
        EngineString path;
        bool file;
        bool folder;
    } cases[] = {
        {Path("file"), true, false}, {"file", true, false},     {Path("folder"), false, true},
        {"folder", false, true},     {"missing", false, false}, {"", false, true}, // the base folder itself
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(FileExists(c.path), c.file) << c.path;
        EXPECT_EQ(DirectoryExists(c.path), c.folder) << c.path;
    }
    EXPECT_TRUE(ChangeFileAttributes("file", kFileAttributeTemporary, kFileAttributeTemporary));
    EXPECT_TRUE(ChangeFileAttributes("folder", kFileAttributeTemporary | kFileAttributeNotContentIndexed, 0));
    EXPECT_FALSE(ChangeFileAttributes("missing", kFileAttributeTemporary, kFileAttributeTemporary));
}

TEST_F(FileTest, CreateDirectoryChecked)
{
    MakeFile("file");
    EXPECT_FALSE(CreateDirectoryChecked(Path("file"))); // a file in the way, and no message about it
    EXPECT_TRUE(CreateDirectoryChecked(Path("")));      // exists already
    EXPECT_TRUE(CreateDirectoryChecked(Path("new")));
    EXPECT_TRUE(fs::is_directory(m_Folder / "new"));
    EXPECT_EQ(m_Log.Text(), "");

    // Parents are not created; the message names the path and the system's reason.
    EXPECT_FALSE(CreateDirectoryChecked(Path("a/b")));
    EXPECT_EQ(m_Log.Text(),
              "CreateDirectory '" + std::string(Path("a/b").c_str()) + "' failed: No such file or directory\n");
}

TEST_F(FileTest, ListDirectoryLeavesOutHiddenAndScratchNames)
{
    for (const char* name : {"plain", ".dotted", "backup~", "SCRATCH.TMP", "notes.tmp.txt"})
        MakeFile(name);
    fs::create_directory(m_Folder / "CVS");
    fs::create_directory(m_Folder / "sub");
    MakeFile("sub/inner");

    EngineSet<EngineString> entries;
    EXPECT_TRUE(ListDirectory(Path(""), entries)); // the folder's path ends with "/": joined with one separator
    EXPECT_EQ(entries, (EngineSet<EngineString>{Path("notes.tmp.txt"), Path("plain"), Path("sub")}));

    entries.clear();
    EXPECT_FALSE(ListDirectory(Path("missing"), entries));
    EXPECT_TRUE(entries.empty());
}

TEST_F(FileTest, RemovePathRecursiveDeletesEverythingButWhatLinksPointTo)
{
    const fs::path outside = m_Folder / "outside";
    fs::create_directories(outside);
    MakeFile("outside/keep");
    fs::create_directories(m_Folder / "tree/sub/deeper");
    MakeFile("tree/top");
    MakeFile("tree/sub/readonly");
    fs::permissions(m_Folder / "tree/sub/readonly", fs::perms::owner_read);
    fs::create_directory_symlink(outside, m_Folder / "tree/sub/link");
    fs::create_directory_symlink(outside, m_Folder / "toplink");

    EXPECT_TRUE(RemovePathRecursive(Path("tree")));
    EXPECT_FALSE(fs::exists(m_Folder / "tree"));
    EXPECT_TRUE(RemovePathRecursive(Path("toplink"))); // the link goes, the folder it names stays
    EXPECT_FALSE(fs::exists(fs::symlink_status(m_Folder / "toplink")));
    EXPECT_TRUE(fs::exists(outside / "keep"));

    EXPECT_TRUE(RemovePathRecursive(Path("outside/keep")));
    EXPECT_FALSE(fs::exists(outside / "keep"));
    EXPECT_FALSE(RemovePathRecursive(Path("missing")));
}

TEST_F(FileTest, AnyFileLockedSeesOpenFilesAndCreatesNothing)
{
    fs::create_directories(m_Folder / "tree/sub");
    MakeFile("tree/sub/file");
    EXPECT_FALSE(AnyFileLocked(Path("tree")));
    EXPECT_FALSE(AnyFileLocked(Path("tree/missing")));
    EXPECT_FALSE(fs::exists(m_Folder / "tree/missing"));

    File file;
    ASSERT_TRUE(file.Open(Path("tree/sub/file"), File::kReadPermission));
    EXPECT_TRUE(AnyFileLocked(Path("tree/sub/file")));
    EXPECT_TRUE(AnyFileLocked(Path("tree")));
    file.Close();
    EXPECT_FALSE(AnyFileLocked(Path("tree")));
}

TEST_F(FileTest, ExecutableAndUserFolders)
{
    const EngineString executable = ExecutablePath();
    EXPECT_EQ(executable, fs::canonical("/proc/self/exe").string().c_str());
    EXPECT_EQ(ExecutableFolder(), fs::path(executable.c_str()).parent_path().string().c_str());

    const EngineString temp = TempFolderPath();
    EXPECT_FALSE(temp.empty());
    EXPECT_EQ(TempFolderPath(), temp);
    EXPECT_EQ(KnownFolderPath(), KnownFolderPath());
}
} // namespace
