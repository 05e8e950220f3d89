// The skinning kernels: both the vector routines and the portable loops against a reference computed here in double
// precision, the blend and pass-through cases that are easy to get wrong, and skinning batches on the job workers.

#include "Runtime/Filters/Deformation/SkinMesh.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/GfxDevice/SkinMeshInfo.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Threads/JobScheduler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{
enum class Kernel
{
    Vector,
    Portable
};

void RunKernel(Kernel kernel, SkinMeshInfo& info)
{
    if (kernel == Kernel::Vector)
        ASSERT_TRUE(SkinMeshSSE(info));
    else
        SkinMeshGeneric(info);
}

// Restores the job entry's choice of kernels.
struct ScopedForcePortable
{
    explicit ScopedForcePortable(bool force) : previous(GetSkinMeshForcePortable()) { SetSkinMeshForcePortable(force); }
    ~ScopedForcePortable() { SetSkinMeshForcePortable(previous); }
    bool previous;
};

// A mesh in the kernels' layout: position, [normal], colour and uv0 (the copied region), [tangent], with random
// values, random bones and a skin for each bone count.
struct SkinFixture
{
    SkinFixture(int vertexCount, int boneCount, bool normals, bool tangents, unsigned seed)
    {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> value(-2.0f, 2.0f);
        std::uniform_real_distribution<float> weight(0.0f, 1.0f);
        std::uniform_int_distribution<int> bone(0, boneCount - 1);

        stride = 12 + (normals ? 12 : 0) + 12 + (tangents ? 16 : 0);
        normalOffset = normals ? 12 : -1;
        copyOffset = normals ? 24 : 12;
        tangentOffset = tangents ? copyOffset + 12 : -1;
        count = vertexCount;
        input.resize(std::size_t(vertexCount) * stride / 4);
        for (float& f : input)
            f = value(random);
        // Tangent signs of both kinds, exactly as stored.
        for (int v = 0; tangents && v < vertexCount; ++v)
            input[std::size_t(v) * stride / 4 + tangentOffset / 4 + 3] = (v % 2) != 0 ? -1.0f : 1.0f;

        bones.resize(std::size_t(boneCount));
        for (Matrix4x4f& m : bones)
        {
            for (int i = 0; i < 16; ++i)
                m[i] = value(random);
            m[3] = m[7] = m[11] = 0.0f;
            m[15] = 1.0f;
        }
        skin4.resize(std::size_t(vertexCount));
        for (BoneInfluence& influence : skin4)
        {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
            {
                influence.weight[k] = weight(random);
                influence.boneIndex[k] = bone(random);
                sum += influence.weight[k];
            }
            for (float& w : influence.weight)
                w /= sum;
        }
        for (const BoneInfluence& influence : skin4)
        {
            skin1.push_back(influence.boneIndex[0]);
            BoneInfluence2 two;
            const float sum = influence.weight[0] + influence.weight[1];
            two.weight[0] = influence.weight[0] / sum;
            two.weight[1] = influence.weight[1] / sum;
            two.boneIndex[0] = influence.boneIndex[0];
            two.boneIndex[1] = influence.boneIndex[1];
            skin2.push_back(two);
        }
    }

    SkinMeshInfo Info(int bonesPerVertex, std::vector<float>& output)
    {
        output.assign(input.size(), -12345.0f);
        SkinMeshInfo info;
        info.bonesPerVertex = bonesPerVertex;
        info.compactSkin = bonesPerVertex == 1   ? static_cast<const void*>(skin1.data())
                           : bonesPerVertex == 2 ? static_cast<const void*>(skin2.data())
                                                 : static_cast<const void*>(skin4.data());
        info.inVertices = input.data();
        info.outVertices = output.data();
        info.inStride = info.outStride = stride;
        info.normalOffset = normalOffset;
        info.tangentOffset = tangentOffset;
        info.hasNormals = normalOffset >= 0;
        info.hasTangents = tangentOffset >= 0;
        info.copyOffset = copyOffset;
        info.copySize = 12;
        info.vertexCount = count;
        info.boneMatrices = bones.data();
        info.boneCount = int(bones.size());
        return info;
    }

