/*
 * Draws a terrain's trees from its own copy of the instances, split into a binary tree of cells.
 * Render turns its distances into squared limits, walks the cells back to front and sorts what is
 * visible into three groups: whole distant cells with a cached billboard mesh, single distant
 * trees batched into shared billboard meshes, and near trees drawn as real meshes that bend in the
 * wind. All are queued as intermediate renderers through one shared property block.
 * RenderShadowCasters walks the same cells for trees outside the view and relies on the billboard
 * distance left by the last Render.
 */
#include "Runtime/Terrain/TreeRenderer.h"

#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Geometry/Plane.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/StaticPropertyName.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/PerlinNoise.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/RuntimePropertySheet.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Terrain/ImposterRenderTexture.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/WindZone.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cmath>

const char* const TreeRenderer::kBillboardShaderName = "Hidden/TerrainEngine/BillboardTree";

namespace
{
// Sort direction per view code, 0 to 8: towards the camera, so that trees further from it come first.
const Vector3f kViewDirections[9] = {Vector3f(-1, 0, 1),  Vector3f(0, 0, 1),  Vector3f(1, 0, 1),
                                     Vector3f(-1, 0, 0),  Vector3f(0, 0, 0),  Vector3f(1, 0, 0),
                                     Vector3f(-1, 0, -1), Vector3f(0, 0, -1), Vector3f(1, 0, -1)};

// Squared distance on the ground plane from the point to the box, zero when the point is above,
// below or inside it. For a box with x from 10 to 20, a point at x 5 and z within the box gives
// 25. Ignoring y keeps the camera's height out of the distance limits.
float SqrDistanceXZ(const Vector3f& point, const AABB& box)
{
    const Vector3f min = box.GetMin(), max = box.GetMax();
    const float dx = point.x < min.x ? min.x - point.x : (point.x > max.x ? point.x - max.x : 0.0f);
    const float dz = point.z < min.z ? min.z - point.z : (point.z > max.z ? point.z - max.z : 0.0f);
    return dx * dx + dz * dz;
}

float TimeSinceLevelLoad()
{
    const TimeManager* time = TimeManager::Instance();
    return time != nullptr ? float(time->GetTimeSinceLevelLoad()) : 0.0f;
}

ColorRGBA TreeTint(const TreeInstance& tree)
{
    const ColorRGBA32& c = tree.color;
    const ColorRGBA32& l = tree.lightmapColor;
    // 65025 is 255 * 255, so two full channels give 1, and 128 with 255 gives about 0.5.
    return ColorRGBA(c.r * l.r / 65025.0f, c.g * l.g / 65025.0f, c.b * l.b / 65025.0f, c.a * l.a / 65025.0f);
}

// Expects temporaryDistance to have been set for the current camera. The sort is stable, so trees
// at equal distance keep the order in which they were collected.
void SortFarthestFirst(std::vector<TreeInstance*>& trees)
{
    std::stable_sort(trees.begin(), trees.end(),
                     [](const TreeInstance* a, const TreeInstance* b)
                     { return a->temporaryDistance > b->temporaryDistance; });
}

// Takes the pointer by reference and nulls it, so the owner can test it to see whether a mesh has
// to be made again.
void DestroyMesh(Mesh*& mesh)
{
    if (mesh != nullptr)
        DestroyObjectImmediately(mesh);
    mesh = nullptr;
}
} // namespace

TreeCell::TreeCell() : trees(STLAllocator<TreeInstance>(kMemTerrain)) {}

// The cell owns its billboard mesh; the child cells free theirs through their own destructors.
TreeCell::~TreeCell()
{
    DestroyMesh(billboardMesh);
}

namespace
{
// Every live renderer, for the shutdown clean-up. Main thread only.
dynamic_array<TreeRenderer*>& LiveTreeRenderers()
{
    static dynamic_array<TreeRenderer*> renderers(kMemTerrain);
    return renderers;
}
} // namespace

TreeRenderer::TreeRenderer(TreeDatabase* database, const Vector3f& position, int lightmapIndex)
    : m_Position(position), m_LightmapIndex(lightmapIndex)
{
    // Registered before the early return below, so that the shutdown clean-up also finds renderers
    // that have nothing to draw.
    LiveTreeRenderers().push_back(this);
    bool usable = false;
    if (database != nullptr)
        for (const TreePrototypeRenderData& data : database->GetRenderData())
            usable = usable || !data.materials.empty();
    // When no prototype has materials, m_Database stays null. Render, ReloadTrees, InjectTree and
    // RenderShadowCasters test it and do nothing.
    if (!usable)
        return;
    m_Database = database;
    if (TerrainData* owner = database->GetOwner())
        m_TerrainSize = owner->GetHeightmap().GetSize();
    // Must exist before the billboard material is set up below, because the material takes its
    // main texture from it.
    m_Imposter = std::make_unique<ImposterRenderTexture>(*database);

    ScriptMapper* mapper = ScriptMapper::Instance();
    Shader* shader = mapper != nullptr ? mapper->FindShader(EngineString(kBillboardShaderName)) : nullptr;
    if (shader == nullptr)
        ErrorString("Unable to find Hidden/TerrainEngine/BillboardTree shader");
    m_BillboardMaterial = Material::CreateWithShader(shader, 13);
    static const StaticPropertyName kMainTex("_MainTex");
    if (m_BillboardMaterial->HasProperty(kMainTex))
        m_BillboardMaterial->SetTexture(kMainTex, m_Imposter->GetTexture());
    ReloadTrees();
}

TreeRenderer::~TreeRenderer()
{
    dynamic_array<TreeRenderer*>& live = LiveTreeRenderers();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    // The cells go first and destroy their billboard meshes. The billboard material goes before
    // the imposter whose texture it was given.
    m_Root.reset();
    for (Mesh*& mesh : m_FarMeshes)
        DestroyMesh(mesh);
    if (m_BillboardMaterial != nullptr)
        DestroyObjectImmediately(m_BillboardMaterial);
    m_Imposter.reset();
}

