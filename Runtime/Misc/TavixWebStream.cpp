/*
 * Decodes a web stream on its own feeder thread while another thread supplies the bytes. FeedData
 * packs them into fixed-size chunks on a queue; FeederLoop takes chunks off, and ProcessChunk
 * parses the header, creates a decoder for the body and passes the data on. UpdateProgress then
 * compares the decoded size with the header's level ends and marks levels complete. The queue
 * mutex guards the queue and the feeder's end flag, while the global lock guards the registry, the
 * reference counts and the progress step. One condition variable serves every wait, so each change
 * to the stream's state notifies all waiters.
 */
#include "Runtime/Misc/TavixWebStream.h"

#include "Runtime/Misc/CachedWebStreamWriters.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
constexpr const char* kHeaderError = "Invalid Tavix Web File (Can't parse header).";

Mutex& GlobalLock()
{
    return TavixWebStream::GetGlobalLock();
}

// Lists streams whose progress still has to be followed. Access needs the global lock, and being
// listed does not hold a reference.
List<TavixWebStream>& Registry()
{
    static List<TavixWebStream> registry;
    return registry;
}

// Free chunk buffers shared by every stream.
struct ChunkPool
{
    std::mutex mutex;
    std::vector<UInt8*> free;
    ~ChunkPool()
    {
        for (UInt8* bytes : free)
            TAVIX_FREE(kMemFile, bytes);
    }
};

ChunkPool& Pool()
{
    static ChunkPool pool;
    return pool;
}
} // namespace

Mutex& TavixWebStream::GetGlobalLock()
{
    static Mutex lock;
    return lock;
}

TavixWebStream::TavixWebStream(const char* url, SInt32 version)
    : m_CacheSource(url != nullptr ? url : ""), m_CacheVersion(version)
{
    m_Thread.SetName("TavixWebStreamFeeder");
    m_ThreadStarted = m_Thread.Start(&FeederEntry, this);
    if (!m_ThreadStarted)
    {
        // Nothing will decode: the stream ends at once with the reason, so no wait for it stands.
        SetErrorIfNone("Could not start the web stream thread");
        m_Abort.store(true);
        m_FeederEnded = true;
    }
    Mutex::AutoLock lock(GlobalLock());
    Registry().Append(m_RegistryNode);
}

TavixWebStream::~TavixWebStream()
{
    {
        // The flag is set under the queue mutex so that a feeder between testing its condition and
        // going to sleep cannot miss the wake-up. The join must come before the decoder and the
        // queue are freed, since the feeder uses both.
        std::lock_guard<std::mutex> lock(m_QueueMutex);
        m_Abort.store(true);
    }
    m_QueueChanged.notify_all();
    if (m_ThreadStarted)
        m_Thread.Join(true);
    FileStream* decoder = m_Decoder.exchange(nullptr);
    TAVIX_DELETE(decoder, kMemFile);
    for (Chunk& chunk : m_Queue)
        ReleaseChunk(chunk.bytes);
    m_Queue.clear();
    Unregister();
}

void TavixWebStream::Retain()
{
    Mutex::AutoLock lock(GlobalLock());
    ++m_ReferenceCount;
}

void TavixWebStream::Release()
{
    bool last;
    {
        // The count reaches zero and the stream leaves the registry under one hold of the lock, so
        // UpdateAllWebStreams cannot reach a stream that is about to be deleted.
        Mutex::AutoLock lock(GlobalLock());
        last = --m_ReferenceCount <= 0;
        if (last)
            m_RegistryNode.Unlink();
    }
    // The feeder may want the global lock to make its decoder: it is joined outside it.
    if (last)
        TAVIX_DELETE(this, kMemFile);
}

void TavixWebStream::Unregister()
{
    Mutex::AutoLock lock(GlobalLock());
    m_RegistryNode.Unlink();
}

int TavixWebStream::CountRegisteredStreams()
{
    Mutex::AutoLock lock(GlobalLock());
    int count = 0;
    for (TavixWebStream& stream : Registry())
    {
        (void)stream;
        ++count;
    }
    return count;
}

// --- Errors ---

EngineString TavixWebStream::GetError() const
{
    Mutex::AutoLock lock(m_ErrorMutex);
    return m_Error;
}

bool TavixWebStream::HasError() const
{
    Mutex::AutoLock lock(m_ErrorMutex);
    return !m_Error.empty();
}

void TavixWebStream::SetErrorIfNone(const EngineString& error)
{
    // The first error wins: a later Abort or length error does not hide the original cause.
    Mutex::AutoLock lock(m_ErrorMutex);
    if (m_Error.empty())
        m_Error = error;
}

