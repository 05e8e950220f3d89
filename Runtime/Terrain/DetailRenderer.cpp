/*
 * Turns the detail database of a terrain into draw submissions for a camera. Each Render call
 * looks the terrain data up, walks the grid rectangle around the camera, has the database build
 * meshes for patches it has no entry for, tests them against distance and frustum, and queues the
 * entries flagged visible as intermediate renderers. The per-mode maps in m_Patches tie these
 * steps together: the walk stamps entries with the frame count, and a closing sweep erases those
 * without the current stamp. An initialised entry is not rebuilt, so new densities show once its
 * entry has been dropped.
 */
#include "Runtime/Terrain/DetailRenderer.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Geometry/Plane.h"
#include "Runtime/GfxDevice/MaterialPropertyBlock.h"
#include "Runtime/GfxDevice/StaticPropertyName.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Terrain/TerrainData.h"

#include <algorithm>
#include <cmath>

// Indexed by render mode in the constructor, so the order must match the mode constants.
const char* const DetailRenderer::kShaderNames[kDetailRenderModeCount] = {
    "Hidden/TerrainEngine/Details/BillboardWavingDoublePass", "Hidden/TerrainEngine/Details/Vertexlit",
    "Hidden/TerrainEngine/Details/WavingDoublePass"};

namespace
{
// Every live renderer, for the shutdown clean-up. Main thread only.
dynamic_array<DetailRenderer*>& LiveDetailRenderers()
{
    // Built on first use, so it exists before the first renderer registers itself.
    static dynamic_array<DetailRenderer*> renderers(kMemTerrain);
    return renderers;
}
} // namespace

// A missing mapper leads to a material made with a null shader, so the m_Materials slots are
// filled either way. The lightmap index is kept in a byte: -1 is stored as 255.
DetailRenderer::DetailRenderer(SInt32 terrainDataID, const Vector3f& position, int lightmapIndex)
    : m_TerrainDataID(terrainDataID), m_LightmapIndex(UInt8(lightmapIndex)), m_Position(position)
{
    static const StaticPropertyName kCutoff("_Cutoff");
    ScriptMapper* mapper = ScriptMapper::Instance();
    for (int mode = 0; mode < kDetailRenderModeCount; ++mode)
    {
        Shader* shader = mapper != nullptr ? mapper->FindShader(EngineString(kShaderNames[mode])) : nullptr;
        m_Materials[mode] = Material::CreateWithShader(shader, 13);
        m_Materials[mode]->SetFloat(kCutoff, 0.375f);
    }
    LiveDetailRenderers().push_back(this);
}

// Leaves the live list first, then destroys materials and cached meshes. The null checks here and
// in DropPatch are what allow the shutdown path to clear the pointers beforehand and still run
// this destructor.
DetailRenderer::~DetailRenderer()
{
    dynamic_array<DetailRenderer*>& live = LiveDetailRenderers();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    for (Material*& material : m_Materials)
    {
        if (material != nullptr)
            DestroyObjectImmediately(material);
        material = nullptr;
    }
    ReloadAllDetails();
}

void DetailRenderer::FreeRenderersLeftAtShutdown()
{
    dynamic_array<DetailRenderer*>& live = LiveDetailRenderers();
    // Ends because the destructor takes the renderer off the list. The pointers are cleared first
    // since their objects are already gone, and the destructor would otherwise destroy them a
    // second time.
    while (!live.empty())
    {
        DetailRenderer* renderer = live.back();
        for (Material*& material : renderer->m_Materials)
            material = nullptr;
        for (PatchMap& patches : renderer->m_Patches)
            for (auto& entry : patches)
                entry.second.mesh = nullptr;
        TAVIX_DELETE(renderer, kMemTerrain);
    }
}

// Resolved from the ID on each call instead of being held as a pointer. Render and
// ReloadDirtyDetails give up when it yields null.
TerrainData* DetailRenderer::GetTerrainData() const
{
    return PPtr<TerrainData>(m_TerrainDataID);
}

// Searches by the stored coordinates, because the map key z * P + x depends on the patch count,
// which is not kept here. The y argument is the grid's Z position.
const DetailRenderer::PatchRender* DetailRenderer::FindPatch(int mode, int x, int y) const
{
    for (const auto& [key, patch] : m_Patches[mode])
        if (patch.x == x && patch.y == y)
            return &patch;
    return nullptr;
}

// Leaves the entry in the map, still marked initialised. Callers must erase it afterwards, or
// Render would take it for a patch without instances and not build it again.
void DetailRenderer::DropPatch(PatchRender& patch)
{
    if (patch.mesh != nullptr)
        DestroyObjectImmediately(patch.mesh);
    patch.mesh = nullptr;
}

