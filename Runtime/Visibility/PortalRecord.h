#pragma once
// A portal's rectangle as the visibility data stores it (16 bytes): a plane perpendicular to one axis and the
// rectangle's extent on the other two, each coordinate a 16-bit fraction of the owning block's bounds (the tile's for
// cell portals, the scene's for region portals). Word 0 also holds the portal's target and rules (read by the stages).

#include "Runtime/Utilities/Types.h"

namespace PortalRecord
{
// The coordinate a 16-bit fraction q stands for: t = q x 65537 / 2^32 (in double, then float) of the way from
// minimum to maximum.
float Dequantize(UInt32 q, float minimum, float maximum);
// The rectangle's high corner (high coordinates on both in-plane axes) and low corner, both on the plane.
void Decode(const UInt8* record, const float boundsMin[3], const float boundsMax[3], float high[3], float low[3]);
// The four corners in winding order: (a1 high, a2 high), (a1 high, a2 low), (a1 low, a2 low), (a1 low, a2 high),
// with a1 and a2 the axes after the plane's axis.
void Corners(const UInt8* record, const float boundsMin[3], const float boundsMax[3], float a[3], float b[3],
             float c[3], float d[3]);
} // namespace PortalRecord