void TavixWebStream::Abort(const char* error)
{
    // The error is recorded before the flag is raised, so a thread that wakes on the abort already
    // finds the reason.
    SetErrorIfNone(error != nullptr && error[0] != 0 ? error : "Aborted");
    {
        std::lock_guard<std::mutex> lock(m_QueueMutex);
        m_Abort.store(true);
    }
    m_QueueChanged.notify_all();
}

// --- Producer side ---

TavixWebStream::Chunk TavixWebStream::AllocateChunk()
{
    {
        // At most kMaxChunksInFlight chunks per stream: the producer waits for the feeder to give one back, unless
        // the feeder is gone and never will.
        std::unique_lock<std::mutex> lock(m_QueueMutex);
        m_QueueChanged.wait(lock, [this]
                            { return m_ChunksInUse.load() < kMaxChunksInFlight || m_Abort.load() || m_FeederEnded; });
        if (m_Abort.load() || m_FeederEnded)
            return Chunk();
        // The slot is counted before a buffer is found, which keeps the limit exact while the
        // mutex is released. An empty chunk returned from here tells FeedData to stop.
        m_ChunksInUse.fetch_add(1);
    }
    Chunk chunk;
    {
        ChunkPool& pool = Pool();
        std::lock_guard<std::mutex> lock(pool.mutex);
        if (!pool.free.empty())
        {
            chunk.bytes = pool.free.back();
            pool.free.pop_back();
        }
    }
    if (chunk.bytes == nullptr)
        chunk.bytes = static_cast<UInt8*>(TAVIX_MALLOC(kMemFile, kChunkSize));
    if (chunk.bytes == nullptr)
    {
        {
            // The slot is given back in its own scope because Abort locks the same non-recursive
            // mutex.
            std::lock_guard<std::mutex> lock(m_QueueMutex);
            m_ChunksInUse.fetch_sub(1);
        }
        Abort("Could not allocate memory for the web stream");
    }
    return chunk;
}

void TavixWebStream::ReleaseChunk(UInt8* bytes)
{
    {
        // Must be called without the queue mutex held, as it locks it here; FeederLoop unlocks
        // first for that reason. The buffer then goes to the shared pool, or to the allocator once
        // the pool is full.
        std::lock_guard<std::mutex> lock(m_QueueMutex);
        m_ChunksInUse.fetch_sub(1);
    }
    m_QueueChanged.notify_all();
    ChunkPool& pool = Pool();
    {
        std::lock_guard<std::mutex> lock(pool.mutex);
        if (pool.free.size() < std::size_t(kMaxPooledChunks))
        {
            pool.free.push_back(bytes);
            return;
        }
    }
    TAVIX_FREE(kMemFile, bytes);
}

void TavixWebStream::FeedData(const UInt8* bytes, UInt32 count, bool last)
{
    // Allows one producer at a time, since the last chunk is out of the queue while it is being
    // filled. With an empty queue, one and a half chunks of data leave a full chunk and a
    // half-full one; the next half chunk of data then completes the second. Taking the tail back
    // does not change the number of chunks in use. A call with a count of zero and the last flag
    // just ends the stream.
    while (count > 0)
    {
        Chunk chunk;
        {
            std::lock_guard<std::mutex> lock(m_QueueMutex);
            if (m_Abort.load() || m_FeederEnded)
                return;
            // The last chunk is filled further out of the queue, so the feeder never sees it half-written.
            if (!m_Queue.empty() && m_Queue.back().filled < kChunkSize)
            {
                chunk = m_Queue.back();
                m_Queue.pop_back();
            }
        }
        if (chunk.bytes == nullptr)
        {
            chunk = AllocateChunk();
            if (chunk.bytes == nullptr)
                return;
        }
        const UInt32 piece = std::min(kChunkSize - chunk.filled, count);
        std::memcpy(chunk.bytes + chunk.filled, bytes, piece);
        chunk.filled += piece;
        bytes += piece;
        count -= piece;
        {
            std::lock_guard<std::mutex> lock(m_QueueMutex);
            m_Queue.push_back(chunk);
        }
        m_QueueChanged.notify_all();
    }
    if (last)
    {
        {
            // Set under the mutex for the same reason as the abort flag: the feeder may be about
            // to sleep.
            std::lock_guard<std::mutex> lock(m_QueueMutex);
            m_AllDataFed.store(true);
        }
        m_QueueChanged.notify_all();
    }
}

// --- Feeder thread ---

void* TavixWebStream::FeederEntry(void* stream)
{
    static_cast<TavixWebStream*>(stream)->FeederLoop();
    return nullptr;
}