// Drops the mesh pointers of a whole subtree without destroying the meshes, so that the cell
// destructors find nothing left to destroy. The null children of a leaf end the recursion.
void TreeRenderer::ForgetCellMeshes(TreeCell* cell)
{
    if (cell == nullptr)
        return;
    cell->billboardMesh = nullptr;
    ForgetCellMeshes(cell->left.get());
    ForgetCellMeshes(cell->right.get());
}

// Frees the renderers themselves but not the engine objects they point to: every such pointer is
// cleared first, which turns the matching steps of the destructor into no-ops.
void TreeRenderer::FreeRenderersLeftAtShutdown()
{
    dynamic_array<TreeRenderer*>& live = LiveTreeRenderers();
    while (!live.empty())
    {
        TreeRenderer* renderer = live.back();
        ForgetCellMeshes(renderer->m_Root.get());
        renderer->m_FarMeshes.clear();
        renderer->m_BillboardMaterial = nullptr;
        if (renderer->m_Imposter != nullptr)
            renderer->m_Imposter->ForgetObjects();
        // The destructor takes the renderer out of the live list. The loop depends on that to
        // reach an empty list.
        TAVIX_DELETE(renderer, kMemTerrain);
    }
}

// --- The partition ---

Vector3f TreeRenderer::WorldPosition(const TreeInstance& tree) const
{
    // Positions are stored as fractions of the terrain size. On a terrain of size (1000, 600,
    // 1000) at the origin, (0.5, 0.1, 0.25) becomes (500, 60, 250).
    return m_Position + Scale(m_TerrainSize, tree.position);
}

bool TreeRenderer::HasRenderData(const TreeInstance& tree) const
{
    // Stored trees are validated at load; this keeps an index from outside the database's range from reaching the
    // render data whatever changed the list since.
    return tree.index >= 0 && tree.index < int(m_Database->GetRenderData().size());
}

