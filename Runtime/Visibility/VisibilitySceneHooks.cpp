#include "Runtime/Visibility/VisibilitySceneHooks.h"

#include "Runtime/Camera/TavixScene.h"
#include "Runtime/Visibility/OcclusionQuery.h"
#include "Runtime/Visibility/PVSData.h"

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
    if (size < kOcclusionQueryBlockBytes)
        return nullptr;
    return OcclusionQuery::Init(block, size, &data);
}

void SetWorkArea(OcclusionQuery& query, void* memory, std::size_t size)
{
    query.SetWorkArea(memory != nullptr && size >= kOcclusionResultBytes ? memory : nullptr);
}

void ResetResult(OcclusionQuery& query)
{
    if (query.workArea != nullptr)
        OcclusionQuery::ResetResult(query.workArea);
}

// The queries themselves (RunQuery, HasDepthResult, IsAABBVisible) are not registered yet, so a scene with data
// bound culls by planes alone.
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
    .RunQuery = nullptr,
    .HasDepthResult = nullptr,
    .IsAABBVisible = nullptr,
    .BindPortal = nullptr,
};
} // namespace

void InstallVisibilityHooks()
{
    SetSceneHooks(&kVisibilitySceneHooks);
}
