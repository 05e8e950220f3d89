/*
 * Runs the file-backed block cache against real files in a temporary folder, both directly and
 * through a BlockCacheReader cursor on top of it. LockBlock hands out the begin and end of one
 * block, and UnlockBlock releases it so that it may be evicted when the cache is over its maximum.
 * Every lock has to be paired with an unlock, even for a block that is empty or could not be
 * loaded. Bad reads show up as zero bytes, a flag or false result and a log message, which the
 * tests count.
 */
#include "Runtime/Serialize/BlockCacheReader.h"
#include "Runtime/Serialize/FileCacheReader.h"
#include "Testing/TemporaryFolder.h"
#include "Testing/LogRecorder.h"
#include "Testing/Serialize/FileCacheTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace
{
// Blocks this small let a file of a few dozen bytes span several: byte 24 is the first of block 3.
constexpr std::uint32_t kTinyBlock = 8;

class FileCacheReaderTest : public testing::Test
{
protected:
    TemporaryFolder m_Folder;
    // Exists before the test body runs, so messages logged by a FileCacheReader constructor are
    // counted too.
    LogRecorder m_Log;
};

TEST_F(FileCacheReaderTest, CursorReadsARealFileInSerializedFileBlocks)
{
    const std::uint32_t blockSize = FileCacheReader::kSerializedFileBlockSize;
    const std::vector<std::uint8_t> bytes = PatternBytes(blockSize * 3 + 100);
    const EngineString path = m_Folder.Write("level0", bytes);
    FileCacheReader source(path, blockSize, FileCacheReader::kPlayerCacheBlockCount);
    ASSERT_EQ(source.FileSize(), bytes.size());
    EXPECT_EQ(source.PathName(), path);

    BlockCacheReader reader;
    reader.Init(source, 0, bytes.size());
    std::vector<std::uint8_t> read(bytes.size());
    // Small values up to a block edge, one crossing it, a bulk array of whole blocks and the short tail.
    for (std::size_t i = 0; i < blockSize - 2; ++i)
        reader.ReadValue(read[i]);
    // Starts two bytes before the first edge, so it takes two bytes from block 0 and two from
    // block 1.
    reader.ReadBytes(&read[blockSize - 2], 4);
    // Begins two bytes into block 1, so the bulk read has an unaligned head, then block 2 as a
    // whole, then the 100-byte tail.
    reader.ReadBulk(&read[blockSize + 2], bytes.size() - blockSize - 2);
    EXPECT_EQ(reader.End(), bytes.size());
    EXPECT_FALSE(reader.IsOutOfBounds());
    EXPECT_EQ(read, bytes);
    EXPECT_LE(source.CachedBlockCount(), std::size_t(FileCacheReader::kPlayerCacheBlockCount));
    EXPECT_TRUE(m_Log.Messages().empty());
}

TEST_F(FileCacheReaderTest, EvictsTheOldestUnlockedBlockAndHoldsLockedOnesBeyondTheMaximum)
{
    FileCacheReader source(m_Folder.Write("file", PatternBytes(kTinyBlock * 5)), kTinyBlock, 2);
    std::uint8_t* begin;
    std::uint8_t* end;
    for (int index = 0; index < 3; ++index)
        ASSERT_TRUE(source.LockBlock(index, begin, end));
    EXPECT_EQ(source.CachedBlockCount(), 3u); // all locked: nothing could be evicted

    source.UnlockBlock(0); // oldest stamp, and the map is over the maximum
    EXPECT_FALSE(source.IsBlockCached(0));
    // With block 0 gone the cache is back at its maximum of 2, so releasing the other two evicts
    // neither.
    source.UnlockBlock(1);
    source.UnlockBlock(2);
    EXPECT_TRUE(source.IsBlockCached(1));
    EXPECT_TRUE(source.IsBlockCached(2));

    // Locking 2 again refreshes its stamp, so block 1 goes when block 3 needs room.
    ASSERT_TRUE(source.LockBlock(2, begin, end));
    source.UnlockBlock(2);
    ASSERT_TRUE(source.LockBlock(3, begin, end));
    EXPECT_EQ(begin[0], PatternBytes(kTinyBlock * 5)[3 * kTinyBlock]);
    EXPECT_FALSE(source.IsBlockCached(1));
    EXPECT_TRUE(source.IsBlockCached(2));
    source.UnlockBlock(3);
    EXPECT_EQ(source.CachedBlockCount(), 2u);
}

TEST_F(FileCacheReaderTest, LastBlockIsShortAndBlocksPastTheEndAreEmpty)
{
    FileCacheReader source(m_Folder.Write("file", PatternBytes(kTinyBlock * 2 + 3)), kTinyBlock, 2);
    std::uint8_t* begin;
    std::uint8_t* end;
    ASSERT_TRUE(source.LockBlock(2, begin, end));
    // The file has 19 bytes and block 2 starts at 16, which leaves 3.
    EXPECT_EQ(end - begin, 3);
    source.UnlockBlock(2);
    // Block 7 would start at byte 56, far past the end. The lock still succeeds, so a caller has
    // to compare begin and end rather than rely on the result.
    ASSERT_TRUE(source.LockBlock(7, begin, end));
    EXPECT_EQ(end, begin);
    source.UnlockBlock(7);
}

TEST_F(FileCacheReaderTest, MissingFileIsLoggedAndEveryReadIsRefused)
{
    const EngineString path = m_Folder.Path("missing");
    FileCacheReader source(path, kTinyBlock, 2);
    EXPECT_EQ(m_Log.Count("Could not open file " + std::string(path.c_str()) + " for read"), 1);
    // A failed open does not stop construction; the reader just has size 0, so any non-empty range
    // lies past its end.
    EXPECT_EQ(source.FileSize(), 0u);

    BlockCacheReader reader;
    reader.Init(source, 0, 4);
    std::uint32_t value = 0xFFFFFFFF;
    reader.ReadValue(value);
    EXPECT_EQ(value, 0u);
    EXPECT_TRUE(reader.IsOutOfBounds());
    EXPECT_EQ(m_Log.Count(CorruptedMessage(path.c_str())), 1);
}

TEST_F(FileCacheReaderTest, RelativePathResolvesAgainstTheBaseFolder)
{
    const EngineString path = m_Folder.Write("mainData", PatternBytes(20));
    SetBaseFolder(m_Folder.Path(""));
    FileCacheReader source("mainData", kTinyBlock, 2);
    // The base folder is global and is reset at once. The path was resolved during construction,
    // so the reader is not affected.
    SetBaseFolder("");
    EXPECT_EQ(source.PathName(), path);
    EXPECT_EQ(source.FileSize(), 20u);
}

TEST_F(FileCacheReaderTest, DirectReadPastTheEndReadsNothing)
{
    FileCacheReader source(m_Folder.Write("file", PatternBytes(20)), kTinyBlock, 2);
    std::vector<std::uint8_t> buffer(8, 0xAA);
    // 16 + 8 = 24 is past the 20 bytes. The read is refused as a whole, and the buffer is zeroed
    // although four of the bytes exist.
    EXPECT_FALSE(source.DirectRead(buffer.data(), 16, 8));
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(8, 0));
    EXPECT_EQ(m_Log.Count("m_FileSize - position < size"), 1);
    // 12 + 8 = 20 ends exactly at the file's end, which is allowed and logs nothing more.
    EXPECT_TRUE(source.DirectRead(buffer.data(), 12, 8));
    EXPECT_EQ(buffer[0], 12);
    EXPECT_EQ(m_Log.Messages().size(), 1u);
    EXPECT_EQ(source.GetAddressOfMemory(), nullptr);
    EXPECT_EQ(m_Log.Count("GetAddressOfMemory called on CacheReaderBase which does not support it"), 1);
}

