/*
 * Edits the density grid of a terrain and turns its detail prototypes into geometry that shares
 * one atlas. ForEachPatchInRect splits a terrain-wide sample rectangle into cell ranges per patch;
 * inside a patch, the position of a layer in layerIndices selects its run of bytes in
 * numberOfObjects, so both arrays have to change together. RefreshPrototypes collects a texture
 * per prototype, takes over the atlas from SetupPreloadTextureAtlasData or packs one, and then
 * moves the uvs into the atlas rectangles. ValidateLoadedData checks patches against prototypes,
 * so both must be loaded before it runs.
 */
#include "Runtime/Terrain/DetailDatabase.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Renderer/Renderer.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GfxDevice/StaticPropertyName.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureAtlas.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Graphics/TextureSettings.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <initializer_list>

namespace
{
template <class T> void AssignList(dynamic_array<T>& to, std::initializer_list<T> values)
{
    to.assign(values.begin(), values.end());
}
// Copies one element at a time, so the source needs no more than an iterator with !=, ++ and *;
// the mesh channel iterators are passed in this way.
template <class T, class Iterator> void AssignRange(dynamic_array<T>& to, Iterator first, Iterator last)
{
    to.clear();
    for (; first != last; ++first)
        to.push_back(*first);
}
template <class T> void AssignCount(dynamic_array<T>& to, int count, const T& value)
{
    to.clear();
    for (int i = 0; i < count; ++i)
        to.push_back(value);
}
} // namespace

// ID 0 answers false without a lookup. DetailPrototype::Transfer relies on the answer to choose
// between mesh and quad for version 1 data.
bool DetailPrototypeObjectResolves(SInt32 instanceID)
{
    return instanceID != 0 && DereferencePPtr(instanceID) != nullptr;
}

DetailDatabase::DetailDatabase(TerrainData* owner, TreeDatabase* trees)
    : m_Owner(owner), m_TreeDatabase(trees), m_Patches(STLAllocator<DetailPatch>(kMemTerrain)),
      m_DetailPrototypes(STLAllocator<DetailPrototype>(kMemTerrain)), m_RandomRotations(kMemTerrain),
      m_PreloadTextureAtlasData(kMemTerrain), m_AtlasLayout(kMemTerrain)
{
}

DetailDatabase::~DetailDatabase()
{
    // The atlas is held by a raw pointer and belongs to this object, so it has to be destroyed
    // here.
    if (m_AtlasTexture != nullptr)
        DestroyObjectImmediately(m_AtlasTexture);
}

// --- Density layers ---

void DetailDatabase::SetDetailResolution(int resolution, int resolutionPerPatch)
{
    // The count comes from the clamped patch size, so the resolution asked for is kept (and a size of 0 cannot
    // divide), and the grid is bounded so a script value cannot allocate without limit.
    m_PatchSamples = std::clamp(resolutionPerPatch, int(kMinPatchSamples), int(kMaxPatchSamples));
    // Integer division drops a partial patch: resolution 100 with 16 samples per patch gives 6
    // patches, or 96 samples a side. With 16 samples the upper bound is 4096 / 16 = 256 patches; a
    // negative resolution gives 0.
    m_PatchCount = std::clamp(resolution / m_PatchSamples, 0, kMaxDetailResolution / m_PatchSamples);
    // Clearing first makes every patch a new, empty one; resizing alone would keep old patches
    // whose byte runs were laid out for the former patch size.
    m_Patches.clear();
    m_Patches.resize(std::size_t(m_PatchCount) * m_PatchCount);
}

