// The stored forms of a 65,000-vertex mesh (a 250 x 260 grid with positions, normals, tangents, colours and uvs, a
// triangle list and a skin), each timed in the same iteration as a memcpy baseline; "ratio" is the mesh operation's
// time over the copy's, so 4 means a quarter of memcpy's speed.
// - ReadStoredMesh: reading the raw stored form, checks included, against memcpy of the same stored bytes.
// - DecompressMesh: rebuilding the mesh from its quantized form (level 1) against memcpy of the raw vertex bytes the
//   decompressor rebuilds.

#include "Benchmarks/Support/BenchmarkClock.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Filters/Mesh/CompressedMesh.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Testing/Gfx/RecordingGfxDevice.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/TestClassRegistry.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

// The 65,000 vertices have a highest index of 64,999, which still fits the UInt16 indices that
// FillGrid builds.
const int kColumns = 250;
const int kRows = 260;

// Callers do not delete the mesh. Both benchmarks leave that to DestroyObjectsOfClassForTests at
// their end.
Mesh* NewMesh()
{
    auto* mesh = static_cast<Mesh*>(Object::CreateObjectOfClass(kClassIDMesh, 0, kMemBaseObject, kCreateObjectDefault));
    mesh->Reset();
    return mesh;
}

// A gently curved sheet with one bone influence pair per vertex.
void FillGrid(Mesh& mesh)
{
    // Every channel written through an iterator below needs its bit here.
    const UInt32 channels = (1u << kVertexChannelPosition) | (1u << kVertexChannelNormal) |
                            (1u << kVertexChannelColor) | (1u << kVertexChannelTexCoord0) |
                            (1u << kVertexChannelTangent);
    const int vertexCount = kColumns * kRows;
    mesh.ResizeVertices(vertexCount, channels);
    const VertexData& data = mesh.GetVertexData();
    StrideIterator<Vector3f> positions = data.MakeStrideIterator<Vector3f>(kVertexChannelPosition);
    StrideIterator<Vector3f> normals = data.MakeStrideIterator<Vector3f>(kVertexChannelNormal);
    StrideIterator<Vector4f> tangents = data.MakeStrideIterator<Vector4f>(kVertexChannelTangent);
    // The iterator is typed as a single byte but steps from vertex to vertex, so colors[i] is the
    // first of the four colour bytes that the memcpy below fills.
    StrideIterator<UInt8> colors = data.MakeStrideIterator<UInt8>(kVertexChannelColor);
    StrideIterator<Vector2f> uvs = data.MakeStrideIterator<Vector2f>(kVertexChannelTexCoord0);
    std::vector<BoneInfluence> skin(vertexCount);
    for (int y = 0; y < kRows; ++y)
        for (int x = 0; x < kColumns; ++x)
        {
            // Vertices are numbered row by row: x = 3, y = 2 is vertex 503. The index list below
            // relies on this order.
            const int i = y * kColumns + x;
            const float angle = float(x) * 0.02f;
            positions[i] = Vector3f(float(x), std::sin(angle) * 10.0f, float(y));
            // The height 10 * sin(0.02 * x) has the slope 0.2 * cos(angle), so the normal leans by
            // minus that slope in x. Its length stays between 0.98 and about 1.0002 without a
            // normalization.
            normals[i] = Vector3f(-std::cos(angle) * 0.2f, 0.98f, 0.0f);
            tangents[i] = Vector4f(1.0f, 0.0f, 0.0f, 1.0f);
            // The casts wrap at 256: in the last corner, x = 249 and y = 259 give the bytes 249, 3
            // and 252.
            const UInt8 color[4] = {UInt8(x), UInt8(y), UInt8(x + y), 255};
            std::memcpy(&colors[i], color, 4);
            uvs[i] = Vector2f(float(x) / kColumns, float(y) / kRows);
            // The two weights add up to 1, shared between two bone slots.
            skin[i].weight[0] = 0.75f;
            skin[i].weight[1] = 0.25f;
            skin[i].boneIndex[1] = 1;
        }
    std::vector<UInt16> indices;
    // Both loops stop one short of the edge because each quad also uses the next column and row.
    // That leaves 249 * 259 = 64,491 quads.
    for (int y = 0; y + 1 < kRows; ++y)
        for (int x = 0; x + 1 < kColumns; ++x)
        {
            // For the first quad a, b, c and d are 0, 1, 250 and 251, which gives the triangles
            // (0, 1, 250) and (250, 1, 251). Both wind the same way.
            const UInt16 a = UInt16(y * kColumns + x), b = UInt16(a + 1), c = UInt16(a + kColumns), d = UInt16(c + 1);
            indices.insert(indices.end(), {a, b, c, c, b, d});
        }
    // The index buffer stores bytes. The end pointer is advanced in UInt16 units before the cast,
    // so the range covers two bytes for each index.
    mesh.GetIndexBufferForWriting().assign(reinterpret_cast<const UInt8*>(indices.data()),
                                           reinterpret_cast<const UInt8*>(indices.data() + indices.size()));
    SubMesh& subMesh = mesh.GetSubMeshesForWriting()[0];
    // This counts indices, not bytes: 386,946 of them, hence 128,982 triangles.
    subMesh.indexCount = UInt32(indices.size());
    subMesh.triangleCount = subMesh.indexCount / 3;
    subMesh.vertexCount = UInt32(vertexCount);
    mesh.SetBoneWeights(skin.data(), vertexCount);
    // The positions were written straight through the iterator, so the bounds are computed only
    // once they are all in place.
    mesh.RecalculateBoundsInternal();
}