// The file shrinks after its size was taken: the blocks that the file no longer holds are served as zeros and the
// cursor reports the file as corrupted instead of handing out undefined bytes.
TEST_F(FileCacheReaderTest, FileThatShrankFlagsTheReaderWithZeros)
{
    const EngineString path = m_Folder.Write("file", PatternBytes(kTinyBlock * 5));
    FileCacheReader source(path, kTinyBlock, 2);
    // Cut by another program: the engine's own writers cannot open a file that a reader holds.
    std::filesystem::resize_file(path.c_str(), kTinyBlock * 2 + 4);

    std::uint8_t* begin;
    std::uint8_t* end;
    // Only 20 bytes remain, so block 3, from byte 24, is lost. LockBlock returns false but still
    // hands out a full block of zeros, which has to be unlocked like any other.
    EXPECT_FALSE(source.LockBlock(3, begin, end));
    EXPECT_EQ(std::vector<std::uint8_t>(begin, end), std::vector<std::uint8_t>(kTinyBlock, 0));
    source.UnlockBlock(3);

    struct Case
    {
        const char* name;
        std::size_t position;
        bool bulk;
    };
    for (const Case& c :
         {Case{"read in a lost block", 3 * kTinyBlock, false}, Case{"bulk read of lost whole blocks", 0, true}})
    {
        SCOPED_TRACE(c.name);
        BlockCacheReader reader;
        reader.Init(source, 0, kTinyBlock * 5);
        reader.SetPosition(c.position);
        // Four blocks of room: the bulk case reads blocks 0 to 3 in one go, of which the last is
        // lost and block 2 is cut in half.
        std::vector<std::uint8_t> read(kTinyBlock * 4, 0xAA);
        if (c.bulk)
            reader.ReadBulk(read.data(), read.size());
        else
            reader.Read(read.data(), 4);
        EXPECT_TRUE(reader.IsOutOfBounds());
        // Looks at the first byte that came from block 3: index 24 in the bulk case, index 0 when
        // the read started there.
        EXPECT_EQ(read[c.bulk ? 3 * kTinyBlock : 0], 0);
        reader.End();
    }
    // One message from each of the two cursors; the direct LockBlock call above does not log this
    // one.
    EXPECT_EQ(m_Log.Count(CorruptedMessage(path.c_str())), 2);
}
} // namespace
