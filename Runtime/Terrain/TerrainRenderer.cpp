/*
 * Draws a terrain as a quadtree of patches, coarse far away and fine near the camera. RenderStep1
 * picks the patches by distance and height error, RenderStep2 splits those that lie next to much
 * finer ones, and RenderStep3 brings the meshes up to date and queues the draws. The steps must
 * run in this order, and linked terrains must all finish one step before any starts the next,
 * because steps 2 and 3 read the states of neighbours. In each patch, state is the current
 * selection and meshState is what the last step 3 left; their difference tells which meshes to
 * free.
 */
#include "Runtime/Terrain/TerrainRenderer.h"

#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Terrain/TerrainData.h"

#include <cmath>
#include <limits>

namespace
{
constexpr float kPi = 3.1415927f;

// Every live renderer, so that a destroyed one can be taken out of its neighbours' links. Main thread only.
dynamic_array<TerrainRenderer*>& LiveRenderers()
{
    static dynamic_array<TerrainRenderer*> renderers(kMemTerrain);
    return renderers;
}
} // namespace

TerrainRenderer::TerrainRenderer(SInt32 terrainDataID, const Vector3f& position, int lightmapIndex)
    : m_Patches(kMemTerrain), m_Position(position), m_TerrainDataID(terrainDataID), m_LightmapIndex(lightmapIndex)
{
    // The level count has to be known before BuildPatchTree, which loops over the levels up to it.
    if (TerrainData* data = GetTerrainData())
        m_Levels = data->GetHeightmap().GetLevels();
    m_SplatMaterials = TAVIX_NEW(SplatMaterials, kMemTerrain)(m_TerrainDataID);
    BuildPatchTree();
    LiveRenderers().push_back(this);
}

TerrainRenderer::~TerrainRenderer()
{
    dynamic_array<TerrainRenderer*>& live = LiveRenderers();
    for (std::uint32_t i = 0; i < live.size(); ++i)
    {
        // Every live renderer is searched, not just this one's own neighbours, because links are
        // set one way and another terrain may point here without being pointed back at.
        for (TerrainRenderer*& neighbor : live[i]->m_Neighbors)
            if (neighbor == this)
                neighbor = nullptr;
        if (live[i] == this)
        {
            // The last entry fills the gap, and stepping i back makes the loop visit it too. At i
            // = 0 the unsigned counter wraps round and the loop's increment brings it back to 0.
            live[i] = live.back();
            live.pop_back();
            --i;
        }
    }
    TAVIX_DELETE(m_SplatMaterials, kMemTerrain);
    for (Patch& patch : m_Patches)
        DestroyMesh(patch);
}

void TerrainRenderer::FreeRenderersLeftAtShutdown()
{
    dynamic_array<TerrainRenderer*>& live = LiveRenderers();
    while (!live.empty())
    {
        TerrainRenderer* renderer = live.back();
        // The meshes are already gone with the engine's other objects, so the pointers are dropped
        // here; otherwise the destructor would destroy them a second time. The same holds for the
        // materials.
        for (Patch& patch : renderer->m_Patches)
            patch.mesh = nullptr;
        renderer->m_SplatMaterials->ForgetMaterials();
        // The destructor takes the renderer off the live list, which is what ends this loop.
        TAVIX_DELETE(renderer, kMemTerrain);
    }
}

TerrainData* TerrainRenderer::GetTerrainData() const
{
    // Resolved from the ID at each call, so an asset destroyed in the meantime comes back as null
    // and callers have to check for it.
    return PPtr<TerrainData>(m_TerrainDataID);
}

void TerrainRenderer::SetTerrainData(SInt32 terrainDataID)
{
    if (terrainDataID == m_TerrainDataID)
        return;
    m_TerrainDataID = terrainDataID;
    ReloadAll();
}

