#pragma once
// RadixRanker: sorts 32-bit keys in linear time by producing ranks, the key indices in sorted order, with four
// 8-bit counting passes. The keys themselves are never moved.
//
// Successive sorts of the same number of keys are chained: each starts from the ranks the previous one left, and
// every pass is stable, so sorting by key C, then B, then A orders by A, then B, then C. A sort of a different
// number of keys starts afresh from 0 ... n - 1, since ranks of another key set would index outside this one.
//
//     RadixRanker ranker(kMemGeometry);
//     ranker.Sort(minor, n, kRadixSigned) && ranker.Sort(major, n, kRadixSigned);
//     const UInt32* order = ranker.GetRanks(); // by major, ties by minor, then by index
//
// Owns a histogram of 4 x 256 counters, 256 offsets and two rank buffers; allocates nothing until the first sort.

#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/Utilities/Types.h"

enum RadixKeyType
{
    kRadixUnsigned,
    kRadixSigned, // the keys are read as SInt32: negative ones come first
};

class RadixRanker
{
public:
    explicit RadixRanker(MemLabel label);
    ~RadixRanker();
    RadixRanker(const RadixRanker&) = delete;
    RadixRanker& operator=(const RadixRanker&) = delete;

    // Ranks count keys, breaking ties by the previous sort of as many keys. False only when the rank buffers cannot
    // be had; the next sort then starts afresh.
    bool Sort(const UInt32* keys, UInt32 count, RadixKeyType type);
    // Key indices in sorted order, as many as the last successful sort ranked.
    const UInt32* GetRanks() const { return m_Ranks; }

private:
    static constexpr UInt32 kNoRanks = 0xFFFFFFFFu;

    bool PrepareRanks(UInt32 count);

    MemLabel m_Label;
    UInt32 m_Capacity = 0;
    UInt32 m_RankedCount = kNoRanks; // number of keys the ranks in m_Ranks belong to
    UInt32* m_Ranks = nullptr;
    UInt32* m_Ranks2 = nullptr;
    UInt32 m_Histogram[4][256];
    UInt32 m_Offsets[256];
};
