#include "Runtime/Threads/StreamRingBuffer.h"
#include "Runtime/Threads/Thread.h"
#include "Testing/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

namespace
{
std::uint32_t ReadWord(const char* at)
{
    std::uint32_t word;
    std::memcpy(&word, at, sizeof(word));
    return word;
}

// The byte at index i of item n: varies with both, so a misplaced or stale item is caught.
std::uint8_t PatternByte(std::uint32_t item, std::uint32_t i)
{
    return std::uint8_t((item * 2654435761u) >> 24 ^ i * 31u ^ item);
}
} // namespace

TEST(StreamRingBufferTest, AnItemThatWouldCrossTheEndStartsAgainAtTheBeginningOnBothSides)
{
    StreamRingBuffer ring;
    ASSERT_TRUE(ring.Create(StreamRingBuffer::kModeThreaded, 64));
    char* first = static_cast<char*>(ring.GetWriteDataPointer(60, 4));
    ASSERT_EQ(ring.GetBuffer(), first);
    ring.SubmitWrittenData();
    ASSERT_EQ(ring.GetBuffer(), ring.GetReadDataPointer(60, 4));
    ring.ReleaseReadData();

    ring.WriteValueType<std::uint64_t>(0x1122334455667788u, 8);
    EXPECT_EQ(8u, ring.GetWritePosition());
    EXPECT_EQ(1u, ring.GetWriteWrapCount());
    ring.SubmitWrittenData();
    EXPECT_EQ(0x1122334455667788u, ring.ReadValueType<std::uint64_t>(8));
    EXPECT_EQ(8u, ring.GetReadPosition());
    EXPECT_EQ(1u, ring.GetReadWrapCount());
    ring.ReleaseReadData();
    EXPECT_EQ(0x1122334455667788u, ReadWord(ring.GetBuffer()) | std::uint64_t(ReadWord(ring.GetBuffer() + 4)) << 32);
}

TEST(StreamRingBufferThreadTest, AWriterOneWrapAheadStopsAtTheReadersReleasedPosition)
{
    StreamRingBuffer ring;
    ASSERT_TRUE(ring.Create(StreamRingBuffer::kModeThreaded, 64));
    ring.GetWriteDataPointer(60, 4);
    ring.SubmitWrittenData();
    ring.GetReadDataPointer(20, 4);
    ring.ReleaseReadData(); // the reader frees [0, 20)

    // One wrap ahead, the writer may fill [0, 20) and no further.
    ASSERT_NE(nullptr, ring.GetWriteDataPointer(8, 4));
    ASSERT_NE(nullptr, ring.GetWriteDataPointer(12, 4));
    EXPECT_EQ(20u, ring.GetWritePosition());
    std::atomic<bool> started{false};
    std::atomic<bool> written{false};
    std::thread writer(
        [&]
        {
            started.store(true);
            ring.GetWriteDataPointer(4, 4);
            written.store(true);
            ring.SubmitWrittenData();
        });
    // On a busy machine the writer may start late; give it time to reach its wait once it runs, so the wait time
    // below measures a real wait instead of a thread that never got to block.
    while (!started.load())
        std::this_thread::yield();
    Thread::SleepSeconds(0.1);
    EXPECT_FALSE(written.load());
    ring.GetReadDataPointer(8, 4);
    ring.ReleaseReadData(); // frees up to 28
    writer.join();
    EXPECT_TRUE(written.load());
    EXPECT_EQ(24u, ring.GetWritePosition());
    EXPECT_GT(ring.GetWriterWaitTime(), 0.0);

    // A reader in the writer's wrap may read up to the writer's submitted position only.
    ring.GetReadDataPointer(32, 4); // to 60, the end of the first lap
    ring.ReleaseReadData();
    EXPECT_NE(nullptr, ring.GetReadDataPointer(24, 4)); // wraps; [0, 24) was submitted
    EXPECT_EQ(24u, ring.GetReadPosition());
    ring.ReleaseReadData();
}

