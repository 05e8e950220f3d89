// The skinning job entry and its registration with the render device.

#include "Runtime/Filters/Deformation/SkinMesh.h"
#include "Runtime/GfxDevice/GfxDeviceHooks.h"
#include "Runtime/GfxDevice/SkinMeshInfo.h"

#include <atomic>

namespace
{
// Read by every worker while a batch runs; tests set it between batches.
std::atomic<bool> s_ForcePortable{false};

const GfxDeviceSkinningHooks kSkinningHooks = {&SkinMeshJob};
} // namespace

std::uint32_t SkinMeshJob(SkinMeshInfo& info)
{
    if (s_ForcePortable.load(std::memory_order_relaxed) || !SkinMeshSSE(info))
        SkinMeshGeneric(info);
    return 0;
}

void SetSkinMeshForcePortable(bool force)
{
    s_ForcePortable.store(force, std::memory_order_relaxed);
}

bool GetSkinMeshForcePortable()
{
    return s_ForcePortable.load(std::memory_order_relaxed);
}

void RegisterMeshSkinningWithDevice(bool enable)
{
    SetGfxDeviceSkinningHooks(enable ? &kSkinningHooks : nullptr);
}
