/*
 * Turns a camera description into world-space clip planes, corner selectors and matrix columns,
 * then tests axis-aligned boxes for visibility, depth range and screen rectangle. BuildCommon
 * clears the frame and fills the matrix, position and extra planes; the scalar or SSE2 build then
 * derives the six frustum planes from that matrix, so a frame has to be built before a box test
 * reads it. The box tests leave the frame unchanged. Both paths use the same formulas and order of
 * additions because their results must match to the bit, so a change to one needs its twin changed
 * too.
 */
#include "Runtime/Visibility/CameraFrame.h"

#include "Runtime/Visibility/OcclusionQuery.h"
#include "Runtime/Visibility/RowMatrix.h"

#include <climits>
#include <cstring>
#include <emmintrin.h>

namespace
{
// The clip-space planes near, far, left, right, bottom, top; the inner side is where plane . clip > 0.
constexpr float kClipPlanes[6][4] = {{0, 0, 1, 1},  {0, 0, -1, 1}, {1, 0, 0, 1},
                                     {-1, 0, 0, 1}, {0, 1, 0, 1},  {0, -1, 0, 1}};

// The matrix and position an alternative camera description stands for.
void MatrixFromAlternative(const OcclusionCamera& camera, float matrix[16], float position[3])
{
    float view[16];
    std::memcpy(view, camera.viewMatrix, sizeof(view));
    // From here on the view is row-major with its translation in elements 3, 7 and 11; a
    // description stored the other way round is transposed first.
    if (camera.viewUntransposed == 0)
        RowMatrix::Transpose(view);
    // The frustum order is left, right, top, bottom, near, far, with top before bottom. Left and
    // right, top and bottom, near and far must differ pairwise, as their differences are divisors
    // below.
    const float l = camera.frustum[0], r = camera.frustum[1], t = camera.frustum[2], b = camera.frustum[3];
    const float n = camera.frustum[4], f = camera.frustum[5];
    // Depth goes from 0 at the near distance to w at the far one, and w is the view-space z. With
    // n = 1 and f = 101 the third row is 1.01 z - 1.01: z = 1 gives 0, and z = 101 gives 101,
    // equal to w.
    const float projection[16] = {2 * n / (r - l),
                                  0,
                                  (r + l) / (r - l),
                                  0,
                                  0,
                                  2 * n / (t - b),
                                  (t + b) / (t - b),
                                  0,
                                  0,
                                  0,
                                  f / (f - n),
                                  -n * f / (f - n),
                                  0,
                                  0,
                                  1,
                                  0};
    RowMatrix::Multiply(projection, view, matrix);
    float inverse[16];
    std::memcpy(inverse, view, sizeof(inverse));
    RowMatrix::Invert(inverse);
    // The inverse view maps the view-space origin to the world, so its fourth column is the camera
    // position.
    position[0] = inverse[3];
    position[1] = inverse[7];
    position[2] = inverse[11];
}

// Steps shared by both builds: the matrix, position, mode, mirror flag and extra planes.
void BuildCommon(const OcclusionCamera& camera, CameraFrame& frame)
{
    // Clearing comes first because later steps fill only part of the frame. Plane slots past
    // planeCount stay zero, and the SSE2 box test does load those slots.
    std::memset(&frame, 0, sizeof(frame));
    float matrix[16];
    float position[3];
    if (camera.useAlternative != 0)
        MatrixFromAlternative(camera, matrix, position);
    else
    {
        std::memcpy(matrix, camera.matrix, sizeof(matrix));
        std::memcpy(position, camera.position, sizeof(position));
    }
    std::memcpy(frame.matrix, matrix, sizeof(matrix));
    std::memcpy(frame.position, position, sizeof(position));
    frame.mode = camera.depthMode;
    // A negative determinant means the matrix flips handedness; zero or NaN counts as not
    // mirrored.
    frame.mirrored = RowMatrix::Determinant(matrix) < 0.0f ? 1 : 0;
    // Clamped so the copy below stays within the plane slots: a count of -3 gives 0 extra planes
    // and a planeCount of 6, a count of 2 gives 8.
    const int extra = camera.extraPlaneCount < 0                                  ? 0
                      : camera.extraPlaneCount > OcclusionCamera::kMaxExtraPlanes ? OcclusionCamera::kMaxExtraPlanes
                                                                                  : camera.extraPlaneCount;
    // Extra planes start at slot 6, leaving slots 0 to 5 for the frustum planes that the calling
    // build writes afterwards.
    std::memcpy(frame.planes[6], camera.extraPlanes, sizeof(float) * 4 * std::size_t(extra));
    frame.planeCount = 6 + extra;
}

// Operand order matters: equal values and NaN comparisons return b, as the SSE instruction does,
// so swapping the arguments can change the result.
inline float MinPS(float a, float b)
{
    // minps: the second operand when either is NaN.
    return a < b ? a : b;
}
inline float MaxPS(float a, float b)
{
    // Follows the same second-operand rule, so MaxPS(NaN, 0) is 0; the depth clamps rely on this.
    return a > b ? a : b;
}

// Corner k of a box: maximum on x for bit 0, on y for bit 1, on z for bit 2.
inline void Corner(const float* minimum, const float* maximum, int k, float c[3])
{
    // For k = 5 (binary 101) this gives maximum x, minimum y and maximum z. BoxCornersSSE uses the
    // same numbering.
    c[0] = (k & 1) != 0 ? maximum[0] : minimum[0];
    c[1] = (k & 2) != 0 ? maximum[1] : minimum[1];
    c[2] = (k & 4) != 0 ? maximum[2] : minimum[2];
}

constexpr float kHalfBuffer = 63.5f;

// Corners of a box as four-lane x, y, z: corners 0-3 (z minimum) and 4-7 (z maximum).
struct BoxCornersSSE
{
    // Corners k and k + 4 differ only in z, so one x and one y vector serve both halves.
    __m128 x, y, zLow, zHigh;
    BoxCornersSSE(const float* minimum, const float* maximum)
    {
        x = _mm_setr_ps(minimum[0], maximum[0], minimum[0], maximum[0]);
        y = _mm_setr_ps(minimum[1], minimum[1], maximum[1], maximum[1]);
        zLow = _mm_set1_ps(minimum[2]);
        zHigh = _mm_set1_ps(maximum[2]);
    }
};

// Dot product of one matrix row with four points (x, y, z, 1) at once. The terms are added left to
// right as in the scalar expressions; regrouping them could change the rounding.
inline __m128 RowTimes(const float* row, __m128 x, __m128 y, __m128 z)
{
    __m128 v = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(row[0]), x), _mm_mul_ps(_mm_set1_ps(row[1]), y));
    v = _mm_add_ps(v, _mm_mul_ps(_mm_set1_ps(row[2]), z));
    return _mm_add_ps(v, _mm_set1_ps(row[3]));
}