void TerrainRenderer::SetNeighbors(TerrainRenderer* left, TerrainRenderer* top, TerrainRenderer* right,
                                   TerrainRenderer* bottom)
{
    // Links this side only; the other renderer needs its own call. The pointers are not owned, and
    // a neighbour's destructor sets them to null.
    m_Neighbors[kLeft] = left;
    m_Neighbors[kTop] = top;
    m_Neighbors[kRight] = right;
    m_Neighbors[kBottom] = bottom;
}

// --- The tree ---

void TerrainRenderer::BuildPatchTree()
{
    TerrainData* data = GetTerrainData();
    if (data == nullptr)
    {
        m_Patches.clear();
        return;
    }
    const Heightmap& heightmap = data->GetHeightmap();
    m_Patches.clear();
    m_Patches.resize_zeroed(heightmap.GetPatchCount());
    // Zeroed memory need not equal a default Patch, so each entry is assigned one.
    for (Patch& patch : m_Patches)
        patch = Patch();
    for (int level = 0; level <= m_Levels; ++level)
    {
        // With m_Levels = 3, level 0 has 8 x 8 patches and level 3 a single one, 85 in all. The
        // render steps take m_Patches.back() as the root, so the index of that single top patch
        // has to be the last.
        const int side = 1 << (m_Levels - level);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
            {
                Patch& patch = m_Patches[heightmap.GetPatchIndex(x, y, level)];
                patch.x = x;
                patch.y = y;
                patch.level = level;
                patch.error = heightmap.GetPrecomputedError(x, y, level);
                patch.bounds = heightmap.GetPatchBounds(x, y, level);
                // The Heightmap's bounds are relative to the terrain; they are moved into world
                // space because SqrDistance compares them with the camera's position.
                patch.bounds.m_Center += m_Position;
            }
    }
}

void TerrainRenderer::ReloadPrecomputedError()
{
    TerrainData* data = GetTerrainData();
    if (data == nullptr)
        return;
    for (Patch& patch : m_Patches)
        patch.error = data->GetHeightmap().GetPrecomputedError(patch.x, patch.y, patch.level);
}

void TerrainRenderer::ReloadBounds()
{
    TerrainData* data = GetTerrainData();
    if (data == nullptr)
        return;
    for (Patch& patch : m_Patches)
    {
        // Fetched afresh before the position is added, so repeated calls do not shift the bounds
        // twice.
        patch.bounds = data->GetHeightmap().GetPatchBounds(patch.x, patch.y, patch.level);
        patch.bounds.m_Center += m_Position;
    }
}

void TerrainRenderer::ResetPatches()
{
    // Frees only the meshes of patches selected as drawn. Since meshState is reset too,
    // UpdateMeshes could no longer tell which other patches hold a mesh, so ReleaseResources and
    // ReloadAll go on to call DestroyMesh on every patch.
    for (Patch& patch : m_Patches)
    {
        if (patch.state == kDrawn)
            DestroyMesh(patch);
        patch.state = kHidden;
        patch.meshState = kHidden;
    }
}

void TerrainRenderer::ReleaseResources()
{
    ResetPatches();
    // A mesh left on a node that was not drawn this frame goes too: nothing may outlive the release.
    for (Patch& patch : m_Patches)
        DestroyMesh(patch);
    m_SplatMaterials->Cleanup();
}

void TerrainRenderer::ReloadAll()
{
    ResetPatches();
    // Must happen before BuildPatchTree clears the array, which would lose the last pointers to
    // the meshes.
    for (Patch& patch : m_Patches)
        DestroyMesh(patch);
    m_SplatMaterials->Cleanup();
    TerrainData* data = GetTerrainData();
    m_Levels = data != nullptr ? data->GetHeightmap().GetLevels() : 0;
    // SplatMaterials is given the asset's ID when it is constructed, so a change of asset needs a
    // new one.
    TAVIX_DELETE(m_SplatMaterials, kMemTerrain);
    m_SplatMaterials = TAVIX_NEW(SplatMaterials, kMemTerrain)(m_TerrainDataID);
    BuildPatchTree();
}