// Needs at least one patch, because with a count of 0 the clamps below would get an upper bound of
// -1; the callers return before that. The ranges given to visit are half open. With S = 8, xBase =
// 5 and totalWidth = 6, patch 0 gets cells 5 to 8 and patch 1 gets cells 0 to 3.
template <class Visit>
void DetailDatabase::ForEachPatchInRect(int xBase, int yBase, int totalWidth, int totalHeight, Visit visit) const
{
    const SInt64 S = m_PatchSamples, last = m_PatchCount - 1;
    // Widened to 64 bits before adding, so a large base plus a large width cannot overflow int.
    const SInt64 xEnd = SInt64(xBase) + totalWidth, yEnd = SInt64(yBase) + totalHeight;
    const SInt64 px0 = std::clamp<SInt64>(xBase / S, 0, last), px1 = std::clamp<SInt64>(xEnd / S, 0, last);
    const SInt64 py0 = std::clamp<SInt64>(yBase / S, 0, last), py1 = std::clamp<SInt64>(yEnd / S, 0, last);
    for (SInt64 py = py0; py <= py1; ++py)
    {
        const int y0 = int(std::clamp<SInt64>(yBase - py * S, 0, S - 1));
        // An end that falls exactly on a patch border also selects the patch behind it, where this
        // becomes 0 and the empty range is skipped. For S = 8 and an end of 16, patch 2 gets 16 -
        // 16 = 0.
        const int y1 = int(std::clamp<SInt64>(yEnd - py * S, 0, S));
        if (y0 >= y1)
            continue;
        for (SInt64 px = px0; px <= px1; ++px)
        {
            const int x0 = int(std::clamp<SInt64>(xBase - px * S, 0, S - 1));
            const int x1 = int(std::clamp<SInt64>(xEnd - px * S, 0, S));
            if (x0 < x1)
                visit(int(px), int(py), x0, x1, y0, y1);
        }
    }
}

// Works on whole patches: a layer counts as soon as an overlapped patch lists it, even if its
// cells inside the rectangle are all zero.
int DetailDatabase::GetSupportedLayers(int xBase, int yBase, int totalWidth, int totalHeight, int* indices) const
{
    if (m_PatchCount <= 0)
    {
        ErrorString("Terrain has zero detail resolution");
        return 0;
    }
    const int prototypeCount = int(m_DetailPrototypes.size());
    dynamic_array<UInt8> used(kMemTempAlloc);
    // At least 256 entries, so any byte found in layerIndices is a valid subscript even when fewer
    // prototypes exist. The loop below stops at prototypeCount, which leaves out indices without a
    // prototype.
    used.resize_zeroed(std::max(prototypeCount, kMaxLayerIndex + 1));
    ForEachPatchInRect(xBase, yBase, totalWidth, totalHeight,
                       [&](int px, int py, int, int, int, int)
                       {
                           for (UInt8 layer : GetPatch(px, py).layerIndices)
                               used[layer] = 1;
                       });
    int count = 0;
    for (int i = 0; i < prototypeCount; ++i)
    {
        if (!used[i])
            continue;
        if (indices != nullptr)
            indices[count] = i;
        ++count;
    }
    return count;
}

void DetailDatabase::GetLayer(int xBase, int yBase, int totalWidth, int totalHeight, int layer, int* map) const
{
    if (m_PatchCount <= 0)
    {
        ErrorString("Terrain has zero detail resolution");
        return;
    }
    const int S = m_PatchSamples;
    ForEachPatchInRect(xBase, yBase, totalWidth, totalHeight,
                       [&](int px, int py, int x0, int x1, int y0, int y1)
                       {
                           const DetailPatch& patch = GetPatch(px, py);
                           // The comparison is made as int, so a layer outside 0 to 255 matches
                           // nothing and map stays untouched.
                           const auto found = std::find(patch.layerIndices.begin(), patch.layerIndices.end(), layer);
                           if (found == patch.layerIndices.end())
                               return;
                           const UInt8* bytes =
                               patch.numberOfObjects.data() + (found - patch.layerIndices.begin()) * S * S;
                           for (int y = y0; y < y1; ++y)
                               for (int x = x0; x < x1; ++x)
                               {
                                   // Back from patch cell to terrain sample, then relative to the
                                   // rectangle. With S = 8, xBase = 5 and totalWidth = 6, cell 2
                                   // of patch 1 is sample 10 and lands in column 5, the last of
                                   // its row.
                                   const SInt64 X = SInt64(px) * S + x, Y = SInt64(py) * S + y;
                                   map[(Y - yBase) * totalWidth + (X - xBase)] = bytes[y * S + x];
                               }
                       });
}