inline float HorizontalMin(__m128 v)
{
    // Swaps the halves, then the neighbours, so two minimums cover four lanes: (5, 2, 7, 3)
    // becomes (5, 2, 5, 2), then 2 in every lane.
    v = _mm_min_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_min_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtss_f32(v);
}
inline float HorizontalMax(__m128 v)
{
    // Same two folds as HorizontalMin, with the maximum.
    v = _mm_max_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_max_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtss_f32(v);
}
// The lane that `first` prefers over all others (first(a, b): a goes before b).
template <class Prefer> inline SInt32 HorizontalInt(__m128i v, Prefer first)
{
    alignas(16) SInt32 lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
    SInt32 m = lanes[0];
    // The comparison is strict at both callers, so a tie keeps the earlier lane.
    for (int i = 1; i < 4; ++i)
        m = first(lanes[i], m) ? lanes[i] : m;
    return m;
}
// Picks a where the mask is set and b elsewhere, bit by bit, so each mask lane has to be all ones
// or all zeros, as the SSE compares produce.
inline __m128i Select(__m128i mask, __m128i a, __m128i b)
{
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}
} // namespace

SInt32 TruncateToInt(float value)
{
    // The check precedes the cast because converting an out-of-range float is undefined in C++. It
    // is written negated so that NaN fails it too. The lower bound is the next float below -2^31,
    // which lets -2^31 itself through; the upper bound 2^31 is excluded.
    if (!(value > -2147483904.0f && value < 2147483648.0f))
        return INT32_MIN;
    return SInt32(value);
}

