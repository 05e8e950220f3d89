#pragma once
// Carries a stream of bytes from one writer to one reader, as items placed at aligned positions. Three modes: a
// read-only view of memory someone else owns; a growable buffer written and read by one thread (to record a stream
// for later playback); and a fixed ring shared by one writer thread and one reader thread, where the writer sleeps
// while the ring is full and the reader while it is empty.
//
// Owns its buffer (except in the read-only mode). An item never straddles the end of the ring: when it would, both
// sides restart it at the beginning and count a wrap. The writer's items become readable when it submits them and the
// reader's space reusable when it releases it; every other item is a pointer bump. In the ring, an item larger than
// the ring is refused with an error, and so is a read or write beyond the data of the other modes.

#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Semaphore.h"

#include <atomic>
#include <cstdint>
#include <cstring>

class StreamRingBuffer
{
public:
    enum Mode
    {
        kModeReadOnly = 0,
        kModeGrowable = 1,
        kModeThreaded = 2,
    };

    static constexpr std::uint32_t kDefaultGrowStep = 8192;
    // Written after every chunk of an array; the reader skips it without looking.
    static constexpr std::uint32_t kArraySentinel = 1234;

    StreamRingBuffer() = default;
    ~StreamRingBuffer() { Destroy(); }
    StreamRingBuffer(const StreamRingBuffer&) = delete;
    StreamRingBuffer& operator=(const StreamRingBuffer&) = delete;

    // Takes a buffer of the given size (none for 0) in the given mode; false when it cannot be allocated.
    bool Create(Mode mode, std::uint32_t size);
    // A read-only view of memory the caller keeps alive.
    void CreateReadOnly(const void* buffer, std::uint32_t size);
    // Empties the stream: both sides back at the start.
    void ResetPositions();
    // Frees an owned buffer and returns to the empty read-only state.
    void Destroy();
    // The bytes written in the growable mode, the buffer size otherwise.
    std::uint32_t GetSize() const { return m_Mode == kModeGrowable ? m_Writer.position : m_BufferSize; }

    // Writer: reserves size bytes at the alignment (a power of two) and returns where to write them; null, with an
    // error, when the item cannot be placed.
    void* GetWriteDataPointer(std::uint32_t size, std::uint32_t alignment)
    {
        std::uint32_t start = AlignPosition(m_Writer.position, alignment);
        std::uint64_t end = std::uint64_t(start) + size;
        if (end > m_Writer.limit && !WaitForWriteSpace(start, end))
            return nullptr;
        m_Writer.position = std::uint32_t(end);
        return m_Buffer + start;
    }
    template <typename T> void WriteValueType(const T& value, std::uint32_t alignment = alignof(T))
    {
        if (void* destination = GetWriteDataPointer(sizeof(T), alignment))
            std::memcpy(destination, &value, sizeof(T));
    }
    // Makes everything written so far readable.
    void SubmitWrittenData();
    // Moves a block of any size through the stream in chunks: a 32-bit size item, then per chunk its bytes (padded to
    // the alignment) and a sentinel item, each chunk submitted. In the ring, chunks are cut to fit half of it. False,
    // with an error, when the block cannot be written.
    bool WriteArray(const void* source, std::uint32_t size, std::uint32_t alignment, std::uint32_t chunkSize);

    // Reader: takes the next item of size bytes at the alignment and returns where it lies; null, with an error, when
    // the item cannot be read.
    const void* GetReadDataPointer(std::uint32_t size, std::uint32_t alignment)
    {
        std::uint32_t start = AlignPosition(m_Reader.position, alignment);
        std::uint64_t end = std::uint64_t(start) + size;
        if (end > m_Reader.limit && !WaitForReadData(start, end))
            return nullptr;
        m_Reader.position = std::uint32_t(end);
        return m_Buffer + start;
    }
    template <typename T> T ReadValueType(std::uint32_t alignment = alignof(T))
    {
        T value{};
        if (const void* source = GetReadDataPointer(sizeof(T), alignment))
            std::memcpy(&value, source, sizeof(T));
        return value;
    }
    // Gives the space of everything read so far back to the writer.
    void ReleaseReadData();
    // The mirror of WriteArray with the same size, alignment and chunk size; a null destination skips the block.
    bool ReadArray(void* destination, std::uint32_t size, std::uint32_t alignment, std::uint32_t chunkSize);

    Mode GetMode() const { return m_Mode; }
    std::uint32_t GetBufferSize() const { return m_BufferSize; }
    const char* GetBuffer() const { return m_Buffer; }
    std::uint32_t GetWritePosition() const { return m_Writer.position; }
    std::uint32_t GetWriteWrapCount() const { return m_Writer.wrapCount; }
    std::uint32_t GetReadPosition() const { return m_Reader.position; }
    std::uint32_t GetReadWrapCount() const { return m_Reader.wrapCount; }
    // Seconds each side has slept waiting for the other, summed.
    double GetWriterWaitTime() const { return m_Writer.waitTime.load(); }
    double GetReaderWaitTime() const { return m_Reader.waitTime.load(); }

private:
    static std::uint32_t AlignPosition(std::uint32_t position, std::uint32_t alignment)
    {
        return (position + alignment - 1) & ~(alignment - 1);
    }
    // One end of the stream: where it stands in the buffer and in which lap, what it has published for the other
    // end, and how it sleeps until the other end moves.
    struct Side
    {
        std::uint32_t position = 0;
        std::uint32_t limit = 0;
        std::uint32_t wrapCount = 0;
        std::atomic<std::uint32_t> publishedPosition{0};
        std::atomic<std::uint32_t> publishedWrapCount{0};
        // Signalled by the other end when this end is registered as about to sleep.
        Semaphore wakeUp;
        std::atomic<int> waiting{0};
        std::atomic<double> waitTime{0.0};
    };

    // Slow paths of the item calls: grow, wrap or sleep until [start, end) may be used; false when it never can.
    bool WaitForWriteSpace(std::uint32_t& start, std::uint64_t& end);
    bool WaitForReadData(std::uint32_t& start, std::uint64_t& end);
    // The ring's slow path for either end: restarts the item at the beginning when it would straddle the end, then
    // sleeps until the other end has moved far enough.
    bool WaitInRing(Side& self, Side& other, std::uint32_t& start, std::uint64_t& end);
    // Stores the side's position and wrap count where the other side reads them.
    void Publish(Side& side);
    // Wakes the side when it is registered as about to sleep.
    static void Wake(Side& side);
    void ClearPositions();
    // The chunk size both array calls use; 0 when no chunk fits.
    std::uint32_t ArrayChunkSize(std::uint32_t alignment, std::uint32_t chunkSize) const;

    Mode m_Mode = kModeReadOnly;
    char* m_Buffer = nullptr;
    std::uint32_t m_BufferSize = 0;
    std::uint32_t m_GrowStep = kDefaultGrowStep;

    Side m_Writer;
    Side m_Reader;
    // Makes a new wrap count and its position published together.
    Mutex m_Lock;
};