// Grows the bounds by the tree's scaled prototype box. A tree without render data counts as a
// single point. The flag tells whether bounds holds anything yet and is cleared by the first tree.
void TreeRenderer::EncloseTree(AABB& bounds, bool& empty, const TreeInstance& tree) const
{
    const Vector3f p = WorldPosition(tree);
    AABB local(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
    if (HasRenderData(tree))
        local = m_Database->GetRenderData()[tree.index].bounds;
    const Vector3f scale(tree.widthScale, tree.heightScale, tree.widthScale);
    // The first tree replaces the box with its own position, so that the box's earlier contents do
    // not stretch the result.
    if (empty)
    {
        bounds = AABB(p, Vector3f(0, 0, 0));
        empty = false;
    }
    bounds.Encapsulate(p + Scale(local.m_Center - local.m_Extent, scale));
    bounds.Encapsulate(p + Scale(local.m_Center + local.m_Extent, scale));
}

// Takes the trees out of the caller's vector by swapping, which leaves that vector empty. A cell
// over the limit is halved across its longer horizontal side and the halves are built recursively.
// The bounds cover the tree boxes, while the split uses the tree positions alone.
std::unique_ptr<TreeCell> TreeRenderer::BuildCell(EngineVector<TreeInstance>& trees)
{
    auto cell = std::make_unique<TreeCell>();
    cell->trees.swap(trees);
    bool empty = true;
    for (const TreeInstance& tree : cell->trees)
        EncloseTree(cell->bounds, empty, tree);
    if (cell->trees.size() <= kCellTreeLimit)
        return cell;

    Vector3f min = WorldPosition(cell->trees[0]), max = min;
    for (const TreeInstance& tree : cell->trees)
    {
        const Vector3f p = WorldPosition(tree);
        min = Min(min, p);
        max = Max(max, p);
    }
    const Vector3f extent = (max - min) * 0.5f, centre = (max + min) * 0.5f;
    // All trees on one spot: no plane can part them.
    if (extent.x < 0.000001f && extent.z < 0.000001f)
        return cell;
    // With x from 0 to 100 and z from 0 to 40 the extents are 50 and 20, so the normal is (1, 0,
    // 0) and the distance -50. A tree at x 70 gives 20 and goes left; one at x 30 gives -20 and
    // goes right. A tree exactly on the plane goes right. InjectTree uses the same test and must
    // stay in step with this one.
    cell->planeNormal = extent.x > extent.z ? Vector3f(1, 0, 0) : Vector3f(0, 0, 1);
    cell->planeDistance = -Dot(cell->planeNormal, centre);
    EngineVector<TreeInstance> left{STLAllocator<TreeInstance>(kMemTerrain)};
    EngineVector<TreeInstance> right{STLAllocator<TreeInstance>(kMemTerrain)};
    for (const TreeInstance& tree : cell->trees)
        (Dot(cell->planeNormal, WorldPosition(tree)) + cell->planeDistance > 0.0f ? left : right).push_back(tree);
    // Rounding can put all trees on one side even though their extent is not zero. Splitting on
    // would then hand the same set down again without end.
    if (left.empty() || right.empty())
        return cell;
    // An inner cell keeps just its bounds and plane. Its copies are released before the recursion,
    // so they do not pile up on the way down.
    cell->trees.clear();
    cell->trees.shrink_to_fit();
    cell->left = BuildCell(left);
    cell->right = BuildCell(right);
    return cell;
}

void TreeRenderer::ReloadTrees()
{
    m_Root.reset();
    // These are raw pointers into the cells just destroyed, and the next Render would otherwise
    // read them.
    m_CellBillboards.clear();
    if (m_Database == nullptr || !m_Database->HasTreeInstances())
        return;
    // The cells work on a copy, so later edits of the database show up only after another reload
    // or through InjectTree.
    EngineVector<TreeInstance> trees(m_Database->GetInstances());
    m_Root = BuildCell(trees);
}

// Adds one tree without rebuilding the partition, by walking down to the leaf on its side of each
// plane. The fallback reloads from the database and does not add the argument itself, so the tree
// must already be in the database's list when this is called.
void TreeRenderer::InjectTree(const TreeInstance& tree)
{
    if (m_Database == nullptr)
        return;
    bool gaveUp = m_Root == nullptr;
    for (TreeCell* cell = m_Root.get(); cell != nullptr && !gaveUp;)
    {
        bool empty = false;
        // Every cell on the way down is enlarged, since a tree reaching outside its parent's
        // bounds would be culled along with the parent.
        EncloseTree(cell->bounds, empty, tree);
        if (!cell->IsLeaf())
        {
            const bool leftSide = Dot(cell->planeNormal, WorldPosition(tree)) + cell->planeDistance > 0.0f;
            cell = leftSide ? cell->left.get() : cell->right.get();
            continue;
        }
        // The cached mesh lacks the new tree. The cell may still be listed from the last Render;
        // state 0 makes the marking there pass over it, and the next far view builds a new mesh.
        DestroyMesh(cell->billboardMesh);
        cell->billboardState = 0;
        cell->cachedViewCode = -1;
        // A leaf may grow to twice the limit used when building before a full rebuild is
        // considered worth its cost.
        if (cell->trees.size() >= 2 * kCellTreeLimit)
        {
            gaveUp = true;
            break;
        }
        if (cell->trees.empty())
        {
            empty = true;
            EncloseTree(cell->bounds, empty, tree);
        }
        cell->trees.push_back(tree);
        break;
    }
    if (gaveUp)
        ReloadTrees();
}

// Places the camera in one of nine regions around the box, numbered as in kViewDirections. x
// counts upwards and z downwards. For a box from 0 to 10 on both axes, a camera at x 20 and z 5
// gets 2 + 3 * 1 = 5, whose direction is (1, 0, 0). Code 4 means that the camera is over the box
// itself, where no single direction fits.
int TreeRenderer::ComputeViewCode(const Vector3f& c, const AABB& bounds)
{
    const Vector3f min = bounds.GetMin(), max = bounds.GetMax();
    const int codeX = !(c.x > min.x) ? 0 : (c.x > max.x ? 2 : 1);
    const int codeZ = c.z > max.z ? 0 : (!(c.z > min.z) ? 2 : 1);
    return codeX + 3 * codeZ;
}

// --- Billboards ---

void TreeRenderer::BuildBillboardMesh(Mesh& mesh, TreeInstance* const* trees, int count, bool withIndices) const
{
    // All four vertices of a tree share its world position, and the corner offsets travel in the
    // second uv set. The mesh therefore does not depend on the camera and can be kept while the
    // camera moves.
    const std::uint32_t vertices = std::uint32_t(count) * 4;
    dynamic_array<Vector3f> positions(kMemTempAlloc);
    dynamic_array<ColorRGBA32> colors(kMemTempAlloc);
    dynamic_array<Vector2f> uv0(kMemTempAlloc), uv1(kMemTempAlloc);
    positions.reserve(vertices), colors.reserve(vertices), uv0.reserve(vertices), uv1.reserve(vertices);
    const dynamic_array<Rectf>& rects = m_Imposter->GetRects();
    AABB bounds;
    bool empty = true;
    for (int i = 0; i < count; ++i)
    {
        const TreeInstance& tree = *trees[i];
        const Vector3f p = WorldPosition(tree);
        // A tree without render data still gets its four vertices, with zero size. Skipping it
        // would shift the vertices of later trees, which are addressed as 4 * i.
        const TreePrototypeRenderData* data = HasRenderData(tree) ? &m_Database->GetRenderData()[tree.index] : nullptr;
        const float width = data != nullptr ? data->treeWidth : 0.0f;
        const float height = data != nullptr ? data->treeHeight : 0.0f;
        const float visible = data != nullptr ? data->treeVisibleHeight : 0.0f;
        const Rectf rect = data != nullptr && std::uint32_t(tree.index) < rects.size() ? rects[tree.index] : Rectf();
        const float ws = tree.widthScale, hs = tree.heightScale;
        const float halfWidth = width * ws * 0.5f;
        // The quad is as high as the larger of width and height, with the surplus split above and
        // below the tree. At scale 1, width 14, height 10 and visible height 9 give size 14 and
        // margin 2, so the quad runs from -3 to 11. With width 6 the margin is 0 and it runs from
        // -1 to 9.
        const float size = std::max(width, height);
        const float margin = (size - height) * 0.5f;
        const float w = ws * size * 0.5f;
        const float bottom = -(margin + height - visible) * hs;
        const float top = (visible + margin) * hs;
        const ColorRGBA tint = TreeTint(tree);
        // The tint is clamped and rounded to the nearest byte, so 0.5 is stored as 128.
        const ColorRGBA32 color(UInt8(std::lround(std::clamp(tint.r, 0.0f, 1.0f) * 255.0f)),
                                UInt8(std::lround(std::clamp(tint.g, 0.0f, 1.0f) * 255.0f)),
                                UInt8(std::lround(std::clamp(tint.b, 0.0f, 1.0f) * 255.0f)),
                                UInt8(std::lround(std::clamp(tint.a, 0.0f, 1.0f) * 255.0f)));
        // The first uv set holds the horizontal edges of the tree's image rectangle in x. Its y is
        // no texture coordinate but the signed half size of the quad.
        const Vector2f corners0[4] = {Vector2f(rect.x, -w), Vector2f(rect.x + rect.width, -w), Vector2f(rect.x, w),
                                      Vector2f(rect.x + rect.width, w)};
        const Vector2f corners1[4] = {Vector2f(-halfWidth, bottom), Vector2f(halfWidth, bottom),
                                      Vector2f(-halfWidth, top), Vector2f(halfWidth, top)};
        for (int v = 0; v < 4; ++v)
        {
            positions.push_back(p);
            colors.push_back(color);
            uv0.push_back(corners0[v]);
            uv1.push_back(corners1[v]);
        }
        // Covers the tree without the quad's margin: a visible height of 9 and a height of 10 give
        // a centre at 4 and a range from -1 to 9. The half width is used on both x and z because
        // the quad can face any horizontal direction.
        const AABB box(p + Vector3f(0, (visible - height * 0.5f) * hs, 0),
                       Vector3f(halfWidth, height * hs * 0.5f, halfWidth));
        // The first box starts the bounds, so that a default box contributes nothing.
        if (empty)
            bounds = box, empty = false;
        bounds.Encapsulate(box.GetMin());
        bounds.Encapsulate(box.GetMax());
    }
    mesh.SetVertices(positions.data(), int(vertices));
    mesh.SetColors32(colors.data(), int(vertices));
    mesh.SetUv(0, uv0.data(), int(vertices));
    mesh.SetUv(1, uv1.data(), int(vertices));
    if (withIndices)
    {
        // Used for the far meshes, whose trees arrive already sorted. Cell meshes get their
        // indices from SortCellBillboard instead. The corners run bottom left, bottom right, top
        // left, top right, and the two triangles share the edge between corners 1 and 2.
        dynamic_array<UInt16> indices(kMemTempAlloc);
        for (int i = 0; i < count; ++i)
            for (int corner : {0, 1, 2, 2, 1, 3})
                indices.push_back(UInt16(4 * i + corner));
        mesh.SetIndices(indices.data(), int(indices.size()), 0, kMeshIndices16Bit);
    }
    mesh.SetBounds(bounds);
}

// Orders a cell's quads back to front by rewriting the indices alone. Tree j is expected at
// vertices 4 * j to 4 * j + 3, so cell.trees must not have been reordered since the mesh was
// built.
void TreeRenderer::SortCellBillboard(TreeCell& cell)
{
    const int count = int(cell.trees.size());
    dynamic_array<int> order(kMemTempAlloc);
    for (int i = 0; i < count; ++i)
        order.push_back(i);
    // With the camera over the cell the trees stay in stored order.
    if (cell.viewCode != 4)
    {
        const Vector3f direction = kViewDirections[cell.viewCode];
        dynamic_array<float> keys(kMemTempAlloc);
        for (const TreeInstance& tree : cell.trees)
            keys.push_back(Dot(tree.position, direction));
        // A smaller key lies further from the camera. Seen from the positive x side the direction
        // is (1, 0, 0), and a tree at x 0.2 is drawn before one at 0.8.
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return keys[a] < keys[b]; });
    }
    dynamic_array<UInt16> indices(kMemTempAlloc);
    for (int j : order)
        for (int corner : {0, 1, 2, 2, 1, 3})
            indices.push_back(UInt16(4 * j + corner));
    cell.billboardMesh->SetIndices(indices.data(), int(indices.size()), 0, kMeshIndices16Bit);
    // Remembering the code limits sorting to the frames in which the camera enters another of the
    // nine regions.
    cell.cachedViewCode = cell.viewCode;
}