void CameraFrame::Build(const OcclusionCamera& camera, CameraFrame& frame)
{
    if (CpuHasSSE2())
        BuildSSE2(camera, frame);
    else
        BuildScalar(camera, frame);
}

void CameraFrame::BuildScalar(const OcclusionCamera& camera, CameraFrame& frame)
{
    // Has to run first: it zeroes the whole frame and supplies the matrix that m points to.
    BuildCommon(camera, frame);
    const float* m = frame.matrix;
    // A clip plane dotted with M * p equals (plane * M) dotted with p, so summing the matrix rows
    // weighted by the plane gives its world-space form. The left plane (1, 0, 0, 1) becomes row 0
    // + row 3, positive where x + w > 0.
    for (int p = 0; p < 6; ++p)
        for (int k = 0; k < 4; ++k)
            frame.planes[p][k] = kClipPlanes[p][0] * m[k] + kClipPlanes[p][1] * m[4 + k] +
                                 kClipPlanes[p][2] * m[8 + k] + kClipPlanes[p][3] * m[12 + k];
    // Runs over planeCount rather than 6, so the extra planes get copies and selectors as well.
    for (int p = 0; p < frame.planeCount; ++p)
        for (int k = 0; k < 4; ++k)
        {
            frame.planeCopies[p][k] = frame.planes[p][k];
            frame.selectors[p][k] = frame.planes[p][k] > 0.0f ? 1.0f : 0.0f;
        }
    // Stores the transpose, so a point can be projected by scaling and adding whole columns.
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            frame.columns[j][i] = m[i * 4 + j];
}

void CameraFrame::BuildSSE2(const OcclusionCamera& camera, CameraFrame& frame)
{
    BuildCommon(camera, frame);
    const __m128 rows[4] = {_mm_loadu_ps(frame.matrix), _mm_loadu_ps(frame.matrix + 4), _mm_loadu_ps(frame.matrix + 8),
                            _mm_loadu_ps(frame.matrix + 12)};
    for (int p = 0; p < 6; ++p)
    {
        // Adds the four weighted rows in the scalar build's order, one whole plane per pass
        // instead of one component.
        __m128 v = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(kClipPlanes[p][0]), rows[0]),
                              _mm_mul_ps(_mm_set1_ps(kClipPlanes[p][1]), rows[1]));
        v = _mm_add_ps(v, _mm_mul_ps(_mm_set1_ps(kClipPlanes[p][2]), rows[2]));
        v = _mm_add_ps(v, _mm_mul_ps(_mm_set1_ps(kClipPlanes[p][3]), rows[3]));
        // This store needs a 16-byte aligned address, which holds because CameraFrame is aligned
        // to 16 and each plane is four floats.
        _mm_store_ps(frame.planes[p], v);
    }
    const __m128 one = _mm_set1_ps(1.0f);
    for (int p = 0; p < frame.planeCount; ++p)
    {
        const __m128 plane = _mm_load_ps(frame.planes[p]);
        _mm_store_ps(frame.planeCopies[p], plane);
        // The compare yields all ones or all zeros per lane; masking the bits of 1.0 with it
        // leaves exactly 1.0 or 0.0.
        _mm_store_ps(frame.selectors[p], _mm_and_ps(_mm_cmpgt_ps(plane, _mm_setzero_ps()), one));
    }
    // The transpose macro overwrites its arguments, hence the copies of the const rows.
    __m128 c0 = rows[0], c1 = rows[1], c2 = rows[2], c3 = rows[3];
    _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
    _mm_store_ps(frame.columns[0], c0);
    _mm_store_ps(frame.columns[1], c1);
    _mm_store_ps(frame.columns[2], c2);
    _mm_store_ps(frame.columns[3], c3);
}

