// The query run: decodes the mode, keeps floating-point exceptions masked for the run, builds the camera frame,
// prepares the result in the work area and drives the stages, falling back to the frustum alone when a stage fails.
// All scratch comes from the query's arena and is given back in reverse order, so the cursor ends where it began.

#include "Runtime/Visibility/CellStage.h"
#include "Runtime/Visibility/OcclusionQuery.h"
#include "Runtime/Visibility/PVSData.h"
#include "Runtime/Visibility/RayStage.h"

#include <cstring>
#include <xmmintrin.h>

using namespace PVSLayout;

namespace
{
constexpr UInt32 kExceptionMasks = 0x1F80;

// What the cell stage is handed beside the outputs; taken from the arena like the other stage contexts.
struct CellStageContext
{
    OcclusionQuery* query;
    const CameraFrame* frame;
    float position[3];
};

// Status when the arena cannot hold a stage's context: the stage is skipped and the frustum fallback lists objects.
constexpr int kStatusNoArenaRoom = 1;

void PrepareResult(OcclusionQuery& query, OcclusionResult& result, const CameraFrame& frame, bool cellOnly)
{
    result.regionBits = nullptr;
    result.areaKind = cellOnly ? 1 : 0;
    result.depthKind = cellOnly ? 0 : 1;
    if (cellOnly)
    {
        VisibilityGrid& grid = result.area.grid;
        grid.valid = 0;
        grid.SetCellCounts(0, 0, 0);
        CameraFrame::Copy(result.area.frame, frame);
        std::memcpy(grid.cameraPosition, frame.position, sizeof(grid.cameraPosition));
        grid.valid = 1;
        return;
    }
    DepthResultBody& body = result.depth;
    body.valid = 0;
    CameraFrame::Copy(body.frame, frame);
    std::memcpy(body.sceneMin, query.sceneBlock + kBoundsMin, sizeof(body.sceneMin));
    std::memcpy(body.sceneMax, query.sceneBlock + kBoundsMax, sizeof(body.sceneMax));
    body.valid = 1;
    std::memset(body.depth, 0xFF, sizeof(body.depth));
}

// Keeps, in place and in order, the listed objects whose bounds pass the frame's planes.
void KeepInFrustum(const OcclusionQuery& query, VisibleIndexBuffer& visible, const CameraFrame& frame)
{
    if (!query.HasObjectBounds())
        return;
    int kept = 0;
    for (int i = 0; i < visible.count; ++i)
        if (query.ObjectInFrustum(UInt32(visible.storage[i]), frame))
            visible.storage[kept++] = visible.storage[i];
    visible.count = kept;
}

// Until the portal stage exists, its modes answer with what the camera's cell sees: the cell's objects and the
// unassigned ones, each through the frame's planes. Never fewer objects than that stage would list.
void ListCellObjects(const OcclusionQuery& query, VisibleIndexBuffer& visible, const CameraFrame& frame,
                     const UInt32* cellBits)
{
    const UInt32 staticCount = query.GetStaticObjectCount();
    for (UInt32 i = 0; i < staticCount; ++i)
        if ((cellBits[i >> 5] >> (i & 31) & 1u) != 0 && query.ObjectInFrustum(i, frame))
            visible.Append(SInt32(i), int(staticCount));
    query.ListUnassignedObjects(visible, frame, cellBits);
}
} // namespace

