/*
 * Tests the preference store that keeps registry keys as files below a configuration folder.
 * Setting or deleting a value changes this process's view at once, while a flush merges the
 * changes into the key's file and begins a new period in which files are read afresh. The tests
 * therefore alternate registry calls, flushes and direct access to the files, and count the
 * complaints that a hook collects in a shared list. Two tests fork a second process to check that
 * flushes on the same key combine.
 */
#include "PlatformDependent/PlatformRegistry.h"
#include "Testing/ScopedConfigFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
// Complaints reported since the last clear. Tests compare the count, because a repeated report is
// as wrong as a lacking one.
std::vector<std::string> s_Messages;

void CollectMessage(const char* message)
{
    s_Messages.push_back(message);
}

// Installed by address, so it needs a lifetime longer than any test.
const PlatformRegistryHooks kCollectingHooks = {CollectMessage};

std::string ReadFile(const std::filesystem::path& path)
{
    // A file that cannot be opened reads as empty, so a comparison with expected bytes fails
    // instead of passing by accident.
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// Replaces the whole content but creates no folders; the key's folder must exist already.
void WriteFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(bytes.data(), std::streamsize(bytes.size()));
}

// Every test gets a configuration folder of its own, so the user's real store is never touched.
class PlatformRegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Without a folder of its own the test must not go on, hence the fatal assertion before
        // any key is touched.
        ASSERT_TRUE(m_Config.Made());
        s_Messages.clear();
        SetPlatformRegistryHooks(&kCollectingHooks);
    }

    void TearDown() override
    {
        // Nothing unwritten may outlive the folder and land in it again at another test's flush.
        PlatformFlushRegistry();
        // Removed after the flush, so that complaints from that flush still go to the collector.
        SetPlatformRegistryHooks(nullptr);
    }

    // Maps a key to its file: "Software/Acme" becomes tavix/Software/Acme/.values below the test's
    // folder. The caller passes forward slashes and names in their escaped form.
    std::filesystem::path ValuesFile(const std::string& relativeFolder) const
    {
        return std::filesystem::path(m_Config.Path()) / "tavix" / relativeFolder / ".values";
    }

    // Reads in two steps: a call without a buffer yields the size, then a second call fills a
    // string of exactly that size. Any failure of the first call becomes "<missing>", so no test
    // may store that text as data.
    static std::string Query(PlatformRegistryKey* key, const std::string& name, std::uint32_t* type = nullptr)
    {
        std::size_t size = 0;
        if (PlatformQueryRegistryValue(key, name, type, nullptr, &size) != kPlatformRegistryOK)
            return "<missing>";
        std::string data(size, '\0');
        EXPECT_EQ(PlatformQueryRegistryValue(key, name, type, data.data(), &size), kPlatformRegistryOK);
        return data;
    }

    // As a member it is made before SetUp and destroyed after TearDown, which leaves the folder in
    // place for the last flush.
    ScopedConfigFolder m_Config{"tavix-registry"};
};

TEST_F(PlatformRegistryTest, ValuesOfAnyBytesRoundTripExactly)
{
    PlatformRegistryKey* key = PlatformCreateRegistryKey("Software\\Acme\\Game");
    ASSERT_NE(key, nullptr);
    struct Case
    {
        std::string name;
        std::uint32_t type;
        std::string data;
    };
    // Exactly the limit must still be accepted; another test goes one byte beyond.
    const std::string largest(kPlatformRegistryMaximumDataSize, '\xA5');
    // Strings with zero bytes are given their length, since a plain literal would end at the first
    // zero. Other edge cases are an empty name, a name that is not UTF-8, a type number of 77 with
    // no data, and a name of the greatest length.
    const Case cases[] = {
        {"plain", kPlatformRegistryString, std::string("text\0", 5)},
        {std::string("zero\0inside", 11), kPlatformRegistryBinary, std::string("\0\0\xFF\0", 4)},
        {"", kPlatformRegistryNumber, std::string("\x01\x02\x03\x04", 4)},
        {"caf\xC3\xA9\xFF", 77, ""},
        {"largest", kPlatformRegistryBinary, largest},
        {std::string(kPlatformRegistryMaximumNameSize, 'n'), kPlatformRegistryBinary, "long name"},
    };
    // All values are written before any is read back, so one that overwrote another would be
    // noticed.
    for (const Case& c : cases)
        ASSERT_EQ(PlatformSetRegistryValue(key, c.name, c.type, c.data.data(), c.data.size()), kPlatformRegistryOK);
    // "zero" alone is a different name from "zero\0inside".
    EXPECT_EQ(Query(key, "zero"), "<missing>");
    for (const Case& c : cases)
    {
        std::uint32_t type = 0;
        EXPECT_EQ(Query(key, c.name, &type), c.data) << c.name.substr(0, 20);
        EXPECT_EQ(type, c.type);
    }
    // Replacing keeps one value of the name, with the new type and size.
    ASSERT_EQ(PlatformSetRegistryValue(key, "plain", kPlatformRegistryNumber, "abcd", 4), kPlatformRegistryOK);
    std::uint32_t type = 0;
    EXPECT_EQ(Query(key, "plain", &type), "abcd");
    EXPECT_EQ(type, kPlatformRegistryNumber);
    // Replacing one value must leave its neighbours as they were.
    EXPECT_EQ(Query(key, "largest"), largest);
    EXPECT_TRUE(s_Messages.empty());
    PlatformCloseRegistryKey(key);
}

