/*
 * Fills a grid's box and counts from a trailer, finds the cell of a point and reads or sets that
 * cell's bit. SetFromTrailer has to run first, since the lookup and the bit index both depend on
 * the counts. CellOf picks one of two routines that must give the same cell, and BoxPlanes stands
 * apart from the grid's state.
 */
#include "Runtime/Visibility/VisibilityGrid.h"

#include "Runtime/Visibility/OcclusionQuery.h"

#include <algorithm>
#include <cstring>
#include <emmintrin.h>

void VisibilityGrid::SetCellCounts(int x, int y, int z)
{
    nx = x;
    ny = y;
    nz = z;
}

// The box is overwritten even when the counts are refused.
bool VisibilityGrid::SetFromTrailer(const UInt32 trailer[7])
{
    std::memcpy(minimum, trailer, sizeof(minimum));
    std::memcpy(maximum, trailer + 3, sizeof(maximum));
    const int x = int(trailer[6] & 0xFF), y = int((trailer[6] >> 8) & 0xFF), z = int((trailer[6] >> 16) & 0xFF);
    // The counts may multiply to 255^3; a grid that the bits cannot hold is left empty, which tests as all visible.
    if (x * y * z > kMaxCells)
    {
        SetCellCounts(0, 0, 0);
        return false;
    }
    SetCellCounts(x, y, z);
    // Clears just the words the cells use: 4 x 3 x 2 = 24 cells take one word. Words past them
    // keep their old contents.
    std::memset(bits, 0, std::size_t((x * y * z + 31) / 32) * 4);
    return true;
}

namespace
{
void CellOfScalar(const VisibilityGrid& grid, const float point[3], SInt32 cell[3])
{
    const SInt32 counts[3] = {grid.nx, grid.ny, grid.nz};
    for (int a = 0; a < 3; ++a)
    {
        // Both routines multiply by the reciprocal of the count in this order; rounding
        // differently in one could put a point near a cell border in different cells.
        const float size = (1.0f / float(counts[a])) * (grid.maximum[a] - grid.minimum[a]);
        const float q = (point[a] - grid.minimum[a]) / size;
        // Far outside the grid the quotient leaves int's range; bound it first, as the SSE2 max and min do (a NaN
        // goes to the low side).
        float bounded = q > -1.0f ? q : -1.0f;
        bounded = bounded < float(counts[a]) ? bounded : float(counts[a]);
        const SInt32 c = SInt32(bounded);
        // The upper limit comes first, so a count of zero gives -1 and then 0, never a negative
        // cell.
        cell[a] = std::max(std::min(c, counts[a] - 1), 0);
    }
}

void CellOfSSE2(const VisibilityGrid& grid, const float point[3], SInt32 cell[3])
{
    // The fourth lane is filler: count 1 and extent 1 keep its division finite.
    const __m128 counts = _mm_cvtepi32_ps(_mm_setr_epi32(grid.nx, grid.ny, grid.nz, 1));
    const __m128 minimum = _mm_setr_ps(grid.minimum[0], grid.minimum[1], grid.minimum[2], 0);
    const __m128 maximum = _mm_setr_ps(grid.maximum[0], grid.maximum[1], grid.maximum[2], 1);
    const __m128 size = _mm_mul_ps(_mm_div_ps(_mm_set1_ps(1.0f), counts), _mm_sub_ps(maximum, minimum));
    const __m128 p = _mm_setr_ps(point[0], point[1], point[2], 0);
    __m128 q = _mm_div_ps(_mm_sub_ps(p, minimum), size);
    // The order of operands matters: when one is NaN, _mm_max_ps returns the second, here -1,
    // which ends as cell 0 like the scalar path.
    q = _mm_min_ps(_mm_max_ps(q, _mm_set1_ps(-1.0f)), counts);
    __m128i c = _mm_cvttps_epi32(q);
    const __m128i last = _mm_sub_epi32(_mm_setr_epi32(grid.nx, grid.ny, grid.nz, 1), _mm_set1_epi32(1));
    // min then max of 32-bit integers through compares (SSE2 has no pminsd).
    const __m128i above = _mm_cmpgt_epi32(c, last);
    c = _mm_or_si128(_mm_and_si128(above, last), _mm_andnot_si128(above, c));
    const __m128i below = _mm_cmplt_epi32(c, _mm_setzero_si128());
    c = _mm_andnot_si128(below, c);
    alignas(16) SInt32 out[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(out), c);
    cell[0] = out[0];
    cell[1] = out[1];
    cell[2] = out[2];
}
} // namespace

void VisibilityGrid::CellOf(const float point[3], SInt32 cell[3]) const
{
    if (CpuHasSSE2())
        CellOfSSE2(*this, point, cell);
    else
        CellOfScalar(*this, point, cell);
}

// The coordinates must lie inside the counts, as CellOf's do when no count is zero. In a 2 x 3 x 4
// grid x = 2 would read bit 2, which belongs to cell (0, 1, 0).
bool VisibilityGrid::IsSet(int x, int y, int z) const
{
    const int i = BitIndex(x, y, z);
    return (bits[i / 32] >> (i % 32) & 1u) != 0;
}

void VisibilityGrid::Set(int x, int y, int z)
{
    const int i = BitIndex(x, y, z);
    bits[i / 32] |= 1u << (i % 32);
}

void BoxPlanes(const float minimum[3], const float maximum[3], float planes[6][4])
{
    for (int a = 0; a < 3; ++a)
    {
        for (int k = 0; k < 3; ++k)
        {
            planes[a][k] = a == k ? 1.0f : 0.0f;
            planes[a + 3][k] = a == k ? -1.0f : 0.0f;
        }
        // A point on the minimum face gives p - minimum = 0, one on the maximum face maximum - p =
        // 0, so points on the faces count as inside.
        planes[a][3] = -minimum[a];
        planes[a + 3][3] = maximum[a];
    }
}