// --- Finding patches, possibly in a neighbour ---

TerrainRenderer::Patch* TerrainRenderer::FindPatchAndOwner(int x, int y, int level, TerrainRenderer*& owner) const
{
    // The owner is handed back because the patch may belong to a neighbour's tree, and Parent and
    // Child index only the m_Patches of the renderer they are called on.
    owner = const_cast<TerrainRenderer*>(this);
    if (level < 0 || level > m_Levels || m_Patches.empty())
        return nullptr;
    const int size = 1 << (m_Levels - level);
    if (x >= 0 && x < size && y >= 0 && y < size)
    {
        TerrainData* data = GetTerrainData();
        // The asset's level count may have changed since the tree was built. No patch is found
        // then until ReloadAll builds a matching tree.
        if (data == nullptr || data->GetHeightmap().GetLevels() != m_Levels)
            return nullptr;
        return const_cast<Patch*>(&m_Patches[Heightmap::GetPatchIndexFor(m_Levels, x, y, level)]);
    }
    TerrainRenderer* next = nullptr;
    if (x == -1 && m_Neighbors[kLeft] != nullptr)
    {
        next = m_Neighbors[kLeft];
        // Stepping off the left side enters the neighbour at its last column: if it has 3 levels,
        // level 1 is 4 patches wide and x becomes 3.
        x = (1 << (next->m_Levels - level)) - 1;
    }
    else if (x == size && m_Neighbors[kRight] != nullptr)
    {
        next = m_Neighbors[kRight];
        x = 0;
    }
    else if (y == size && m_Neighbors[kTop] != nullptr)
    {
        next = m_Neighbors[kTop];
        y = 0;
    }
    else if (y == -1 && m_Neighbors[kBottom] != nullptr)
    {
        next = m_Neighbors[kBottom];
        y = (1 << (next->m_Levels - level)) - 1;
    }
    if (next == nullptr || level > next->m_Levels)
        return nullptr;
    return next->FindPatchAndOwner(x, y, level, owner);
}

TerrainRenderer::Patch* TerrainRenderer::FindPatch(int x, int y, int level) const
{
    TerrainRenderer* owner = nullptr;
    return FindPatchAndOwner(x, y, level, owner);
}

TerrainRenderer::Patch* TerrainRenderer::NeighborPatch(const Patch& patch, int side, TerrainRenderer*& owner) const
{
    // The order is that of the edge mask's bits, -X, +X, +Z, -Z, with the patch's y running along
    // Z. GetEdgeMask relies on it by using the side number as the bit number.
    static const int kOffsets[4][2] = {{-1, 0}, {1, 0}, {0, 1}, {0, -1}};
    return FindPatchAndOwner(patch.x + kOffsets[side][0], patch.y + kOffsets[side][1], patch.level, owner);
}

TerrainRenderer::Patch* TerrainRenderer::Parent(const Patch& patch)
{
    if (patch.level >= m_Levels)
        return nullptr;
    // Halving rounds down, so the patches (6, 4) and (7, 5) both have the parent (3, 2).
    return &m_Patches[Heightmap::GetPatchIndexFor(m_Levels, patch.x / 2, patch.y / 2, patch.level + 1)];
}

TerrainRenderer::Patch& TerrainRenderer::Child(const Patch& patch, int index)
{
    // Bit 0 of the index picks the column and bit 1 the row: child 2 of patch (3, 1) is (6, 3) one
    // level down. The patch must be above level 0.
    const int x = patch.x * 2 + (index & 1);
    const int y = patch.y * 2 + (index >> 1);
    return m_Patches[Heightmap::GetPatchIndexFor(m_Levels, x, y, patch.level - 1)];
}

// --- Step 1: selection ---