TEST_F(PlatformRegistryTest, QueryReportsSizesAndLeavesSmallBuffersAlone)
{
    PlatformRegistryKey* key = PlatformCreateRegistryKey("Software\\Acme\\Game");
    ASSERT_NE(key, nullptr);
    ASSERT_EQ(PlatformSetRegistryValue(key, "x", kPlatformRegistryBinary, "12345678", 8), kPlatformRegistryOK);

    // The dashes show whether a refused query wrote anything into the buffer.
    char buffer[8] = {'-', '-', '-', '-', '-', '-', '-', '-'};
    // Four bytes are offered for a value of eight: the call must report the needed 8 and the type,
    // and leave the buffer untouched.
    std::size_t size = 4;
    std::uint32_t type = 0;
    EXPECT_EQ(PlatformQueryRegistryValue(key, "x", &type, buffer, &size), kPlatformRegistryMoreData);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(type, kPlatformRegistryBinary);
    EXPECT_EQ(std::string(buffer, 8), "--------");

    size = 0;
    EXPECT_EQ(PlatformQueryRegistryValue(key, "missing", &type, nullptr, &size), kPlatformRegistryNotFound);
    EXPECT_EQ(PlatformDeleteRegistryValue(key, "x"), kPlatformRegistryOK);
    // Deleting what is already gone is told apart from a deletion that did something.
    EXPECT_EQ(PlatformDeleteRegistryValue(key, "x"), kPlatformRegistryNotFound);
    EXPECT_EQ(PlatformQueryRegistryValue(key, "x", &type, nullptr, &size), kPlatformRegistryNotFound);
    PlatformCloseRegistryKey(key);
}

TEST_F(PlatformRegistryTest, OversizedValuesAreRefusedWithAMessage)
{
    PlatformRegistryKey* key = PlatformCreateRegistryKey("Software\\Acme\\Game");
    ASSERT_NE(key, nullptr);
    // One byte over the limit is enough to be refused.
    const std::string tooLarge(kPlatformRegistryMaximumDataSize + 1, 'x');
    EXPECT_EQ(PlatformSetRegistryValue(key, "big", kPlatformRegistryBinary, tooLarge.data(), tooLarge.size()),
              kPlatformRegistryFailed);
    const std::string longName(kPlatformRegistryMaximumNameSize + 1, 'n');
    EXPECT_EQ(PlatformSetRegistryValue(key, longName, kPlatformRegistryBinary, "x", 1), kPlatformRegistryFailed);
    // One complaint for the data and one for the name.
    EXPECT_EQ(s_Messages.size(), 2u);
    EXPECT_EQ(Query(key, "big"), "<missing>");
    PlatformCloseRegistryKey(key);
}

