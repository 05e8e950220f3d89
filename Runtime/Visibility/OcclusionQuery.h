#pragma once
// The per-scene visibility query and what the scene's culling hands it: the query object with its fixed arena, the
// portal open bits, the camera record, the buffer of visible static objects and the result record that lives in the
// caller's work area. The query never takes heap memory once built: per-run scratch comes from its arena (cursor
// upward from the scratch base), the decoded-row cache from the arena's top (downward from the end).

#include "Runtime/Utilities/Types.h"
#include "Runtime/Visibility/CameraFrame.h"
#include "Runtime/Visibility/VisibilityGrid.h"

#include <cstddef>

struct OcclusionCamera;
struct PVSData;
struct VisibleIndexBuffer;

// A strided view of words inside the data.
struct PVSBitArrayView
{
    const void* owner = nullptr;
    const UInt8* data = nullptr;
    UInt32 stride = 4;
    UInt32 wordCount = 0;

    UInt32 Word(UInt32 index) const;
};

// Whether the SSE2 routines run; a test can force their scalar twins.
bool CpuHasSSE2();
void SetForceScalarRoutines(bool force);
bool GetForceScalarRoutines();

struct OcclusionQuery
{
    // Smallest arena a query is built with.
    static constexpr std::size_t kMinimumArenaBytes = 118696;

    const UInt8* sceneBlock;
    const PVSData* data;
    PVSBitArrayView* tileTable;
    const UInt32* portalStates;
    // Status of the last run; 1 also when a row could not be decoded.
    int status;
    // A drawing callback for displaying the query's work and a dynamic-object table; never installed here.
    void* drawCallback;
    UInt32 drawFlags;
    void* dynamicObjects;
    int dynamicObjectCount;
    UInt8* arenaBegin;
    UInt8* arenaEnd;
    UInt8* scratchBase;
    UInt8* cursor;
    UInt8* top;
    int one;
    // The caller's work area for the current run (16-aligned), none between runs.
    void* workArea;
    UInt32 savedFPControl;

    // Clears the head and sets the arena up over the rest of the block; binds the data when given. Null when the
    // block is too small or the data does not fit the arena.
    static OcclusionQuery* Init(void* memory, std::size_t size, const PVSData* data);
    bool BindData(const PVSData& data);

    // Arena: 16-byte rounded pieces from the cursor, none when they would pass the top.
    void* Allocate(std::size_t bytes);
    // Gives everything from mark upward back (pieces are given back in the reverse order of their taking).
    void Rewind(void* mark);

    void SetPortalStates(const UInt32* bits) { portalStates = bits; }
    // Stores the work area rounded up to 16 bytes; null takes it back.
    void SetWorkArea(void* memory);
    // Clears the result at the 16-aligned start of the memory.
    static void ResetResult(void* memory);
    bool HasObjectBounds() const;
    // The scene-tree leaf count and the region total, as the decoded-row cache sizes its entries from them.
    UInt32 GetSceneLeafCount() const;
    UInt32 GetStaticObjectCount() const;
    UInt32 GetRegionTotal() const;

    // Answers one camera's visibility question: lists the visible static objects in staticVisible and leaves a
    // result for IsAABBVisible in the work area. Mode bit 0 runs the cell stage, bit 1 the portal stage, bit 2 the
    // ray stage (bit 1 wins). Returns the status, also kept in `status`: 0 done, 3 nothing asked, else the failing
    // stage's code; after a failure the static list holds what the frustum alone leaves.
    int Run(UInt32 queryMode, VisibleIndexBuffer* staticVisible, VisibleIndexBuffer* dynamicVisible,
            const OcclusionCamera& camera);
    // True when the box may be visible, from the result a run left in the work area (true without one).
    static bool IsAABBVisible(const void* workArea, const float minimum[3], const float maximum[3]);

    // Point lookups of the cell stage: the scene-tree leaf holding the point (-1 outside or without arena room),
    // that leaf's tile block (none), the tile-tree leaf holding the point (-1).
    SInt32 SceneLeafOf(const float point[3]);
    const UInt8* TileOfLeaf(SInt32 sceneLeaf) const;
    // The tile-table entry of a scene leaf (-1 for none), and the first scene-wide view cell of an entry.
    SInt32 EntryOfLeaf(SInt32 sceneLeaf) const;
    UInt32 FirstCellOfEntry(UInt32 entry) const;
    SInt32 TileLeafOf(const UInt8* tile, const float point[3]);
    // Appends the scene's unassigned objects whose skip bit is clear and whose bounds pass the frame's planes.
    void ListUnassignedObjects(VisibleIndexBuffer& visible, const CameraFrame& frame, const UInt32* skipBits) const;
    // Appends the static objects whose bounds pass the frame's planes (all of them without a bounds table).
    void ListFrustumObjects(VisibleIndexBuffer& visible, const CameraFrame& frame) const;
    // Whether static object i's baked bounds pass the frame's planes (true without a bounds table).
    bool ObjectInFrustum(UInt32 index, const CameraFrame& frame) const;
};

