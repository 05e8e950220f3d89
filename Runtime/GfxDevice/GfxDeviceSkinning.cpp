// The skinning batch of the GfxDevice base: skinned meshes are queued as jobs on the worker threads, each writing
// into its own mapped output buffer, and the device thread waits for all of them before unmapping the buffers.
//
// The job records live in one process-wide array reserved at the start of a batch. Workers hold pointers into it
// while they run, so the array never grows during a batch: a mesh past the count given at start is refused.

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceHooks.h"
#include "Runtime/GfxDevice/SkinMeshInfo.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Threads/JobScheduler.h"
#include "Runtime/Utilities/dynamic_array.h"

namespace
{
struct SkinJob
{
    SkinMeshInfo info;
    VBO* output = nullptr;
};

struct SkinningBatchState
{
    JobScheduler::JobGroupID group = -1;
    std::uint32_t reserved = 0;
    bool open = false;
};

SkinningBatchState s_Skinning;

dynamic_array<SkinJob>& SkinJobs()
{
    static dynamic_array<SkinJob> jobs(kMemSkinning);
    return jobs;
}

std::uint32_t RunSkinJob(void* userData)
{
    auto skin = GetGfxDeviceSkinningHooks().SkinMesh;
    return skin != nullptr ? skin(static_cast<SkinJob*>(userData)->info) : 0;
}

void FreeBoneMatrices(const SkinMeshInfo& info)
{
    TAVIX_FREE(kMemSkinning, info.boneMatrices);
}
} // namespace

bool SkinMeshInfo::AllocateBoneMatrices(int count)
{
    FreeBoneMatrices();
    boneCount = 0;
    if (count <= 0)
        return count == 0;
    boneMatrices =
        static_cast<Matrix4x4f*>(TAVIX_MALLOC_ALIGNED(kMemSkinning, std::size_t(count) * sizeof(Matrix4x4f), 64));
    if (boneMatrices == nullptr)
        return false;
    boneCount = count;
    return true;
}

void SkinMeshInfo::FreeBoneMatrices()
{
    if (boneMatrices != nullptr)
        TAVIX_FREE(kMemSkinning, boneMatrices);
    boneMatrices = nullptr;
}

void GfxDevice::StartSkinningBatch(int jobCount)
{
    JobScheduler* scheduler = JobScheduler::Instance();
    s_Skinning.group = scheduler != nullptr ? scheduler->OpenGroup(0) : -1;
    dynamic_array<SkinJob>& jobs = SkinJobs();
    jobs.clear();
    s_Skinning.reserved = jobCount > 0 && jobs.reserve(std::uint32_t(jobCount)) ? std::uint32_t(jobCount) : 0;
    s_Skinning.open = true;
}

bool GfxDevice::QueueSkinMesh(const SkinMeshInfo& info, VBO* output)
{
    dynamic_array<SkinJob>& jobs = SkinJobs();
    // Nothing can skin the mesh: outside a batch, past its reserved count, or with no skinning registered.
    if (!s_Skinning.open || jobs.size() >= s_Skinning.reserved || GetGfxDeviceSkinningHooks().SkinMesh == nullptr)
    {
        FreeBoneMatrices(info);
        return false;
    }
    VBOVertexInput mapped;
    if (output != nullptr && !output->MapVertexStream(mapped))
    {
        FreeBoneMatrices(info);
        return false;
    }
    SkinJob job;
    job.info = info;
    job.output = output;
    if (output != nullptr)
        job.info.outVertices = mapped.channels[kVertexChannelPosition];
    jobs.push_back(job);
    SkinJob* queued = &jobs[jobs.size() - 1];
    JobScheduler* scheduler = JobScheduler::Instance();
    // Without a scheduler or a group the job runs here, so the output is still written.
    if (scheduler == nullptr || s_Skinning.group < 0 || !scheduler->AddJob(s_Skinning.group, &RunSkinJob, queued))
        RunSkinJob(queued);
    return true;
}

void GfxDevice::FinishSkinningBatch()
{
    if (!s_Skinning.open)
        return;
    JobScheduler* scheduler = JobScheduler::Instance();
    if (scheduler != nullptr && s_Skinning.group >= 0)
        scheduler->FinishGroup(s_Skinning.group);
    dynamic_array<SkinJob>& jobs = SkinJobs();
    for (SkinJob& job : jobs)
    {
        if (job.output != nullptr)
            job.output->UnmapVertexStream();
        FreeBoneMatrices(job.info);
    }
    jobs.clear();
    s_Skinning.group = -1;
    s_Skinning.reserved = 0;
    s_Skinning.open = false;
}