// The file layout is what other players read: pin it byte for byte, and where the key's file lives. A change is
// seen in this process at once and reaches the file at the flush.
TEST_F(PlatformRegistryTest, StoresOneValueAsTheDocumentedBytesAtTheFlush)
{
    PlatformRegistryKey* key = PlatformCreateRegistryKey("Software\\Acme\\Game");
    ASSERT_NE(key, nullptr);
    ASSERT_EQ(PlatformSetRegistryValue(key, "ab", kPlatformRegistryNumber, "\x07\x00\x00\x00", 4), kPlatformRegistryOK);
    // Set and deleted again before the flush, so this value must leave no record and the count in
    // the file stays 1.
    ASSERT_EQ(PlatformSetRegistryValue(key, "gone", kPlatformRegistryBinary, "x", 1), kPlatformRegistryOK);
    ASSERT_EQ(PlatformDeleteRegistryValue(key, "gone"), kPlatformRegistryOK);
    EXPECT_EQ(Query(key, "ab"), std::string("\x07\x00\x00\x00", 4));
    EXPECT_FALSE(std::filesystem::exists(ValuesFile("Software/Acme/Game")));
    EXPECT_TRUE(PlatformFlushRegistry());
    // Eight bytes of signature, then little-endian 32-bit numbers: version 1, count 1, and for the
    // record its type 4, name size 2 and data size 4. Name and data follow without padding, so the
    // total is 8 + 5 * 4 + 2 + 4 = 34. The length is spelled out because the literal contains
    // zeros.
    const std::string expected("TavixReg"
                               "\x01\x00\x00\x00"
                               "\x01\x00\x00\x00"
                               "\x04\x00\x00\x00"
                               "\x02\x00\x00\x00"
                               "\x04\x00\x00\x00"
                               "ab"
                               "\x07\x00\x00\x00",
                               34);
    EXPECT_EQ(ReadFile(ValuesFile("Software/Acme/Game")), expected);
    PlatformCloseRegistryKey(key);
}

TEST_F(PlatformRegistryTest, KeyNamesStayInsideTheStore)
{
    // Each part of a key name becomes a folder name, so these are refused: empty parts at the
    // start, middle or end, "." and "..", a slash, and control characters such as 0x01 and 0x7F.
    const char* refused[] = {"",
                             "Software\\",
                             "\\Software",
                             "Software\\\\Acme",
                             "Software\\..",
                             "Software\\.",
                             "Software\\a/b",
                             "Software\\a\x01",
                             "Software\\a\x7F"};
    for (const char* path : refused)
        EXPECT_EQ(PlatformCreateRegistryKey(path), nullptr) << path;
    // The length carries the zero byte into the call. Cut at the zero, the name would be the
    // acceptable "Software\a".
    EXPECT_EQ(PlatformCreateRegistryKey(std::string("Software\\a\0b", 12)), nullptr);
    // One part of 256 characters, where a file name on common Linux file systems ends at 255
    // bytes.
    EXPECT_EQ(PlatformCreateRegistryKey("Software\\" + std::string(256, 'k')), nullptr);

    // A name that starts with "." cannot reach the store's own files; one with "%" cannot pose as an escaped one.
    PlatformRegistryKey* hidden = PlatformCreateRegistryKey("Software\\.values\\%2Evalues");
    ASSERT_NE(hidden, nullptr);
    ASSERT_EQ(PlatformSetRegistryValue(hidden, "v", kPlatformRegistryBinary, "1", 1), kPlatformRegistryOK);
    ASSERT_TRUE(PlatformFlushRegistry());
    // The leading "." is written as %2E and "%" as %25, so ".values" becomes "%2Evalues" while a
    // key really named "%2Evalues" becomes "%252Evalues". Without the second rule both would share
    // one folder.
    EXPECT_TRUE(std::filesystem::exists(ValuesFile("Software/%2Evalues/%252Evalues")));
    PlatformCloseRegistryKey(hidden);
    // The parent key has no values, so a file here would mean that the key named ".values" had
    // landed on it.
    EXPECT_FALSE(std::filesystem::exists(ValuesFile("Software")));
}