void TavixWebStream::FeederLoop()
{
    bool stopped = false;
    std::unique_lock<std::mutex> lock(m_QueueMutex);
    while (!m_Abort.load())
    {
        // A partly filled chunk is left alone until all data is fed, because the producer may
        // still take it back and because the header is expected whole in the first chunk.
        m_QueueChanged.wait(lock,
                            [this] {
                                return m_Abort.load() || m_AllDataFed.load() ||
                                       (!m_Queue.empty() && m_Queue.front().filled == kChunkSize);
                            });
        if (m_Abort.load())
            break;
        // Chunks appended before the flag was seen are all in the queue now.
        const bool allDataFed = m_AllDataFed.load();
        while (!m_Queue.empty() && (allDataFed || m_Queue.front().filled == kChunkSize))
        {
            const Chunk chunk = m_Queue.front();
            m_Queue.pop_front();
            // Decoding runs unlocked, so the producer can go on queueing meanwhile. The queue is
            // looked at afresh after relocking.
            lock.unlock();
            const bool goOn = ProcessChunk(chunk);
            ReleaseChunk(chunk.bytes);
            lock.lock();
            if (!goOn)
            {
                stopped = true;
                break;
            }
        }
        if (stopped || allDataFed)
            break;
    }
    lock.unlock();
    // Reached normally only with the queue drained after the last data. The finished flag means
    // that decoding ran to its end, not that it succeeded: FinishDecoding may have recorded an
    // error.
    if (!stopped && !m_Abort.load())
    {
        FinishDecoding();
        m_Finished.store(true, std::memory_order_release);
    }
    lock.lock();
    // Releases the producer waiting for a chunk and anyone in WaitForCompletion, whichever way the
    // loop ended.
    m_FeederEnded = true;
    lock.unlock();
    m_QueueChanged.notify_all();
}

bool TavixWebStream::ProcessChunk(const Chunk& chunk)
{
    const UInt8* data = chunk.bytes;
    UInt32 count = chunk.filled;
    if (!m_HeaderParsed.load(std::memory_order_relaxed))
    {
        // The header lies within the first chunk (or the whole stream, when it is shorter).
        WebStreamHeader header;
        const bool parsed = ParseWebStreamHeader(header, data, data + count) == kWebStreamParsed;
        // A stored body's size is the complete size less the header: one that does not cover the header cannot be
        // decoded.
        if (!parsed || (!header.compressed && header.completeFileSize < header.headerSize))
        {
            SetErrorIfNone(kHeaderError);
            m_Abort.store(true);
            return false;
        }
        m_Header = std::move(header);
        // The release store comes after the header is in place, so a thread that sees the flag
        // with an acquire load can read the header. From here on the header is not changed.
        m_HeaderParsed.store(true, std::memory_order_release);
        // Only the body goes to the decoder: with a 60-byte header in a 1000-byte chunk, 940 bytes
        // are passed on.
        data += m_Header.headerSize;
        count -= m_Header.headerSize;
    }
    FileStream* decoder = m_Decoder.load(std::memory_order_relaxed);
    if (decoder == nullptr)
    {
        Mutex::AutoLock lock(GlobalLock());
        const bool cached = !m_CacheSource.empty() && GetWebStreamCache() != nullptr;
        // Used only for a stored body, for which the check above ensures that the subtraction does
        // not wrap; a complete size of 1000 with a 60-byte header gives 940. Sizes beyond the
        // signed range are capped at its maximum.
        const SInt32 storedSize = SInt32(std::min<UInt32>(m_Header.completeFileSize - m_Header.headerSize,
                                                          UInt32(std::numeric_limits<SInt32>::max())));
        if (m_Header.compressed && cached)
            decoder = TAVIX_NEW(CachedCompressedFileStream, kMemFile)(m_CacheSource, m_CacheVersion);
        else if (m_Header.compressed)
            decoder = TAVIX_NEW(CompressedFileStreamMemory, kMemFile)();
        else if (cached)
        {
            CachedUncompressedFileStream* stored =
                TAVIX_NEW(CachedUncompressedFileStream, kMemFile)(m_CacheSource, m_CacheVersion);
            stored->SetExpectedSize(storedSize);
            decoder = stored;
        }
        else
        {
            UncompressedFileStreamMemory* stored = TAVIX_NEW(UncompressedFileStreamMemory, kMemFile)();
            stored->SetExpectedSize(storedSize);
            decoder = stored;
        }
        m_Decoder.store(decoder, std::memory_order_release);
    }
    decoder->ProcessData(data, count);
    if (decoder->HasError())
    {
        SetErrorIfNone(decoder->GetError());
        return false;
    }
    // Counts body bytes as they arrived, before decompression and without the header, to match the
    // compressedEnd offsets that GetProgressForLevel divides by.
    m_BodyBytesFed.fetch_add(count, std::memory_order_relaxed);
    return true;
}

