#pragma once
// TavixWebStream: a web stream decoded while it arrives. A producer (a download's worker, or the main thread for a
// byte array) appends bytes with FeedData; the stream's feeder thread parses the header from the first chunk, makes
// the decoder the header names and pushes the body through it; the main thread, once per frame
// (UpdateAllWebStreams), advances the level progress and lists the files complete so far.
//
// Bytes travel in 131072-byte chunks: the producer fills one outside the queue lock and appends it; at most 9 chunks
// of a stream are in flight, and a producer that wants a tenth waits for the feeder to give one back. Free chunks are
// kept in a process-wide pool of at most 4. Nothing polls: the feeder and a blocked producer wait on the queue's
// condition variable.
//
// Abort (with an error text) ends every wait: the feeder's, a blocked producer's and WaitForCompletion's, so a
// download that fails half-way never leaves a waiter behind.
//
// Reference counted under the global web-stream lock, which also guards the registry and decoder creation. The last
// Release unlinks the stream under that lock and joins the feeder outside it, since the feeder may need the lock.

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Misc/WebStreamDecoders.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/IntrusiveList.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

class TavixWebStream
{
public:
    static constexpr UInt32 kChunkSize = 131072;
    // Chunks of one stream that may be queued or being filled at once.
    static constexpr int kMaxChunksInFlight = 9;
    static constexpr int kMaxPooledChunks = 4;

    // Starts the feeder thread and registers the stream, with no reference yet: make it with TAVIX_NEW (label File)
    // and Retain it. A non-empty URL names the download the stream is written into the download cache for
    // (CachedWebStreamWriters.h), when a cache is set; otherwise the stream decodes into memory.
    TavixWebStream(const char* url, SInt32 version);
    TavixWebStream(const TavixWebStream&) = delete;
    TavixWebStream& operator=(const TavixWebStream&) = delete;

    void Retain();
    // Destroys the stream when this was the last reference.
    void Release();

    // Appends bytes in stream order (one producer at a time); last goes with the final bytes. Blocks while 9 chunks
    // are in flight; returns at once, dropping the bytes, once the stream is aborted.
    void FeedData(const UInt8* bytes, UInt32 count, bool last);
    // Ends the stream's work with an error text (kept when one is set already); every wait ends.
    void Abort(const char* error);

    // Main thread: advances levels complete and, for the memory kinds, lists the files complete so far.
    void UpdateProgress();
    // Waits until the feeder has ended its work (all data consumed, an error or an abort), then UpdateProgress.
    void WaitForCompletion();

    // 0..1 for a level; logs and answers 0 for an index outside the levels.
    float GetProgressForLevel(int level);
    // 0 before the header is parsed, else the progress of the last required level.
    float GetProgress();

    bool IsHeaderParsed() const { return m_HeaderParsed.load(std::memory_order_acquire); }
    bool IsReady() const { return m_Ready.load(); }
    bool IsFinished() const { return m_Finished.load(std::memory_order_acquire); }
    EngineString GetError() const;
    bool HasError() const;
    // Valid once the header is parsed.
    const WebStreamHeader& GetHeader() const { return m_Header; }
    // Null until the header is parsed and the decoder made.
    FileStream* GetDecoder() const { return m_Decoder.load(std::memory_order_acquire); }
    int GetLevelsComplete() const { return m_LevelsComplete.load(); }
    // The instance ID of the asset bundle made from the stream (0 for none).
    SInt32 GetAssetBundleInstanceID() const { return m_AssetBundle; }
    void SetAssetBundleInstanceID(SInt32 instanceID) { m_AssetBundle = instanceID; }
    Thread& GetFeederThread() { return m_Thread; }

    // The progress step of every registered stream, under the global lock.
    static void UpdateAllWebStreams();
    // Registered streams (for tests and the shutdown check).
    static int CountRegisteredStreams();
    // The global web-stream lock (re-entrant): registry, reference counts, decoder creation.
    static Mutex& GetGlobalLock();
    // Chunks of this stream queued or being filled.
    int GetChunksInUse() const { return m_ChunksInUse.load(); }

private:
    // Only the last Release destroys a stream.
    ~TavixWebStream();
    friend void DeleteWithLabel<TavixWebStream>(TavixWebStream*, MemLabel);

    struct Chunk
    {
        UInt32 filled = 0;
        UInt8* bytes = nullptr;
    };

    static void* FeederEntry(void* stream);
    void FeederLoop();
    // Parses the header, makes the decoder and decodes the chunk's body bytes; false when the stream must stop.
    bool ProcessChunk(const Chunk& chunk);
    void FinishDecoding();
    Chunk AllocateChunk();
    void ReleaseChunk(UInt8* bytes);
    void SetErrorIfNone(const EngineString& error);
    void Unregister();

    std::atomic<int> m_ChunksInUse{0};
    EngineString m_CacheSource;
    SInt32 m_CacheVersion;
    // Written by progress steps under the global lock (the main thread's, or a waiter's on the loading thread).
    std::atomic<int> m_LevelsComplete{0};
    SInt32 m_ReferenceCount = 0;
    std::atomic<UInt32> m_BodyBytesFed{0};
    SInt32 m_AssetBundle = 0;
    std::atomic<bool> m_Ready{false};
    std::atomic<bool> m_HeaderParsed{false};
    std::atomic<bool> m_Abort{false};
    std::atomic<bool> m_AllDataFed{false};
    std::atomic<bool> m_Finished{false};
    // Set when the feeder thread has left its work, whatever the reason.
    bool m_FeederEnded = false;
    bool m_ThreadStarted = false;
    mutable Mutex m_ErrorMutex;
    EngineString m_Error;
    WebStreamHeader m_Header;
    Thread m_Thread;
    ListNode<TavixWebStream> m_RegistryNode{this};
    std::atomic<FileStream*> m_Decoder{nullptr};

    // The queue lock guards the queue and m_FeederEnded; no copying or decoding happens under it.
    std::mutex m_QueueMutex;
    std::condition_variable m_QueueChanged;
    std::deque<Chunk> m_Queue;
};