void DetailRenderer::ReloadAllDetails()
{
    for (PatchMap& patches : m_Patches)
    {
        for (auto& [key, patch] : patches)
            DropPatch(patch);
        patches.clear();
    }
}

void DetailRenderer::ReloadDirtyDetails()
{
    TerrainData* data = GetTerrainData();
    if (data == nullptr)
        return;
    const DetailDatabase& details = data->GetDetailDatabase();
    for (PatchMap& patches : m_Patches)
        for (auto it = patches.begin(); it != patches.end();)
        {
            // The grid may have shrunk since the entry was cached. The range test comes first so
            // that IsPatchDirty is not asked about a patch outside the grid.
            const bool inGrid = it->second.x < details.GetPatchCount() && it->second.y < details.GetPatchCount();
            if (!inGrid || details.IsPatchDirty(it->second.x, it->second.y))
            {
                DropPatch(it->second);
                it = patches.erase(it);
            }
            else
                ++it;
        }
}

void DetailRenderer::Render(Camera* camera, float viewDistance, int layer, float density)
{
    if (camera == nullptr)
        return;
    Render(camera, camera->GetCameraToWorldMatrix(), camera->GetWorldToClipMatrix(), viewDistance, layer, density);
}

void DetailRenderer::Render(Camera* camera, const Matrix4x4f& cameraToWorld, const Matrix4x4f& worldToClip,
                            float viewDistance, int layer, float density)
{
    static const StaticPropertyName kMainTex("_MainTex"), kMaxDistanceSqr("_maxDistanceSqr"),
        kCameraPosition("_CameraPosition"), kWaveAndDistance("_WaveAndDistance"), kWavingTint("_WavingTint"),
        kCameraRight("_CameraRight"), kCameraUp("_CameraUp");

    density = std::clamp(density, 0.0f, 1.0f);
    // Counted before the early returns. A call that stops early does not reach the sweep, so the
    // cache waits for the next full call.
    ++m_FrameCount;
    TerrainData* data = GetTerrainData();
    if (data == nullptr)
        return;
    DetailDatabase& details = data->GetDetailDatabase();
    const TimeManager* time = TimeManager::Instance();
    // The phase is accumulated rather than computed from the time, so a changed strength alters
    // the speed from now on without a jump. Without a time manager it stands still.
    m_WavePhase += details.GetWavingGrassStrength() * (time != nullptr ? time->GetDeltaTime() : 0.0f) * 0.05f;
    m_TerrainSize = data->GetHeightmap().GetSize();
    const int P = details.GetPatchCount();
    if (P <= 0)
        return;

    // Has to come before the atlas is handed to the materials and before meshes are built, since
    // both use what the prototypes produce.
    details.UpdateDetailPrototypesIfDirty();
    for (Material* material : m_Materials)
        if (material->HasProperty(kMainTex))
            material->SetTexture(kMainTex, details.GetAtlasTexture());

    const Vector3f cameraPosition(cameraToWorld.Get(0, 3), cameraToWorld.Get(1, 3), cameraToWorld.Get(2, 3));
    // Camera position relative to the terrain's origin, the space the patch meshes are built in.
    const Vector3f rel = cameraPosition - m_Position;
    // Rounds to the nearest patch border and reaches out from there. With 16 patches over 320
    // units, a camera at 70 and a view distance of 50, cx is floor(3.5 + 0.5) = 4 and rx is
    // ceil(2.5) + 1 = 4, so patches 0 to 8 are walked. A camera beside the terrain is clamped to
    // the edge patches, and the distance test decides there.
    const int cx = int(std::floor(rel.x * P / m_TerrainSize.x + 0.5f));
    const int cz = int(std::floor(rel.z * P / m_TerrainSize.z + 0.5f));
    const int rx = int(std::ceil(viewDistance * P / m_TerrainSize.x) + 1);
    const int rz = int(std::ceil(viewDistance * P / m_TerrainSize.z) + 1);
    const int x0 = std::clamp(cx - rx, 0, P - 1), x1 = std::clamp(cx + rx, 0, P - 1);
    const int z0 = std::clamp(cz - rz, 0, P - 1), z1 = std::clamp(cz + rz, 0, P - 1);
    const float maxSqrDistance = viewDistance * viewDistance;
    Plane planes[6];
    ExtractProjectionPlanes(worldToClip, planes);

    // When the shader is missing or unsupported, billboard entries are not stamped, so the sweep
    // frees them.
    const bool billboardsSupported = m_Materials[kDetailBillboard]->GetShader() != nullptr &&
                                     m_Materials[kDetailBillboard]->GetShader()->IsSupported();
    for (int z = z0; z <= z1; ++z)
        for (int x = x0; x <= x1; ++x)
        {
            if (details.IsPatchEmpty(x, z))
                continue;
            for (int mode = 0; mode < kDetailRenderModeCount; ++mode)
            {
                if (mode == kDetailBillboard && !billboardsSupported)
                    continue;
                // The lookup inserts a fresh entry on first contact. One whose build returned null
                // is kept as well, which saves repeating the count each frame.
                PatchRender& patch = m_Patches[mode][z * P + x];
                if (!patch.initialised)
                {
                    patch.x = x;
                    patch.y = z;
                    patch.mesh = details.BuildPatchMesh(x, z, m_TerrainSize, mode, density);
                    patch.empty = patch.mesh == nullptr;
                    patch.initialised = true;
                }
                // Stamped before the visibility test, so patches behind the camera keep their
                // meshes when it turns.
                patch.lastUsedFrame = m_FrameCount;
                patch.visible = false;
                if (patch.mesh != nullptr)
                {
                    const AABB& bounds = patch.mesh->GetBounds();
                    // Mesh bounds are relative to the terrain: the distance test uses them with
                    // rel, while the frustum planes are in world space and need the box moved.
                    const AABB world(bounds.m_Center + m_Position, bounds.m_Extent);
                    patch.visible =
                        SqrDistanceToAABB(rel, bounds) <= maxSqrDistance && TestPlanesAABB(planes, 6, world);
                }
            }
        }

    // Billboards face the camera but stay upright: the world's up as the camera sees it, without its depth part.
    Matrix4x4f worldToCamera;
    InvertAffineMatrix4x4(cameraToWorld, worldToCamera);
    Vector3f up = worldToCamera.TransformVector(Vector3f(0, 1, 0));
    up.z = 0.0f;
    up = cameraToWorld.TransformVector(up);
    const float upLength = Magnitude(up);
    // Looking straight up or down leaves nothing of the vector once its depth is removed. The
    // length test then gives zero instead of a division by zero, and the cross product below makes
    // right zero too.
    up = upLength > kEpsilonLength ? up / upLength : Vector3f(0, 0, 0);
    const Vector3f back = cameraToWorld.TransformVector(Vector3f(0, 0, -1));
    Vector3f right = Cross(back, up);
    const float rightLength = Magnitude(right);
    right = rightLength > kEpsilonLength ? right / rightLength : Vector3f(0, 0, 0);

    Matrix4x4f matrix;
    // A translation is enough, as the meshes already contain the terrain's size and heights.
    matrix.MakeTranslation(m_Position);
    for (int mode = 0; mode < kDetailRenderModeCount; ++mode)
    {
        MaterialPropertyBlock block;
        block.AddFloat(kMaxDistanceSqr, maxSqrDistance);
        block.AddVector(kCameraPosition, Vector4f(rel.x, rel.y, rel.z, 1.0f / maxSqrDistance));
        block.AddVector(kWaveAndDistance,
                        Vector4f(m_WavePhase, details.GetWavingGrassSpeed() * 0.4f,
                                 mode == kDetailMeshLit ? 0.0f : details.GetWavingGrassAmount() * 6.0f,
                                 maxSqrDistance));
        block.AddColor(kWavingTint, details.GetWavingGrassTint());
        block.AddVector(kCameraRight, Vector4f(right.x, right.y, right.z, 0.0f));
        block.AddVector(kCameraUp, Vector4f(up.x, up.y, up.z, 0.0f));
        for (auto& [key, patch] : m_Patches[mode])
        {
            // The flag is set just for entries with a mesh, so patch.mesh is not null past this
            // point.
            if (!patch.visible)
                continue;
            IntermediateRenderer* renderer =
                IntermediateRenderer::Create(matrix, patch.mesh, m_Materials[mode], layer, false, true, 0);
            if (renderer == nullptr)
                continue;
            renderer->SetPropertyBlock(block);
            renderer->SetLightmapIndex(m_LightmapIndex);
            AddIntermediateRenderer(renderer, camera);
        }
    }

    // Only the patches met this frame stay cached.
    for (PatchMap& patches : m_Patches)
        for (auto it = patches.begin(); it != patches.end();)
        {
            if (it->second.lastUsedFrame < m_FrameCount)
            {
                DropPatch(it->second);
                it = patches.erase(it);
            }
            else
                ++it;
        }
}
