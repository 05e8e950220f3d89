#pragma once
// The cell stage: finds the view cell holding the camera, fetches that cell's baked row and turns it into the static
// objects, regions and voxels the cell can see.

#include "Runtime/Utilities/Types.h"

struct AreaResultBody;
struct CameraFrame;
struct OcclusionQuery;
struct VisibleIndexBuffer;

// Statuses of the stage.
enum CellStageStatus
{
    kCellStageDone = 0,
    kCellStageNoRow = 1,      // the row could not be had (stream or arena exhausted), or the status was set already
    kCellStageNoTile = 4,     // the camera's scene leaf has no tile block
    kCellStageOutside = 5,    // the camera lies outside the scene tree or its tile's tree
    kCellStageCellNoRow = 6,  // the camera's view cell has no row
    kCellStageNoRowTable = 7, // the tile has no leaf-to-row table
};

// What the stage writes; any of them may be absent.
struct CellStageOutputs
{
    VisibleIndexBuffer* visible = nullptr;
    // Objects already listed (set bits are skipped); the stage sets the bits of what it lists.
    UInt32* seen = nullptr;
    UInt32* regionBits = nullptr;
    AreaResultBody* area = nullptr;
    // Whether the decoded-row cache may keep the row (a cell-only run).
    bool keep = false;
};

namespace CellStage
{
int Run(OcclusionQuery& query, const CameraFrame& frame, CellStageOutputs& outputs);
// Applies a row of the tile's sections (flags) to the outputs: S static objects, T regions.
void ApplyRow(const UInt32* row, CellStageOutputs& outputs, UInt32 staticCount, UInt32 regionCount, UInt32 flags);
} // namespace CellStage
