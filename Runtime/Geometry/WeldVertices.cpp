#include "Runtime/Geometry/WeldVertices.h"

#include <cstring>

namespace
{
UInt32 FloatBits(float value)
{
    UInt32 bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Spreads the three position words over the buckets; equal floats with different bits (0.0 and -0.0) usually land
// apart, which only costs a missed merge.
UInt32 HashPosition(const Vector3f& p)
{
    UInt32 h = FloatBits(p.y) * 11u + FloatBits(p.x) - FloatBits(p.z) * 17u;
    h &= 0x7FFFFFFFu;
    h = (((h >> 10) ^ h) >> 12) ^ h;
    return h;
}

UInt32 BucketCountFor(UInt32 vertexCount)
{
    UInt32 buckets = 1;
    while (buckets < vertexCount)
        buckets <<= 1;
    return buckets;
}
} // namespace

bool WeldVertices(dynamic_array<Vector3f>& positions, dynamic_array<UInt16>& indices, dynamic_array<UInt16>& remap)
{
    const UInt32 n = positions.size();
    const UInt32 bucketCount = BucketCountFor(n);
    // One allocation: the chain links of the kept vertices, then the buckets. Without the memory nothing is welded.
    dynamic_array<SInt32> table(kMemTempAlloc);
    if (!remap.resize_raw(n) || !table.resize_raw(n + bucketCount))
        return false;
    SInt32* next = table.data();
    SInt32* buckets = table.data() + n;
    for (UInt32 b = 0; b < bucketCount; ++b)
        buckets[b] = -1;

    UInt32 kept = 0;
    for (UInt32 i = 0; i < n; ++i)
    {
        const Vector3f p = positions[i];
        const UInt32 bucket = HashPosition(p) & (bucketCount - 1);
        SInt32 match = -1;
        for (SInt32 k = buckets[bucket]; k != -1; k = next[k])
        {
            const Vector3f& q = positions[UInt32(k)];
            // Float comparison on purpose: NaN never matches, -0.0 matches 0.0.
            if (q.x == p.x && q.y == p.y && q.z == p.z)
            {
                match = k;
                break;
            }
        }
        if (match != -1)
        {
            remap[i] = UInt16(match);
            continue;
        }
        remap[i] = UInt16(kept);
        positions[kept] = p;
        next[kept] = buckets[bucket];
        buckets[bucket] = SInt32(kept);
        ++kept;
    }
    table = dynamic_array<SInt32>(kMemTempAlloc);

    if (kept == n)
        return false;
    positions.resize_raw(kept);
    for (UInt16& index : indices)
        index = remap[index];
    return true;
}