// --- Collection ---

void TreeRenderer::CollectTrees(TreeCell& cell, const Plane* planes)
{
    // A cell rejected here, or below a rejected parent, is not listed for this frame, and Render
    // then frees the billboard mesh it may still have.
    if (SqrDistanceXZ(m_CameraPosition, cell.bounds) > m_SqrBillboardDistance ||
        !BoundsInsideFrustum(cell.bounds, planes))
        return;
    if (!cell.IsLeaf())
    {
        // Back to front: the child on the far side of the plane from the camera first.
        const bool cameraLeft = Dot(cell.planeNormal, m_CameraPosition) + cell.planeDistance > 0.0f;
        // The left child lies on the positive side of the plane, matching the split in BuildCell.
        // Visiting the far child first puts the cell billboards in back to front order.
        CollectTrees(cameraLeft ? *cell.right : *cell.left, planes);
        CollectTrees(cameraLeft ? *cell.left : *cell.right, planes);
        return;
    }
    // Even the nearest point of the cell is past the fade, so the whole cell is drawn as one mesh
    // without testing its trees one by one.
    if (SqrDistanceXZ(m_CameraPosition, cell.bounds) > m_SqrFadeEnd)
    {
        cell.viewCode = ComputeViewCode(m_CameraPosition, cell.bounds);
        // State 0 means that the mesh is missing or out of date. State -1, set by Render on cells
        // listed in the last frame, still has a valid mesh, which is simply taken over.
        if (cell.billboardState == 0 || cell.billboardMesh == nullptr)
        {
            if (cell.billboardMesh == nullptr)
            {
                cell.billboardMesh = NewResetObject<Mesh>(kMemTerrain);
                cell.billboardMesh->AwakeObject(kAwakeFromCode);
                cell.billboardMesh->SetName("tree billboard");
                cell.billboardMesh->SetHideFlags(4);
            }
            std::vector<TreeInstance*> trees;
            for (TreeInstance& tree : cell.trees)
                trees.push_back(&tree);
            BuildBillboardMesh(*cell.billboardMesh, trees.data(), int(trees.size()), false);
            // A freshly filled mesh has no indices yet. No view code equals -1, so the comparison
            // below is sure to sort.
            cell.cachedViewCode = -1;
        }
        // Tells Render that the mesh is in use in this frame and must be kept.
        cell.billboardState = 1;
        m_CellBillboards.push_back(&cell);
        if (cell.viewCode != cell.cachedViewCode)
            SortCellBillboard(cell);
        return;
    }
    for (TreeInstance& tree : cell.trees)
    {
        if (!HasRenderData(tree))
            continue;
        const AABB& local = m_Database->GetRenderData()[tree.index].bounds;
        const Vector3f scale(tree.widthScale, tree.heightScale, tree.widthScale);
        const AABB world(WorldPosition(tree) + Scale(local.m_Center, scale), Scale(local.m_Extent, scale));
        if (!BoundsInsideFrustum(world, planes))
            continue;
        const Vector3f offset = WorldPosition(tree) - m_CameraPosition;
        // Horizontal distance, stored in the tree for the sorting and for the cross-fade in
        // QueueMeshTrees.
        tree.temporaryDistance = offset.x * offset.x + offset.z * offset.z;
        // With a mesh distance of 50, a cross-fade of 5 and a billboard distance of 2000, a tree
        // at 52 is still a mesh, one at 60 becomes a billboard and one at 2100 is not drawn.
        if (tree.temporaryDistance < m_SqrFadeEnd)
            m_MeshTrees.push_back(&tree);
        else if (tree.temporaryDistance < m_SqrBillboardDistance)
            m_FarBillboards.push_back(&tree);
    }
}

