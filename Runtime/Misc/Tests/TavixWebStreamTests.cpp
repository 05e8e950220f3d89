/*
 * Drives whole web streams as a download would: FeedData hands over pieces, a feeder thread inside
 * the stream decodes them, and WaitForCompletion and the getters give the outcome. The streams are
 * built in memory by the forge helpers. Two tests hold the global lock to stop the feeder at a
 * known point, so there the order of locking, feeding, unlocking and joining matters.
 */
#include "Runtime/Misc/TavixWebStream.h"

#include "Runtime/Misc/Tests/WebStreamTestFiles.h"
#include "Testing/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr const char* kStreamSource = "Runtime/Misc/TavixWebStream";

// A stream made and retained for one test, released at its end.
struct StreamHolder
{
    // The initializer runs before the constructor body, so Retain already has a stream to work on.
    // The destructor gives that one reference back.
    TavixWebStream* stream = TAVIX_NEW(TavixWebStream, kMemFile)(nullptr, 0);
    StreamHolder() { stream->Retain(); }
    ~StreamHolder() { stream->Release(); }
    TavixWebStream* operator->() const { return stream; }
};

TEST(TavixWebStream, FedFromAProducerThreadInAnyPieceSizeDecodesTheSame)
{
    const std::vector<WebStreamForgeFile> files = SampleWebStreamFiles({90000, 120000, 60000});
    WebStreamForgeOptions options;
    // The same files are first written uncompressed. That body, without its header, is the
    // reference which each compressed run must decode to.
    const std::vector<UInt8> raw = WriteWebStreamBytes(files, options);
    WebStreamHeader rawHeader;
    ASSERT_EQ(ParseWebStreamHeader(rawHeader, raw.data(), raw.data() + raw.size()), kWebStreamParsed);
    const std::vector<UInt8> body(raw.begin() + rawHeader.headerSize, raw.end());
    options.compressed = true;
    // These are the indices of the files that close each level, so with 0, 1 and 2 each of the
    // three files is a level of its own.
    options.levelLastFiles = {0, 1, 2};
    options.requiredLevelCount = 2;
    const std::vector<UInt8> packed = WriteWebStreamBytes(files, options);

    // Single bytes split the header and the numbers in it across calls, 7 shifts the cuts against
    // the fields, and 204800 hands over a lot at once.
    for (std::size_t piece : {std::size_t(1), std::size_t(7), std::size_t(200 * 1024)})
    {
        StreamHolder stream;
        std::thread producer(
            [&]
            {
                for (std::size_t at = 0; at < packed.size(); at += piece)
                {
                    // The last piece may be shorter, and it alone is flagged as the end, because
                    // only there does at + count reach the full size.
                    const std::size_t count = std::min(piece, packed.size() - at);
                    stream->FeedData(packed.data() + at, UInt32(count), at + count == packed.size());
                }
            });
        // The main thread's progress steps meanwhile: levels only ever complete in order.
        std::vector<int> seen;
        // Stops on an error as well, so a failed stream cannot keep the test spinning.
        while (!stream->IsFinished() && !stream->HasError())
        {
            TavixWebStream::UpdateAllWebStreams();
            // Only changes are recorded, which keeps the list short while the loop polls.
            if (seen.empty() || seen.back() != stream->GetLevelsComplete())
                seen.push_back(stream->GetLevelsComplete());
            std::this_thread::yield();
        }
        // The producer works on this iteration's stream by reference, so it has to be joined
        // before the holder is destroyed.
        producer.join();
        stream->WaitForCompletion();
        // The loop can end before the last levels were seen, so the final count is added after the
        // wait. It may repeat the previous value, which the sorted check accepts.
        seen.push_back(stream->GetLevelsComplete());
        EXPECT_EQ(stream->GetError(), "") << piece;
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << piece;
        EXPECT_EQ(stream->GetLevelsComplete(), 3) << piece;
        EXPECT_TRUE(stream->IsReady()) << piece;
        EXPECT_EQ(stream->GetProgress(), 1.0f) << piece;
        EXPECT_TRUE(DecodedBlocks(*stream->GetDecoder()) == body) << piece;
        ASSERT_EQ(stream->GetDecoder()->GetFiles().size(), 3u) << piece;
        EXPECT_EQ(stream->GetDecoder()->GetFiles()[2].name, "file2");
    }
}

