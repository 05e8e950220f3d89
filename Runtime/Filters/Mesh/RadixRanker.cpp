/*
 * Ranks keys with counting passes from the lowest byte to the highest. Sort gets a starting order
 * from PrepareRanks, lets CountBytesAndCheckOrder fill all four histograms and returns early if
 * the keys are already in order. Otherwise it scatters the indices from m_Ranks to m_Ranks2 for
 * each byte in which the keys differ, swapping the buffers after each such pass.
 */
#include "Runtime/Filters/Mesh/RadixRanker.h"

#include "Runtime/Allocator/MemoryMacros.h"

#include <cstddef>
#include <cstring>
#include <utility>

namespace
{
// One pass over the keys in rank order: fills the four byte histograms and tells whether the keys already appear in
// non-decreasing order.
template <typename Key>
bool CountBytesAndCheckOrder(const UInt32* keys, const UInt32* ranks, UInt32 count, UInt32 (&histogram)[4][256])
{
    bool sorted = true;
    // Reads the first rank, so count must be at least 1; Sort returns before this for 0.
    Key previous = Key(keys[ranks[0]]);
    for (UInt32 i = 0; i < count; ++i)
    {
        const UInt32 key = keys[ranks[i]];
        ++histogram[0][key & 0xFF];
        ++histogram[1][(key >> 8) & 0xFF];
        ++histogram[2][(key >> 16) & 0xFF];
        ++histogram[3][key >> 24];
        if (Key(key) < previous)
            sorted = false;
        previous = Key(key);
    }
    return sorted;
}
} // namespace

RadixRanker::RadixRanker(MemLabel label) : m_Label(label) {}

RadixRanker::~RadixRanker()
{
    TAVIX_FREE(m_Label, m_Ranks);
    TAVIX_FREE(m_Label, m_Ranks2);
}

bool RadixRanker::PrepareRanks(UInt32 count)
{
    if (count == m_RankedCount)
        return true;

    if (count > m_Capacity)
    {
        TAVIX_FREE(m_Label, m_Ranks);
        TAVIX_FREE(m_Label, m_Ranks2);
        // Cleared before allocating, so that after a failure no later call mistakes the lost ranks
        // for usable ones.
        m_Capacity = 0;
        m_RankedCount = kNoRanks;
        const std::size_t bytes = std::size_t(count) * sizeof(UInt32);
        m_Ranks = static_cast<UInt32*>(TAVIX_MALLOC(m_Label, bytes));
        m_Ranks2 = static_cast<UInt32*>(TAVIX_MALLOC(m_Label, bytes));
        if (m_Ranks == nullptr || m_Ranks2 == nullptr)
        {
            TAVIX_FREE(m_Label, m_Ranks);
            TAVIX_FREE(m_Label, m_Ranks2);
            m_Ranks = m_Ranks2 = nullptr;
            return false;
        }
        m_Capacity = count;
    }

    for (UInt32 i = 0; i < count; ++i)
        m_Ranks[i] = i;
    m_RankedCount = count;
    return true;
}

bool RadixRanker::Sort(const UInt32* keys, UInt32 count, RadixKeyType type)
{
    if (!PrepareRanks(count))
        return false;
    if (count == 0)
        return true;

    std::memset(m_Histogram, 0, sizeof(m_Histogram));
    const bool sorted = type == kRadixSigned ? CountBytesAndCheckOrder<SInt32>(keys, m_Ranks, count, m_Histogram)
                                             : CountBytesAndCheckOrder<UInt32>(keys, m_Ranks, count, m_Histogram);
    if (sorted)
        return true;

    // The histograms stay valid for all passes, since reordering the ranks does not change how
    // often a byte value occurs.
    for (UInt32 byte = 0; byte < 4; ++byte)
    {
        const UInt32 shift = byte * 8;
        const UInt32* histogram = m_Histogram[byte];
        // Every key has the same value in this byte: the pass would not move anything.
        if (histogram[(keys[0] >> shift) & 0xFF] == count)
            continue;

        if (type == kRadixSigned && byte == 3)
        {
            // The sign byte: 128 ... 255 are the negative keys and come before 0 ... 127.
            m_Offsets[128] = 0;
            for (UInt32 value = 129; value < 256; ++value)
                m_Offsets[value] = m_Offsets[value - 1] + histogram[value - 1];
            // For the keys 3 and -1 the top bytes are 0 and 255: m_Offsets[255] is 0 and
            // m_Offsets[0] becomes 1, so -1 is placed first.
            m_Offsets[0] = m_Offsets[255] + histogram[255];
            for (UInt32 value = 1; value < 128; ++value)
                m_Offsets[value] = m_Offsets[value - 1] + histogram[value - 1];
        }
        else
        {
            m_Offsets[0] = 0;
            for (UInt32 value = 1; value < 256; ++value)
                m_Offsets[value] = m_Offsets[value - 1] + histogram[value - 1];
        }

        for (UInt32 i = 0; i < count; ++i)
        {
            const UInt32 index = m_Ranks[i];
            // The offset is the next free slot for this byte value; advancing it keeps equal bytes
            // in the order they were read, which makes the pass stable.
            m_Ranks2[m_Offsets[(keys[index] >> shift) & 0xFF]++] = index;
        }
        // A skipped byte makes no swap, so m_Ranks holds the latest order before each pass and at
        // the end.
        std::swap(m_Ranks, m_Ranks2);
    }
    return true;
}