TEST_F(PlatformRegistryTest, DeletingAKeyRemovesItsSubKeysAndTheirChangesButNoLinkTarget)
{
    // Opening never creates: the key is absent here, and the open further down succeeds only
    // because creating its sub-keys brought it into being.
    EXPECT_EQ(PlatformOpenRegistryKey("Software\\Acme"), nullptr);
    PlatformRegistryKey* game = PlatformCreateRegistryKey("Software\\Acme\\Game\\Sub");
    ASSERT_NE(game, nullptr);
    ASSERT_EQ(PlatformSetRegistryValue(game, "v", kPlatformRegistryBinary, "1", 1), kPlatformRegistryOK);
    PlatformRegistryKey* other = PlatformCreateRegistryKey("Software\\Acme\\Other");
    ASSERT_EQ(PlatformSetRegistryValue(other, "v", kPlatformRegistryBinary, "2", 1), kPlatformRegistryOK);
    // Puts both keys on disk, so the deletion below has real folders to remove and the link has a
    // folder to sit in.
    ASSERT_TRUE(PlatformFlushRegistry());
    // Unwritten below the deleted key: dropped with it, never to bring it back.
    ASSERT_EQ(PlatformSetRegistryValue(game, "unwritten", kPlatformRegistryBinary, "u", 1), kPlatformRegistryOK);
    // A link planted in the key's folder is removed, never followed.
    const std::filesystem::path outside = std::filesystem::path(m_Config.Path()) / "outside";
    std::filesystem::create_directories(outside);
    // If the deletion went through the link, this file would be lost.
    WriteFile(outside / "keep", "keep");
    std::filesystem::create_directory_symlink(outside, ValuesFile("Software/Acme/Game").parent_path() / "link");

    PlatformRegistryKey* company = PlatformOpenRegistryKey("Software\\Acme");
    ASSERT_NE(company, nullptr);
    // An empty name would mean the open key itself, which cannot be deleted this way.
    EXPECT_EQ(PlatformDeleteRegistryKey(company, ""), kPlatformRegistryFailed);
    EXPECT_EQ(PlatformDeleteRegistryKey(company, "Game"), kPlatformRegistryOK);
    EXPECT_EQ(PlatformDeleteRegistryKey(company, "Game"), kPlatformRegistryNotFound);
    EXPECT_EQ(PlatformOpenRegistryKey("Software\\Acme\\Game"), nullptr);
    // The handle stays usable after its key is gone and simply finds no values.
    EXPECT_EQ(Query(game, "v"), "<missing>");
    EXPECT_EQ(Query(other, "v"), "2");
    EXPECT_EQ(ReadFile(outside / "keep"), "keep");
    EXPECT_EQ(Query(game, "unwritten"), "<missing>");
    // The dropped change must not make this flush create the folder again.
    EXPECT_TRUE(PlatformFlushRegistry());
    EXPECT_FALSE(std::filesystem::exists(ValuesFile("Software/Acme/Game").parent_path()));

    // A handle to the deleted key writes it anew.
    EXPECT_EQ(PlatformSetRegistryValue(game, "w", kPlatformRegistryBinary, "3", 1), kPlatformRegistryOK);
    EXPECT_EQ(Query(game, "w"), "3");
    EXPECT_TRUE(PlatformFlushRegistry());
    EXPECT_TRUE(std::filesystem::exists(ValuesFile("Software/Acme/Game/Sub")));
    // Only what was set after the deletion comes back with the key.
    EXPECT_EQ(Query(game, "unwritten"), "<missing>");
    PlatformCloseRegistryKey(company);
    PlatformCloseRegistryKey(other);
    PlatformCloseRegistryKey(game);
}

