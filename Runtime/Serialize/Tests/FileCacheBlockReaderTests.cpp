#include "Runtime/Serialize/BlockCacheReader.h"
#include "Runtime/Serialize/MemoryBlockCacheReader.h"
#include "Testing/TemporaryFolder.h"
#include "Testing/LogRecorder.h"
#include "Testing/Serialize/FileCacheTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
constexpr std::uint32_t kBlock = 8;

// Pattern bytes held in separately allocated blocks, so a read that crossed a block edge by pointer arithmetic
// would read the wrong memory.
class MemorySource
{
public:
    explicit MemorySource(std::size_t size) : m_Bytes(PatternBytes(size))
    {
        for (std::size_t start = 0; start < size; start += kBlock)
        {
            m_Storage.emplace_back(new std::uint8_t[kBlock]());
            std::copy(m_Bytes.begin() + start, m_Bytes.begin() + std::min(size, start + kBlock),
                      m_Storage.back().get());
            m_Blocks.push_back(m_Storage.back().get());
        }
        m_Reader = std::make_unique<MemoryBlockCacheReader>(m_Blocks.data(), size, kBlock);
    }
    MemoryBlockCacheReader& Reader() { return *m_Reader; }
    const std::vector<std::uint8_t>& Bytes() const { return m_Bytes; }
    std::vector<std::uint8_t> Slice(std::size_t from, std::size_t size) const
    {
        return std::vector<std::uint8_t>(m_Bytes.begin() + from, m_Bytes.begin() + from + size);
    }

private:
    std::vector<std::uint8_t> m_Bytes;
    std::vector<std::unique_ptr<std::uint8_t[]>> m_Storage;
    std::vector<std::uint8_t*> m_Blocks;
    std::unique_ptr<MemoryBlockCacheReader> m_Reader;
};

class BlockCacheReaderTest : public testing::Test
{
protected:
    MemorySource m_Source{60}; // seven whole blocks and a short one of 4 bytes
    LogRecorder m_Log;
    std::string Corrupted() const { return CorruptedMessage("none"); }
};

TEST_F(BlockCacheReaderTest, ReadCrossingABlockEdgeReturnsBothBlocksInOrder)
{
    BlockCacheReader reader;
    reader.Init(m_Source.Reader(), 0, 60);
    reader.SetPosition(6);
    std::vector<std::uint8_t> read(5);
    reader.ReadBytes(read.data(), read.size());
    EXPECT_EQ(read, m_Source.Slice(6, 5));
    EXPECT_EQ(reader.Position(), 11u);
    std::uint8_t next = 0;
    reader.ReadValue(next);
    EXPECT_EQ(next, m_Source.Bytes()[11]);
    EXPECT_EQ(reader.End(), 12u);
    EXPECT_TRUE(m_Log.Messages().empty());
}

TEST_F(BlockCacheReaderTest, BulkReadsEqualByteByByteReads)
{
    struct Case
    {
        std::size_t start, size;
    };
    // Inside one block, from an edge over whole blocks, unaligned head and tail, up to the short last block.
    for (const Case& c : {Case{1, 5}, Case{8, 32}, Case{3, 30}, Case{5, 55}, Case{0, 60}, Case{16, 8}})
    {
        SCOPED_TRACE(testing::Message() << "start " << c.start << " size " << c.size);
        BlockCacheReader reader;
        reader.Init(m_Source.Reader(), c.start, c.size);
        std::vector<std::uint8_t> read(c.size, 0xAA);
        reader.ReadBulk(read.data(), read.size());
        EXPECT_EQ(read, m_Source.Slice(c.start, c.size));
        EXPECT_EQ(reader.End(), c.start + c.size);
        EXPECT_FALSE(reader.IsOutOfBounds());
    }
    EXPECT_TRUE(m_Log.Messages().empty());
}

TEST_F(BlockCacheReaderTest, ZeroByteReadAtRangeEndIsAcceptedOnePastItFlagsOnce)
{
    BlockCacheReader reader;
    reader.Init(m_Source.Reader(), 4, 12);
    reader.SetPosition(16);
    std::uint32_t value = 0xFFFFFFFF;
    reader.Read(&value, 0);
    EXPECT_FALSE(reader.IsOutOfBounds());
    EXPECT_TRUE(m_Log.Messages().empty());

    // An inline read inside this later block is not checked against the range; the slow path is.
    std::uint8_t byte = 0xFF;
    reader.Read(&byte, 1);
    EXPECT_TRUE(reader.IsOutOfBounds());
    EXPECT_EQ(byte, 0);
    // Flagged: zeros from every read, inline ones too, no second message, the position stays.
    reader.SetPosition(4);
    reader.ReadValue(value);
    std::vector<std::uint8_t> bulk(20, 0xAA);
    reader.ReadBulk(bulk.data(), bulk.size());
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(bulk, std::vector<std::uint8_t>(20, 0));
    EXPECT_EQ(reader.End(), 16u);
    EXPECT_EQ(m_Log.Count(Corrupted()), 1);
    EXPECT_EQ(m_Log.Messages().size(), 1u);
}