// One writer thread and one reader thread move a long stream of items of random sizes and alignments through a small
// ring, items alone and in batches, arrays among them; the reader checks every byte and a running checksum.
TEST(StreamRingBufferThreadTest, RandomItemsCrossBetweenTwoThreadsIntact)
{
    constexpr std::uint32_t kRingSize = 256;
    constexpr std::uint32_t kItemCount = 20000;
    constexpr unsigned kSeed = 20261213;
    struct Item
    {
        std::uint32_t size;
        std::uint32_t alignment;
        bool array;
        bool submitAfter;
    };
    // Both sides derive the same plan; batches stay within half the ring between submits.
    std::vector<Item> plan;
    {
        std::mt19937 random(kSeed);
        std::uint32_t pending = 0;
        for (std::uint32_t n = 0; n < kItemCount; ++n)
        {
            Item item{};
            item.alignment = 1u << (random() % 5);
            const std::uint32_t kind = random() % 10;
            item.array = kind == 0;
            item.size = kind == 1 ? kRingSize - (random() % 16) : 1 + random() % 40;
            if (item.array)
                item.size = random() % 600;
            const std::uint32_t worst = item.size + item.alignment;
            if (item.array || kind == 1 || pending + worst > kRingSize / 2 - 64)
            {
                // Arrays submit themselves, and large items go alone.
                if (!plan.empty() && pending > 0)
                    plan.back().submitAfter = true;
                pending = 0;
            }
            item.submitAfter = item.array || kind == 1 || random() % 3 == 0;
            pending = item.submitAfter ? 0 : pending + worst;
            plan.push_back(item);
        }
        plan.back().submitAfter = true;
    }

    StreamRingBuffer ring;
    ASSERT_TRUE(ring.Create(StreamRingBuffer::kModeThreaded, kRingSize));
    std::uint64_t writtenChecksum = 0;
    std::thread writer(
        [&]
        {
            std::vector<std::uint8_t> bytes;
            for (std::uint32_t n = 0; n < kItemCount; ++n)
            {
                const Item& item = plan[n];
                bytes.resize(item.size);
                for (std::uint32_t i = 0; i < item.size; ++i)
                {
                    bytes[i] = PatternByte(n, i);
                    writtenChecksum = writtenChecksum * 131 + bytes[i];
                }
                if (item.array)
                {
                    ring.WriteArray(bytes.data(), item.size, item.alignment, 1 + n % 97);
                    continue;
                }
                void* destination = ring.GetWriteDataPointer(item.size, item.alignment);
                ASSERT_NE(nullptr, destination);
                ASSERT_EQ(0u, reinterpret_cast<std::uintptr_t>(destination) % item.alignment);
                std::memcpy(destination, bytes.data(), item.size);
                if (item.submitAfter)
                    ring.SubmitWrittenData();
            }
        });

    std::uint64_t readChecksum = 0;
    std::uint32_t damagedItems = 0;
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t n = 0; n < kItemCount; ++n)
    {
        const Item& item = plan[n];
        bytes.resize(item.size);
        if (item.array)
        {
            ASSERT_TRUE(ring.ReadArray(bytes.data(), item.size, item.alignment, 1 + n % 97));
        }
        else
        {
            const void* source = ring.GetReadDataPointer(item.size, item.alignment);
            ASSERT_NE(nullptr, source);
            std::memcpy(bytes.data(), source, item.size);
            ring.ReleaseReadData();
        }
        bool damaged = false;
        for (std::uint32_t i = 0; i < item.size; ++i)
        {
            damaged |= bytes[i] != PatternByte(n, i);
            readChecksum = readChecksum * 131 + bytes[i];
        }
        damagedItems += damaged;
    }
    writer.join();
    EXPECT_EQ(0u, damagedItems);
    EXPECT_EQ(writtenChecksum, readChecksum);
    EXPECT_GT(ring.GetWriteWrapCount(), 100u);
    EXPECT_EQ(ring.GetWriteWrapCount(), ring.GetReadWrapCount());
}