void CameraFrame::Copy(CameraFrame& destination, const CameraFrame& source)
{
    // A byte copy suffices since the frame holds only numbers and no pointers; the two frames must
    // not overlap.
    std::memcpy(&destination, &source, sizeof(CameraFrame));
}

bool CameraFrame::BoxInside(const float minimum[4], const float maximum[4]) const
{
    return CpuHasSSE2() ? BoxInsideSSE2(minimum, maximum) : BoxInsideScalar(minimum, maximum);
}

bool CameraFrame::BoxInsideScalar(const float minimum[4], const float maximum[4]) const
{
    // With w = 1 in both corners d[3] is 0, so the chosen corner keeps w = 1 and the plane's
    // constant is added in full.
    float d[4];
    for (int k = 0; k < 4; ++k)
        d[k] = maximum[k] - minimum[k];
    for (int p = 0; p < planeCount; ++p)
    {
        const float* plane = planeCopies[p];
        const float* s = selectors[p];
        float corner[4];
        // Takes the minimum where the selector is 0 and minimum + extent where it is 1, giving the
        // corner farthest along the plane normal. A box that straddles a plane therefore still
        // passes.
        for (int k = 0; k < 4; ++k)
            corner[k] = minimum[k] + s[k] * d[k];
        const float distance =
            plane[0] * corner[0] + plane[1] * corner[1] + plane[2] * corner[2] + plane[3] * corner[3];
        // For plane (1, 0, 0, -2), a box with x from 0 to 3 gives 3 - 2 = 1 and passes; x from 0
        // to 2 gives 0 and fails. The negated compare also rejects NaN.
        if (!(distance > 0.0f))
            return false;
    }
    return true;
}

bool CameraFrame::BoxInsideSSE2(const float minimum[4], const float maximum[4]) const
{
    const __m128 lo = _mm_loadu_ps(minimum);
    const __m128 d = _mm_sub_ps(_mm_loadu_ps(maximum), lo);
    // The shuffles spread one component over all four lanes, so each lane can test the same box
    // against a different plane.
    const __m128 loX = _mm_shuffle_ps(lo, lo, 0x00), loY = _mm_shuffle_ps(lo, lo, 0x55);
    const __m128 loZ = _mm_shuffle_ps(lo, lo, 0xAA), loW = _mm_shuffle_ps(lo, lo, 0xFF);
    const __m128 dX = _mm_shuffle_ps(d, d, 0x00), dY = _mm_shuffle_ps(d, d, 0x55);
    const __m128 dZ = _mm_shuffle_ps(d, d, 0xAA), dW = _mm_shuffle_ps(d, d, 0xFF);
    // Four planes at a time; lanes past the plane count are forced inside.
    for (int p = 0; p < planeCount; p += 4)
    {
        // The last group may reach past planeCount but stays within the slots: at 22 planes it
        // reads 20 to 23 of 24.
        __m128 px = _mm_load_ps(planeCopies[p]), py = _mm_load_ps(planeCopies[p + 1]);
        __m128 pz = _mm_load_ps(planeCopies[p + 2]), pw = _mm_load_ps(planeCopies[p + 3]);
        __m128 sx = _mm_load_ps(selectors[p]), sy = _mm_load_ps(selectors[p + 1]);
        __m128 sz = _mm_load_ps(selectors[p + 2]), sw = _mm_load_ps(selectors[p + 3]);
        // Before this each vector is one plane; afterwards px holds the x of four planes, py their
        // y, and so on. The selectors are turned the same way.
        _MM_TRANSPOSE4_PS(px, py, pz, pw);
        _MM_TRANSPOSE4_PS(sx, sy, sz, sw);
        const __m128 cx = _mm_add_ps(loX, _mm_mul_ps(sx, dX)), cy = _mm_add_ps(loY, _mm_mul_ps(sy, dY));
        const __m128 cz = _mm_add_ps(loZ, _mm_mul_ps(sz, dZ)), cw = _mm_add_ps(loW, _mm_mul_ps(sw, dW));
        __m128 distance = _mm_add_ps(_mm_mul_ps(px, cx), _mm_mul_ps(py, cy));
        distance = _mm_add_ps(distance, _mm_mul_ps(pz, cz));
        distance = _mm_add_ps(distance, _mm_mul_ps(pw, cw));
        int inside = _mm_movemask_ps(_mm_cmpgt_ps(distance, _mm_setzero_ps()));
        const int lanes = planeCount - p;
        // Unused slots are zero planes with distance 0, which would fail the test. With 6 planes
        // the second group has 2 lanes, and 0xF & ~3 = 0xC marks the upper two as inside.
        if (lanes < 4)
            inside |= 0xF & ~((1 << lanes) - 1);
        if (inside != 0xF)
            return false;
    }
    return true;
}