void DetailDatabase::SetLayers(int xBase, int yBase, int totalWidth, int totalHeight, int layer, const int* map)
{
    // Layer indices are stored as bytes: a larger index would land in another layer.
    if (layer < 0 || layer >= int(m_DetailPrototypes.size()) || layer > kMaxLayerIndex)
    {
        ErrorString("Detail index out of bounds in DetailDatabase.SetLayers");
        return;
    }
    if (m_PatchCount <= 0)
    {
        ErrorString("Terrain has zero detail resolution");
        return;
    }
    const int S = m_PatchSamples, layerBytes = S * S;
    ForEachPatchInRect(xBase, yBase, totalWidth, totalHeight,
                       [&](int px, int py, int x0, int x1, int y0, int y1)
                       {
                           DetailPatch& patch = GetPatchForWriting(px, py);
                           auto found = std::find(patch.layerIndices.begin(), patch.layerIndices.end(), UInt8(layer));
                           // For a layer the patch does not list yet, this equals the old layer
                           // count, which is exactly the slot that the appended index and its
                           // zeroed run take.
                           const int ordinal = int(found - patch.layerIndices.begin());
                           if (found == patch.layerIndices.end())
                           {
                               patch.layerIndices.push_back(UInt8(layer));
                               patch.numberOfObjects.resize_zeroed(patch.numberOfObjects.size() + layerBytes);
                           }
                           // Fetched after the possible growth above, since resizing can move the
                           // buffer.
                           UInt8* bytes = patch.numberOfObjects.data() + ordinal * layerBytes;
                           for (int y = y0; y < y1; ++y)
                               for (int x = x0; x < x1; ++x)
                               {
                                   const SInt64 X = SInt64(px) * S + x, Y = SInt64(py) * S + y;
                                   const UInt8 value =
                                       UInt8(std::clamp(map[(Y - yBase) * totalWidth + (X - xBase)], 0, 255));
                                   // Writing the value already stored does not mark the patch, so
                                   // dirty means that a density really changed.
                                   if (bytes[y * S + x] != value)
                                   {
                                       bytes[y * S + x] = value;
                                       patch.dirty = true;
                                   }
                               }
                           // The whole run is summed, not just the written cells, because
                           // densities outside the rectangle keep the layer alive. The largest
                           // sum, 1000 x 1000 x 255 = 255,000,000, fits an int.
                           int sum = 0;
                           for (int i = 0; i < layerBytes; ++i)
                               sum += bytes[i];
                           if (sum == 0)
                           {
                               // Bytes and index are removed at the same ordinal, so the later
                               // layers move down by one in both arrays and still match.
                               patch.numberOfObjects.erase(bytes, bytes + layerBytes);
                               patch.layerIndices.erase(patch.layerIndices.begin() + ordinal);
                           }
                       });
    // Users are told while the dirty flags are still set, so they can ask IsPatchDirty which
    // patches to rebuild; resetting first would hide the change from them.
    if (m_Owner != nullptr)
        m_Owner->UpdateUsers(kTerrainChangedDetailLayers);
    ResetDirtyDetails();
}

void DetailDatabase::ResetDirtyDetails()
{
    for (DetailPatch& patch : m_Patches)
        patch.dirty = false;
}