// The block holding a query: its head, the arena's alignment and the smallest arena, and never less than the block
// the format was first laid out for.
constexpr std::size_t kOcclusionQueryBlockBytes = ((sizeof(OcclusionQuery) + 15) & ~std::size_t(15)) + 16 +
                                                              OcclusionQuery::kMinimumArenaBytes >
                                                          0x1D000
                                                      ? ((sizeof(OcclusionQuery) + 15) & ~std::size_t(15)) +
                                                            16 + OcclusionQuery::kMinimumArenaBytes
                                                      : 0x1D000;

// One bit per occlusion portal, set while the portal is open. The scene owns the memory.
struct PortalStateBits
{
    UInt32* bits = nullptr;
    std::size_t byteSize = 0;

    void Attach(void* memory, std::size_t bytes, bool fill);
    void Set(int index, bool open);
    bool Get(int index) const;
};

// The camera as the query sees it, built by the scene on its stack.
struct OcclusionCamera
{
    static constexpr int kMaxExtraPlanes = 16;

    // World-to-clip matrix, row-major (the engine's column-major matrix transposed).
    float matrix[16];
    float extraPlanes[kMaxExtraPlanes][4];
    int extraPlaneCount;
    float position[3];
    int depthMode;
    // An alternative description by view matrix and frustum, used when its flag is set; the scene never sets it.
    float viewMatrix[16];
    float frustum[6];
    UInt32 alternativeWord;
    UInt8 viewUntransposed;
    UInt8 useAlternative;

    void Construct();
    // Copies at most 16 planes (normal, distance).
    void SetExtraPlanes(const float (*planes)[4], int count);
    // Copies the engine's matrix, transposed unless it already is; depth mode 1 replaces the third row by the mean
    // of the third and fourth.
    void SetMatrices(const float source[16], const float cameraPosition[3], int mode, bool transposed);
};

// The indices of the visible static objects that a run writes for the scene.
struct VisibleIndexBuffer
{
    SInt32* storage = nullptr;
    int capacity = 0;
    int count = 0;

    void Init(SInt32* memory, int size);
    // Empties a buffer that has storage and room; false (a buffer that takes no part) otherwise.
    bool Reset();
    // Appends when there is room and the index names a static object (0 .. staticCount - 1); false otherwise.
    bool Append(SInt32 index, int staticCount);
};

constexpr int kDepthBufferSize = 128;
// The 16-bit entry of depth pixel (x, y): 4 x 4 tiles, 32 tiles to a row.
constexpr int DepthBufferIndex(int x, int y)
{
    return ((y >> 2) * 32 + (x >> 2)) * 16 + (y & 3) * 4 + (x & 3);
}

// Depths are the upper 16 bits of a non-negative float's bits, so that unsigned order is depth order.
struct DepthResultBody
{
    CameraFrame frame;
    UInt16 depth[kDepthBufferSize * kDepthBufferSize];
    float sceneMin[3];
    float sceneMax[3];
    SInt32 valid;
};

// The grid's valid byte says the frame and camera position are set.
struct AreaResultBody
{
    CameraFrame frame;
    VisibilityGrid grid;
};

// The result of a run, at the 16-aligned start of the caller's work area.
struct OcclusionResult
{
    UInt32* regionBits;
    UInt8 areaKind;
    UInt8 depthKind;
    union
    {
        DepthResultBody depth;
        AreaResultBody area;
    };

    static OcclusionResult* At(void* memory);
    static const OcclusionResult* At(const void* memory);
    // The per-box tests on each kind of result; true when the box may be visible.
    bool DepthTest(const float minimum[3], const float maximum[3]) const;
    bool AreaTest(const float minimum[3], const float maximum[3]) const;
};
// The work area: the result and the 16 bytes its alignment may take.
constexpr std::size_t kOcclusionResultBytes = sizeof(OcclusionResult) + 15;