float CameraFrame::BoxNearestDepth(const float box[8]) const
{
    float nearest, farthest;
    if (CpuHasSSE2())
        BoxDepthRangeSSE2(box, nearest, farthest);
    else
        BoxDepthRangeScalar(box, nearest, farthest);
    return nearest;
}

float CameraFrame::BoxFarthestDepth(const float box[8]) const
{
    float nearest, farthest;
    if (CpuHasSSE2())
        BoxDepthRangeSSE2(box, nearest, farthest);
    else
        BoxDepthRangeScalar(box, nearest, farthest);
    return farthest;
}

void CameraFrame::BoxDepthRangeScalar(const float box[8], float& nearest, float& farthest) const
{
    // Row 2 gives clip-space z, which is not divided by w.
    const float* row = matrix + 8;
    float lo = 0.0f, hi = 0.0f;
    for (int k = 0; k < 8; ++k)
    {
        float c[3];
        Corner(box, box + 4, k, c);
        const float depth = row[0] * c[0] + row[1] * c[1] + row[2] * c[2] + row[3];
        // The first corner seeds both ends, so the starting zeros never enter the range.
        lo = k == 0 ? depth : MinPS(lo, depth);
        hi = k == 0 ? depth : MaxPS(hi, depth);
    }
    // Zero is the second operand, so a NaN also becomes 0.
    nearest = MaxPS(lo, 0.0f);
    farthest = MaxPS(hi, 0.0f);
}

void CameraFrame::BoxDepthRangeSSE2(const float box[8], float& nearest, float& farthest) const
{
    const BoxCornersSSE corners(box, box + 4);
    const __m128 low = RowTimes(matrix + 8, corners.x, corners.y, corners.zLow);
    const __m128 high = RowTimes(matrix + 8, corners.x, corners.y, corners.zHigh);
    // Merges the two z halves lane by lane first, then folds the four lanes into one value.
    nearest = MaxPS(HorizontalMin(_mm_min_ps(low, high)), 0.0f);
    farthest = MaxPS(HorizontalMax(_mm_max_ps(low, high)), 0.0f);
}

int CameraFrame::BoxScreenRect(ScreenRect& rect, const float minimum[4], const float maximum[4]) const
{
    return CpuHasSSE2() ? BoxScreenRectSSE2(rect, minimum, maximum) : BoxScreenRectScalar(rect, minimum, maximum);
}