void DetailDatabase::ValidateLoadedData(SInt32 contextID)
{
    bool damaged = false;
    if (m_PatchSamples < kMinPatchSamples || m_PatchSamples > kMaxPatchSamples || m_PatchCount < 0 ||
        m_PatchCount > kMaxDetailResolution / std::max(m_PatchSamples, 1) ||
        m_Patches.size() != std::size_t(m_PatchCount) * m_PatchCount)
    {
        // Without a matching count the patches cannot be assigned to grid positions, so the whole
        // grid goes. The patch size is still brought into range because layerBytes is derived from
        // it below.
        damaged = true;
        m_PatchSamples = std::clamp(m_PatchSamples, int(kMinPatchSamples), int(kMaxPatchSamples));
        m_PatchCount = 0;
        m_Patches.clear();
    }
    const std::uint32_t layerBytes = std::uint32_t(m_PatchSamples * m_PatchSamples);
    const int prototypeCount = int(m_DetailPrototypes.size());
    for (DetailPatch& patch : m_Patches)
    {
        patch.dirty = false;
        // Keep the layers whose index and bytes are sound, in order, and drop the rest.
        dynamic_array<UInt8> indices(kMemTerrain), bytes(kMemTerrain);
        for (std::uint32_t k = 0; k < patch.layerIndices.size(); ++k)
        {
            // A layer needs an existing prototype, a complete run of bytes and no earlier entry
            // with the same index. With 64 bytes per layer, two listed layers and 100 stored
            // bytes, the first needs 64 and stays, while the second needs 128 and is dropped.
            const bool sound = patch.layerIndices[k] < prototypeCount &&
                               (k + 1) * SInt64(layerBytes) <= SInt64(patch.numberOfObjects.size()) &&
                               std::find(indices.begin(), indices.end(), patch.layerIndices[k]) == indices.end();
            if (!sound)
                continue;
            indices.push_back(patch.layerIndices[k]);
            const UInt8* from = patch.numberOfObjects.data() + k * layerBytes;
            bytes.insert(bytes.end(), from, from + layerBytes);
        }
        // Layers are kept in order and unchanged, so equal sizes mean that nothing was dropped.
        // The byte comparison also catches surplus bytes behind the last listed layer.
        if (indices.size() != patch.layerIndices.size() || bytes.size() != patch.numberOfObjects.size())
        {
            damaged = true;
            patch.layerIndices = indices;
            patch.numberOfObjects = bytes;
        }
    }
    if (damaged)
        TAVIX_LOG_AT("Terrain detail layers are damaged; the unusable ones were dropped.", kError, contextID);
}

// --- Prototypes and atlas ---

void DetailDatabase::SetDetailPrototypes(const DetailPrototype* prototypes, int count)
{
    m_DetailPrototypes.assign(prototypes, prototypes + std::max(count, 0));
    // Geometry and atlas are rebuilt before the users are told, so that they do not read
    // prototypes with empty geometry. A negative count is treated as 0.
    RefreshPrototypes();
    if (m_Owner != nullptr)
        m_Owner->UpdateUsers(kTerrainChangedTreePrototypes);
}

void DetailDatabase::RemoveDetailPrototype(int)
{
    ErrorString("only implemented in editor");
}

// The flag starts out true, so the first call builds the geometry even if no one has marked the
// prototypes; RefreshPrototypes clears it on both of its paths.
void DetailDatabase::UpdateDetailPrototypesIfDirty()
{
    if (m_PrototypesDirty)
        RefreshPrototypes();
}