float TerrainRenderer::SqrDistance(const Patch& patch) const
{
    return SqrDistanceToAABB(m_CameraPosition, patch.bounds);
}

void TerrainRenderer::RenderStep1(Camera* camera, int maxLodLevel, float pixelError, float basemapDistance)
{
    if (camera == nullptr)
        return;
    Transform* transform = camera->GetGameObject().FindComponent<Transform>();
    const Vector3f position = transform != nullptr ? transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
    RenderStep1(position, camera->GetFov(), camera->GetPixelRect().height, maxLodLevel, pixelError, basemapDistance);
}

void TerrainRenderer::RenderStep1(const Vector3f& cameraPosition, float fieldOfView, float pixelHeight, int maxLodLevel,
                                  float pixelError, float basemapDistance)
{
    const float halfAngle = fieldOfView * kPi / 180.0f / 2.0f;
    // The distance at which a height error of one unit covers pixelError pixels. With a 60 degree
    // view, 1000 pixels of height and a pixelError of 5 it is 1000 / (10 * 0.577), about 173.
    m_ErrorScale = pixelHeight / (2.0f * pixelError * std::fabs(std::tan(halfAngle)));
    m_CameraPosition = cameraPosition;
    m_MaxLodLevel = maxLodLevel;
    m_SqrBasemapDistance = basemapDistance * basemapDistance;
    if (!m_Patches.empty())
        SelectLod(m_Patches.back());
}

void TerrainRenderer::HideSubtree(Patch& patch)
{
    // Only the selection changes here. Meshes below stay until RenderStep3, which finds them
    // through meshState.
    if (patch.level == 0)
        return;
    for (int i = 0; i < 4; ++i)
    {
        Patch& child = Child(patch, i);
        // A hidden child has a hidden subtree already.
        if (child.state == kHidden)
            continue;
        child.state = kHidden;
        HideSubtree(child);
    }
}

void TerrainRenderer::SetDrawn(Patch& patch)
{
    patch.state = kDrawn;
    // Settles which materials RenderPatch uses: the splat passes when near, the base map
    // otherwise. Both sides are squared distances.
    patch.near = SqrDistance(patch) < m_SqrBasemapDistance;
    HideSubtree(patch);
}

void TerrainRenderer::SelectLod(Patch& patch)
{
    const float d2 = SqrDistance(patch);
    // Squares are compared to save a root. With a scale of 173 and an error of 2 units, the patch
    // splits while the camera is within 346 units and is drawn as it is beyond that.
    const float scaled = m_ErrorScale * patch.error;
    // A pending error is infinite: such patches split down to the finest level allowed.
    if (scaled * scaled < d2 || patch.level == m_MaxLodLevel || patch.level == 0)
    {
        SetDrawn(patch);
        return;
    }
    patch.state = kSplit;
    for (int i = 0; i < 4; ++i)
        SelectLod(Child(patch, i));
}

// --- Step 2: neighbours within one level ---

void TerrainRenderer::RenderStep2()
{
    if (!m_Patches.empty())
        ForceSplitNeighbors(m_Patches.back());
}

// Makes sure that no drawn patch borders one more than a level coarser, because the index lists
// can stitch an edge only to the next coarser level. Split patches pass the check down to their
// drawn descendants.
void TerrainRenderer::ForceSplitNeighbors(Patch& patch)
{
    if (patch.state == kHidden)
        return;
    if (patch.state == kSplit)
    {
        for (int i = 0; i < 4; ++i)
            ForceSplitNeighbors(Child(patch, i));
        return;
    }
    for (int side = 0; side < 4; ++side)
    {
        TerrainRenderer* owner = nullptr;
        Patch* neighbor = NeighborPatch(patch, side, owner);
        // A neighbour that is drawn or split covers its area at this level or finer, so nothing
        // has to change on that side.
        if (neighbor == nullptr || neighbor->state != kHidden)
            continue;
        // Take a drawn level 0 patch beside an area drawn at level 2: the level 0 neighbour and
        // its level 1 parent are both hidden, and ForceSplit on that parent breaks the level 2
        // patch into four of level 1. Had the parent been drawn, the gap would be one level and
        // could stay.
        Patch* parent = owner->Parent(*neighbor);
        // Hidden under a hidden parent: the area is drawn at least two levels coarser.
        if (parent != nullptr && parent->state == kHidden)
            owner->ForceSplit(*parent);
    }
}

