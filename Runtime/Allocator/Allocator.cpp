/*
 * Supplies the base allocator's identifiers, the fallback answers for operations a subclass does
 * not override, and the size-to-bucket rule for block histograms.
 */
#include "Runtime/Allocator/Allocator.h"

#include "Runtime/Utilities/BitUtility.h"

#include <atomic>

namespace
{
// Identifiers below 16 are left free; every allocator built in the process takes the next one.
std::atomic<std::uint32_t> s_NextAllocatorIdentifier{16};
} // namespace

// The atomic increment keeps identifiers distinct even when threads build allocators at the same
// time.
Allocator::Allocator(const char* name) : m_Name(name), m_Identifier(s_NextAllocatorIdentifier.fetch_add(1)) {}

Allocator::~Allocator() = default;

void* Allocator::Reallocate(void*, std::size_t, int)
{
    return nullptr;
}

bool Allocator::CheckIntegrity()
{
    return true;
}

void Allocator::FreeBlockHistogram(std::uint32_t*, int) {}

void Allocator::UsedBlockHistogram(std::uint32_t*, int) {}

std::size_t Allocator::BlockSize(const void*)
{
    return 0;
}

const void* Allocator::HeaderAddress(const void*)
{
    return nullptr;
}

int HistogramBucket(std::size_t size, int bucketCount)
{
    // Larger sizes would lose their upper bits in the 32-bit cast, so they go straight to the last
    // bucket.
    int highestBit = size > 0xFFFFFFFFu ? bucketCount - 1 : HighestBit(std::uint32_t(size));
    if (highestBit < 0)
        return 0;
    // Size 100 has highest bit 6: bucket 6 of 16, but bucket 3 of 4.
    return highestBit < bucketCount - 1 ? highestBit : bucketCount - 1;
}