    // The blended matrix of a vertex in double precision.
    void Blend(int bonesPerVertex, int v, double m[16]) const
    {
        for (int i = 0; i < 16; ++i)
            m[i] = 0.0;
        auto add = [&](int b, double w)
        {
            for (int i = 0; i < 16; ++i)
                m[i] += w * bones[std::size_t(b)][i];
        };
        if (bonesPerVertex == 1)
            add(skin1[v], 1.0);
        else if (bonesPerVertex == 2)
        {
            add(skin2[v].boneIndex[0], skin2[v].weight[0]);
            add(skin2[v].boneIndex[1], skin2[v].weight[1]);
        }
        else
            for (int k = 0; k < 4; ++k)
                add(skin4[v].boneIndex[k], skin4[v].weight[k]);
    }

    // Expected output of vertex v, float by float.
    std::vector<float> Expected(int bonesPerVertex, int v) const
    {
        const float* in = &input[std::size_t(v) * stride / 4];
        std::vector<float> out(in, in + stride / 4);
        double m[16];
        Blend(bonesPerVertex, v, m);
        auto transform = [&](int offset, bool point)
        {
            const float* d = in + offset / 4;
            double r[3];
            for (int row = 0; row < 3; ++row)
                r[row] = m[row] * d[0] + m[4 + row] * d[1] + m[8 + row] * d[2] + (point ? m[12 + row] : 0.0);
            const double length = point ? 1.0 : std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
            for (int row = 0; row < 3; ++row)
                out[std::size_t(offset / 4 + row)] = float(r[row] / length);
        };
        transform(0, true);
        if (normalOffset >= 0)
        {
            transform(normalOffset, false);
            if (tangentOffset >= 0)
                transform(tangentOffset, false);
        }
        return out;
    }

    int stride = 0, normalOffset = -1, tangentOffset = -1, copyOffset = 0, count = 0;
    std::vector<float> input;
    std::vector<Matrix4x4f> bones;
    std::vector<BoneInfluence> skin4;
    std::vector<BoneInfluence2> skin2;
    std::vector<SInt32> skin1;
};

bool SameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof(float)) == 0;
}

Matrix4x4f Translation(float x, float y, float z)
{
    Matrix4x4f m = Matrix4x4f::identity;
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}
} // namespace

// Every combination of bones per vertex and channels, on both kernels: positions, normals and tangents follow the
// blended matrix (normalized vectors within the approximation), the copied bytes and the tangent signs are exact,
// and the two kernels agree.
TEST(SkinMeshKernels, EveryCombinationMatchesTheReferenceOnBothKernels)
{
    const struct
    {
        bool normals, tangents;
    } channels[] = {{false, false}, {true, false}, {true, true}};
    for (const auto& channel : channels)
    {
        for (int bonesPerVertex : {1, 2, 4})
        {
            SCOPED_TRACE(testing::Message() << "bones " << bonesPerVertex << " normals " << channel.normals
                                            << " tangents " << channel.tangents);
            SkinFixture mesh(257, 7, channel.normals, channel.tangents,
                             unsigned(bonesPerVertex * 10 + channel.tangents));
            std::vector<float> vectorOut, portableOut;
            SkinMeshInfo vectorInfo = mesh.Info(bonesPerVertex, vectorOut);
            SkinMeshInfo portableInfo = mesh.Info(bonesPerVertex, portableOut);
            RunKernel(Kernel::Vector, vectorInfo);
            RunKernel(Kernel::Portable, portableInfo);

            const int floats = mesh.stride / 4;
            for (int v = 0; v < mesh.count; ++v)
            {
                const std::vector<float> expected = mesh.Expected(bonesPerVertex, v);
                for (int f = 0; f < floats; ++f)
                {
                    const std::size_t at = std::size_t(v) * floats + f;
                    const bool copied = f >= mesh.copyOffset / 4 && f < mesh.copyOffset / 4 + 3;
                    const bool sign = mesh.tangentOffset >= 0 && f == mesh.tangentOffset / 4 + 3;
                    if (copied || sign)
                    {
                        ASSERT_TRUE(SameBits(vectorOut[at], expected[f])) << "vertex " << v << " float " << f;
                        ASSERT_TRUE(SameBits(portableOut[at], expected[f])) << "vertex " << v << " float " << f;
                        continue;
                    }
                    // Positions within 1e-3; unit vectors within the portable estimate's own bound (one Newton
                    // step on the bit-trick guess is off by up to 0.175%).
                    const bool direction = f >= 3 && !copied;
                    const float tolerance = direction ? 2e-3f : 1e-3f * std::max(1.0f, std::fabs(expected[f]));
                    ASSERT_NEAR(vectorOut[at], expected[f], tolerance) << "vertex " << v << " float " << f;
                    ASSERT_NEAR(portableOut[at], expected[f], tolerance) << "vertex " << v << " float " << f;
                    ASSERT_NEAR(vectorOut[at], portableOut[at], tolerance) << "vertex " << v << " float " << f;
                }
            }
        }
    }
}