// --- Drawing ---

void TreeRenderer::ComputeTreeBend(const Vector3f& position, float bend, float time, Matrix4x4f& matrix, Vector4f& wind)
{
    wind = WindManager::ComputeWindForce(AABB(position, Vector3f(0, 0, 0)), time);
    // A horizontal axis at right angles to the wind, so that turning about it leans the tree
    // downwind. Wind along (1, 0, 0) gives the axis (0, 0, -1), which tips the top towards
    // positive x.
    Vector3f axis(wind.z, 0.0f, -wind.x);
    float length = Magnitude(axis);
    if (length > 0.00001f)
        axis = axis / length;
    else
    {
        // In still air the axis cannot be normalised without dividing by almost zero. Any axis
        // will do, since the zero length makes the lean angle zero.
        length = 0.0f;
        axis.z = 1.0f;
    }
    // The offset and divisor map noise from -0.69 to 0 and from 0.793 to 1. Time moves the sample
    // point, and the position sets trees apart so that they do not sway in step.
    const float noiseZ = (PerlinNoise(position.z * 0.22f - time * 4.3f, position.z * 9.005f) + 0.69f) / 1.483f;
    const float noiseX = (PerlinNoise(position.x * 0.22f - time * 4.7f, position.x * 9.005f) + 0.69f) / 1.483f;
    const float a = bend * 0.017453292f * wind.w;
    const Quaternionf sway = QuaternionFromEulerAngles(Vector3f(a * noiseX * 0.7f, 0.0f, a * noiseZ * 0.5f));
    // 0.017453292 turns degrees into radians, and a quaternion takes half the angle. A bend of 1
    // in wind of length 1 leans by 7 degrees, so 3.5 degrees enter the sine and cosine.
    const float half = bend * 7.0f * 0.017453292f * length * 0.5f;
    const Quaternionf lean(axis.x * std::sin(half), axis.y * std::sin(half), axis.z * std::sin(half), std::cos(half));
    matrix = RotationMatrix4x4FromQuaternion(lean * sway);
}

// Fills the shared property block with the camera axes of the imposter images and the view
// distances. The two billboard factors ride along in the w components of the up and position
// vectors. Imposters must be up to date by then, and the block must be handed to the billboards
// before QueueMeshTrees clears it.
void TreeRenderer::SetupBillboardProperties(const Vector3f& cameraPosition)
{
    static const StaticPropertyName kRight("_TreeBillboardCameraRight"), kUp("_TreeBillboardCameraUp"),
        kFront("_TreeBillboardCameraFront"), kPos("_TreeBillboardCameraPos"), kDistances("_TreeBillboardDistances");
    m_Properties.Clear();
    const Matrix4x4f& m = m_Imposter->GetCameraMatrix();
    float c = 0.0f, v = 0.0f;
    m_Imposter->GetBillboardFactors(c, v);
    m_Properties.AddVector(kRight, Vector4f(m.Get(0, 0), m.Get(1, 0), m.Get(2, 0), 0.0f));
    m_Properties.AddVector(kUp, Vector4f(m.Get(0, 1), m.Get(1, 1), m.Get(2, 1), v));
    m_Properties.AddVector(kFront, Vector4f(m.Get(0, 2), m.Get(1, 2), m.Get(2, 2), 0.0f));
    m_Properties.AddVector(kPos, Vector4f(cameraPosition.x, cameraPosition.y, cameraPosition.z, c));
    m_Properties.AddVector(kDistances, Vector4f(m_SqrBillboardDistance, 0, 0, 0));
}

void TreeRenderer::QueueTreeMesh(Camera* camera, Mesh& mesh, const Vector3f& position, Material* material, int subMesh,
                                 int layer, bool shadows, float widthScale, float heightScale)
{
    Matrix4x4f matrix;
    matrix.MakeTranslation(position);
    AABB bounds = mesh.GetBounds();
    // The matrix only translates, and the scale reaches the shader as a property, so the bounds
    // are scaled here by hand. Moving the centre keeps the base in place: a centre and extent of 5
    // at height scale 2 both become 10, and the base stays at 0.
    bounds.m_Center.y += bounds.m_Extent.y * (heightScale - 1.0f);
    bounds.m_Extent = Scale(bounds.m_Extent, Vector3f(widthScale, heightScale, widthScale));
    IntermediateRenderer* renderer =
        IntermediateRenderer::Create(matrix, &mesh, bounds, material, layer, shadows, shadows, subMesh);
    if (renderer == nullptr)
        return;
    renderer->SetPropertyBlock(m_Properties);
    renderer->SetLightmapIndex(m_LightmapIndex != -1 ? 254 : -1);
    AddIntermediateRenderer(renderer, camera);
}