int CameraFrame::BoxScreenRectScalar(ScreenRect& rect, const float minimum[4], const float maximum[4]) const
{
    // All eight corners are transformed before any divide, because a single corner behind the
    // camera changes the method for the whole box.
    float cx[8], cy[8], cw[8];
    bool behind = false;
    for (int k = 0; k < 8; ++k)
    {
        float c[3];
        Corner(minimum, maximum, k, c);
        cx[k] = matrix[0] * c[0] + matrix[1] * c[1] + matrix[2] * c[2] + matrix[3];
        cy[k] = matrix[4] * c[0] + matrix[5] * c[1] + matrix[6] * c[2] + matrix[7];
        cw[k] = matrix[12] * c[0] + matrix[13] * c[1] + matrix[14] * c[2] + matrix[15];
        behind = behind || cw[k] < 0.0f;
    }
    if (!behind)
    {
        float minX = 0, minY = 0, maxX = 0, maxY = 0;
        for (int k = 0; k < 8; ++k)
        {
            const float sx = cx[k] / cw[k] * kHalfBuffer + kHalfBuffer;
            // y is not flipped: clip y = -w lands on row 0.
            const float sy = cy[k] / cw[k] * kHalfBuffer + kHalfBuffer;
            minX = k == 0 ? sx : MinPS(minX, sx);
            minY = k == 0 ? sy : MinPS(minY, sy);
            maxX = k == 0 ? sx : MaxPS(maxX, sx);
            maxY = k == 0 ? sy : MaxPS(maxY, sy);
        }
        // Widens by half a pixel each way and makes the far edges exclusive: minX 10.2 gives 9,
        // and maxX 20.6 gives 22, so column 21 is the last. Nothing is clamped here, so edges can
        // lie outside 0..128.
        rect.left = TruncateToInt(minX - 0.5f);
        rect.top = TruncateToInt(minY - 0.5f);
        rect.right = TruncateToInt(maxX + 1.5f);
        rect.bottom = TruncateToInt(maxY + 1.5f);
        return 1;
    }
    // Starts inverted so that the first corner replaces both ends.
    SInt32 low[2] = {INT32_MAX, INT32_MAX}, high[2] = {INT32_MIN, INT32_MIN};
    for (int k = 0; k < 8; ++k)
    {
        const float w = cw[k];
        const float axes[2] = {cx[k], cy[k]};
        for (int a = 0; a < 2; ++a)
        {
            const float c = axes[a];
            SInt32 lo, hi;
            // For negative w this range is empty, so a corner behind the camera goes to 0 or 128
            // by the tests below.
            if (-w <= c && c <= w)
            {
                // c = 0 gives 63.5, so lo is 63 and hi is 64; c = w gives 127 and 128.
                lo = TruncateToInt(c / w * kHalfBuffer + kHalfBuffer);
                hi = lo + 1;
            }
            else if (c < -w)
                lo = hi = 0;
            else
                lo = hi = kDepthBufferSize;
            low[a] = lo < low[a] ? lo : low[a];
            high[a] = hi > high[a] ? hi : high[a];
        }
    }
    rect.left = low[0];
    rect.top = low[1];
    rect.right = high[0];
    rect.bottom = high[1];
    return 2;
}