TEST(StreamRingBufferThreadTest, AnItemAsLargeAsTheRingPassesFromAnyPosition)
{
    StreamRingBuffer ring;
    ASSERT_TRUE(ring.Create(StreamRingBuffer::kModeThreaded, 64));
    std::thread writer(
        [&]
        {
            for (std::uint32_t round = 0; round < 50; ++round)
            {
                ring.WriteValueType<std::uint32_t>(round, 4);
                ring.SubmitWrittenData();
                std::uint8_t* whole = static_cast<std::uint8_t*>(ring.GetWriteDataPointer(64, 4));
                ASSERT_NE(nullptr, whole);
                std::memset(whole, int(round), 64);
                ring.SubmitWrittenData();
            }
        });
    for (std::uint32_t round = 0; round < 50; ++round)
    {
        EXPECT_EQ(round, ring.ReadValueType<std::uint32_t>(4));
        ring.ReleaseReadData();
        const std::uint8_t* whole = static_cast<const std::uint8_t*>(ring.GetReadDataPointer(64, 4));
        ASSERT_NE(nullptr, whole);
        EXPECT_EQ(std::uint8_t(round), whole[0]);
        EXPECT_EQ(std::uint8_t(round), whole[63]);
        ring.ReleaseReadData();
    }
    writer.join();
}

TEST(StreamRingBufferTest, AnItemLargerThanTheRingIsRefusedOnBothSides)
{
    StreamRingBuffer ring;
    ASSERT_TRUE(ring.Create(StreamRingBuffer::kModeThreaded, 64));
    LogCapture log;
    EXPECT_EQ(nullptr, ring.GetWriteDataPointer(65, 1));
    EXPECT_EQ(0u, ring.GetWritePosition());
    EXPECT_EQ(nullptr, ring.GetReadDataPointer(100, 4));
    EXPECT_EQ(0u, ring.GetReadPosition());
    const std::string text = log.Text();
    EXPECT_NE(std::string::npos, text.find("an item of 65 bytes does not fit in a buffer of 64 bytes")) << text;
    EXPECT_NE(std::string::npos, text.find("an item of 100 bytes does not fit in a buffer of 64 bytes")) << text;

    // The stream goes on.
    ring.WriteValueType<std::uint32_t>(42);
    ring.SubmitWrittenData();
    EXPECT_EQ(42u, ring.ReadValueType<std::uint32_t>());
}

TEST(StreamRingBufferTest, WriteArrayLaysOutSizeChunksAndSentinels)
{
    StreamRingBuffer stream;
    ASSERT_TRUE(stream.Create(StreamRingBuffer::kModeGrowable, 0));
    const char source[10] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'};
    ASSERT_TRUE(stream.WriteArray(source, 10, 4, 4));
    ASSERT_EQ(28u, stream.GetSize());
    const char* bytes = stream.GetBuffer();
    EXPECT_EQ(10u, ReadWord(bytes));
    EXPECT_EQ(0, std::memcmp(bytes + 4, "abcd", 4));
    EXPECT_EQ(1234u, ReadWord(bytes + 8));
    EXPECT_EQ(0, std::memcmp(bytes + 12, "efgh", 4));
    EXPECT_EQ(1234u, ReadWord(bytes + 16));
    EXPECT_EQ(0, std::memcmp(bytes + 20, "ij", 2)); // 2 bytes taking 4
    EXPECT_EQ(1234u, ReadWord(bytes + 24));

    char destination[10] = {};
    ASSERT_TRUE(stream.ReadArray(destination, 10, 4, 4));
    EXPECT_EQ(0, std::memcmp(source, destination, 10));
    EXPECT_EQ(28u, stream.GetReadPosition());

    // A null destination consumes the same bytes and copies nothing.
    StreamRingBuffer view;
    view.CreateReadOnly(stream.GetBuffer(), stream.GetSize());
    ASSERT_TRUE(view.ReadArray(nullptr, 10, 4, 4));
    EXPECT_EQ(28u, view.GetReadPosition());
}