void TreeRenderer::QueueMeshTrees(Camera* camera, const std::vector<TreeInstance*>& trees,
                                  const Vector3f& cameraForward, int layer, bool shadowPass)
{
    static const StaticPropertyName kBendTree("_TerrainEngineBendTree"), kColor("_Color"), kCutoff("_Cutoff"),
        kScale("_Scale"), kSquashNormal("_SquashPlaneNormal"), kSquashAmount("_SquashAmount"), kWind("_Wind");
    const float time = TimeSinceLevelLoad();
    float c = 0.0f, v = 0.0f;
    m_Imposter->GetBillboardFactors(c, v);
    const float fadeEnd = std::sqrt(m_SqrFadeEnd);
    for (TreeInstance* tree : trees)
    {
        const TreePrototypeRenderData& data = m_Database->GetRenderData()[tree->index];
        // The render data stores an instance ID rather than a pointer, so a mesh that can no
        // longer be resolved skips the tree.
        Mesh* mesh = PPtr<Mesh>(data.mesh);
        if (mesh == nullptr)
            continue;
        const Vector3f p = WorldPosition(*tree);
        float fade = 1.0f;
        if (!shadowPass && std::fabs(m_CrossFade) >= 0.000001f)
        {
            // Smooth step across the fade zone. With a mesh distance of 50 and a cross-fade of 5
            // the zone ends at 55: a tree at 52.5 gives s 0.5 and fade 0.5, and one at 50 or
            // nearer gives 1. The test above keeps a zero cross-fade out of the division.
            const float s = std::clamp((fadeEnd - std::sqrt(tree->temporaryDistance)) / m_CrossFade, 0.0f, 1.0f);
            fade = s * s * (3.0f - 2.0f * s);
        }
        // Flattening stops at 4 percent of the depth. A fade of 0.5 gives 0.52, and a fade of 0
        // gives 0.04.
        const float squash = shadowPass ? 1.0f : fade + (1.0f - fade) * 0.04f;
        // A tree in the fade zone gets no shadow flags. In the shadow pass fade stays 1, so the
        // flags are set.
        const bool shadows = fade >= 1.0f;
        if (!shadowPass)
            m_MeshTreeDraws.push_back(Vector4f(squash, shadows ? 1.0f : 0.0f, 0, 0));
        Matrix4x4f bend;
        Vector4f wind;
        // Scaling the bend by the fade straightens the tree as it nears the point where a
        // billboard takes over.
        ComputeTreeBend(p, data.bendFactor * fade, time, bend, wind);
        const ColorRGBA tint = TreeTint(*tree);
        // Sub-meshes without a material and materials without a sub-mesh are left out. A prototype
        // whose setup failed has no materials and draws nothing.
        const int count = std::min(int(data.materials.size()), mesh->GetSubMeshCount());
        for (int i = 0; i < count; ++i)
        {
            // One block serves all draws, so values of the previous sub-mesh or pass must not
            // linger.
            m_Properties.Clear();
            m_Properties.AddMatrix(kBendTree, bend);
            if (shadowPass)
            {
                m_Properties.AddFloat(kCutoff, 0.525f);
                m_Properties.AddVector(kSquashNormal, Vector4f(0, 0, 0, 0));
            }
            else
            {
                m_Properties.AddColor(kColor, data.materialColors[i] * tint);
                // Turns the stored reciprocal back into the material's cutoff: 2 becomes 0.25.
                m_Properties.AddFloat(kCutoff, 0.5f / data.halfOverCutoff[i]);
                m_Properties.AddVector(kSquashNormal, Vector4f(cameraForward.x, cameraForward.y, cameraForward.z,
                                                               data.treeWidth * tree->widthScale * 0.5f * v));
            }
            m_Properties.AddVector(kScale, Vector4f(tree->widthScale, tree->heightScale, tree->widthScale, 1.0f));
            m_Properties.AddFloat(kSquashAmount, squash);
            m_Properties.AddVector(kWind, wind);
            QueueTreeMesh(camera, *mesh, p, data.materials[i], i, layer, shadows, tree->widthScale, tree->heightScale);
        }
    }
}

// Takes the view from the camera and hands over to the overload below. Without a transform the
// view is from the origin along positive z.
void TreeRenderer::Render(Camera& camera, Light* const* lights, int lightCount, float meshDistance,
                          float billboardDistance, float crossFade, int maxMeshTrees, int layer)
{
    const Transform* transform = camera.GetGameObject().FindComponent<Transform>();
    const Vector3f position = transform != nullptr ? transform->GetPosition() : Vector3f(0, 0, 0);
    const Vector3f forward =
        transform != nullptr ? transform->TransformDirection(Vector3f(0, 0, 1)) : Vector3f(0, 0, 1);
    // The images must be refreshed first, because the overload below reads the imposter's camera
    // matrix and billboard factors.
    if (m_Imposter != nullptr)
        m_Imposter->UpdateImposters(camera);
    Render(&camera, position, forward, camera.GetWorldToClipMatrix(), lights, lightCount, meshDistance,
           billboardDistance, crossFade, maxMeshTrees, layer);
}