// Fills the prototype's arrays and returns its atlas source in texture; false means the prototype
// cannot be drawn. The caller must have emptied the arrays, since the quad path leaves normals
// alone. A mesh prototype may succeed with a null texture.
bool DetailDatabase::RefreshPrototypeGeometry(DetailPrototype& prototype, Texture2D*& texture)
{
    texture = nullptr;
    if (prototype.usePrototypeMesh == 0)
    {
        Texture2D* source = prototype.prototypeTexture;
        if (source == nullptr)
            return false;
        // Corners run from foot left over top left and top right to foot right; colors and uvs
        // below use the same order, and the two triangles share the diagonal between corners 0 and
        // 2.
        AssignList<Vector3f>(prototype.vertices, {Vector3f(-0.5f, 0, 0), Vector3f(-0.5f, 1, 0), Vector3f(0.5f, 1, 0),
                                                  Vector3f(0.5f, 0, 0)});
        // Dark and transparent at the foot, white and opaque at the top.
        AssignList<ColorRGBA32>(prototype.colors, {ColorRGBA32(160, 160, 160, 0), ColorRGBA32(255, 255, 255, 255),
                                                   ColorRGBA32(255, 255, 255, 255), ColorRGBA32(160, 160, 160, 0)});
        AssignList<Vector2f>(prototype.uvs, {Vector2f(0, 0), Vector2f(0, 1), Vector2f(1, 1), Vector2f(1, 0)});
        AssignList<UInt16>(prototype.triangles, {0, 1, 2, 2, 3, 0});
        texture = source;
        return true;
    }
    GameObject* object = prototype.prototype;
    if (object == nullptr)
        return false;
    Renderer* renderer = object->FindComponent<Renderer>();
    // Exactly one material is accepted, as each prototype has a single texture and a single atlas
    // rectangle.
    if (renderer == nullptr || renderer->GetMaterialCount() != 1)
        return false;
    Material* material = renderer->GetMaterial(0);
    MeshFilter* filter = object->FindComponent<MeshFilter>();
    Mesh* mesh = filter != nullptr ? static_cast<Mesh*>(filter->GetSharedMesh()) : nullptr;
    if (material == nullptr || mesh == nullptr || mesh->GetVertexCount() < 1 ||
        !mesh->HasChannel(kVertexChannelTexCoord0) || mesh->GetIndexBuffer().empty())
        return false;
    Mesh::TemporaryIndexContainer indices(kMemTempAlloc);
    mesh->GetTriangles(indices);
    const int vertexCount = mesh->GetVertexCount();
    AssignRange(prototype.vertices, mesh->GetVertexBegin(), mesh->GetVertexEnd());
    AssignRange(prototype.uvs, mesh->GetUvBegin(0), mesh->GetUvEnd(0));
    // Missing colors become opaque white and missing normals point up, so both arrays have one
    // entry per vertex whatever channels the mesh has.
    if (mesh->HasChannel(kVertexChannelColor))
        AssignRange(prototype.colors, mesh->GetColorBegin(), mesh->GetColorEnd());
    else
        AssignCount(prototype.colors, vertexCount, ColorRGBA32(255, 255, 255, 255));
    if (mesh->HasChannel(kVertexChannelNormal))
        AssignRange(prototype.normals, mesh->GetNormalBegin(), mesh->GetNormalEnd());
    else
        AssignCount(prototype.normals, vertexCount, Vector3f(0, 1, 0));
    prototype.triangles.clear();
    for (UInt32 index : indices)
        prototype.triangles.push_back(UInt16(index));
    static const StaticPropertyName kMainTex("_MainTex");
    // The cast gives null when the material's main texture is of another kind or not set; the
    // geometry is still accepted.
    texture = dynamic_cast<Texture2D*>(material->GetTexture(kMainTex));
    return true;
}

// Overwrites the uvs in place, so it may run only once after the geometry was refreshed; a second
// pass would shrink them again. A rectangle at (0.5, 0) of size 0.25 x 0.5 moves uv (1, 1) to
// (0.75, 0.5).
void DetailDatabase::RemapUvs(const Rectf* rects)
{
    for (std::size_t i = 0; i < m_DetailPrototypes.size(); ++i)
        for (Vector2f& uv : m_DetailPrototypes[i].uvs)
            uv = Vector2f(rects[i].x + rects[i].width * uv.x, rects[i].y + rects[i].height * uv.y);
}