int OcclusionQuery::Run(UInt32 queryMode, VisibleIndexBuffer* staticVisible, VisibleIndexBuffer* dynamicVisible,
                        const OcclusionCamera& camera)
{
    const bool cellBit = (queryMode & 1) != 0, portalBit = (queryMode & 2) != 0;
    const bool rayBit = (queryMode & 4) != 0 && !portalBit;
    const bool cellOnly = cellBit && (queryMode & 6) == 0;
    const bool simd = CpuHasSSE2();

    status = 0;
    if (simd)
    {
        savedFPControl = _mm_getcsr() & kExceptionMasks;
        _mm_setcsr(_mm_getcsr() | kExceptionMasks);
    }
    else
        savedFPControl = 0;
    // Outside pure cell mode the decoded-row cache is dropped and the whole arena serves the stages.
    if (!cellOnly)
        top = arenaEnd;

    CameraFrame frame;
    if (simd)
        CameraFrame::BuildSSE2(camera, frame);
    else
        CameraFrame::BuildScalar(camera, frame);

    if (staticVisible != nullptr && !staticVisible->Reset())
        staticVisible = nullptr;
    if (dynamicVisible != nullptr && !dynamicVisible->Reset())
        dynamicVisible = nullptr;

    if (workArea != nullptr || staticVisible != nullptr || dynamicVisible != nullptr)
    {
        OcclusionResult* result = workArea != nullptr ? OcclusionResult::At(workArea) : nullptr;
        if (result != nullptr)
            PrepareResult(*this, *result, frame, cellOnly);
        bool resultOpen = result != nullptr;
        bool staticFinished = false;

        UInt32* cellBits = nullptr;
        if (staticVisible != nullptr && cellBit && (portalBit || rayBit))
        {
            const std::size_t bytes =
                std::size_t(GetStaticObjectCount() + 31) / 32 * 4 + std::size_t(GetRegionTotal() + 31) / 32 * 4;
            cellBits = static_cast<UInt32*>(Allocate(bytes));
            if (cellBits != nullptr)
                std::memset(cellBits, 0, (bytes + 15) & ~std::size_t(15));
        }

        if (cellBit && (staticVisible != nullptr || result != nullptr || cellBits != nullptr))
        {
            CellStageContext* context = static_cast<CellStageContext*>(Allocate(sizeof(CellStageContext)));
            if (context == nullptr)
                status = kStatusNoArenaRoom;
            else
            {
                *context = {this, &frame, {frame.position[0], frame.position[1], frame.position[2]}};
                CellStageOutputs outputs;
                outputs.visible = cellBits == nullptr ? staticVisible : nullptr;
                outputs.seen = cellBits;
                outputs.regionBits = cellBits == nullptr && result != nullptr ? result->regionBits : nullptr;
                outputs.area =
                    cellBits == nullptr && result != nullptr && result->areaKind != 0 ? &result->area : nullptr;
                outputs.keep = cellOnly;
                status = CellStage::Run(*this, frame, outputs);
                Rewind(context);
            }
            if (status == 0 && cellBits == nullptr && staticVisible != nullptr)
            {
                KeepInFrustum(*this, *staticVisible, frame);
                staticFinished = true;
                resultOpen = false;
            }
        }

        if (portalBit && status == 0 && cellBits != nullptr && (staticVisible != nullptr || resultOpen))
        {
            ListCellObjects(*this, *staticVisible, frame, cellBits);
            staticFinished = true;
        }
        else if (rayBit && status == 0 && (staticVisible != nullptr || resultOpen))
        {
            RayStage* stage = static_cast<RayStage*>(Allocate(kRayStageBytes));
            if (stage == nullptr || !RayStage::Init(*stage, *this, frame.position, &frame))
                status = kStatusNoArenaRoom;
            else
            {
                status = stage->Run(staticVisible, cellBits);
                if (status == 0 && staticVisible != nullptr)
                {
                    ListUnassignedObjects(*staticVisible, frame, stage->hiddenObjects);
                    staticFinished = true;
                }
            }
            Rewind(stage);
        }

        if (cellBits != nullptr)
            Rewind(cellBits);

        if (staticVisible != nullptr && !staticFinished)
        {
            staticVisible->count = 0;
            ListFrustumObjects(*staticVisible, frame);
        }
        // Nothing fills the query's dynamic-object table here, so a dynamic list stays empty.
    }
    else
        status = 3;

    if (simd)
        _mm_setcsr((_mm_getcsr() & ~kExceptionMasks) | savedFPControl);
    return status;
}
