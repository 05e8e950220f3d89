/*
 * Connects the scene to visibility data and queries through a table of functions. The scene
 * supplies the memory: ConstructQuery builds the query in its block, and SetWorkArea gives that
 * query the place for its result, which ResetResult then clears. RunQuery turns a camera record
 * into an OcclusionCamera, runs the query and returns the number of indices written.
 * InstallVisibilityHooks hands the table over.
 */
#include "Runtime/Visibility/VisibilitySceneHooks.h"

#include "Runtime/Camera/TavixScene.h"
#include "Runtime/Visibility/OcclusionQuery.h"
#include "Runtime/Visibility/PVSData.h"

#include <algorithm>

static_assert(kOcclusionQueryBlockBytes <= TavixScene::kOcclusionQueryBlockSize,
              "the scene's query block holds the query's head and its whole arena");
static_assert(kOcclusionResultBytes <= TavixScene::kOcclusionWorkAreaSize,
              "the scene's work area holds an aligned result");

namespace
{
const UInt8* DataBytes(const PVSData& data, std::size_t& size)
{
    size = data.GetTotalSize();
    return data.Bytes();
}

OcclusionQuery* ConstructQuery(void* block, std::size_t size, const PVSData& data)
{
    // A block that is too small yields null, so the caller has to check before using the query.
    if (size < kOcclusionQueryBlockBytes)
        return nullptr;
    return OcclusionQuery::Init(block, size, &data);
}

void SetWorkArea(OcclusionQuery& query, void* memory, std::size_t size)
{
    // Memory too small for a result is treated as none at all, which also drops a work area set
    // earlier.
    query.SetWorkArea(memory != nullptr && size >= kOcclusionResultBytes ? memory : nullptr);
}

void ResetResult(OcclusionQuery& query)
{
    // Without a work area there is no result to clear, so the call does nothing.
    if (query.workArea != nullptr)
        OcclusionQuery::ResetResult(query.workArea);
}

int RunQuery(OcclusionQuery& query, UInt32 queryMode, const OcclusionCameraRecord& record, int* visible, int capacity)
{
    OcclusionCamera camera;
    camera.Construct();
    camera.SetMatrices(record.m_WorldToClip.GetPtr(), record.m_Position.GetPtr(), 0, false);
    float planes[OcclusionCamera::kMaxExtraPlanes][4];
    // A negative count becomes 0 and one beyond the record's array becomes the array's length, so
    // the loop reads only planes the record holds.
    const int planeCount = std::clamp(record.m_ExtraPlaneCount, 0, int(sizeof(record.m_ExtraPlanes) / sizeof(Plane)));
    for (int i = 0; i < planeCount; ++i)
    {
        const Plane& plane = record.m_ExtraPlanes[i];
        planes[i][0] = plane.normal.x;
        planes[i][1] = plane.normal.y;
        planes[i][2] = plane.normal.z;
        planes[i][3] = plane.d;
    }
    camera.SetExtraPlanes(planes, planeCount);
    VisibleIndexBuffer buffer;
    // Indices go straight into the caller's array; the buffer only adds the capacity and the
    // count.
    buffer.Init(visible, capacity);
    // A failed stage still leaves the frustum's objects in the buffer, which the scene uses all the same.
    query.Run(queryMode, &buffer, nullptr, camera);
    return buffer.count;
}

// The query goes unused: the answer comes from the work area passed in, and the parameter is there
// to fit the table's signature.
bool IsAABBVisible(const OcclusionQuery&, const void* workArea, const Vector3f& minimum, const Vector3f& maximum)
{
    return OcclusionQuery::IsAABBVisible(workArea, minimum.GetPtr(), maximum.GetPtr());
}

// Designated initialisers must follow the order in which SceneHooks declares its members. The
// lambdas capture nothing, which lets them convert to plain function pointers. ApplyPortalStates
// is empty because SetPortalStates already passes the bits to the query.
const SceneHooks kVisibilitySceneHooks = {
    .LoadPVSData = [](const UInt8* bytes, std::size_t size) { return PVSData::Load(bytes, size); },
    .FreePVSData = [](PVSData* data) { PVSData::Free(data); },
    .GetPVSDataBytes = &DataBytes,
    .GetStaticObjectCount = [](const PVSData& data) { return data.GetStaticObjectCount(); },
    .GetPortalCount = [](const PVSData& data) { return data.GetPortalCount(); },
    .GetObjectEntry = [](const PVSData& data, int index) { return data.GetObjectEntry(index); },
    .GetPortalEntry = [](const PVSData& data, int index) { return data.GetPortalEntry(index); },
    .ConstructQuery = &ConstructQuery,
    // The query lives in the scene's block and owns nothing else.
    .DestroyQuery = [](OcclusionQuery&) {},
    .SetPortalStates = [](OcclusionQuery& query, const UInt32* bits) { query.SetPortalStates(bits); },
    .ApplyPortalStates = [](OcclusionQuery&) {},
    .SetWorkArea = &SetWorkArea,
    .ResetResult = &ResetResult,
    .RunQuery = &RunQuery,
    // Listed objects were already tested against the frustum when the data has their bounds.
    .HasDepthResult = [](const OcclusionQuery& query) { return query.HasObjectBounds(); },
    .IsAABBVisible = &IsAABBVisible,
};
} // namespace

void InstallVisibilityHooks()
{
    // The scene gets the table's address, which holds for the whole run because the table has
    // static storage.
    SetSceneHooks(&kVisibilitySceneHooks);
}
