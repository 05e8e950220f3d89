/*
 * Runs skinning batches on a null device with real worker threads and checks which meshes are
 * accepted and what lands in their output buffers. A batch is started with a mesh count, meshes
 * are queued with a bone matrix array and an output buffer, and finishing the batch waits for the
 * jobs and leaves the outputs unmapped. The skinning hook writes one recognisable number per mesh
 * and counts its runs, so a refused mesh shows up as a missing count.
 */
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GfxDeviceHooks.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/GfxDevice/SkinMeshInfo.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Threads/JobScheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

namespace
{
// Atomic because the hook runs on several worker threads at once.
std::atomic<int> s_SkinnedMeshes{0};

// Writes the first bone matrix's translation x into every output vertex's x, as a stand-in for real skinning.
std::uint32_t WriteTranslation(SkinMeshInfo& info)
{
    auto* out = static_cast<UInt8*>(info.outVertices);
    // Steps by the output stride, so just the x of each position changes. Element 12 is the x
    // translation of a column-major matrix.
    for (int v = 0; v < info.vertexCount; ++v)
        std::memcpy(out + std::size_t(v) * info.outStride, &info.boneMatrices->GetPtr()[12], sizeof(float));
    ++s_SkinnedMeshes;
    return 0;
}
const GfxDeviceSkinningHooks kSkinningHooks = {&WriteTranslation};

// Makes mapping fail, the case in which a mesh has to be refused while its batch goes on.
class UnmappableVBO : public NullVBO
{
public:
    bool MapVertexStream(VBOVertexInput&) override { return false; }
};

// A skinning output buffer of `count` positions, mappable on the CPU.
void PrepareOutput(NullVBO& vbo, std::vector<float>& source, int count)
{
    source.assign(std::size_t(count) * 3, 0.0f);
    VBOVertexInput input;
    input.vertexCount = count;
    input.channels[kVertexChannelPosition] = source.data();
    vbo.SetStreamsDirty();
    vbo.UpdateVertexData(input);
}

// The bone matrix is a heap block that the device takes over when the mesh is queued, even if it
// refuses the mesh. Callers therefore don't free it. The stride of 12 is three floats.
SkinMeshInfo InfoWithBone(float translationX, int vertexCount)
{
    SkinMeshInfo info;
    info.vertexCount = vertexCount;
    info.outStride = 12;
    info.boneCount = 1;
    info.boneMatrices = static_cast<Matrix4x4f*>(TAVIX_MALLOC(kMemSkinning, sizeof(Matrix4x4f)));
    *info.boneMatrices = Matrix4x4f::identity;
    info.boneMatrices->GetPtr()[12] = translationX;
    return info;
}

class GfxDeviceSkinningTest : public testing::Test
{
protected:
    void SetUp() override
    {
        CreateJobScheduler(2);
        SetGfxDeviceSkinningHooks(&kSkinningHooks);
        s_SkinnedMeshes = 0;
    }
    void TearDown() override
    {
        SetGfxDeviceSkinningHooks(nullptr);
        DestroyJobScheduler();
    }
};
} // namespace

// The refused mesh sits between two good ones, to show that it neither stops the batch nor
// disturbs its neighbours. Two of the three announced meshes run.
TEST_F(GfxDeviceSkinningTest, AnUnmappableOutputIsRefusedAndTheOthersFinish)
{
    NullGfxDevice device;
    NullVBO first;
    NullVBO last;
    UnmappableVBO broken;
    std::vector<float> firstData;
    std::vector<float> lastData;
    PrepareOutput(first, firstData, 40);
    PrepareOutput(last, lastData, 40);

    device.StartSkinningBatch(3);
    EXPECT_TRUE(device.QueueSkinMesh(InfoWithBone(1.0f, 40), &first));
    // Refused: nothing queued, its bone matrices freed by the device (the leak checker would see them otherwise).
    EXPECT_FALSE(device.QueueSkinMesh(InfoWithBone(2.0f, 40), &broken));
    EXPECT_TRUE(device.QueueSkinMesh(InfoWithBone(3.0f, 40), &last));
    device.FinishSkinningBatch();

    EXPECT_EQ(s_SkinnedMeshes.load(), 2);
    EXPECT_FALSE(first.IsMapped());
    EXPECT_FALSE(last.IsMapped());
    VBOVertexInput layout;
    ASSERT_TRUE(first.MapVertexStream(layout));
    // Index 39 * 3 is the x of the last of 40 vertices, which shows that the whole mesh was
    // written.
    EXPECT_EQ(static_cast<float*>(layout.channels[kVertexChannelPosition])[39 * 3], 1.0f);
    first.UnmapVertexStream();
    ASSERT_TRUE(last.MapVertexStream(layout));
    EXPECT_EQ(static_cast<float*>(layout.channels[kVertexChannelPosition])[0], 3.0f);
    last.UnmapVertexStream();
}

// Four meshes are queued and one is accepted, hence the final count of 1. Neither a full batch nor
// a missing hook may leave the output mapped.
TEST_F(GfxDeviceSkinningTest, MeshesBeyondTheBatchOrWithoutSkinningAreRefused)
{
    NullGfxDevice device;
    NullVBO output;
    std::vector<float> data;
    PrepareOutput(output, data, 4);

    // Outside a batch.
    EXPECT_FALSE(device.QueueSkinMesh(InfoWithBone(1.0f, 4), &output));
    // Past the count given at start: the job array must not move under running workers.
    device.StartSkinningBatch(1);
    EXPECT_TRUE(device.QueueSkinMesh(InfoWithBone(1.0f, 4), &output));
    EXPECT_FALSE(device.QueueSkinMesh(InfoWithBone(2.0f, 4), nullptr));
    device.FinishSkinningBatch();
    EXPECT_FALSE(output.IsMapped());

    // Nothing registered to skin with.
    SetGfxDeviceSkinningHooks(nullptr);
    device.StartSkinningBatch(1);
    EXPECT_FALSE(device.QueueSkinMesh(InfoWithBone(1.0f, 4), &output));
    EXPECT_FALSE(output.IsMapped());
    device.FinishSkinningBatch();
    EXPECT_EQ(s_SkinnedMeshes.load(), 1);
}
