/*
 * Unpacks a 16-byte portal record into corner points. Decode and Corners both go through Read,
 * which scales the stored fractions to the owning block's bounds, and Point, which puts the
 * in-plane coordinates back on their world axes. The bounds passed in must be those the record was
 * quantised against.
 */
#include "Runtime/Visibility/PortalRecord.h"

#include "Runtime/Visibility/PVSData.h"

namespace
{
struct Rectangle
{
    int a0, a1, a2;
    float plane, low1, high1, low2, high2;
};

Rectangle Read(const UInt8* record, const float boundsMin[3], const float boundsMax[3])
{
    Rectangle r;
    // Loading refuses axis 3.
    r.a0 = int(PVSWord(record, 0) >> 30);
    // The in-plane axes follow cyclically: a plane across z (a0 = 2) gives a1 = 0 and a2 = 1.
    r.a1 = (r.a0 + 1) % 3;
    r.a2 = (r.a0 + 2) % 3;
    const UInt32 w1 = PVSWord(record, 4), w2 = PVSWord(record, 8), w3 = PVSWord(record, 12);
    r.plane = PortalRecord::Dequantize(w1 & 0xFFFFu, boundsMin[r.a0], boundsMax[r.a0]);
    r.low1 = PortalRecord::Dequantize(w2 & 0xFFFFu, boundsMin[r.a1], boundsMax[r.a1]);
    r.high1 = PortalRecord::Dequantize(w2 >> 16, boundsMin[r.a1], boundsMax[r.a1]);
    r.low2 = PortalRecord::Dequantize(w3 & 0xFFFFu, boundsMin[r.a2], boundsMax[r.a2]);
    r.high2 = PortalRecord::Dequantize(w3 >> 16, boundsMin[r.a2], boundsMax[r.a2]);
    return r;
}

void Point(const Rectangle& r, float on1, float on2, float out[3])
{
    out[r.a0] = r.plane;
    out[r.a1] = on1;
    out[r.a2] = on2;
}
} // namespace

namespace PortalRecord
{
float Dequantize(UInt32 q, float minimum, float maximum)
{
    // Both ends come out exact: q = 0 gives t = 0, and q = 65535 gives (2^32 - 1) / 2^32, which
    // rounds to 1.0f.
    const float t = float(double(q) * 65537.0 / 4294967296.0);
    return (1.0f - t) * minimum + t * maximum;
}

void Decode(const UInt8* record, const float boundsMin[3], const float boundsMax[3], float high[3], float low[3])
{
    const Rectangle r = Read(record, boundsMin, boundsMax);
    Point(r, r.high1, r.high2, high);
    Point(r, r.low1, r.low2, low);
}

void Corners(const UInt8* record, const float boundsMin[3], const float boundsMax[3], float a[3], float b[3],
             float c[3], float d[3])
{
    const Rectangle r = Read(record, boundsMin, boundsMax);
    Point(r, r.high1, r.high2, a);
    Point(r, r.high1, r.low2, b);
    Point(r, r.low1, r.low2, c);
    Point(r, r.low1, r.high2, d);
}
} // namespace PortalRecord