TEST_F(BlockCacheReaderTest, EveryWayOutOfTheRangeFlagsTheReader)
{
    struct Case
    {
        const char* name;
        std::size_t begin, size;        // the range
        std::size_t position, readSize; // a read there
    };
    for (const Case& c :
         {Case{"past the range end", 0, 10, 8, 4}, Case{"past the source end", 40, 40, 58, 4},
          Case{"before the range begin", 16, 8, 12, 2}, Case{"range starts past the source", 64, 4, 64, 1},
          Case{"size that wraps the address space", 0, 60, 4, SIZE_MAX - 2}})
    {
        SCOPED_TRACE(c.name);
        LogRecorder log;
        BlockCacheReader reader;
        reader.Init(m_Source.Reader(), c.begin, c.size);
        reader.SetPosition(c.position);
        reader.CheckRange(reader.Position(), c.readSize);
        EXPECT_TRUE(reader.IsOutOfBounds());
        EXPECT_EQ(log.Count(Corrupted()), 1);
        reader.End();
    }
}

// Inline reads are served from the first block only up to the range end, which its end is clipped to.
TEST_F(BlockCacheReaderTest, FirstBlockIsClippedToTheRangeEnd)
{
    BlockCacheReader reader;
    reader.Init(m_Source.Reader(), 2, 3);
    std::uint32_t value = 0xFFFFFFFF;
    reader.ReadValue(value);
    EXPECT_EQ(value, 0u);
    EXPECT_TRUE(reader.IsOutOfBounds());
    EXPECT_EQ(m_Log.Count(Corrupted()), 1);
}

TEST_F(BlockCacheReaderTest, AlignAndSkipMoveToTheRightBytes)
{
    BlockCacheReader reader;
    reader.Init(m_Source.Reader(), 0, 60);
    struct Step
    {
        std::size_t skip;
        std::size_t expected; // position after skip then Align
    };
    // Already aligned stays; within a block; onto a block edge; across blocks.
    for (const Step& s : {Step{0, 0}, Step{1, 4}, Step{3, 8}, Step{9, 20}, Step{0, 20}, Step{17, 40}})
    {
        reader.Skip(s.skip);
        reader.Align();
        EXPECT_EQ(reader.Position(), s.expected);
        std::uint8_t byte = 0;
        reader.ReadValue(byte);
        EXPECT_EQ(byte, m_Source.Bytes()[s.expected]);
        reader.SetPosition(s.expected);
    }
    EXPECT_FALSE(reader.IsOutOfBounds());
    reader.End();
}

TEST_F(BlockCacheReaderTest, AlignPastTheShortLastBlockFlagsTheReader)
{
    BlockCacheReader reader;
    reader.Init(m_Source.Reader(), 56, 4);
    reader.Skip(3);
    reader.Align(); // 60 is the end: fine
    EXPECT_FALSE(reader.IsOutOfBounds());
    reader.SetPosition(57);
    reader.Align();
    EXPECT_EQ(reader.Position(), 60u);
    BlockCacheReader shortRange;
    shortRange.Init(m_Source.Reader(), 56, 2);
    shortRange.Skip(1);
    shortRange.Align(); // 60 is past the range end 58
    EXPECT_TRUE(shortRange.IsOutOfBounds());
    EXPECT_EQ(m_Log.Count(Corrupted()), 1);
    reader.End();
    shortRange.End();
}

TEST(MemoryBlockCacheReaderTest, ServesItsBlocksAndRefusesRangesPastItsSize)
{
    LogRecorder log;
    MemorySource source(20);
    MemoryBlockCacheReader& reader = source.Reader();
    EXPECT_EQ(reader.PathName(), "none");
    EXPECT_EQ(reader.FileSize(), 20u);
    EXPECT_EQ(reader.BlockSize(), kBlock);

    std::uint8_t* begin;
    std::uint8_t* end;
    ASSERT_TRUE(reader.LockBlock(2, begin, end));
    EXPECT_EQ(end - begin, 4);
    EXPECT_EQ(reader.GetAddressOfMemory(),
              static_cast<void*>(source.Reader().LockBlock(0, begin, end) ? begin : nullptr));
    ASSERT_TRUE(reader.LockBlock(3, begin, end));
    EXPECT_EQ(begin, nullptr);
    EXPECT_EQ(end, nullptr);

    std::vector<std::uint8_t> read(13, 0xAA);
    EXPECT_TRUE(reader.DirectRead(read.data(), 5, 13));
    EXPECT_EQ(read, source.Slice(5, 13));
    EXPECT_FALSE(reader.DirectRead(read.data(), 10, 11));
    EXPECT_EQ(std::vector<std::uint8_t>(read.begin(), read.begin() + 11), std::vector<std::uint8_t>(11, 0));
    EXPECT_EQ(log.Count("m_FileSize - position < size"), 1);
}
} // namespace

namespace
{
// Only the first block is clipped: an inline read past the range inside a later block is caught when the read ends.
TEST_F(BlockCacheReaderTest, EndCatchesAnInlineReadPastTheRangeInALaterBlock)
{
    BlockCacheReader reader;
    reader.Init(m_Source.Reader(), 4, 12);
    reader.SetPosition(16);
    std::uint8_t byte = 0;
    reader.ReadValue(byte);
    EXPECT_FALSE(reader.IsOutOfBounds());
    EXPECT_EQ(reader.End(), 17u);
    EXPECT_TRUE(reader.IsOutOfBounds());
    EXPECT_EQ(m_Log.Count(Corrupted()), 1);
}
} // namespace