// The mesh is stored once, untimed, and then read back into the same target in every iteration, so
// later reads overwrite a mesh that is already filled.
void BM_ReadStoredMesh(benchmark::State& state)
{
    StartTestClassRegistry({&RegisterClass_Mesh});
    StartTestMessageHandling();
    SetGfxDevice(TAVIX_NEW(RecordingGfxDevice, kMemRenderer)());
    {
        // This scope releases the byte buffers before the teardown, while the meshes live on until
        // they are destroyed by class.
        Mesh* source = NewMesh();
        FillGrid(*source);
        dynamic_array<UInt8> stored(kMemTempAlloc);
        WriteObjectToBuffer(*source, stored);
        Mesh* target = NewMesh();
        // Allocating and zero-filling the destination here keeps both costs out of the memcpy
        // time.
        std::vector<UInt8> copy(stored.size());
        double readSeconds = 0, copySeconds = 0;
        for (auto _ : state)
        {
            const Clock::time_point start = Clock::now();
            ReadObjectFromBuffer(*target, stored);
            benchmark::DoNotOptimize(target->GetVertexData().GetDataPtr());
            // One time stamp ends the read and starts the copy, so both are measured back to back
            // under the same conditions.
            const Clock::time_point middle = Clock::now();
            std::memcpy(copy.data(), stored.data(), stored.size());
            benchmark::DoNotOptimize(copy.data());
            benchmark::ClobberMemory();
            const Clock::time_point end = Clock::now();
            readSeconds += Seconds(middle - start);
            copySeconds += Seconds(end - middle);
        }
        const double iterations = double(state.iterations());
        state.counters["read_ms"] = readSeconds * 1e3 / iterations;
        state.counters["memcpy_ms"] = copySeconds * 1e3 / iterations;
        // The ratio is taken from the summed times, so longer iterations weigh more than in a mean
        // of separate ratios.
        state.counters["ratio"] = readSeconds / copySeconds;
        state.counters["stored_bytes"] = double(stored.size());
        // This compares sizes only, after the timing, and sees the target as the last iteration
        // left it.
        if (target->GetVertexCount() != source->GetVertexCount() ||
            target->GetIndexBuffer().size() != source->GetIndexBuffer().size())
            state.SkipWithError("the stored mesh did not read back");
    }
    // The meshes go first, while the device and the class registry they were created under still
    // exist.
    DestroyObjectsOfClassForTests(kClassIDMesh);
    DestroyGfxDevice();
    ResetClassRegistry();
}
BENCHMARK(BM_ReadStoredMesh)->Unit(benchmark::kMillisecond);

// Setup and teardown follow the same order as in BM_ReadStoredMesh. Compression runs once before
// the loop, so only the decompression is timed.
void BM_DecompressMesh(benchmark::State& state)
{
    StartTestClassRegistry({&RegisterClass_Mesh});
    StartTestMessageHandling();
    SetGfxDevice(TAVIX_NEW(RecordingGfxDevice, kMemRenderer)());
    {
        Mesh* source = NewMesh();
        FillGrid(*source);
        CompressedMesh compressed;
        compressed.Compress(*source, 1);
        Mesh* target = NewMesh();
        // The baseline copies the vertex data alone, without the index buffer.
        const UInt32 vertexBytes = source->GetVertexData().GetDataSize();
        std::vector<UInt8> copy(vertexBytes);
        double decompressSeconds = 0, copySeconds = 0;
        bool failed = false;
        for (auto _ : state)
        {
            const Clock::time_point start = Clock::now();
            // The |= does not short-circuit: Decompress still runs after an earlier failure, and
            // one failure in any iteration is remembered until the check below.
            failed |= !compressed.Decompress(*target);
            benchmark::DoNotOptimize(target->GetVertexData().GetDataPtr());
            const Clock::time_point middle = Clock::now();
            std::memcpy(copy.data(), source->GetVertexData().GetDataPtr(), vertexBytes);
            benchmark::DoNotOptimize(copy.data());
            benchmark::ClobberMemory();
            const Clock::time_point end = Clock::now();
            decompressSeconds += Seconds(middle - start);
            copySeconds += Seconds(end - middle);
        }
        const double iterations = double(state.iterations());
        state.counters["decompress_ms"] = decompressSeconds * 1e3 / iterations;
        state.counters["memcpy_ms"] = copySeconds * 1e3 / iterations;
        state.counters["ratio"] = decompressSeconds / copySeconds;
        state.counters["vertex_bytes"] = vertexBytes;
        if (failed || target->GetVertexCount() != source->GetVertexCount())
            state.SkipWithError("the compressed mesh did not decompress");
    }
    DestroyObjectsOfClassForTests(kClassIDMesh);
    DestroyGfxDevice();
    ResetClassRegistry();
}
BENCHMARK(BM_DecompressMesh)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