// The producer's tenth chunk waits while the feeder holds the first: the test keeps the feeder at decoder creation
// by holding the global lock.
struct BlockedProducer
{
    // The thread uses the stream, the bytes and the counter. It is declared last so that the other
    // members exist before it starts.
    StreamHolder stream;
    std::vector<UInt8> bytes;
    std::atomic<int> chunksFed{0};
    std::thread producer;

    BlockedProducer()
    {
        WebStreamForgeOptions options;
        // A file of twelve chunks is more than the nine that may be in flight, so the producer
        // cannot finish while the feeder is stopped.
        bytes = WriteWebStreamBytes(SampleWebStreamFiles({12 * TavixWebStream::kChunkSize}), options);
        producer = std::thread(
            [this]
            {
                for (std::size_t at = 0; at < bytes.size(); at += TavixWebStream::kChunkSize)
                {
                    const std::size_t count = std::min<std::size_t>(TavixWebStream::kChunkSize, bytes.size() - at);
                    stream->FeedData(bytes.data() + at, UInt32(count), at + count == bytes.size());
                    // Counted after FeedData returns, so a call that is being held back is not
                    // included: at nine, the tenth is still inside.
                    chunksFed.fetch_add(1);
                }
            });
    }
    ~BlockedProducer()
    {
        // A failed case still ends the producer before the stream goes.
        stream->Abort("");
        // A test may have joined the thread already, and joining it a second time would throw.
        if (producer.joinable())
            producer.join();
    }
    // Waits until nine chunks are in flight and the producer has stopped in its tenth call.
    bool WaitUntilBlocked()
    {
        // The limit matters only when something fails; otherwise the loop ends once nine calls
        // have returned.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (chunksFed.load() < TavixWebStream::kMaxChunksInFlight && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Gives a producer that is not held back the time to get past nine, which the equality
        // below would then reveal.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return chunksFed.load() == TavixWebStream::kMaxChunksInFlight &&
               stream->GetChunksInUse() == TavixWebStream::kMaxChunksInFlight;
    }
};

TEST(TavixWebStream, TenthChunkInFlightBlocksTheProducerThread)
{
    Mutex& global = TavixWebStream::GetGlobalLock();
    // Taken before the producer exists, so the feeder cannot get past decoder creation in the
    // meantime.
    global.Lock();
    BlockedProducer blocked;
    const bool wasBlocked = blocked.WaitUntilBlocked();
    // The unlock has to come before the join: the producer is stuck until the feeder can go on and
    // give chunks back.
    global.Unlock();
    EXPECT_TRUE(wasBlocked);
    blocked.producer.join();
    blocked.stream->WaitForCompletion();
    EXPECT_EQ(blocked.stream->GetError(), "");
    EXPECT_TRUE(blocked.stream->IsReady());
    EXPECT_LE(blocked.stream->GetChunksInUse(), 0);
}

TEST(TavixWebStream, AbortEndsTheBlockedProducerThreadAndEveryWait)
{
    Mutex& global = TavixWebStream::GetGlobalLock();
    global.Lock();
    BlockedProducer blocked;
    ASSERT_TRUE(blocked.WaitUntilBlocked());
    // A second thread waits on the stuck stream, to show that an abort wakes this kind of wait
    // too.
    std::thread waiter([&] { blocked.stream->WaitForCompletion(); });
    // The global lock is still held, so the producer is released by the abort itself and not by
    // the feeder making progress.
    blocked.stream->Abort("The connection was lost");
    blocked.producer.join();
    // The waiter's progress step after its wait takes the global lock.
    global.Unlock();
    waiter.join();
    EXPECT_EQ(blocked.stream->GetError(), "The connection was lost");
    // An aborted stream counts as failed, not as finished.
    EXPECT_FALSE(blocked.stream->IsFinished());
}

