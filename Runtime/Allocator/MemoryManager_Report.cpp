// The memory overview and the out-of-memory report.
#include "Runtime/Allocator/Allocator.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

namespace
{
// Room the report reserves for its text; the overview of every allocator with one histogram fits many times over.
constexpr std::size_t kReportCapacity = 30720;

// printf-style appends into a caller's buffer; text beyond the capacity is cut, the length still counts it.
class TextWriter
{
public:
    TextWriter(char* buffer, std::size_t capacity) : m_Buffer(buffer), m_Capacity(capacity)
    {
        if (m_Capacity != 0)
            m_Buffer[0] = 0;
    }

    void Append(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        std::size_t offset = m_Length < m_Capacity ? m_Length : m_Capacity;
        va_list arguments;
        va_start(arguments, format);
        int written = std::vsnprintf(m_Buffer + offset, m_Capacity - offset, format, arguments);
        va_end(arguments);
        if (written > 0)
            m_Length += std::size_t(written);
    }

    std::size_t Length() const { return m_Length; }

private:
    char* m_Buffer;
    std::size_t m_Capacity;
    std::size_t m_Length = 0;
};

void AppendOverview(MemoryManager& manager, MemLabel label, TextWriter& text)
{
    text.Append("Memory overview\n\n");
    Allocator* labelAllocator = manager.GetAllocator(label);
    for (int i = 0; i < manager.AllocatorCount(); ++i)
    {
        Allocator* allocator = manager.GetAllocatorAt(i);
        text.Append("\n[ %s ] used: %zuB | peak: %zuB | reserved: %zuB \n", allocator->Name(),
                    allocator->AllocatedBytes(), allocator->PeakBytes(), allocator->ReservedBytes());
        if (allocator != labelAllocator)
            continue;
        std::uint32_t freeCounts[MemoryManager::kHistogramBuckets] = {};
        std::uint32_t usedCounts[MemoryManager::kHistogramBuckets] = {};
        allocator->FreeBlockHistogram(freeCounts, MemoryManager::kHistogramBuckets);
        allocator->UsedBlockHistogram(usedCounts, MemoryManager::kHistogramBuckets);
        text.Append("%-15s|%10s|%10s|\n", "Size", "Num Used", "Num Free");
        // The last bucket collects everything larger and is left out of the table.
        for (int bucket = 0; bucket < MemoryManager::kHistogramBuckets - 1; ++bucket)
        {
            if (usedCounts[bucket] == 0 && freeCounts[bucket] == 0)
                continue;
            text.Append("%7u-%-7u|%10u|%10u|\n", 1u << bucket, (2u << bucket) - 1, usedCounts[bucket],
                        freeCounts[bucket]);
        }
    }
}
} // namespace

std::size_t MemoryManager::MemoryOverview(MemLabel label, char* buffer, std::size_t capacity)
{
    TextWriter text(buffer, capacity);
    AppendOverview(*this, label, text);
    return text.Length();
}

std::size_t MemoryOverview(MemLabel label, char* buffer, std::size_t capacity)
{
    return MemoryManager::Instance().MemoryOverview(label, buffer, capacity);
}

void MemoryManager::OutOfMemoryReport(std::size_t size, int alignment, MemLabel label, const char* file, int line)
{
    // The text goes to the calling thread's temporary memory, which is likely still usable when a heap is
    // exhausted; failing that, to a smaller buffer on the stack.
    char* reserved = static_cast<char*>(AllocateMemory(kReportCapacity, kDefaultMemoryAlignment,
                                                       kMemMemoryProfilerStringTemp, kAllocateOptionQuiet, file, line));
    char fallback[4096];
    TextWriter text(reserved != nullptr ? reserved : fallback,
                    reserved != nullptr ? kReportCapacity : sizeof(fallback));
    text.Append("Could not allocate memory: System out of memory!\n");
    text.Append("Trying to allocate: %zuB with %d alignment. MemoryLabel: %s\n", size, alignment,
                GetMemLabelName(label));
    text.Append("Allocation happend at: Line:%d in %s\n", line, file);
    AppendOverview(*this, label, text);

    const char* message = reserved != nullptr ? reserved : fallback;
    ConsolePrintf("%s", message);
    TAVIX_LOG_AT(message, kOutOfMemoryError, 0);
    FreeMemory(reserved, kMemMemoryProfilerStringTemp);
}