void DetailDatabase::RefreshPrototypes()
{
    const int count = int(m_DetailPrototypes.size());
    dynamic_array<Texture2D*> textures(kMemTempAlloc);
    textures.resize_zeroed(count);
    for (int i = 0; i < count; ++i)
    {
        DetailPrototype& prototype = m_DetailPrototypes[i];
        // Emptied up front so that a prototype switched from mesh to quad does not keep the
        // normals of its old mesh.
        prototype.vertices.clear();
        prototype.normals.clear();
        prototype.uvs.clear();
        prototype.colors.clear();
        prototype.triangles.clear();
        if (!RefreshPrototypeGeometry(prototype, textures[i]))
        {
            prototype.vertices.clear();
            prototype.normals.clear();
            prototype.uvs.clear();
            prototype.colors.clear();
            prototype.triangles.clear();
            textures[i] = nullptr;
        }
    }

    // Rectangles are matched to prototypes by index, so a layout with a different number of
    // entries cannot be used and the atlas is packed anew below.
    if (m_AtlasTexture != nullptr && m_AtlasPreloaded && m_AtlasLayout.size() == std::uint32_t(count))
    {
        // The atlas packed at load from the stored textures: take it over instead of packing again.
        m_AtlasPreloaded = false;
        // SetupPreloadTextureAtlasData leaves hide flags, wrap mode and awakening to this point,
        // where the atlas is taken into use.
        m_AtlasTexture->SetHideFlags(13);
        m_AtlasTexture->SetWrapMode(kTexWrapClamp);
        RemapUvs(m_AtlasLayout.data());
        m_AtlasTexture->AwakeObject(kAwakeLoadFinished);
        m_PrototypesDirty = false;
        return;
    }
    m_AtlasPreloaded = false;
    // An existing atlas is packed into again, so a refresh does not change the pointer that
    // GetAtlasTexture returns once an atlas exists.
    if (m_AtlasTexture == nullptr)
    {
        m_AtlasTexture = NewResetObject<Texture2D>(kMemTerrain);
        m_AtlasTexture->SetHideFlags(13);
        // A small starting size; without prototypes nothing is packed and a new atlas stays at 2 x
        // 2.
        m_AtlasTexture->InitTexture(2, 2, kTexFormatARGB32, kInitTextureMipMap, 1);
        m_AtlasTexture->SetWrapMode(kTexWrapClamp);
    }
    dynamic_array<Rectf> rects(kMemTempAlloc);
    rects.resize_zeroed(count);
    if (count > 0)
        PackTexturesIntoAtlas(*m_AtlasTexture, kAtlasMaxSize, count, textures.data(), rects.data(), 0, true, false);
    // Prototypes that failed above have no uvs, so their rectangles are not read here.
    RemapUvs(rects.data());
    m_PrototypesDirty = false;
}

void DetailDatabase::SetupPreloadTextureAtlasData()
{
    const int count = int(m_PreloadTextureAtlasData.size());
    if (count == 0)
        return;
    dynamic_array<Texture2D*> textures(kMemTempAlloc);
    for (const PPtr<Texture2D>& entry : m_PreloadTextureAtlasData)
    {
        Texture2D* texture = entry;
        // One missing texture cancels the whole preload, because skipping it would shift every
        // later rectangle to the wrong prototype. Nothing has been changed yet, so an existing
        // atlas survives.
        if (texture == nullptr)
            return;
        textures.push_back(texture);
    }
    if (m_AtlasTexture != nullptr)
        DestroyObjectImmediately(m_AtlasTexture);
    m_AtlasTexture = NewResetObject<Texture2D>(kMemTerrain);
    m_AtlasLayout.clear();
    // One rectangle per stored texture; RefreshPrototypes compares this size with the number of
    // prototypes before it uses the layout.
    m_AtlasLayout.resize_zeroed(count);
    PackTexturesIntoAtlas(*m_AtlasTexture, kAtlasMaxSize, count, textures.data(), m_AtlasLayout.data(), 0, false,
                          false);
    m_AtlasPreloaded = true;
}