// Gets the given patch drawn by splitting the patch above it. If that one is hidden as well, the
// recursion first works from the drawn ancestor downwards: to reach level 1 under a drawn level 3
// patch, level 3 is split into level 2, then the level 2 parent into level 1.
void TerrainRenderer::ForceSplit(Patch& patch)
{
    Patch* parent = Parent(patch);
    if (parent == nullptr)
        return;
    if (parent->state == kHidden)
        ForceSplit(*parent);
    // A parent that is already split needs nothing more, since its area is covered by finer
    // patches.
    if (parent->state != kDrawn)
        return;
    for (int i = 0; i < 4; ++i)
        SetDrawn(Child(*parent, i));
    // The new patches may themselves border an area two or more levels coarser, so the check
    // spreads on from them, across linked terrains too.
    for (int i = 0; i < 4; ++i)
        ForceSplitNeighbors(Child(*parent, i));
    parent->state = kSplit;
}

// A bit stays clear only where the neighbour of the same level is hidden, meaning its area is
// drawn coarser and this edge must be stitched to it. If just the +X side is coarser, the mask is
// 15 - 2 = 13. Towards finer patches the bit is set, as stitching is their task, and the terrain's
// outer border counts as a full edge. The result is sound only after RenderStep2.
int TerrainRenderer::GetEdgeMask(const Patch& patch) const
{
    int mask = 0;
    for (int side = 0; side < 4; ++side)
    {
        TerrainRenderer* owner = nullptr;
        const Patch* neighbor = NeighborPatch(patch, side, owner);
        if (neighbor == nullptr || neighbor->state != kHidden)
            mask |= 1 << side;
    }
    return mask;
}

int TerrainRenderer::ComputeEdgeMask(int x, int y, int level) const
{
    const Patch* patch = FindPatch(x, y, level);
    return patch != nullptr ? GetEdgeMask(*patch) : 15;
}

TerrainRenderer::PatchInfo TerrainRenderer::GetPatchInfo(int x, int y, int level) const
{
    const Patch* patch = FindPatch(x, y, level);
    if (patch == nullptr)
        return {kHidden, kHidden, -1, false, nullptr};
    return {patch->state, patch->meshState, patch->edgeMask, patch->near, patch->mesh};
}

// --- Step 3: meshes and draws ---

void TerrainRenderer::RenderStep3(Camera* camera, int layer, bool castShadows)
{
    TerrainData* data = GetTerrainData();
    if (data == nullptr || m_Patches.empty() || data->GetHeightmap().GetLevels() != m_Levels)
        return;
    m_Layer = layer;
    m_Camera = camera;
    m_CastShadows = castShadows;
    m_SplatPassMaterials = m_SplatMaterials->GetSplatMaterials(m_SplatPassCount);
    m_BasemapMaterial = m_SplatMaterials->GetBasemapMaterial();
    UpdateMeshes(m_Patches.back());
    // The camera is borrowed for this walk only, so no pointer to it is kept between frames.
    m_Camera = nullptr;
}