TEST(SkinMeshKernels, TwoWeightsBlendTheirBonesTranslations)
{
    for (Kernel kernel : {Kernel::Vector, Kernel::Portable})
    {
        Matrix4x4f bones[2] = {Translation(4, 0, 0), Translation(0, 4, 0)};
        const BoneInfluence2 skin = {{0.25f, 0.75f}, {0, 1}};
        const float input[3] = {0, 0, 0};
        float output[3] = {};
        SkinMeshInfo info;
        info.bonesPerVertex = 2;
        info.compactSkin = &skin;
        info.inVertices = input;
        info.outVertices = output;
        info.inStride = info.outStride = 12;
        info.vertexCount = 1;
        info.boneMatrices = bones;
        info.boneCount = 2;
        RunKernel(kernel, info);
        EXPECT_FLOAT_EQ(output[0], 1.0f);
        EXPECT_FLOAT_EQ(output[1], 3.0f);
        EXPECT_FLOAT_EQ(output[2], 0.0f);
    }
}

// Stride 32: position, normal and one uv set. The uv passes through untouched; a zero normal stays zero; the last
// vertex is written without touching the byte after the output.
TEST(SkinMeshKernels, UvAtStride32IsCopiedAndNormalsComeOutUnitLength)
{
    for (Kernel kernel : {Kernel::Vector, Kernel::Portable})
    {
        Matrix4x4f bone = Translation(1, 2, 3);
        bone[0] = 2.0f; // stretches x: the normal must be renormalized
        const SInt32 skin[2] = {0, 0};
        const float input[16] = {1, 1, 1, 3, 4, 0, 0.25f, 0.5f, /**/ 0, 0, 0, 0, 0, 0, 0.75f, 1.0f};
        float output[17];
        output[16] = 99.0f;
        SkinMeshInfo info;
        info.bonesPerVertex = 1;
        info.compactSkin = skin;
        info.inVertices = input;
        info.outVertices = output;
        info.inStride = info.outStride = 32;
        info.normalOffset = 12;
        info.hasNormals = true;
        info.copyOffset = 24;
        info.copySize = 8;
        info.vertexCount = 2;
        info.boneMatrices = &bone;
        info.boneCount = 1;
        RunKernel(kernel, info);
        EXPECT_FLOAT_EQ(output[0], 3.0f);
        EXPECT_FLOAT_EQ(output[1], 3.0f);
        EXPECT_FLOAT_EQ(output[2], 4.0f);
        const float length = std::sqrt(output[3] * output[3] + output[4] * output[4] + output[5] * output[5]);
        EXPECT_NEAR(length, 1.0f, 1e-3f);
        EXPECT_NEAR(output[3] / output[4], 1.5f, 1e-3f); // (6, 4, 0) normalized
        EXPECT_TRUE(SameBits(output[6], 0.25f) && SameBits(output[7], 0.5f));
        EXPECT_EQ(output[11], 0.0f);
        EXPECT_EQ(output[12], 0.0f);
        EXPECT_EQ(output[13], 0.0f);
        EXPECT_TRUE(SameBits(output[14], 0.75f) && SameBits(output[15], 1.0f));
        EXPECT_EQ(output[16], 99.0f);
    }
}

