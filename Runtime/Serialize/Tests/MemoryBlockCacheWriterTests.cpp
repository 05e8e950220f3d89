/*
 * Checks how a writer that keeps its bytes in fixed-size memory blocks grows, releases its lock
 * and is used again for the next object. Data goes through a BinaryWrite attached to the sink,
 * which has to end with CompleteWriting; ReadAll then puts a reader over the sink's blocks and
 * gives the bytes back for comparison. One sink serves every pass, so each pass also checks what
 * the one before left behind.
 */
#include "Runtime/Serialize/MemoryBlockCacheReader.h"
#include "Runtime/Serialize/MemoryBlockCacheWriter.h"
#include "Runtime/Serialize/TransferFunctions/BinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/BinaryWrite.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
std::vector<UInt8> Pattern(UInt32 bytes, UInt8 seed)
{
    std::vector<UInt8> data(bytes);
    for (UInt32 i = 0; i < bytes; ++i)
        data[i] = UInt8(i * 7 + seed);
    return data;
}

// Writes the bytes from position 0, as each cloned object is written.
void WriteAll(MemoryBlockCacheWriter& sink, const std::vector<UInt8>& data)
{
    BinaryWrite writer(0);
    writer.GetCache().Init(&sink);
    writer.GetCache().WriteBytes(data.data(), data.size());
    ASSERT_TRUE(writer.GetCache().CompleteWriting());
}

std::vector<UInt8> ReadAll(MemoryBlockCacheWriter& sink)
{
    MemoryBlockCacheReader source(sink.GetBlocks(), sink.FileSize(), MemoryBlockCacheWriter::kBlockSize);
    BinaryRead reader(0);
    reader.GetCache().Init(source, 0, sink.FileSize());
    std::vector<UInt8> data(sink.FileSize());
    reader.GetCache().ReadBulk(data.data(), data.size());
    EXPECT_EQ(reader.GetCache().End(), sink.FileSize());
    return data;
}
} // namespace

TEST(MemoryBlockCacheWriterTest, BlocksKeepTheirAddressesAndAreReusedFromTheStart)
{
    MemoryBlockCacheWriter sink;
    EXPECT_EQ(sink.PathName(), "MemoryStream");

    std::vector<UInt8> large = Pattern(300 * 256 + 10, 1);
    BinaryWrite writer(0);
    writer.GetCache().Init(&sink);
    // Fetched after Init and before any byte is written: the first block exists by then, and its
    // address has to survive the growth to 301 blocks.
    std::uint8_t* first = sink.GetBlocks()[0];
    writer.GetCache().WriteBytes(large.data(), large.size());
    // Growing past the 256 slots reserved at first moved the pointer array, not the blocks.
    EXPECT_EQ(sink.GetBlocks()[0], first);
    EXPECT_EQ(sink.GetLockCount(), 1);
    ASSERT_TRUE(writer.GetCache().CompleteWriting());
    EXPECT_EQ(sink.GetLockCount(), 0);
    EXPECT_EQ(sink.FileSize(), large.size());
    EXPECT_EQ(sink.GetBlockCount(), 301u);
    EXPECT_EQ(ReadAll(sink), large);

    // A smaller object written next overwrites from position 0 and the surplus blocks go.
    struct Case
    {
        UInt32 bytes;
        UInt32 blocks;
    };
    // With 256-byte blocks the count is bytes / 256 + 1: 10 gives 1, 700 gives 3, and an exact 256
    // gives 2, as the block after a full one is kept. Zero bytes still leave one block.
    for (Case c : {Case{10, 1}, Case{256, 2}, Case{700, 3}, Case{0, 1}})
    {
        std::vector<UInt8> data = Pattern(c.bytes, UInt8(c.bytes));
        WriteAll(sink, data);
        EXPECT_EQ(sink.FileSize(), c.bytes);
        EXPECT_EQ(sink.GetBlockCount(), c.blocks) << c.bytes;
        EXPECT_EQ(ReadAll(sink), data) << c.bytes;
    }
}
