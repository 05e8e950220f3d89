// The per-box tests on a run's result: against the depth buffer the portal and ray stages leave, or against the grid
// of voxels the camera's cell can see. Both read the result only; the box tests they share run SSE2 or scalar as
// CpuHasSSE2 says.

#include "Runtime/Visibility/OcclusionQuery.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace
{
constexpr float kCoordinateLimit = 3.3230729e35f; // 2^118: beyond it the projections lose all meaning

inline UInt16 DepthKey(float depth)
{
    UInt32 bits;
    std::memcpy(&bits, &depth, 4);
    return UInt16(bits >> 16);
}

// Any set voxel in the inclusive cell range.
bool AnyVoxel(const VisibilityGrid& grid, const SInt32 low[3], const SInt32 high[3])
{
    // A range whose low exceeds its high on some axis runs no iterations and reports nothing set.
    for (SInt32 z = low[2]; z <= high[2]; ++z)
        for (SInt32 y = low[1]; y <= high[1]; ++y)
            for (SInt32 x = low[0]; x <= high[0]; ++x)
                if (grid.IsSet(x, y, z))
                    return true;
    return false;
}

bool AnyVoxelInBox(const VisibilityGrid& grid, const float minimum[3], const float maximum[3])
{
    SInt32 low[3], high[3];
    grid.CellOf(minimum, low);
    grid.CellOf(maximum, high);
    return AnyVoxel(grid, low, high);
}

// Whether the voxels of a face's layer that the box's shadow from the camera falls on hold a set one.
bool FaceSeesBox(const VisibilityGrid& grid, const float plane[4], int face, const float minimum[3],
                 const float maximum[3])
{
    // Faces 0 to 2 are the minimum x, y and z sides, 3 to 5 the maximum ones; face 4 gives a = 1,
    // b = 2, c = 0.
    const int a = face % 3, b = (a + 1) % 3, c = (a + 2) % 3;
    const float faceCoordinate = face < 3 ? grid.minimum[a] : grid.maximum[a];
    const float* eye = grid.cameraPosition;
    float low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
    bool any = false;
    for (int k = 0; k < 8; ++k)
    {
        const float corner[3] = {(k & 1) != 0 ? maximum[0] : minimum[0], (k & 2) != 0 ? maximum[1] : minimum[1],
                                 (k & 4) != 0 ? maximum[2] : minimum[2]};
        // Only corners strictly on the negative side of the plane cast a shadow; the negated
        // compare also drops a NaN.
        if (!(plane[0] * corner[0] + plane[1] * corner[1] + plane[2] * corner[2] + plane[3] < 0.0f))
            continue;
        float hit[3] = {0, 0, 0};
        const float along = corner[a] - eye[a];
        if (along != 0.0f)
        {
            // Cuts the line from eye to corner where it meets the face: eye at 0, face at 10 and
            // corner at 40 give t = 0.25, so the hit lies a quarter of the way along.
            const float t = (faceCoordinate - eye[a]) / along;
            for (int i = 0; i < 3; ++i)
                hit[i] = eye[i] + t * (corner[i] - eye[i]);
        }
        if (!any)
        {
            std::memcpy(low, hit, sizeof(low));
            std::memcpy(high, hit, sizeof(high));
            any = true;
            continue;
        }
        for (int i = 0; i < 3; ++i)
        {
            low[i] = std::fmin(low[i], hit[i]);
            high[i] = std::fmax(high[i], hit[i]);
        }
    }
    // With no corner beyond the plane, or a shadow that misses the face on either in-plane axis,
    // this face contributes nothing.
    if (!any || high[b] < grid.minimum[b] || low[b] > grid.maximum[b] || high[c] < grid.minimum[c] ||
        low[c] > grid.maximum[c])
        return false;
    float from[3], to[3];
    from[a] = to[a] = faceCoordinate;
    for (int i : {b, c})
    {
        from[i] = std::fmax(low[i], grid.minimum[i]);
        to[i] = std::fmin(high[i], grid.maximum[i]);
    }
    SInt32 cellLow[3], cellHigh[3];
    grid.CellOf(from, cellLow);
    grid.CellOf(to, cellHigh);
    // Only the layer on the face itself.
    const SInt32 counts[3] = {grid.nx, grid.ny, grid.nz};
    // Overrides whatever CellOf made of the face coordinate: with nx = 20, face 0 uses layer 0 and
    // face 3 uses layer 19.
    cellLow[a] = cellHigh[a] = face < 3 ? 0 : counts[a] - 1;
    return AnyVoxel(grid, cellLow, cellHigh);
}
} // namespace

