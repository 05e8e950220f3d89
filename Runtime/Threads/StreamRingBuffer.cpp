#include "Runtime/Threads/StreamRingBuffer.h"

#include "PlatformDependent/PlatformClock.h"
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
    m_Reader.limit = size;
}

void StreamRingBuffer::ResetPositions()
{
    ClearPositions();
    m_Writer.limit = m_Mode == kModeReadOnly ? 0 : m_BufferSize;
}

void StreamRingBuffer::ClearPositions()
{
    for (Side* side : {&m_Writer, &m_Reader})
    {
        side->position = side->limit = side->wrapCount = 0;
        side->publishedPosition.store(0);
        side->publishedWrapCount.store(0);
        side->waiting.store(0);
    }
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
    m_Writer.waitTime.store(0.0);
    m_Reader.waitTime.store(0.0);
}

void StreamRingBuffer::Publish(Side& side)
{
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (side.publishedWrapCount.load() == side.wrapCount)
    {
        side.publishedPosition.store(side.position);
    }
    else
    {
        // A new wrap count and its position must be seen together.
        Mutex::AutoLock lock(m_Lock);
        side.publishedPosition.store(side.position);
        side.publishedWrapCount.store(side.wrapCount);
    }
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

void StreamRingBuffer::Wake(Side& side)
{
    // Whoever takes a registration from 1 to 0 signals; anyone else puts the 1 back.
    if (side.waiting.fetch_sub(1) == 1)
        side.wakeUp.Signal();
    else
        side.waiting.fetch_add(1);
}

void StreamRingBuffer::SubmitWrittenData()
{
    Publish(m_Writer);
    if (m_Mode == kModeThreaded)
        Wake(m_Reader);
}

void StreamRingBuffer::ReleaseReadData()
{
    Publish(m_Reader);
    if (m_Mode == kModeThreaded)
        Wake(m_Writer);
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
        m_Writer.limit = m_BufferSize;
        return true;
    }
    if (m_Mode != kModeThreaded)
    {
        ErrorString("StreamRingBuffer: the buffer is read-only");
        return false;
    }
    return WaitInRing(m_Writer, m_Reader, start, end);
}

bool StreamRingBuffer::WaitForReadData(std::uint32_t& start, std::uint64_t& end)
{
    if (m_Mode != kModeThreaded)
    {
        // Without a second thread there is nothing to wait for: what is there is all there will be.
        m_Reader.limit = m_Mode == kModeGrowable ? m_Writer.position : m_BufferSize;
        if (end <= m_Reader.limit)
            return true;
        ReportItemRefused("a read", end - start, m_Reader.limit);
        return false;
    }
    return WaitInRing(m_Reader, m_Writer, start, end);
}

bool StreamRingBuffer::WaitInRing(Side& self, Side& other, std::uint32_t& start, std::uint64_t& end)
{
    // The reader is bounded by the writer in its own lap, the writer by the reader one lap behind.
    const bool isReader = &self == &m_Reader;
    // A ring item larger than the ring would wait for space that never comes.
    if (end - start > m_BufferSize)
    {
        ReportItemRefused("an item", end - start, m_BufferSize);
        return false;
    }

    m_Lock.Lock();
    if (end > m_BufferSize)
    {
        // Announced only with nothing unpublished on this side. The writer also needs the reader still in the lap
        // being left: a reader one lap further behind could no longer read the rest of the lap before. The reader
        // is never ahead of the writer, so its announcement always frees the whole previous lap for the writer.
        const bool announce = self.publishedPosition.load() == self.position &&
                              self.publishedWrapCount.load() == self.wrapCount &&
                              (isReader || other.publishedWrapCount.load() == self.wrapCount);
        end -= start;
        start = 0;
        self.position = 0;
        ++self.wrapCount;
        // Announcing the wrap at once lets the other side follow it: a reader that has caught up frees the tail of
        // the ring, where an item too long for the space before the reader's position could otherwise wait forever.
        if (announce)
        {
            Publish(self);
            Wake(other);
        }
    }
    for (;;)
    {
        std::atomic_thread_fence(std::memory_order_seq_cst);
        const std::uint32_t otherPosition = other.publishedPosition.load();
        const std::uint32_t otherWrapCount = other.publishedWrapCount.load();
        // 0: nothing bounds this side before the end of the ring; 1: the other side's position does; otherwise the
        // other side has to move first.
        const std::uint32_t lapsAhead = self.wrapCount - otherWrapCount + (isReader ? 1u : 0u);
        self.limit = lapsAhead == 0 ? m_BufferSize : lapsAhead == 1 ? otherPosition : 0;
        if (self.limit >= end)
        {
            m_Lock.Unlock();
            return true;
        }

        self.waiting.fetch_add(1);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        m_Lock.Unlock();
        if (other.publishedPosition.load() != otherPosition || other.publishedWrapCount.load() != otherWrapCount)
            Wake(self);
        Wake(other);
        const double sleepStart = PlatformClockSeconds();
        self.wakeUp.WaitForSignal();
        self.waitTime.store(self.waitTime.load() + PlatformClockSeconds() - sleepStart);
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