TEST_F(PlatformRegistryTest, DamagedFilesReadAsEmptyAndAreReportedOnce)
{
    // Signature and version, 12 bytes; the record count comes next in the file.
    const std::string header("TavixReg\x01\x00\x00\x00", 12);
    struct Case
    {
        const char* what;
        std::string bytes;
    };
    // Every size is checked against the bytes that remain. The count claims 2147483647 records
    // with none following, the name size 0xFFFFFFF0 would wrap in a 32-bit sum, and the data size
    // says 9 where one byte is left. The doubled name is well formed in its sizes, 4 + 2 * 13 = 30
    // bytes, and is damaged only because a name may occur once.
    const Case cases[] = {
        {"empty", ""},
        {"foreign", "not a preferences file at all"},
        {"count beyond the bytes", header + std::string("\xFF\xFF\xFF\x7F", 4)},
        {"name beyond the bytes",
         header + std::string("\x01\x00\x00\x00\x04\x00\x00\x00\xF0\xFF\xFF\xFF\x00\x00\x00\x00", 16) + "ab"},
        {"data beyond the bytes",
         header + std::string("\x01\x00\x00\x00\x04\x00\x00\x00\x01\x00\x00\x00\x09\x00\x00\x00", 16) + "a1"},
        {"bytes after the last record", header + std::string("\x00\x00\x00\x00", 4) + "extra"},
        {"one name twice", header + std::string("\x02\x00\x00\x00"
                                                "\x03\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00"
                                                "a"
                                                "\x03\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00"
                                                "a",
                                                30)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PlatformRegistryKey* key = PlatformCreateRegistryKey(std::string("Software\\Damaged\\") + c.what);
        ASSERT_NE(key, nullptr);
        // A sound file comes first: it creates the folder and gives "a" a value, so reading it as
        // missing later proves that the damaged file was really looked at.
        ASSERT_EQ(PlatformSetRegistryValue(key, "a", kPlatformRegistryBinary, "1", 1), kPlatformRegistryOK);
        ASSERT_TRUE(PlatformFlushRegistry());
        WriteFile(ValuesFile(std::string("Software/Damaged/") + c.what), c.bytes);
        PlatformFlushRegistry(); // the file is looked at again in the next flush period
        // Cleared after the flush, so that only complaints from the reads below are counted.
        s_Messages.clear();
        EXPECT_EQ(Query(key, "a"), "<missing>");
        // The second read gives the same answer without a second complaint.
        EXPECT_EQ(Query(key, "a"), "<missing>");
        EXPECT_EQ(s_Messages.size(), 1u);
        // A write replaces the damaged file with a sound one.
        EXPECT_EQ(PlatformSetRegistryValue(key, "b", kPlatformRegistryBinary, "2", 1), kPlatformRegistryOK);
        EXPECT_TRUE(PlatformFlushRegistry());
        EXPECT_EQ(Query(key, "b"), "2");
        // The replacement is read back in a new period and causes no further complaint.
        EXPECT_EQ(s_Messages.size(), 1u);
        PlatformCloseRegistryKey(key);
    }

    // A file cut short by any number of bytes is damaged too.
    s_Messages.clear();
    PlatformRegistryKey* key = PlatformCreateRegistryKey("Software\\Damaged\\Cut");
    ASSERT_EQ(PlatformSetRegistryValue(key, "a", kPlatformRegistryBinary, "1234", 4), kPlatformRegistryOK);
    ASSERT_TRUE(PlatformFlushRegistry());
    const std::string whole = ReadFile(ValuesFile("Software/Damaged/Cut"));
    // Runs through every length short of the whole file: 12 + 4 + 12 + 1 + 4 = 33 bytes, so 0 to
    // 32.
    for (std::size_t length = 0; length < whole.size(); ++length)
    {
        WriteFile(ValuesFile("Software/Damaged/Cut"), whole.substr(0, length));
        PlatformFlushRegistry();
        EXPECT_EQ(Query(key, "a"), "<missing>") << length;
    }
    // One complaint for all 33 cuts: a file that stays damaged is not reported again at each flush
    // period.
    EXPECT_EQ(s_Messages.size(), 1u);
    PlatformCloseRegistryKey(key);
}

// A newer player's file is not understood, so it is neither read nor overwritten.
TEST_F(PlatformRegistryTest, FilesOfAnotherVersionAreLeftAlone)
{
    PlatformRegistryKey* key = PlatformCreateRegistryKey("Software\\Acme\\Newer");
    ASSERT_NE(key, nullptr);
    // The version field says 2. What follows need not make sense, since reading has to stop at the
    // version; 8 + 4 + 4 + 8 bytes make 24.
    const std::string newer("TavixReg\x02\x00\x00\x00\x01\x00\x00\x00whatever", 24);
    // Written before the key is first read, into the folder that creating the key has made.
    WriteFile(ValuesFile("Software/Acme/Newer"), newer);
    EXPECT_EQ(Query(key, "whatever"), "<missing>");
    // Refused at the call itself, not at the flush. A damaged file is replaced by a write, but one
    // of another version has to survive.
    EXPECT_EQ(PlatformSetRegistryValue(key, "a", kPlatformRegistryBinary, "1", 1), kPlatformRegistryFailed);
    EXPECT_EQ(ReadFile(ValuesFile("Software/Acme/Newer")), newer);
    // The refused read and the refused write share one complaint.
    EXPECT_EQ(s_Messages.size(), 1u);
    PlatformCloseRegistryKey(key);
}

// Two processes writing the same key at once lose nothing, and each sees the other's values once both flushed.
TEST_F(PlatformRegistryTest, ConcurrentProcessesLoseNoWrite)
{
    constexpr int kValuesPerProcess = 300;
    PlatformRegistryKey* key = PlatformCreateRegistryKey("Software\\Acme\\Shared");
    ASSERT_NE(key, nullptr);
    ASSERT_EQ(PlatformSetRegistryValue(key, "before", kPlatformRegistryBinary, "0", 1), kPlatformRegistryOK);
    ASSERT_TRUE(PlatformFlushRegistry()); // not left unwritten in both processes by the fork
    // Runs in both processes with a different letter, so the names never collide: c0 to c299 and
    // p0 to p299. Each value holds its own name, which would show up any mix-up between records.
    auto writeMany = [key](char process)
    {
        bool ok = true;
        for (int i = 0; i < kValuesPerProcess; ++i)
        {
            const std::string name = std::string(1, process) + std::to_string(i);
            // The call stands before ok in the condition, so an earlier failure does not keep
            // later values from being written.
            ok = PlatformSetRegistryValue(key, name, kPlatformRegistryBinary, name.data(), name.size()) ==
                     kPlatformRegistryOK &&
                 ok;
            if (i % 50 == 0) // replacements and deletions race with the other process too
                ok = PlatformDeleteRegistryValue(key, name) == kPlatformRegistryOK &&
                     PlatformSetRegistryValue(key, name, kPlatformRegistryBinary, name.data(), name.size()) ==
                         kPlatformRegistryOK &&
                     ok;
            if (i % 7 == 0) // often, so the two processes' flushes interleave
                ok = PlatformFlushRegistry() && ok;
        }
        return PlatformFlushRegistry() && ok;
    };
    // The fork copies the registry's view and its unwritten changes, so from here on the two
    // processes share only the files.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, which skips the test framework's and static objects'
    // cleanup. Its result travels in the exit status, because its copy of the assertions and
    // messages is invisible to the parent.
    if (child == 0)
        ::_exit(writeMany('c') ? 0 : 1);
    const bool parentOk = writeMany('p');
    int status = 0;
    // The child's last flush has to be on disk before the values are read.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit status means something only if the child ended by itself and not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(parentOk);
    PlatformFlushRegistry(); // a new flush period: the child's last flush is read
    for (char process : {'c', 'p'})
    {
        for (int i = 0; i < kValuesPerProcess; ++i)
        {
            const std::string name = std::string(1, process) + std::to_string(i);
            ASSERT_EQ(Query(key, name), name);
        }
    }
    EXPECT_EQ(Query(key, "before"), "0");
    EXPECT_TRUE(s_Messages.empty());
    PlatformCloseRegistryKey(key);
}

// A flush re-reads the file under the lock: another process's values written since survive it, and of two changes to
// one value the one flushed last wins.
TEST_F(PlatformRegistryTest, AFlushMergesWithWhatAnotherProcessFlushedMeanwhile)
{
    PlatformRegistryKey* key = PlatformCreateRegistryKey("Software\\Acme\\Merge");
    ASSERT_NE(key, nullptr);
    ASSERT_EQ(PlatformSetRegistryValue(key, "old", kPlatformRegistryBinary, "o", 1), kPlatformRegistryOK);
    ASSERT_TRUE(PlatformFlushRegistry());
    EXPECT_EQ(Query(key, "old"), "o"); // the file is now this process's view

    // The child starts with nothing unwritten and writes only after the parent's changes are made.
    int go[2];
    // The pipe fixes the order: the child blocks in its read until the parent has made its changes
    // and sent a byte.
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        char byte;
        bool ok = ::read(go[0], &byte, 1) == 1;
        ok = PlatformSetRegistryValue(key, "shared", kPlatformRegistryBinary, "child", 5) == kPlatformRegistryOK && ok;
        ok = PlatformSetRegistryValue(key, "theirs", kPlatformRegistryBinary, "child", 5) == kPlatformRegistryOK && ok;
        // Deletes a value the parent still has in its view and does not change itself.
        ok = PlatformDeleteRegistryValue(key, "old") == kPlatformRegistryOK && ok;
        ::_exit(ok && PlatformFlushRegistry() ? 0 : 1);
    }
    // These stay unwritten while the child flushes, which makes the parent the last to flush
    // "shared".
    ASSERT_EQ(PlatformSetRegistryValue(key, "shared", kPlatformRegistryBinary, "parent", 6), kPlatformRegistryOK);
    ASSERT_EQ(PlatformSetRegistryValue(key, "mine", kPlatformRegistryBinary, "parent", 6), kPlatformRegistryOK);
    ASSERT_EQ(::write(go[1], "x", 1), 1);
    int status = 0;
    // Waiting here guarantees that the child's flush is complete before the parent's.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(go[0]);
    ::close(go[1]);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    // Until this process flushes, it reads its own view.
    EXPECT_EQ(Query(key, "theirs"), "<missing>");
    // Deleted in the file by now, yet still present in the view this process read earlier.
    EXPECT_EQ(Query(key, "old"), "o");
    EXPECT_TRUE(PlatformFlushRegistry());
    // The child left shared and theirs in the file. The parent's flush lays its own shared and
    // mine over them, and as it never touched old, the child's deletion stands.
    EXPECT_EQ(Query(key, "shared"), "parent");
    EXPECT_EQ(Query(key, "mine"), "parent");
    EXPECT_EQ(Query(key, "theirs"), "child");
    EXPECT_EQ(Query(key, "old"), "<missing>");
    // The file holds those three values.
    const std::string file = ReadFile(ValuesFile("Software/Acme/Merge"));
    // The count sits at bytes 12 to 15, after signature and version: shared, mine and theirs make
    // 3.
    EXPECT_EQ(std::string(file.data() + 12, 4), std::string("\x03\x00\x00\x00", 4));
    EXPECT_NE(file.find("theirs"), std::string::npos);
    EXPECT_TRUE(s_Messages.empty());
    PlatformCloseRegistryKey(key);
}