void TavixWebStream::FinishDecoding()
{
    FileStream* decoder = m_Decoder.load(std::memory_order_acquire);
    if (decoder == nullptr)
        return;
    // A body that ends early or runs over is reported as an error and is not finished.
    if (decoder->GetProcessedSize() == decoder->GetExpectedSize())
    {
        decoder->Finish();
        if (decoder->HasError())
            SetErrorIfNone(decoder->GetError());
    }
    else
        SetErrorIfNone("Bad file length.");
}

void TavixWebStream::WaitForCompletion()
{
    {
        // Blocks until the feeder ends, so the last data must already be fed, or be fed or aborted
        // by another thread. The progress step afterwards makes the levels count without waiting
        // for the next update.
        std::unique_lock<std::mutex> lock(m_QueueMutex);
        m_QueueChanged.wait(lock, [this] { return m_FeederEnded || m_Abort.load(); });
    }
    UpdateProgress();
}

// --- Progress (main thread) ---

void TavixWebStream::UpdateProgress()
{
    // UpdateAllWebStreams calls this with the global lock already held, so the lock has to be one
    // its owner can take again.
    Mutex::AutoLock lock(GlobalLock());
    FileStream* decoder = GetDecoder();
    if (HasError() || decoder == nullptr)
        return;
    const int levelCount = int(m_Header.levelEnds.size());
    int complete = m_LevelsComplete;
    // With level ends at 100, 250 and 400 and 300 bytes decoded, this stops at 2 complete levels;
    // if 2 are required, the stream becomes ready below.
    while (complete < levelCount &&
           SInt64(decoder->GetProcessedSize()) >= SInt64(m_Header.levelEnds[complete].uncompressedEnd))
        ++complete;
    if (complete == m_LevelsComplete)
        return;
    const FileStream::Kind kind = decoder->GetKind();
    if (kind == FileStream::kCompressedMemory || kind == FileStream::kUncompressedMemory)
    {
        // The memory kinds list every file complete so far; an incomplete directory waits for more data.
        if (!decoder->ReadDirectoryFromBlocks(true))
            return;
    }
    else if (!IsFinished())
    {
        // A cache writer's files exist only once it has moved them into place.
        return;
    }
    // Stored only once the files can be listed. The early returns above keep the old count, so the
    // next call finds the same levels again and retries.
    m_LevelsComplete = complete;
    m_Ready = UInt32(m_LevelsComplete) >= m_Header.requiredLevelCount;
    // With every level complete there is nothing left to follow, so the stream leaves the registry
    // but stays alive for its holders.
    if (m_LevelsComplete >= levelCount)
        m_RegistryNode.Unlink();
}

void TavixWebStream::UpdateAllWebStreams()
{
    // Held for the whole walk, so no other thread can unlink a stream under the iterator.
    Mutex::AutoLock lock(GlobalLock());
    List<TavixWebStream>& registry = Registry();
    // A step may unlink its own stream: the walk takes the successor first.
    for (auto it = registry.begin(); it != registry.end();)
    {
        TavixWebStream& stream = *it;
        ++it;
        stream.UpdateProgress();
    }
}

float TavixWebStream::GetProgressForLevel(int level)
{
    // Reads the header without checking that it is parsed; GetProgress makes that check first.
    if (level < 0 || level >= int(m_Header.levelEnds.size()))
    {
        ErrorString("GetProgressForLevel level index is out of range");
        return 0.0f;
    }
    if (level < m_LevelsComplete)
        return 1.0f;
    const float end = float(m_Header.levelEnds[level].compressedEnd);
    // An estimate from the bytes fed: 100 of 400 gives 0.25. It can reach 1 before UpdateProgress
    // has counted the level as complete.
    const float fed = float(m_BodyBytesFed.load(std::memory_order_relaxed));
    if (end <= 0.0f)
        return 1.0f;
    return std::clamp(fed / end, 0.0f, 1.0f);
}

float TavixWebStream::GetProgress()
{
    if (!IsHeaderParsed())
        return 0.0f;
    // Level ends are measured from the start of the body, so the last required level covers those
    // before it: with 2 required, index 1 is asked for.
    return GetProgressForLevel(int(m_Header.requiredLevelCount) - 1);
}
