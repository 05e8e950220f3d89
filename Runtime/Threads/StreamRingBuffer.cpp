#include "Runtime/Threads/StreamRingBuffer.h"

#include "PlatformDependent/Linux/PlatformClock.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <limits>
#include <string>

namespace
{
// Blocks handed to the writer are aligned within the buffer, so the buffer itself carries the largest alignment the
// stream's users ask for.
constexpr int kBufferAlignment = 16;

void ReportItemRefused(const char* what, std::uint64_t size, std::uint32_t bufferSize)
{
    const std::string message = std::string("StreamRingBuffer: ") + what + " of " + std::to_string(size) +
                                " bytes does not fit in a buffer of " + std::to_string(bufferSize) + " bytes";
    ErrorString(message.c_str());
}
} // namespace

bool StreamRingBuffer::Create(Mode mode, std::uint32_t size)
{
    Destroy();
    m_Mode = mode;
    if (size > 0)
    {
        m_Buffer = static_cast<char*>(
            AllocateMemory(size, kBufferAlignment, kMemMallocFree, kAllocateOptionNone, __FILE__, __LINE__));
        if (m_Buffer == nullptr)
        {
            m_Mode = kModeReadOnly;
            return false;
        }
        m_BufferSize = size;
    }
    ResetPositions();
    return true;
}

void StreamRingBuffer::CreateReadOnly(const void* buffer, std::uint32_t size)
{
    Destroy();
    m_Mode = kModeReadOnly;
    m_Buffer = static_cast<char*>(const_cast<void*>(buffer));
    m_BufferSize = size;
    ClearPositions();
    m_ReadLimit = size;
}

void StreamRingBuffer::ResetPositions()
{
    ClearPositions();
    m_WriteLimit = m_Mode == kModeReadOnly ? 0 : m_BufferSize;
}

void StreamRingBuffer::ClearPositions()
{
    m_ReadPosition = m_ReadLimit = m_ReadWrapCount = 0;
    m_WritePosition = m_WriteLimit = m_WriteWrapCount = 0;
    m_PublishedReadPosition.store(0);
    m_PublishedReadWrapCount.store(0);
    m_PublishedWritePosition.store(0);
    m_PublishedWriteWrapCount.store(0);
    m_WriterWaiting.store(0);
    m_ReaderWaiting.store(0);
}

void StreamRingBuffer::Destroy()
{
    if (m_Buffer != nullptr && m_Mode != kModeReadOnly)
        FreeMemory(m_Buffer, kMemMallocFree);
    m_Mode = kModeReadOnly;
    m_Buffer = nullptr;
    m_BufferSize = 0;
    m_GrowStep = kDefaultGrowStep;
    ClearPositions();
    m_ReaderWaitTime.store(0.0);
    m_WriterWaitTime.store(0.0);
}

