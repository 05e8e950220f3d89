#pragma once
// The visibility grid of an area-kind result: a box cut into nx x ny x nz cells, one bit per cell, set when the cell
// can be seen from the camera's view cell. Cell (x, y, z) is bit x + nx (y + ny z).

#include "Runtime/Utilities/Types.h"

struct VisibilityGrid
{
    static constexpr int kMaxCells = 64000;

    UInt32 bits[(kMaxCells + 31) / 32];
    float minimum[3];
    float maximum[3];
    float cameraPosition[3];
    SInt32 nx, ny, nz;
    UInt8 valid;

    void SetCellCounts(int x, int y, int z);
    // Takes the box and the counts from a row trailer (minimum, maximum, counts packed 8 bits each) and clears the
    // cells. False, leaving the grid empty (nx 0), when the counts hold more cells than the bits do.
    bool SetFromTrailer(const UInt32 trailer[7]);
    // The cell holding the point, clamped into the grid.
    void CellOf(const float point[3], SInt32 cell[3]) const;
    int BitIndex(int x, int y, int z) const { return x + nx * (y + ny * z); }
    bool IsSet(int x, int y, int z) const;
    void Set(int x, int y, int z);
};

// The six planes (normal, distance; inner side where normal . p + d >= 0) of a box: minimum faces x, y, z, then
// maximum faces x, y, z.
void BoxPlanes(const float minimum[3], const float maximum[3], float planes[6][4]);