// Follows the selection down the tree and compares it with meshState to free what the last walk
// left behind. A patch now drawn that was split releases its descendants' meshes, and one now
// split that was drawn gives up its own. Storing state in meshState at the end prepares the next
// comparison.
void TerrainRenderer::UpdateMeshes(Patch& patch)
{
    if (patch.state == kDrawn)
    {
        const int mask = GetEdgeMask(patch);
        if (patch.mesh != nullptr)
        {
            // Pending heights change every frame until their errors are computed.
            if (std::isinf(patch.error))
                GetTerrainData()->GetHeightmap().BuildPatchMesh(*patch.mesh, patch.x, patch.y, patch.level, mask, this);
            // The mask can change while the patch itself stays drawn, because a neighbour changed
            // its level. The mesh is then kept and only its index list is replaced.
            if (mask != patch.edgeMask)
            {
                Heightmap::SetPatchIndices(*patch.mesh, mask);
                patch.edgeMask = mask;
            }
        }
        else
            CreatePatchMesh(patch, mask);
        RenderPatch(patch);
        if (patch.meshState == kSplit)
            for (int i = 0; i < 4; ++i)
                ReleaseMeshes(Child(patch, i));
    }
    else if (patch.state == kSplit)
    {
        if (patch.meshState == kDrawn)
            DestroyMesh(patch);
        for (int i = 0; i < 4; ++i)
            UpdateMeshes(Child(patch, i));
    }
    else
    {
        if (patch.meshState == kSplit)
        {
            for (int i = 0; i < 4; ++i)
                ReleaseMeshes(Child(patch, i));
        }
        else if (patch.meshState == kDrawn)
            DestroyMesh(patch);
    }
    patch.meshState = patch.state;
}

// Goes by meshState and not by state, since the selection has already overwritten the states
// below. It stops at a hidden patch, under which the last walk left no mesh.
void TerrainRenderer::ReleaseMeshes(Patch& patch)
{
    if (patch.meshState == kDrawn)
        DestroyMesh(patch);
    else if (patch.meshState == kSplit)
        for (int i = 0; i < 4; ++i)
            ReleaseMeshes(Child(patch, i));
    patch.meshState = kHidden;
}

void TerrainRenderer::DestroyMesh(Patch& patch)
{
    if (patch.mesh != nullptr)
        DestroyObjectImmediately(patch.mesh);
    patch.mesh = nullptr;
    // Real masks run from 0 to 15, so -1 marks a patch that has no index list.
    patch.edgeMask = -1;
}

void TerrainRenderer::CreatePatchMesh(Patch& patch, int edgeMask)
{
    DestroyMesh(patch);
    const Heightmap& heightmap = GetTerrainData()->GetHeightmap();
    Mesh* mesh = NewResetObject<Mesh>(kMemTerrain);
    mesh->AwakeObject(kAwakeFromCode);
    mesh->SetHideFlags(4);
    heightmap.BuildPatchMesh(*mesh, patch.x, patch.y, patch.level, edgeMask, this);
    Heightmap::SetPatchIndices(*mesh, edgeMask);
    // These bounds stay relative to the terrain, unlike patch.bounds, because the matrix in
    // RenderPatch adds m_Position when the mesh is drawn.
    mesh->SetBounds(heightmap.GetPatchBounds(patch.x, patch.y, patch.level));
    patch.mesh = mesh;
    patch.edgeMask = edgeMask;
}

void TerrainRenderer::RenderPatch(const Patch& patch)
{
    Matrix4x4f matrix;
    matrix.SetIdentity();
    matrix.Translate(m_Position);
    auto queue = [&](Material* material)
    {
        IntermediateRenderer* renderer =
            IntermediateRenderer::Create(matrix, patch.mesh, material, m_Layer, m_CastShadows, true, 0);
        renderer->SetLightmapIndex(m_LightmapIndex);
        AddIntermediateRenderer(renderer, m_Camera);
    };
    // A near patch is queued once per splat pass with the same mesh, so six layers take two draws.
    // A far patch takes one draw whatever the number of layers.
    if (patch.near)
        for (int i = 0; i < m_SplatPassCount; ++i)
            queue(m_SplatPassMaterials[i]);
    else
        queue(m_BasemapMaterial);
}