void TreeRenderer::Render(Camera* camera, const Vector3f& cameraPosition, const Vector3f& cameraForward,
                          const Matrix4x4f& worldToClip, Light* const* lights, int lightCount, float meshDistance,
                          float billboardDistance, float crossFade, int maxMeshTrees, int layer)
{
    // Cleared even when there is nothing to draw, so that it does not keep the entries of an
    // earlier frame.
    m_MeshTreeDraws.clear();
    if (m_Database == nullptr || m_Root == nullptr)
        return;
    // Meshes cannot reach beyond the billboards: a mesh distance of 100 with a billboard distance
    // of 80 becomes 80 and leaves no room for a cross-fade. Limiting this first also keeps the
    // upper bound of the clamp below from being negative.
    meshDistance = std::min(meshDistance, billboardDistance);
    crossFade = std::clamp(crossFade, 0.0f, billboardDistance - meshDistance);
    m_SqrBillboardDistance = billboardDistance * billboardDistance;
    m_SqrMeshDistance = meshDistance * meshDistance;
    m_CrossFade = crossFade;
    m_SqrFadeEnd = (meshDistance + crossFade) * (meshDistance + crossFade);
    m_CameraPosition = cameraPosition;
    Plane planes[6];
    ExtractProjectionPlanes(worldToClip, planes);

    // The cells listed in the last frame are marked -1, CollectTrees sets those it lists again to
    // 1, and whatever is still -1 afterwards loses its mesh. Cached meshes thus exist only for
    // cells in current use.
    std::vector<TreeCell*> previous;
    previous.swap(m_CellBillboards);
    for (TreeCell* cell : previous)
        if (cell->billboardState == 1)
            cell->billboardState = -1;
    m_MeshTrees.clear();
    m_FarBillboards.clear();
    CollectTrees(*m_Root, planes);
    for (TreeCell* cell : previous)
        if (cell->billboardState == -1)
        {
            DestroyMesh(cell->billboardMesh);
            cell->billboardState = 0;
        }

    SortFarthestFirst(m_MeshTrees);
    // A negative maximum means no limit. The list starts with the farthest trees, so with 70 trees
    // and a maximum of 50 the 20 farthest become billboards.
    if (maxMeshTrees >= 0 && int(m_MeshTrees.size()) > maxMeshTrees)
    {
        const std::size_t extra = m_MeshTrees.size() - std::size_t(maxMeshTrees);
        m_FarBillboards.insert(m_FarBillboards.end(), m_MeshTrees.begin(), m_MeshTrees.begin() + extra);
        m_MeshTrees.erase(m_MeshTrees.begin(), m_MeshTrees.begin() + extra);
    }
    // Has to follow the move above, because the moved trees were appended behind the others.
    SortFarthestFirst(m_FarBillboards);

    static const StaticPropertyName kLightDirections[4] = {
        StaticPropertyName("_TerrainTreeLightDirections0"), StaticPropertyName("_TerrainTreeLightDirections1"),
        StaticPropertyName("_TerrainTreeLightDirections2"), StaticPropertyName("_TerrainTreeLightDirections3")};
    static const StaticPropertyName kLightColors[4] = {
        StaticPropertyName("_TerrainTreeLightColors0"), StaticPropertyName("_TerrainTreeLightColors1"),
        StaticPropertyName("_TerrainTreeLightColors2"), StaticPropertyName("_TerrainTreeLightColors3")};
    // At most four lights are used, and a negative count is taken as none.
    const int used = std::min(std::max(lightCount, 0), 4);
    if (GlobalPropertySheet != nullptr)
        for (int i = 0; i < 4; ++i)
        {
            if (i >= used || lights[i] == nullptr)
            {
                // Property values are global and outlive the frame, so an unused slot is set to
                // black lest a light from an earlier call keep shining.
                GlobalPropertySheet->SetVector(kLightColors[i], Vector4f(0, 0, 0, 0));
                continue;
            }
            const Transform* transform = lights[i]->GetGameObject().FindComponent<Transform>();
            const Vector3f f =
                transform != nullptr ? transform->TransformDirection(Vector3f(0, 0, 1)) : Vector3f(0, 0, 1);
            const ColorRGBA color = lights[i]->GetColor() * lights[i]->GetIntensity();
            // The forward direction is negated so that the vector points from the tree towards the
            // light.
            GlobalPropertySheet->SetVector(kLightDirections[i], Vector4f(-f.x, -f.y, -f.z, 0.0f));
            GlobalPropertySheet->SetVector(kLightColors[i], Vector4f(color.r, color.g, color.b, color.a));
        }
    if (HasGfxDevice())
        if (const RenderSettings* settings = RenderSettings::Instance())
            CurrentGfxDevice().SetAmbientColor(settings->GetAmbientLight().GetPtr());

    // The properties are set once here and shared by the cell billboards and the far billboards
    // below.
    SetupBillboardProperties(cameraPosition);
    Matrix4x4f identity;
    identity.SetIdentity();
    for (TreeCell* cell : m_CellBillboards)
    {
        IntermediateRenderer* renderer =
            IntermediateRenderer::Create(identity, cell->billboardMesh, m_BillboardMaterial, layer, true, true, 0);
        if (renderer == nullptr)
            continue;
        renderer->SetPropertyBlock(m_Properties);
        AddIntermediateRenderer(renderer, camera);
    }

    // Far billboards in meshes of at most kMaxTreesPerBillboardMesh trees, which 16-bit indices can address.
    const int farCount = int(m_FarBillboards.size());
    // Rounds up, so a remainder gets a mesh of its own and an empty list needs none.
    const int meshCount = (farCount + kMaxTreesPerBillboardMesh - 1) / kMaxTreesPerBillboardMesh;
    // The pool of meshes grows with demand and is kept between frames. Meshes beyond meshCount
    // stay allocated but are not queued.
    while (int(m_FarMeshes.size()) < meshCount)
    {
        Mesh* mesh = NewResetObject<Mesh>(kMemTerrain);
        mesh->AwakeObject(kAwakeFromCode);
        mesh->SetHideFlags(4);
        m_FarMeshes.push_back(mesh);
    }
    for (int m = 0; m < meshCount; ++m)
    {
        const int first = m * kMaxTreesPerBillboardMesh;
        const int count = std::min(int(kMaxTreesPerBillboardMesh), farCount - first);
        m_FarMeshes[m]->Clear();
        BuildBillboardMesh(*m_FarMeshes[m], m_FarBillboards.data() + first, count, true);
        IntermediateRenderer* renderer =
            IntermediateRenderer::Create(identity, m_FarMeshes[m], m_BillboardMaterial, layer, true, true, 0);
        if (renderer == nullptr)
            continue;
        renderer->SetPropertyBlock(m_Properties);
        AddIntermediateRenderer(renderer, camera);
    }

    // Comes last because it overwrites the property block the billboards were queued with.
    QueueMeshTrees(camera, m_MeshTrees, cameraForward, layer, false);
}