// Tangents without normals: the vector routine declines, and the job's portable loop skins the positions and passes
// the tangents through, so no output byte keeps what the buffer held before.
TEST(SkinMeshKernels, TangentsWithoutNormalsPassThrough)
{
    Matrix4x4f bone = Translation(0, 0, 5);
    const SInt32 skin[1] = {0};
    const float input[7] = {1, 2, 3, 0.5f, 0.5f, 0.0f, -1.0f};
    float output[7] = {-7, -7, -7, -7, -7, -7, -7};
    SkinMeshInfo info;
    info.bonesPerVertex = 1;
    info.compactSkin = skin;
    info.inVertices = input;
    info.outVertices = output;
    info.inStride = info.outStride = 28;
    info.tangentOffset = 12;
    info.hasTangents = true;
    info.copyOffset = 12;
    info.vertexCount = 1;
    info.boneMatrices = &bone;
    info.boneCount = 1;
    EXPECT_FALSE(SkinMeshSSE(info));
    EXPECT_EQ(output[0], -7.0f);
    SkinMeshJob(info);
    EXPECT_EQ(output[0], 1.0f);
    EXPECT_EQ(output[2], 8.0f);
    EXPECT_EQ(0, std::memcmp(output + 3, input + 3, 16));

    // Counts the kernels have no routine for leave the output alone.
    info.bonesPerVertex = 3;
    output[0] = -7.0f;
    SkinMeshJob(info);
    EXPECT_EQ(output[0], -7.0f);
}

// Skinning batches on four workers, the way renderers queue them: every mesh's output equals that of the same kernel
// run alone, with the vector routines and with the portable loops forced.
TEST(SkinMeshJobThreads, BatchOnWorkersMatchesKernelsRunAlone)
{
    CreateJobScheduler(4);
    RegisterMeshSkinningWithDevice(true);
    for (bool portable : {false, true})
    {
        ScopedForcePortable force(portable);
        const int kMeshes = 24;
        std::vector<SkinFixture> meshes;
        for (int i = 0; i < kMeshes; ++i)
            meshes.emplace_back(300 + i, 5, true, i % 2 == 0, unsigned(i));
        std::vector<std::vector<float>> batched(kMeshes), alone(kMeshes);

        NullGfxDevice device;
        device.StartSkinningBatch(kMeshes);
        for (int i = 0; i < kMeshes; ++i)
        {
            SkinMeshInfo info = meshes[i].Info(4, batched[i]);
            // The device owns the matrices of queued meshes.
            info.boneMatrices = nullptr;
            ASSERT_TRUE(info.AllocateBoneMatrices(int(meshes[i].bones.size())));
            std::memcpy(info.boneMatrices, meshes[i].bones.data(), meshes[i].bones.size() * sizeof(Matrix4x4f));
            ASSERT_TRUE(device.QueueSkinMesh(info, nullptr));
        }
        device.FinishSkinningBatch();

        for (int i = 0; i < kMeshes; ++i)
        {
            SkinMeshInfo info = meshes[i].Info(4, alone[i]);
            RunKernel(portable ? Kernel::Portable : Kernel::Vector, info);
            ASSERT_EQ(0, std::memcmp(batched[i].data(), alone[i].data(), alone[i].size() * sizeof(float)))
                << "mesh " << i << (portable ? " portable" : " vector");
        }
    }
    RegisterMeshSkinningWithDevice(false);
    DestroyJobScheduler();
}

TEST(SkinMeshInfo, BoneMatricesAreAlignedForWholeColumnLoads)
{
    SkinMeshInfo info;
    ASSERT_TRUE(info.AllocateBoneMatrices(3));
    EXPECT_EQ(info.boneCount, 3);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(info.boneMatrices) % 64, 0u);
    info.FreeBoneMatrices();
    EXPECT_EQ(info.boneMatrices, nullptr);
    info.Clear();
    EXPECT_EQ(info.bonesPerVertex, 0);
}