TEST(TavixWebStream, DestroyedWhileFeedingJoinsItsThread)
{
    const int before = TavixWebStream::CountRegisteredStreams();
    WebStreamForgeOptions options;
    options.compressed = true;
    const std::vector<UInt8> bytes = WriteWebStreamBytes(SampleWebStreamFiles({400000}), options);
    // Made without a holder, because the test needs to choose the moment of the release.
    TavixWebStream* stream = TAVIX_NEW(TavixWebStream, kMemFile)(nullptr, 0);
    stream->Retain();
    // Half the stream and no end: the feeder decodes what came and waits for more.
    stream->FeedData(bytes.data(), UInt32(bytes.size() / 2), false);
    EXPECT_EQ(TavixWebStream::CountRegisteredStreams(), before + 1);
    // Drops the only reference the test holds while the feeder may still be decoding or waiting.
    // By the time Release returns, the stream must have left the registry.
    stream->Release();
    EXPECT_EQ(TavixWebStream::CountRegisteredStreams(), before);
}

TEST(TavixWebStream, StreamErrors)
{
    struct Case
    {
        const char* what;
        std::vector<UInt8> bytes;
        const char* error;
    };
    WebStreamForgeOptions options;
    const std::vector<UInt8> good = WriteWebStreamBytes(SampleWebStreamFiles({100}), options);
    std::vector<UInt8> shortened = good;
    // The header still states the full length, so the stream ends ten bytes before the size it
    // announces.
    shortened.resize(shortened.size() - 10);
    // A header longer than the first chunk is refused although it is well formed.
    options.playerVersion = EngineString(TavixWebStream::kChunkSize, 'v');
    const std::vector<UInt8> longHeader = WriteWebStreamBytes(SampleWebStreamFiles({100}), options);
    std::vector<UInt8> notAStream(500, 'x');
    const Case cases[] = {
        {"a small stream with its end", good, ""},
        {"bytes of something else", notAStream, "Invalid Tavix Web File (Can't parse header)."},
        {"a header past the first chunk", longHeader, "Invalid Tavix Web File (Can't parse header)."},
        {"a stream shorter than it says", shortened, "Bad file length."},
    };
    for (const Case& c : cases)
    {
        StreamHolder stream;
        stream->FeedData(c.bytes.data(), UInt32(c.bytes.size()), true);
        stream->WaitForCompletion();
        EXPECT_EQ(stream->GetError(), c.error) << c.what;
        // Ready is expected exactly where no error is: the first character of an empty text is 0.
        EXPECT_EQ(stream->IsReady(), c.error[0] == 0) << c.what;
    }
}

TEST(TavixWebStream, LevelProgress)
{
    LogCapture log;
    {
        StreamHolder stream;
        EXPECT_EQ(stream->GetProgress(), 0.0f) << "before the header";
    }
    WebStreamForgeOptions options;
    // With no level required, GetProgress ends up with a level index outside the range, so it logs
    // that and answers 0 although everything has arrived. Asking for level 0 directly gives 1.
    options.requiredLevelCount = 0;
    const std::vector<UInt8> bytes = WriteWebStreamBytes(SampleWebStreamFiles({100}), options);
    StreamHolder stream;
    stream->FeedData(bytes.data(), UInt32(bytes.size()), true);
    stream->WaitForCompletion();
    EXPECT_EQ(stream->GetProgress(), 0.0f);
    EXPECT_TRUE(log.Holds("GetProgressForLevel level index is out of range", kStreamSource));
    EXPECT_EQ(stream->GetProgressForLevel(0), 1.0f);
}
} // namespace
