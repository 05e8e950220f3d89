// Dynamic batching against drawing one by one, on the OpenGL device headless on the software driver (EGL
// surfaceless) with a tiny viewport, so that rasterisation does not hide the CPU side; glFinish closes every timed
// block.
//
// 1,000 mesh renderers share a 24-vertex cube (positions and normals) and one pass; each frame hands all of them to
// MeshRenderer::RenderBatch, once with dynamic batching on (the cubes are transformed on the CPU into the device's
// per-frame buffer and drawn in a few calls) and once with it off in the build settings (one matrix load and one
// draw per cube). Counters: meshes per second of each, and "batched_vs_single", the single draws' time over the
// batched time (above 1 when batching pays).

#include "Benchmarks/HeadlessGLSession.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Renderer/MeshRenderer.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/GfxDevice/VertexChannelBindings.h"
#include "Runtime/GfxDevice/opengl/GLContext.h"
#include "Runtime/GfxDevice/opengl/GLFunctions.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Testing/TestClassRegistry.h"
#include "Testing/TestGameObject.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace
{
constexpr int kMeshes = 1000;
constexpr int kViewportSize = 4;

GfxDeviceGL* s_Device = nullptr;
BuildSettings* s_BuildSettings = nullptr;

bool StartSession()
{
    s_Device = StartHeadlessGLDevice();
    if (s_Device == nullptr)
        return false;
    s_Device->SetViewport(0, 0, kViewportSize, kViewportSize);

    StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_NamedObject, &RegisterClass_GameObject,
                            &RegisterClass_Component, &RegisterClass_Transform, &RegisterClass_Renderer,
                            &RegisterClass_MeshRenderer, &RegisterClass_Mesh, &RegisterClass_GameManager,
                            &RegisterClass_BuildSettings});
    StartTestMessageHandling();
    s_BuildSettings = static_cast<BuildSettings*>(
        Object::CreateObjectOfClass(kClassIDBuildSettings, 0, kMemBaseObject, kCreateObjectDefault));
    s_BuildSettings->Reset();
    SetManagerSlot(kBuildSettingsSlot, s_BuildSettings);
    return true;
}

// A unit cube of 24 vertices (4 per face, with the face's normal) and 36 indices.
Mesh* CubeMesh()
{
    Mesh* mesh = NewResetObject<Mesh>();
    const UInt32 channels = (1u << kVertexChannelPosition) | (1u << kVertexChannelNormal);
    mesh->ResizeVertices(24, channels);
    std::vector<UInt16> indices;
    int vertex = 0;
    for (int axis = 0; axis < 3; ++axis)
    {
        for (float side : {-0.5f, 0.5f})
        {
            Vector3f normal(0, 0, 0);
            normal[axis] = side * 2.0f;
            const int u = (axis + 1) % 3;
            const int v = (axis + 2) % 3;
            for (int corner = 0; corner < 4; ++corner)
            {
                Vector3f position(0, 0, 0);
                position[axis] = side;
                position[u] = (corner & 1) != 0 ? 0.5f : -0.5f;
                position[v] = (corner & 2) != 0 ? 0.5f : -0.5f;
                mesh->GetVertexBegin()[vertex + corner] = position;
                mesh->GetNormalBegin()[vertex + corner] = normal;
            }
            for (int i : {0, 1, 2, 2, 1, 3})
                indices.push_back(UInt16(vertex + i));
            vertex += 4;
        }
    }
    mesh->GetSubMeshesForWriting().resize_zeroed(1);
    SubMesh& subMesh = mesh->GetSubMeshesForWriting()[0];
    subMesh.indexCount = UInt32(indices.size());
    subMesh.triangleCount = subMesh.indexCount / 3;
    subMesh.vertexCount = 24;
    const auto* bytes = reinterpret_cast<const UInt8*>(indices.data());
    mesh->GetIndexBufferForWriting().assign(bytes, bytes + indices.size() * sizeof(UInt16));
    mesh->RecalculateBoundsInternal();
    mesh->RecalculateSubMeshBounds(0);
    mesh->SetChannelsDirty(channels, true);
    mesh->AwakeObject(kAwakeFromCode);
    return mesh;
}

void BM_ThousandSmallMeshes(benchmark::State& state)
{
    Mesh* cube = CubeMesh();
    std::vector<DrawBatchEntry> entries(kMeshes);
    for (int i = 0; i < kMeshes; ++i)
    {
        GameObject* gameObject = NewTestGameObject("Cube", false);
        Transform* transform = NewResetObject<Transform>();
        gameObject->AttachComponent(*transform);
        transform->SetLocalPosition(Vector3f(float(i % 40) * 0.05f - 1.0f, float(i / 40) * 0.05f - 1.0f, 0.0f));
        MeshRenderer* renderer = NewResetObject<MeshRenderer>();
        gameObject->AttachComponent(*renderer);
        gameObject->MakeActive();
        renderer->SetSharedMesh(PPtr<Mesh>(cube));
        const TransformInfo& info = renderer->GetTransformInfo();
        entries[i].worldMatrix = info.worldMatrix;
        entries[i].renderer = renderer;
        entries[i].subsetIndex = 0;
        entries[i].transformType = info.transformType;
    }
    VertexChannelBindings bindings;
    bindings.Bind(kVertexChannelPosition, kVertexTargetVertex);
    bindings.Bind(kVertexChannelNormal, kVertexTargetNormal);

    const GLFunctions& gl = GetGLFunctions();
    auto frame = [&](bool batched)
    {
        s_BuildSettings->m_EnableDynamicBatching = batched;
        MeshRenderer::RenderBatch(entries.data(), kMeshes, bindings);
    };
    // The driver compiles its code for both layouts and grows its heap on the first draws.
    frame(true);
    frame(false);
    gl.glFinish();

    double batchedSeconds = 0;
    double singleSeconds = 0;
    for (auto _ : state)
    {
        s_Device->InvalidateState();
        gl.glFinish();
        auto start = std::chrono::steady_clock::now();
        frame(true);
        gl.glFinish();
        batchedSeconds += SecondsSince(start);

        s_Device->InvalidateState();
        start = std::chrono::steady_clock::now();
        frame(false);
        gl.glFinish();
        singleSeconds += SecondsSince(start);
    }
    ReportRates(state, kMeshes, "meshes", "batched", batchedSeconds, "single", singleSeconds);
}
BENCHMARK(BM_ThousandSmallMeshes)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    return RunHeadlessBenchmarks(argc, argv, StartSession, nullptr);
}