// With no result to judge by, the answer is visible. The depth buffer takes precedence over the
// voxel grid when both kinds are set.
bool OcclusionQuery::IsAABBVisible(const void* workArea, const float minimum[3], const float maximum[3])
{
    if (workArea == nullptr)
        return true;
    const OcclusionResult* result = OcclusionResult::At(workArea);
    if (result->depthKind != 0)
        return result->DepthTest(minimum, maximum);
    if (result->areaKind != 0)
        return result->AreaTest(minimum, maximum);
    return true;
}

bool OcclusionResult::DepthTest(const float minimum[3], const float maximum[3]) const
{
    const DepthResultBody& body = depth;
    if (body.valid == 0)
        return true;
    // The compares are negated so that a NaN coordinate fails them too and the box counts as
    // visible.
    for (int i = 0; i < 3; ++i)
        if (!(std::fabs(minimum[i]) <= kCoordinateLimit) || !(std::fabs(maximum[i]) <= kCoordinateLimit))
            return true;
    const float box[8] = {minimum[0], minimum[1], minimum[2], 1.0f, maximum[0], maximum[1], maximum[2], 1.0f};
    ScreenRect rect;
    body.frame.BoxScreenRect(rect, box, box + 4);
    // This rejection has to precede the scene bounds test, or a box that fails both would come
    // back visible.
    if (!body.frame.BoxInsidePair(box))
        return false;
    for (int i = 0; i < 3; ++i)
        if (minimum[i] < body.sceneMin[i] || maximum[i] > body.sceneMax[i])
            return true;
    const UInt16 key = DepthKey(body.frame.BoxNearestDepth(box));
    const int x0 = rect.left > 0 ? rect.left : 0, y0 = rect.top > 0 ? rect.top : 0;
    const int x1 = rect.right < kDepthBufferSize ? rect.right : kDepthBufferSize;
    const int y1 = rect.bottom < kDepthBufferSize ? rect.bottom : kDepthBufferSize;
    // A rectangle left empty by rounding covers no pixel to judge by; the first pixel would lie off the buffer.
    if (x0 >= x1 || y0 >= y1)
        return true;
    // A cheap probe of one pixel before the full scan. A stored key equal to or above the box's
    // nearest key is enough to make the whole box visible.
    if (body.depth[DepthBufferIndex(x0, y0)] >= key)
        return true;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (body.depth[DepthBufferIndex(x, y)] >= key)
                return true;
    return false;
}

bool OcclusionResult::AreaTest(const float minimum[3], const float maximum[3]) const
{
    const VisibilityGrid& grid = area.grid;
    if (grid.valid != 0)
    {
        const float box[8] = {minimum[0], minimum[1], minimum[2], 1.0f, maximum[0], maximum[1], maximum[2], 1.0f};
        if (!area.frame.BoxInsidePair(box))
            return false;
    }
    if (grid.nx == 0)
        return true;
    bool inside = true, overlaps = true;
    for (int i = 0; i < 3; ++i)
    {
        inside = inside && minimum[i] >= grid.minimum[i] && maximum[i] <= grid.maximum[i];
        overlaps = overlaps && minimum[i] <= grid.maximum[i] && maximum[i] >= grid.minimum[i];
    }
    // For a box wholly inside the grid its own cells decide, and the faces are not consulted.
    if (inside)
        return AnyVoxelInBox(grid, minimum, maximum);
    if (overlaps)
    {
        float low[3], high[3];
        for (int i = 0; i < 3; ++i)
        {
            low[i] = std::fmax(minimum[i], grid.minimum[i]);
            high[i] = std::fmin(maximum[i], grid.maximum[i]);
            if (low[i] > high[i])
            {
                low[i] = minimum[i];
                high[i] = maximum[i];
            }
        }
        // A miss here is not final, since the part of the box outside the grid may still be seen
        // through a face.
        if (AnyVoxelInBox(grid, low, high))
            return true;
    }
    // Plane and face numbers must name the same side, because FaceSeesBox derives the axis and the
    // side from the number alone.
    float planes[6][4];
    BoxPlanes(grid.minimum, grid.maximum, planes);
    for (int face = 0; face < 6; ++face)
        if (FaceSeesBox(grid, planes[face], face, minimum, maximum))
            return true;
    return false;
}