void StreamRingBuffer::Publish(std::uint32_t position, std::uint32_t wrapCount,
                               std::atomic<std::uint32_t>& publishedPosition,
                               std::atomic<std::uint32_t>& publishedWrapCount)
{
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (publishedWrapCount.load() == wrapCount)
    {
        publishedPosition.store(position);
    }
    else
    {
        // A new wrap count and its position must be seen together.
        Mutex::AutoLock lock(m_Lock);
        publishedPosition.store(position);
        publishedWrapCount.store(wrapCount);
    }
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

void StreamRingBuffer::Wake(std::atomic<int>& waitingCount, Semaphore& semaphore)
{
    // Whoever takes a registration from 1 to 0 signals; anyone else puts the 1 back.
    if (waitingCount.fetch_sub(1) == 1)
        semaphore.Signal();
    else
        waitingCount.fetch_add(1);
}

void StreamRingBuffer::SubmitWrittenData()
{
    Publish(m_WritePosition, m_WriteWrapCount, m_PublishedWritePosition, m_PublishedWriteWrapCount);
    if (m_Mode == kModeThreaded)
        Wake(m_ReaderWaiting, m_DataSemaphore);
}

void StreamRingBuffer::ReleaseReadData()
{
    Publish(m_ReadPosition, m_ReadWrapCount, m_PublishedReadPosition, m_PublishedReadWrapCount);
    if (m_Mode == kModeThreaded)
        Wake(m_WriterWaiting, m_SpaceSemaphore);
}

bool StreamRingBuffer::WaitForWriteSpace(std::uint32_t& start, std::uint64_t& end)
{
    if (m_Mode == kModeGrowable)
    {
        // Grow by the step or by the item, and always past the item's end: alignment may place it beyond the old end.
        const std::uint64_t grown = std::max<std::uint64_t>(
            std::uint64_t(m_BufferSize) + std::max<std::uint64_t>(m_GrowStep, end - start), end);
        if (grown > std::numeric_limits<std::uint32_t>::max())
        {
            ReportItemRefused("an item", end - start, m_BufferSize);
            return false;
        }
        char* buffer = static_cast<char*>(ReallocateMemory(m_Buffer, std::size_t(grown), kBufferAlignment,
                                                           kMemMallocFree, kAllocateOptionNone, __FILE__, __LINE__));
        if (buffer == nullptr)
            return false;
        m_Buffer = buffer;
        m_BufferSize = std::uint32_t(grown);
        m_WriteLimit = m_BufferSize;
        return true;
    }
    if (m_Mode != kModeThreaded)
    {
        ErrorString("StreamRingBuffer: the buffer is read-only");
        return false;
    }
    // A ring item larger than the ring would wait for space that never comes.
    if (end - start > m_BufferSize)
    {
        ReportItemRefused("an item", end - start, m_BufferSize);
        return false;
    }

    m_Lock.Lock();
    if (end > m_BufferSize)
    {
        // Announced only with nothing unsubmitted and the reader still in the lap being left: a reader one lap
        // further behind could no longer read the rest of the lap before.
        const bool announce = m_PublishedWritePosition.load() == m_WritePosition &&
                              m_PublishedWriteWrapCount.load() == m_WriteWrapCount &&
                              m_PublishedReadWrapCount.load() == m_WriteWrapCount;
        end -= start;
        start = 0;
        m_WritePosition = 0;
        ++m_WriteWrapCount;
        // Announcing the wrap at once lets a reader that has caught up follow it and free the tail of the ring;
        // otherwise an item too long for the space before the reader's position could wait forever.
        if (announce)
        {
            Publish(m_WritePosition, m_WriteWrapCount, m_PublishedWritePosition, m_PublishedWriteWrapCount);
            Wake(m_ReaderWaiting, m_DataSemaphore);
        }
    }
    for (;;)
    {
        std::atomic_thread_fence(std::memory_order_seq_cst);
        const std::uint32_t readPosition = m_PublishedReadPosition.load();
        const std::uint32_t readWrapCount = m_PublishedReadWrapCount.load();
        if (readWrapCount == m_WriteWrapCount)
            m_WriteLimit = m_BufferSize;
        else if (m_WriteWrapCount == readWrapCount + 1)
            m_WriteLimit = readPosition;
        else
            m_WriteLimit = 0;
        if (m_WriteLimit >= end)
        {
            m_Lock.Unlock();
            return true;
        }

        m_WriterWaiting.fetch_add(1);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        m_Lock.Unlock();
        if (m_PublishedReadPosition.load() != readPosition || m_PublishedReadWrapCount.load() != readWrapCount)
            Wake(m_WriterWaiting, m_SpaceSemaphore);
        Wake(m_ReaderWaiting, m_DataSemaphore);
        const double sleepStart = PlatformClockSeconds();
        m_SpaceSemaphore.WaitForSignal();
        m_WriterWaitTime.store(m_WriterWaitTime.load() + PlatformClockSeconds() - sleepStart);
        m_Lock.Lock();
    }
}

bool StreamRingBuffer::WaitForReadData(std::uint32_t& start, std::uint64_t& end)
{
    if (m_Mode != kModeThreaded)
    {
        // Without a second thread there is nothing to wait for: what is there is all there will be.
        m_ReadLimit = m_Mode == kModeGrowable ? m_WritePosition : m_BufferSize;
        if (end <= m_ReadLimit)
            return true;
        ReportItemRefused("a read", end - start, m_ReadLimit);
        return false;
    }
    if (end - start > m_BufferSize)
    {
        ReportItemRefused("an item", end - start, m_BufferSize);
        return false;
    }

    m_Lock.Lock();
    if (end > m_BufferSize)
    {
        const bool allReleased =
            m_PublishedReadPosition.load() == m_ReadPosition && m_PublishedReadWrapCount.load() == m_ReadWrapCount;
        end -= start;
        start = 0;
        m_ReadPosition = 0;
        ++m_ReadWrapCount;
        // The mirror of the writer's early announcement: the whole previous lap is free for the writer.
        if (allReleased)
        {
            Publish(m_ReadPosition, m_ReadWrapCount, m_PublishedReadPosition, m_PublishedReadWrapCount);
            Wake(m_WriterWaiting, m_SpaceSemaphore);
        }
    }
    for (;;)
    {
        std::atomic_thread_fence(std::memory_order_seq_cst);
        const std::uint32_t writePosition = m_PublishedWritePosition.load();
        const std::uint32_t writeWrapCount = m_PublishedWriteWrapCount.load();
        if (writeWrapCount == m_ReadWrapCount)
            m_ReadLimit = writePosition;
        else if (writeWrapCount == m_ReadWrapCount + 1)
            m_ReadLimit = m_BufferSize;
        else
            m_ReadLimit = 0;
        if (m_ReadLimit >= end)
        {
            m_Lock.Unlock();
            return true;
        }

        m_ReaderWaiting.fetch_add(1);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        m_Lock.Unlock();
        if (m_PublishedWritePosition.load() != writePosition || m_PublishedWriteWrapCount.load() != writeWrapCount)
            Wake(m_ReaderWaiting, m_DataSemaphore);
        Wake(m_WriterWaiting, m_SpaceSemaphore);
        const double sleepStart = PlatformClockSeconds();
        m_DataSemaphore.WaitForSignal();
        m_ReaderWaitTime.store(m_ReaderWaitTime.load() + PlatformClockSeconds() - sleepStart);
        m_Lock.Lock();
    }
}

std::uint32_t StreamRingBuffer::ArrayChunkSize(std::uint32_t alignment, std::uint32_t chunkSize) const
{
    if (m_Mode != kModeThreaded)
        return chunkSize;
    // Everything between two submits (size item, chunk, sentinel, each with its worst padding) must fit in half the
    // ring: then wherever the wrap falls, the part after it fits before the reader's position.
    const std::int64_t kItemsAroundChunk = 2 * (sizeof(std::uint32_t) + alignof(std::uint32_t) - 1);
    const std::int64_t room = std::int64_t(m_BufferSize / 2) - kItemsAroundChunk - (std::int64_t(alignment) - 1);
    if (room < std::int64_t(alignment))
        return 0;
    const std::uint32_t largest = std::uint32_t(room) & ~(alignment - 1);
    return std::min(chunkSize, largest);
}

bool StreamRingBuffer::WriteArray(const void* source, std::uint32_t size, std::uint32_t alignment,
                                  std::uint32_t chunkSize)
{
    const std::uint32_t chunk = ArrayChunkSize(alignment, chunkSize);
    if (chunk == 0)
    {
        ReportItemRefused("an array chunk", chunkSize, m_BufferSize);
        return false;
    }
    void* sizeItem = GetWriteDataPointer(sizeof(std::uint32_t), alignof(std::uint32_t));
    if (sizeItem == nullptr)
        return false;
    std::memcpy(sizeItem, &size, sizeof(size));
    for (std::uint32_t offset = 0; offset < size;)
    {
        const std::uint32_t count = std::min(chunk, size - offset);
        void* destination = GetWriteDataPointer(AlignPosition(count, alignment), alignment);
        if (destination == nullptr)
            return false;
        std::memcpy(destination, static_cast<const char*>(source) + offset, count);
        WriteValueType<std::uint32_t>(kArraySentinel);
        SubmitWrittenData();
        offset += count;
    }
    return true;
}

bool StreamRingBuffer::ReadArray(void* destination, std::uint32_t size, std::uint32_t alignment,
                                 std::uint32_t chunkSize)
{
    const std::uint32_t chunk = ArrayChunkSize(alignment, chunkSize);
    if (chunk == 0)
    {
        ReportItemRefused("an array chunk", chunkSize, m_BufferSize);
        return false;
    }
    if (GetReadDataPointer(sizeof(std::uint32_t), alignof(std::uint32_t)) == nullptr)
        return false;
    for (std::uint32_t offset = 0; offset < size;)
    {
        const std::uint32_t count = std::min(chunk, size - offset);
        const void* source = GetReadDataPointer(AlignPosition(count, alignment), alignment);
        if (source == nullptr)
            return false;
        if (destination != nullptr)
            std::memcpy(static_cast<char*>(destination) + offset, source, count);
        GetReadDataPointer(sizeof(std::uint32_t), alignof(std::uint32_t));
        ReleaseReadData();
        offset += count;
    }
    return true;
}