// A flush that cannot write keeps the changes (reported once, not at every frame's flush) and a later one lands them.
TEST_F(PlatformRegistryTest, AFailedFlushKeepsItsChangesForTheNextOne)
{
    PlatformRegistryKey* key = PlatformCreateRegistryKey("Software\\Acme\\Blocked");
    ASSERT_NE(key, nullptr);
    // A second key shows that one blocked key does not hold up the others.
    PlatformRegistryKey* other = PlatformCreateRegistryKey("Software\\Acme\\Free");
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(PlatformSetRegistryValue(key, "v", kPlatformRegistryBinary, "1", 1), kPlatformRegistryOK);
    ASSERT_EQ(PlatformSetRegistryValue(other, "v", kPlatformRegistryBinary, "2", 1), kPlatformRegistryOK);
    // A file where the key's folder should be: no write can land there, not even with every access right.
    const std::filesystem::path folder = ValuesFile("Software/Acme/Blocked").parent_path();
    // Creating the key made this folder, so it has to go before a plain file can take its name.
    std::filesystem::remove_all(folder);
    WriteFile(folder, "in the way");

    EXPECT_FALSE(PlatformFlushRegistry());
    EXPECT_FALSE(PlatformFlushRegistry());
    // Two flushes failed, but only the first one is reported.
    EXPECT_EQ(s_Messages.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(ValuesFile("Software/Acme/Free"))); // the others still landed
    // The value exists nowhere on disk now, so this answer comes from the change still waiting.
    EXPECT_EQ(Query(key, "v"), "1");
    // A change made while the key is blocked has to join those already waiting.
    ASSERT_EQ(PlatformSetRegistryValue(key, "w", kPlatformRegistryBinary, "3", 1), kPlatformRegistryOK);

    std::filesystem::remove(folder);
    // With the obstacle gone, the flush has to create the folder again by itself.
    EXPECT_TRUE(PlatformFlushRegistry());
    const std::string file = ReadFile(ValuesFile("Software/Acme/Blocked"));
    // The count of 2 covers v, kept from before the failures, and w, added after them.
    EXPECT_EQ(file.substr(12, 4), std::string("\x02\x00\x00\x00", 4));
    EXPECT_EQ(Query(key, "v"), "1");
    EXPECT_EQ(Query(key, "w"), "3");
    EXPECT_EQ(s_Messages.size(), 1u);
    PlatformCloseRegistryKey(other);
    PlatformCloseRegistryKey(key);
}
} // namespace