TEST(StreamRingBufferThreadTest, ArrayChunksLargerThanTheRingAreCutToFit)
{
    // Asked for 100-byte chunks, a 64-byte ring carries the block in chunks that fit beside their size and sentinel
    // items; a reader on another thread takes each as soon as it is submitted.
    StreamRingBuffer ring;
    ASSERT_TRUE(ring.Create(StreamRingBuffer::kModeThreaded, 64));
    std::vector<char> source(1000);
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = char(i * 7);
    std::thread writer([&] { EXPECT_TRUE(ring.WriteArray(source.data(), 1000, 8, 100)); });
    std::vector<char> destination(1000);
    EXPECT_TRUE(ring.ReadArray(destination.data(), 1000, 8, 100));
    writer.join();
    EXPECT_EQ(source, destination);

    // A ring too small for any chunk refuses the block on both sides.
    StreamRingBuffer tiny;
    ASSERT_TRUE(tiny.Create(StreamRingBuffer::kModeThreaded, 16));
    LogCapture log;
    EXPECT_FALSE(tiny.WriteArray(source.data(), 10, 4, 4));
    EXPECT_FALSE(tiny.ReadArray(nullptr, 10, 4, 4));
    EXPECT_EQ(0u, tiny.GetWritePosition());
    EXPECT_NE(std::string::npos, log.Text().find("an array chunk of 4 bytes does not fit in a buffer of 16 bytes"));
}

TEST(StreamRingBufferTest, GrowableBufferGrowsByTheStepOrByTheItem)
{
    struct Case
    {
        std::uint32_t before;    // bytes written first
        std::uint32_t item;      // then this item
        std::uint32_t alignment; // at this alignment
        std::uint32_t expectedSize;
    };
    const Case cases[] = {
        {0, 10000, 1, 16 + 10000}, // an item larger than the step grows the buffer by the item
        {16, 100, 1, 16 + 8192},   // a small item beyond the end grows it by the step
        {13, 8192, 16, 16 + 8192}, // aligned past the old end: grows far enough to hold the item
    };
    for (const Case& testCase : cases)
    {
        StreamRingBuffer stream;
        ASSERT_TRUE(stream.Create(StreamRingBuffer::kModeGrowable, testCase.before == 13 ? 13 : 16));
        if (testCase.before > 0)
            std::memset(stream.GetWriteDataPointer(testCase.before, 1), 1, testCase.before);
        char* item = static_cast<char*>(stream.GetWriteDataPointer(testCase.item, testCase.alignment));
        ASSERT_NE(nullptr, item);
        std::memset(item, 2, testCase.item); // AddressSanitizer checks the item lies inside the buffer
        EXPECT_EQ(testCase.expectedSize, stream.GetBufferSize()) << testCase.item;
    }

    StreamRingBuffer stream;
    ASSERT_TRUE(stream.Create(StreamRingBuffer::kModeGrowable, 0));
    for (std::uint32_t value : {1u, 2u, 3u})
        stream.WriteValueType<std::uint32_t>(value, 4);
    EXPECT_EQ(12u, stream.GetSize());
    for (std::uint32_t value : {1u, 2u, 3u})
        EXPECT_EQ(value, stream.ReadValueType<std::uint32_t>(4));
}

TEST(StreamRingBufferTest, ReadsPastTheDataAndWritesToAViewAreRefused)
{
    const std::uint32_t words[2] = {5, 6};
    StreamRingBuffer view;
    view.CreateReadOnly(words, sizeof(words));
    LogCapture log;
    EXPECT_EQ(nullptr, view.GetWriteDataPointer(4, 4));
    EXPECT_EQ(5u, view.ReadValueType<std::uint32_t>());
    EXPECT_EQ(6u, view.ReadValueType<std::uint32_t>());
    EXPECT_EQ(nullptr, view.GetReadDataPointer(4, 4));
    EXPECT_EQ(8u, view.GetReadPosition());
    EXPECT_EQ(8u, view.GetSize());

    StreamRingBuffer stream;
    ASSERT_TRUE(stream.Create(StreamRingBuffer::kModeGrowable, 64));
    stream.WriteValueType<std::uint32_t>(9);
    EXPECT_EQ(9u, stream.ReadValueType<std::uint32_t>());
    EXPECT_EQ(nullptr, stream.GetReadDataPointer(4, 4)); // nothing more was written
    const std::string text = log.Text();
    EXPECT_NE(std::string::npos, text.find("StreamRingBuffer: the buffer is read-only")) << text;
    EXPECT_NE(std::string::npos, text.find("a read of 4 bytes does not fit in a buffer of 8 bytes")) << text;
}
