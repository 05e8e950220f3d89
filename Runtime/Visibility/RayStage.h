#pragma once
// The ray stage's context: the camera turned into 64 x 64 beams, each standing for its grid cell through a spread that
// widens boxes with distance, the stage's bit sets and its traversal stack. Lives in a block of the query's arena for
// one run.

#include "Runtime/Utilities/Types.h"

#include <cstddef>

struct CameraFrame;
struct OcclusionQuery;
struct VisibleIndexBuffer;

struct RayStage
{
    static constexpr int kStackSize = 256;
    // Beams per side of the grid over the view.
    static constexpr int kBeamGrid = 64;

    struct StackEntry
    {
        SInt32 node; // -1 when empty
        SInt32 localCell;
        SInt32 sceneCell;
        UInt32 entryWord;
    };

    OcclusionQuery* query;
    float eye[3];
    const CameraFrame* frame;
    // Inverse of the frame's matrix (rows of four).
    float inverse[16];
    // One bit per static object and one per scene-wide view cell, from the arena.
    UInt32* hiddenObjects;
    UInt32* visited;
    // Offsets from the far plane's centre to its corners (+1, +1) and (-1, +1), over 64: half a beam's cell there.
    float d1[3], d2[3];
    // Per axis the larger of |d1| and |d2|: how much a beam widens per unit of its parameter.
    float spread[3];
    // The current beam: direction (far-plane point minus eye), its reciprocals and that of its squared length.
    float direction[3], reciprocal[3];
    float reciprocalLengthSquared;
    float start;
    StackEntry stack[kStackSize];
    int stackCount;
    // Baked object bounds: two four-float vectors per static object, none without the table.
    const UInt8* objectBounds;
    UInt32 boundsEntries;
    UInt32 cellTotal;
    StackEntry startEntry;
    // The tile of the cell being entered, and the camera's position quantised against its bounds.
    const UInt8* tile;
    SInt64 cameraQuantised[3];

    // Casts the 64 x 64 beams from the camera's view cell: every static object that a beam meets in a cell the beam
    // reaches through open portals, and that lies inside the frame's planes, is listed once. Objects whose seen bit
    // is clear (when seen bits are given) start hidden. Status 0, 3 (the camera's tile has no cell records) or 5 (the
    // camera is in no cell).
    int Run(VisibleIndexBuffer* visible, const UInt32* seenBits);
    // Follows the current beam from the start cell.
    void WalkBeam(VisibleIndexBuffer* visible);

    // Sets the context up in memory (kRayStageBytes); false, with nothing taken from the arena, when the arena cannot
    // hold the bit sets.
    static bool Init(RayStage& stage, OcclusionQuery& query, const float eye[3], const CameraFrame* frame);
    // The point of clip-space (x, y, z) in world space through the inverse matrix.
    void Unproject(float x, float y, float z, float out[3]) const;
    // Makes the beam through grid point (x, y) of the far plane current.
    void SetBeam(float x, float y);
    // Whether the box, widened by the beam's spread at its farthest point, meets the beam between tNear and the tFar it
    // writes (the incoming tFar is not read).
    bool BeamHitsBox(const float boxMin[3], const float boxMax[3], float& tNear, float& tFar,
                     const float beamDirection[3]) const;
};

// The arena block of the stage: its own size, and never less than the layout it was first sized for.
constexpr std::size_t kRayStageBytes = ((sizeof(RayStage) > 4384 ? sizeof(RayStage) : 4384) + 15) & ~std::size_t(15);
