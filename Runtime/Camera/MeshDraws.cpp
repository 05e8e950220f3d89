/*
 * Issues immediate mesh draws on the current graphics device. The two DrawMeshNow functions settle
 * the world matrix and its transform kind, then pass through DrawMeshWithMatrix, which swaps the
 * device's view and world matrices around the draw. From there a shared buffer is fetched for the
 * pass's channels, and DrawMeshVBOSubset turns a subset record into the arguments of the buffer's
 * draw call. The device's matrices are shared state, so the save, load, draw and restore steps
 * must stay in that order.
 */
#include "Runtime/Camera/MeshDraws.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/VertexChannelBindings.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"

#include <algorithm>

namespace
{
constexpr int kTransformKindRigid = 1;
constexpr int kTransformKindGeneral = 2;
} // namespace

void DrawMeshVBOSubset(VBO& vbo, Mesh& mesh, const VertexChannelBindings& channels, int subset, UInt32 missingChannels,
                       int channelMaskOverride)
{
    // Subset indices come from scripts: a negative one, or a mesh with no subset records, has nothing to draw.
    const int count = mesh.GetSubMeshCount();
    // The count check also protects the clamp below, which would give index -1 for a mesh with no
    // subsets.
    if (subset < 0 || count == 0)
        return;
    // With 3 subsets, index 5 is clamped to 2.
    const SubMesh& subMesh = mesh.GetSubMeshFast(std::min(subset, count - 1));
    const UInt32 meshChannels = channelMaskOverride == -1 ? mesh.GetAvailableChannels() : UInt32(channelMaskOverride);
    vbo.DrawVBO(channels, int(subMesh.firstByte), int(subMesh.indexCount), int(subMesh.isTriStrip),
                int(subMesh.triangleCount), int(subMesh.firstVertex), int(subMesh.vertexCount), missingChannels,
                meshChannels);
}

void DrawMeshSubsetRaw(const VertexChannelBindings& channels, Mesh& mesh, int subset)
{
    UInt32 missing = 0;
    if (VBO* vbo = mesh.GetSharedVBO(channels.sourceMask, missing))
        DrawMeshVBOSubset(*vbo, mesh, channels, subset, missing, -1);
}

void DrawMeshWithMatrix(Mesh& mesh, const VertexChannelBindings& channels, const float matrix[16], int subset,
                        int transformKind)
{
    GfxDevice& device = CurrentGfxDevice();
    Matrix4x4f savedView, savedWorld;
    // The values are copied out because the loads below replace the device's matrices.
    std::copy(device.ReadViewMatrix(), device.ReadViewMatrix() + 16, savedView.GetPtr());
    std::copy(device.ReadWorldMatrix(), device.ReadWorldMatrix() + 16, savedWorld.GetPtr());

    RenderManager* renderManager = RenderManager::Instance();
    // Without a current camera the view already loaded on the device stays in use.
    if (Camera* camera = renderManager != nullptr ? renderManager->GetCurrentCamera() : nullptr)
        device.LoadViewMatrix(camera->GetWorldToCameraMatrix().GetPtr());
    device.SetWorldMatrixAndKind(matrix, transformKind);

    // The meaning "all subsets" exists only at this level: DrawMeshVBOSubset treats -1 like any
    // other negative index and draws nothing.
    if (subset == -1)
    {
        for (int i = 0; i < mesh.GetSubMeshCount(); ++i)
        {
            UInt32 missing = 0;
            if (VBO* vbo = mesh.GetSharedVBO(channels.sourceMask, missing))
                DrawMeshVBOSubset(*vbo, mesh, channels, i, missing, -1);
        }
    }
    else
    {
        DrawMeshSubsetRaw(channels, mesh, subset);
    }

    // Nothing returns early between the save and this point, so a mesh without a buffer still gets
    // its matrices restored.
    device.LoadViewMatrix(savedView.GetPtr());
    device.LoadWorldMatrix(savedWorld.GetPtr());
}

void DrawMeshNowTRS(const VertexChannelBindings& channels, Mesh& mesh, const Vector3f& position,
                    const Quaternionf& rotation, int subset)
{
    Matrix4x4f matrix;
    matrix.MakeTranslationRotation(position, rotation);
    DrawMeshWithMatrix(mesh, channels, matrix.GetPtr(), subset, kTransformKindRigid);
}

void DrawMeshNowMatrix(const VertexChannelBindings& channels, Mesh& mesh, const float matrix[16], int subset)
{
    DrawMeshWithMatrix(mesh, channels, matrix, subset, kTransformKindGeneral);
}