void TreeRenderer::InvalidateImposters()
{
    if (m_Imposter != nullptr)
        m_Imposter->InvalidateImposters();
}

// --- Shadow casters ---

void TreeRenderer::CollectShadowCasters(TreeCell& cell, const Plane* frustum, const Plane* casterPlanes,
                                        int casterPlaneCount, std::vector<TreeInstance*>& selected)
{
    // Here m_SqrMeshDistance holds the squared shadow distance set by RenderShadowCasters, not the
    // mesh distance of Render.
    if (SqrDistanceXZ(m_CameraPosition, cell.bounds) > m_SqrMeshDistance ||
        SqrDistanceToAABB(m_CameraPosition, cell.bounds) > m_SqrBillboardDistance)
        return;
    if (!cell.IsLeaf())
    {
        const bool cameraLeft = Dot(cell.planeNormal, m_CameraPosition) + cell.planeDistance > 0.0f;
        CollectShadowCasters(cameraLeft ? *cell.right : *cell.left, frustum, casterPlanes, casterPlaneCount, selected);
        CollectShadowCasters(cameraLeft ? *cell.left : *cell.right, frustum, casterPlanes, casterPlaneCount, selected);
        return;
    }
    for (TreeInstance& tree : cell.trees)
    {
        if (!HasRenderData(tree))
            continue;
        const Vector3f p = WorldPosition(tree);
        const Vector3f offset = p - m_CameraPosition;
        tree.temporaryDistance = offset.x * offset.x + offset.z * offset.z;
        const AABB& local = m_Database->GetRenderData()[tree.index].bounds;
        const Vector3f scale(tree.widthScale, tree.heightScale, tree.widthScale);
        const AABB world(p + Scale(local.m_Center, scale), Scale(local.m_Extent, scale));
        // Trees inside the view are left out because Render queues those with shadow flags of
        // their own. What remains are trees outside it whose shadows may still fall into it.
        if (tree.temporaryDistance < m_SqrBillboardDistance &&
            BoundsInsidePlanes(world, casterPlanes, casterPlaneCount) && !BoundsInsideFrustum(world, frustum))
            selected.push_back(&tree);
    }
}

int TreeRenderer::RenderShadowCasters(Light& light, Camera& camera, float distance, int maxMeshTrees, int layer)
{
    const Transform* cameraTransform = camera.GetGameObject().FindComponent<Transform>();
    const Transform* lightTransform = light.GetGameObject().FindComponent<Transform>();
    const Vector3f position = cameraTransform != nullptr ? cameraTransform->GetPosition() : Vector3f(0, 0, 0);
    Vector3f direction =
        lightTransform != nullptr ? lightTransform->TransformDirection(Vector3f(0, 0, 1)) : Vector3f(0, 0, 1);
    // A point or spot light shines from its position: towards the camera's view from there.
    if (light.GetType() != 1 && lightTransform != nullptr)
        direction = position - lightTransform->GetPosition();
    return RenderShadowCasters(&camera, position, camera.GetWorldToClipMatrix(), direction, distance, maxMeshTrees,
                               layer);
}

// Queues the trees outside the view that can cast shadows into it and returns how many were
// selected. The billboard distance is not a parameter: the value left by the last Render applies.
int TreeRenderer::RenderShadowCasters(Camera* camera, const Vector3f& cameraPosition, const Matrix4x4f& worldToClip,
                                      const Vector3f& lightDirection, float distance, int maxMeshTrees, int layer)
{
    if (m_Database == nullptr || m_Root == nullptr)
        return 0;
    // Shares the field with Render, which sets it anew on its next call.
    m_SqrMeshDistance = distance * distance;
    m_CameraPosition = cameraPosition;
    Plane frustum[6];
    ExtractProjectionPlanes(worldToClip, frustum);
    // Casters outside a side of the view can shadow it only when the light crosses that side inwards: the sides it
    // crosses outwards bound the casters.
    Plane casterPlanes[6];
    int casterPlaneCount = 0;
    // The plane normals point into the view. For light shining straight down, the bottom plane
    // with normal (0, 1, 0) gives -1 and is kept, which rejects trees below the view. The top
    // plane gives 1 and is dropped, so trees above the view remain candidates.
    for (const Plane& plane : frustum)
        if (Dot(plane.normal, lightDirection) <= 0.0f)
            casterPlanes[casterPlaneCount++] = plane;

    std::vector<TreeInstance*> selected;
    CollectShadowCasters(*m_Root, frustum, casterPlanes, casterPlaneCount, selected);
    SortFarthestFirst(selected);
    // Drops the farthest trees, which head the list. Unlike in Render they are not turned into
    // billboards.
    if (maxMeshTrees >= 0 && int(selected.size()) > maxMeshTrees)
        selected.erase(selected.begin(), selected.begin() + (selected.size() - std::size_t(maxMeshTrees)));
    SetupBillboardProperties(cameraPosition);
    QueueMeshTrees(camera, selected, Vector3f(0, 0, 1), layer, true);
    return int(selected.size());
}
