#pragma once
// CameraFrame: one query run's view of the camera. The world-to-clip matrix, its clip planes in world space (the six
// frustum planes, unnormalised, then the camera's extra planes) with per-plane corner selectors, and the matrix's
// columns for projecting points. A run builds it on its stack and copies it into its result, where the per-box tests
// read it for the rest of the frame.
//
// Every box test exists as SSE2 code and as a scalar twin that computes bit for bit the same (exact division, the
// same order of operations); the public entries choose by CpuHasSSE2 on each call.

#include "Runtime/Utilities/Types.h"

struct OcclusionCamera;

// Rectangle on the 128 x 128 depth buffer; right and bottom exclusive.
struct ScreenRect
{
    SInt32 left, top, right, bottom;
};

struct alignas(16) CameraFrame
{
    static constexpr int kMaxPlanes = 22;
    // Slots rounded up to whole groups of four, as the SSE2 tests read planes four at a time.
    static constexpr int kPlaneSlots = 24;

    float matrix[16];
    float planes[kPlaneSlots][4];
    float planeCopies[kPlaneSlots][4];
    // Per plane and component, 1 when the plane's component is positive: picks the box corner farthest along it.
    float selectors[kPlaneSlots][4];
    // Column j of the matrix: clip = col0 x + col1 y + col2 z + col3.
    float columns[4][4];
    float position[3];
    SInt32 planeCount;
    SInt32 mode;
    SInt32 mirrored;

    static void Build(const OcclusionCamera& camera, CameraFrame& frame);
    static void Copy(CameraFrame& destination, const CameraFrame& source);

    // Boxes are two 4-vectors (w = 1): minimum, then maximum.
    // True when the box is strictly on the inner side of every plane (a farthest corner on a plane is outside).
    bool BoxInside(const float minimum[4], const float maximum[4]) const;
    bool BoxInsidePair(const float box[8]) const { return BoxInside(box, box + 4); }
    // Smallest and largest clip-space z of the corners, never below 0.
    float BoxNearestDepth(const float box[8]) const;
    float BoxFarthestDepth(const float box[8]) const;
    // 1 when every corner lies in front of the camera, 2 otherwise (the rectangle then clamps corners off screen to
    // 0 or 128 per axis).
    int BoxScreenRect(ScreenRect& rect, const float minimum[4], const float maximum[4]) const;

    // The two paths, for callers that chose already and for tests.
    static void BuildScalar(const OcclusionCamera& camera, CameraFrame& frame);
    static void BuildSSE2(const OcclusionCamera& camera, CameraFrame& frame);
    bool BoxInsideScalar(const float minimum[4], const float maximum[4]) const;
    bool BoxInsideSSE2(const float minimum[4], const float maximum[4]) const;
    void BoxDepthRangeScalar(const float box[8], float& nearest, float& farthest) const;
    void BoxDepthRangeSSE2(const float box[8], float& nearest, float& farthest) const;
    int BoxScreenRectScalar(ScreenRect& rect, const float minimum[4], const float maximum[4]) const;
    int BoxScreenRectSSE2(ScreenRect& rect, const float minimum[4], const float maximum[4]) const;
};

// Float to int32 truncating toward zero, as the SSE2 conversion does: NaN and values out of range give INT32_MIN.
SInt32 TruncateToInt(float value);