int CameraFrame::BoxScreenRectSSE2(ScreenRect& rect, const float minimum[4], const float maximum[4]) const
{
    const BoxCornersSSE corners(minimum, maximum);
    const __m128 x[2] = {RowTimes(matrix, corners.x, corners.y, corners.zLow),
                         RowTimes(matrix, corners.x, corners.y, corners.zHigh)};
    const __m128 y[2] = {RowTimes(matrix + 4, corners.x, corners.y, corners.zLow),
                         RowTimes(matrix + 4, corners.x, corners.y, corners.zHigh)};
    const __m128 w[2] = {RowTimes(matrix + 12, corners.x, corners.y, corners.zLow),
                         RowTimes(matrix + 12, corners.x, corners.y, corners.zHigh)};
    const __m128 zero = _mm_setzero_ps();
    const __m128 half = _mm_set1_ps(kHalfBuffer);
    // Only whether the mask is zero matters, so corners k and k + 4 may share a bit.
    const int behind = _mm_movemask_ps(_mm_or_ps(_mm_cmplt_ps(w[0], zero), _mm_cmplt_ps(w[1], zero)));
    if (behind == 0)
    {
        __m128 sx[2], sy[2];
        for (int i = 0; i < 2; ++i)
        {
            sx[i] = _mm_add_ps(_mm_mul_ps(_mm_div_ps(x[i], w[i]), half), half);
            sy[i] = _mm_add_ps(_mm_mul_ps(_mm_div_ps(y[i], w[i]), half), half);
        }
        const float minX = HorizontalMin(_mm_min_ps(sx[1], sx[0])), maxX = HorizontalMax(_mm_max_ps(sx[1], sx[0]));
        const float minY = HorizontalMin(_mm_min_ps(sy[1], sy[0])), maxY = HorizontalMax(_mm_max_ps(sy[1], sy[0]));
        alignas(16) SInt32 out[4];
        // This conversion truncates and yields INT32_MIN out of range; TruncateToInt reproduces
        // that in the scalar path.
        _mm_store_si128(
            reinterpret_cast<__m128i*>(out),
            _mm_cvttps_epi32(_mm_add_ps(_mm_setr_ps(minX, minY, maxX, maxY), _mm_setr_ps(-0.5f, -0.5f, 1.5f, 1.5f))));
        rect.left = out[0];
        rect.top = out[1];
        rect.right = out[2];
        rect.bottom = out[3];
        return 1;
    }
    const __m128i full = _mm_set1_epi32(kDepthBufferSize);
    __m128i low[2], high[2];
    for (int a = 0; a < 2; ++a)
    {
        const __m128* c = a == 0 ? x : y;
        __m128i lo = _mm_set1_epi32(INT32_MAX), hi = _mm_set1_epi32(INT32_MIN);
        for (int i = 0; i < 2; ++i)
        {
            const __m128 negW = _mm_sub_ps(zero, w[i]);
            const __m128i inRange = _mm_castps_si128(_mm_and_ps(_mm_cmple_ps(negW, c[i]), _mm_cmple_ps(c[i], w[i])));
            const __m128i below = _mm_castps_si128(_mm_cmplt_ps(c[i], negW));
            // Computed for every lane, even where the quotient has no meaning; the selects below
            // drop lanes that are out of range.
            const __m128i projected = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_div_ps(c[i], w[i]), half), half));
            // Lanes below the range become 0 and the others 128, matching the scalar else
            // branches.
            const __m128i outside = _mm_andnot_si128(below, full);
            const __m128i cornerLow = Select(inRange, projected, outside);
            const __m128i cornerHigh = Select(inRange, _mm_add_epi32(projected, _mm_set1_epi32(1)), outside);
            // Integer min and max through compares (SSE2 has no pminsd).
            const __m128i smaller = _mm_cmplt_epi32(cornerLow, lo);
            lo = Select(smaller, cornerLow, lo);
            const __m128i larger = _mm_cmpgt_epi32(cornerHigh, hi);
            hi = Select(larger, cornerHigh, hi);
        }
        low[a] = lo;
        high[a] = hi;
    }
    const auto smaller = [](SInt32 a, SInt32 b) { return a < b; };
    const auto larger = [](SInt32 a, SInt32 b) { return a > b; };
    rect.left = HorizontalInt(low[0], smaller);
    rect.top = HorizontalInt(low[1], smaller);
    rect.right = HorizontalInt(high[0], larger);
    rect.bottom = HorizontalInt(high[1], larger);
    return 2;
}
