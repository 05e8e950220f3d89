/*
 * Builds one mesh out of several, in two ways. CombineMeshes does the whole job in one call: it
 * checks and totals the items without touching the target's geometry, then clears the target,
 * copies the channels part by part at a running vertex offset, and writes indices shifted by that
 * same offset. Static batching splits the work: one function bakes transformed vertices into the
 * output, and a second fills one submesh per item, using vertex offsets its caller supplies. Both
 * ways take the union of the sources' channels and give vertices of a source that lacks a channel
 * a default value.
 */
#include "Runtime/Filters/Mesh/MeshCombiner.h"

#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Geometry/TriangleStrips.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
// Masks in the form GetAvailableChannels returns. Position has none here because both combiners
// copy it without testing a mask.
constexpr UInt32 kNormalBit = 1u << kVertexChannelNormal;
constexpr UInt32 kColorBit = 1u << kVertexChannelColor;
constexpr UInt32 kUv0Bit = 1u << kVertexChannelTexCoord0;
constexpr UInt32 kUv1Bit = 1u << kVertexChannelTexCoord1;
constexpr UInt32 kTangentBit = 1u << kVertexChannelTangent;

// Weights and bind poses must both be present: a mesh with only one of them does not by itself
// make the combined mesh skinned.
bool IsSkinned(const Mesh& mesh)
{
    return !mesh.GetSkin().empty() && !mesh.GetBindposes().empty();
}

// The matrix's upper 3 x 3 with each axis scaled to unit length: directions turn with it but keep their length
// under uniform scale.
Matrix4x4f DirectionMatrix(const Matrix4x4f& transform)
{
    Matrix4x4f m = transform;
    for (int axis = 0; axis < 3; ++axis)
    {
        // The matrix is stored column by column, so axis 1 starts at float 4. With a uniform scale
        // of 2, a column (0, 2, 0) has length 2 and becomes (0, 1, 0).
        float* column = m.GetPtr() + axis * 4;
        const float length = std::sqrt(column[0] * column[0] + column[1] * column[1] + column[2] * column[2]);
        // An axis scaled to zero stays zero instead of being divided by zero.
        if (length > 0.0f)
            for (int row = 0; row < 3; ++row)
                column[row] /= length;
    }
    return m;
}

// What the first pass learns of the used items.
struct CombineTotals
{
    // Union of the sources' channel masks, which becomes the target's layout.
    UInt32 channels = 0;
    int vertices = 0;
    // Items that have a mesh. Unless the parts are merged, this is the target's submesh count.
    int usedItems = 0;
    // One skinned source is enough to give every vertex of the target an influence.
    bool skinned = false;
    int bindPoses = 0;
    // Goes false at the first list and never back. It selects both the way indices are gathered
    // and the kind of submesh that is written.
    bool allStrips = true;
    UInt32 joinedStripLength = 0;
};

// Appends a strip to a joined strip: when both hold indices, the last index again and the new first (twice when the
// joined length is odd, so every part keeps its winding).
void AppendJoinedStrip(std::vector<UInt16>& joined, const UInt16* strip, UInt32 count, UInt16 offset)
{
    if (count == 0)
        return;
    // The first part that holds indices needs no joint, so a joined strip starts directly with its
    // own indices.
    if (!joined.empty())
    {
        // The parity has to be taken before the joint is added. For example, {0, 1, 2} followed by
        // {0, 1, 2} at offset 3 gives 0 1 2, 2 3 3, 3 4 5: the new part starts at position 6. An
        // even start keeps the winding of its first triangle, and the triangles that span the
        // joint repeat an index and so have no area.
        const bool odd = (joined.size() & 1) != 0;
        joined.push_back(joined.back());
        joined.push_back(UInt16(strip[0] + offset));
        if (odd)
            joined.push_back(UInt16(strip[0] + offset));
    }
    for (UInt32 i = 0; i < count; ++i)
        joined.push_back(UInt16(strip[i] + offset));
}
} // namespace

// Items without a mesh are skipped. A false from the checks leaves the target's vertices and
// indices as they were, while a false from the layout step leaves a target that has already been
// cleared. The matrices are applied only when useMatrices is set.
bool CombineMeshes(const MeshCombineItem* items, int count, Mesh& target, bool mergeSubMeshes, bool useMatrices)
{
    target.ClearSkinCache();

    // --- First pass: the union, the totals and the strip accounting ---
    CombineTotals totals;
    for (int i = 0; i < count; ++i)
    {
        const Mesh* mesh = items[i].mesh;
        if (mesh == nullptr)
            continue;
        // The target is cleared before the sources are read, so as an input it would lose its data
        // before it could be copied.
        if (mesh == &target)
        {
            ErrorStringObject("Output mesh can't be the same as one of the input meshes!", &target);
            return false;
        }
        // The whole vertex array of each item counts, whichever submesh it names. A mesh named by
        // two items is therefore copied twice.
        totals.channels |= mesh->GetAvailableChannels();
        totals.vertices += mesh->GetVertexCount();
        ++totals.usedItems;
        totals.skinned = totals.skinned || IsSkinned(*mesh);
        // Every used mesh's bind poses are appended below, skinned or not, so every one counts.
        totals.bindPoses += int(mesh->GetBindposes().size());
        // Once a list has turned up, the submesh indices of later items are no longer checked
        // here; the second pass checks those of all used items.
        if (!totals.allStrips)
            continue;
        const int subMesh = items[i].subMeshIndex;
        if (subMesh < 0 || subMesh >= mesh->GetSubMeshCount())
        {
            char message[128];
            std::snprintf(message, sizeof(message), "Submesh index out of range: %d!", subMesh);
            ErrorStringObject(message, &target);
            return false;
        }
        const SubMesh& range = mesh->GetSubMeshFast(subMesh);
        if (range.isTriStrip == 0)
        {
            totals.allStrips = false;
            continue;
        }
        if (range.indexCount != 0 && totals.joinedStripLength != 0)
            totals.joinedStripLength += (totals.joinedStripLength & 1) != 0 ? 3 : 2;
        totals.joinedStripLength += range.indexCount;
    }

    // --- Second pass when some part is a list: every part as a triangle list ---
    std::vector<Mesh::TemporaryIndexContainer> lists;
    if (!totals.allStrips)
    {
        for (int i = 0; i < count; ++i)
        {
            const Mesh* mesh = items[i].mesh;
            if (mesh == nullptr)
                continue;
            // Repeated for every item because the first pass stops checking at the first list. It
            // still runs before the target is cleared, so a bad index costs the target nothing.
            if (items[i].subMeshIndex < 0 || items[i].subMeshIndex >= mesh->GetSubMeshCount())
            {
                ErrorStringObject("Submesh index out of range!", &target);
                return false;
            }
            // One list per used item, so the index pass must look them up by its count of used
            // items and not by i.
            lists.emplace_back(TempLabelOf(kMemGeometry));
            mesh->GetTrianglesOfSubMesh(lists.back(), items[i].subMeshIndex);
        }
    }
    // 16-bit indices address no more; past it they would wrap onto the first vertices.
    if (totals.vertices > kMaxCombinedVertices)
    {
        char message[160];
        std::snprintf(message, sizeof(message),
                      "Combined mesh would have %d vertices; a mesh holds at most %d, so nothing was combined.",
                      totals.vertices, kMaxCombinedVertices);
        ErrorStringObject(message, &target);
        return false;
    }

    // --- The target, laid out for the totals ---
    target.Clear();
    if (!target.SetSubMeshCount(mergeSubMeshes ? 1 : totals.usedItems) ||
        !target.ResizeVertices(totals.vertices, totals.channels))
    {
        ErrorStringObject("Combined mesh could not be laid out.", &target);
        return false;
    }

    // --- Channels, item by item at its vertex offset ---
    std::vector<BoneInfluence> skin;
    std::vector<Matrix4x4f> bindPoses;
    // Target vertex at which the current item's copy starts. The index pass restarts it at 0 and
    // must advance it by the same counts, or the indices would point into another item's vertices.
    int offset = 0;
    for (int i = 0; i < count; ++i)
    {
        const Mesh* mesh = items[i].mesh;
        if (mesh == nullptr)
            continue;
        const int n = mesh->GetVertexCount();
        const Matrix4x4f& transform = items[i].transform;
        const Matrix4x4f directions = DirectionMatrix(transform);
        StrideIterator<Vector3f> position = target.GetVertexBegin() + offset;
        StrideIterator<Vector3f> sourcePosition = mesh->GetVertexBegin();
        for (int v = 0; v < n && !sourcePosition.IsNull(); ++v)
            position[v] = useMatrices ? transform.TransformPoint(sourcePosition[v]) : sourcePosition[v];
        if ((totals.channels & kNormalBit) != 0)
        {
            StrideIterator<Vector3f> normal = target.GetNormalBegin() + offset;
            StrideIterator<Vector3f> source = mesh->GetNormalBegin();
            // The union can hold normals this source lacks; its vertices then get the up vector,
            // which is not transformed.
            for (int v = 0; v < n; ++v)
                normal[v] = source.IsNull() ? Vector3f(0, 1, 0)
                            : useMatrices   ? directions.TransformVector(source[v])
                                            : source[v];
        }
        if ((totals.channels & kTangentBit) != 0)
        {
            StrideIterator<Vector4f> tangent = target.GetTangentBegin() + offset;
            StrideIterator<Vector4f> source = mesh->GetTangentBegin();
            for (int v = 0; v < n; ++v)
            {
                if (source.IsNull())
                {
                    tangent[v] = Vector4f(1, 0, 0, 1);
                    continue;
                }
                const Vector4f t = source[v];
                const Vector3f xyz =
                    useMatrices ? directions.TransformVector(Vector3f(t.x, t.y, t.z)) : Vector3f(t.x, t.y, t.z);
                // Only x, y and z form a direction, so w passes through unchanged.
                tangent[v] = Vector4f(xyz.x, xyz.y, xyz.z, t.w);
            }
        }
        for (int uvSet = 0; uvSet < 2; ++uvSet)
        {
            if ((totals.channels & (uvSet == 0 ? kUv0Bit : kUv1Bit)) == 0)
                continue;
            StrideIterator<Vector2f> uv = target.GetUvBegin(uvSet) + offset;
            StrideIterator<Vector2f> source = mesh->GetUvBegin(uvSet);
            for (int v = 0; v < n; ++v)
                uv[v] = source.IsNull() ? Vector2f(0, 0) : source[v];
        }
        if ((totals.channels & kColorBit) != 0)
        {
            // The target holds file order; a source in the device's order is swapped back.
            StrideIterator<ColorRGBA32> color = target.GetColorBegin() + offset;
            StrideIterator<ColorRGBA32> source = mesh->GetColorBegin();
            const bool swap = mesh->AreColorsInDeviceOrder();
            for (int v = 0; v < n; ++v)
            {
                // Opaque white, the value for a source without colours. The bytes are copied as
                // one 32-bit value so that the red and blue exchange can work on it directly.
                UInt32 value = 0xFFFFFFFFu;
                if (!source.IsNull())
                {
                    std::memcpy(&value, &source[v], sizeof(value));
                    if (swap)
                        value = SwapColorRedBlue(value);
                }
                std::memcpy(static_cast<void*>(&color[v]), &value, sizeof(value));
            }
        }
        if (totals.skinned)
        {
            // Bind poses of the earlier items come first in the joined array, so this item's bones
            // move up by their number. After an item with 10 bind poses, bone 3 of the next one
            // becomes bone 13.
            const UInt32 shift = UInt32(bindPoses.size());
            const Mesh::BoneInfluenceContainer& source = mesh->GetSkin();
            for (int v = 0; v < n; ++v)
            {
                // Starts with zero weights and bone 0, which is what the vertices of an unskinned
                // source keep.
                BoneInfluence influence;
                if (UInt32(v) < source.size())
                {
                    influence = source[UInt32(v)];
                    for (SInt32& bone : influence.boneIndex)
                        bone = SInt32(UInt32(bone) + shift);
                }
                // Appended for unskinned vertices too: the array must stay parallel to the
                // target's vertices, one influence for each.
                skin.push_back(influence);
            }
            bindPoses.insert(bindPoses.end(), mesh->GetBindposes().begin(), mesh->GetBindposes().end());
        }
        offset += n;
    }

    // --- Indices, item by item ---
    std::vector<UInt16> indices;
    Mesh::SubMeshContainer& subMeshes = target.GetSubMeshesForWriting();
    int usedItem = 0;
    offset = 0;
    for (int i = 0; i < count; ++i)
    {
        const Mesh* mesh = items[i].mesh;
        if (mesh == nullptr)
            continue;
        // The narrowing relies on the vertex limit checked above.
        const UInt16 vertexOffset = UInt16(offset);
        SubMesh record;
        if (totals.allStrips)
        {
            const SubMesh& range = mesh->GetSubMeshFast(items[i].subMeshIndex);
            const UInt16* strip = mesh->GetSubMeshIndices(items[i].subMeshIndex);
            AppendJoinedStrip(indices, strip, range.indexCount, vertexOffset);
            // Counted back from the end so that the submesh leaves out the joining indices. Strips
            // of 4 and 5 indices give 4 + 2 + 5 = 11 entries; the second starts at 11 - 5 = 6,
            // which is byte 12. An empty range yields an empty record at the current end.
            const std::size_t start = indices.size() - range.indexCount;
            record.firstByte = UInt32(2 * start);
            record.indexCount = range.indexCount;
            record.isTriStrip = 2;
            record.triangleCount = UInt32(StripTriangleCount(indices.data() + start, int(range.indexCount)));
        }
        else
        {
            const Mesh::TemporaryIndexContainer& list = lists[std::size_t(usedItem)];
            // Taken before the part's indices are appended. The factor 2 turns a count of 16-bit
            // indices into bytes.
            record.firstByte = UInt32(2 * indices.size());
            for (UInt32 index : list)
                indices.push_back(UInt16(index + vertexOffset));
            record.indexCount = list.size();
            record.triangleCount = list.size() / 3;
        }
        // Covers the item's whole block of vertices, even those the chosen submesh does not use.
        record.firstVertex = UInt32(offset);
        record.vertexCount = UInt32(mesh->GetVertexCount());
        // Numbered by used items, so an item without a mesh leaves no empty submesh behind.
        if (!mergeSubMeshes)
            subMeshes[UInt32(usedItem)] = record;
        ++usedItem;
        offset += mesh->GetVertexCount();
    }
    if (mergeSubMeshes)
    {
        SubMesh& merged = subMeshes[0];
        // One range over the whole buffer, so with strips the joining indices belong to it. They
        // add to the index count but not to the triangle count, which leaves out degenerate
        // triangles.
        merged = SubMesh();
        merged.indexCount = UInt32(indices.size());
        merged.isTriStrip = totals.allStrips ? 2 : 0;
        merged.triangleCount = totals.allStrips ? UInt32(StripTriangleCount(indices.data(), int(indices.size())))
                                                : UInt32(indices.size() / 3);
        merged.firstVertex = 0;
        merged.vertexCount = UInt32(totals.vertices);
    }
    const auto* bytes = reinterpret_cast<const UInt8*>(indices.data());
    // The index buffer is a byte container, so the 16-bit indices go in as twice as many bytes.
    target.GetIndexBufferForWriting().assign(bytes, bytes + indices.size() * sizeof(UInt16));

    if (totals.skinned)
    {
        // Set only now that the target has its final vertex count, which the number of influences
        // matches.
        target.SetBoneWeights(skin.data(), int(skin.size()));
        target.SetBindposes(bindPoses.data(), int(bindPoses.size()));
    }
    target.ClearSkinCache();
    // Vertices and indices were written through direct access, so the change has to be reported
    // here for the vertex buffer and the mesh's users to follow.
    target.SetChannelsDirty(totals.channels, true);
    // Comes after both positions and indices are in place, because a submesh's box depends on the
    // positions its indices reference.
    target.RecalculateBounds();
    return true;
}

// --- Static batching ---

namespace
{
// (M^-1)^T n, normalized; the zero vector stays zero.
Vector3f TransformNormal(const Matrix4x4f& inverse, const Vector3f& n)
{
    // Reading the inverse by columns applies its transpose. With a scale of 2 along x, the normal
    // (0.6, 0.8, 0) becomes (0.3, 0.8, 0) and, normalized, about (0.35, 0.94, 0), which is again
    // perpendicular to the stretched surface.
    const Vector3f r(inverse.Get(0, 0) * n.x + inverse.Get(1, 0) * n.y + inverse.Get(2, 0) * n.z,
                     inverse.Get(0, 1) * n.x + inverse.Get(1, 1) * n.y + inverse.Get(2, 1) * n.z,
                     inverse.Get(0, 2) * n.x + inverse.Get(1, 2) * n.y + inverse.Get(2, 2) * n.z);
    const float length = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
    return length > 0.0f ? Vector3f(r.x / length, r.y / length, r.z / length) : r;
}

// Scale 1 in x and y, offset 0 in z and w. The comparison is exact, so even a tiny deviation
// counts as a retiling.
bool IsIdentityTiling(const Vector4f& tiling)
{
    return tiling.x == 1.0f && tiling.y == 1.0f && tiling.z == 0.0f && tiling.w == 0.0f;
}
} // namespace

// Bakes each item's vertices into out with its transform applied. Only vertices are written; the
// submeshes come from CombineMeshIndicesForStaticBatching. Items follow each other in order and
// those without a mesh take no space, so the vertex offsets passed to that function have to be
// counted the same way.
void CombineMeshVerticesForStaticBatching(const BatchMeshItem* items, int count, const char* name, Mesh& out)
{
    int total = 0;
    UInt32 sourceChannels = 0;
    bool retiled = false;
    for (int i = 0; i < count; ++i)
    {
        if (items[i].mesh == nullptr)
            continue;
        total += items[i].mesh->GetVertexCount();
        sourceChannels |= items[i].mesh->GetAvailableChannels();
        retiled = retiled || !IsIdentityTiling(items[i].lightmapTilingOffset);
    }
    UInt32 channels = 1u << kVertexChannelPosition;
    channels |= sourceChannels & (kNormalBit | kTangentBit | kUv0Bit | kColorBit);
    // A single retiled item adds the second uv set even if no source has one, because the tiling
    // is baked into that set.
    if ((sourceChannels & kUv1Bit) != 0 || retiled)
        channels |= kUv1Bit;

    out.Clear();
    out.SetName(name);
    if (!out.ResizeVertices(total, channels))
    {
        ErrorStringObject("Combined mesh could not be laid out.", &out);
        return;
    }
    int offset = 0;
    for (int i = 0; i < count; ++i)
    {
        const Mesh* mesh = items[i].mesh;
        if (mesh == nullptr)
            continue;
        const int n = mesh->GetVertexCount();
        const Matrix4x4f& transform = items[i].transform;
        Matrix4x4f inverse;
        // Only normals and tangents read the inverse, so it is computed only when the output has
        // one of them.
        if ((channels & (kNormalBit | kTangentBit)) != 0)
            InvertAffineMatrix4x4(transform, inverse);

        StrideIterator<Vector3f> position = out.GetVertexBegin() + offset;
        StrideIterator<Vector3f> sourcePosition = mesh->GetVertexBegin();
        for (int v = 0; v < n && !sourcePosition.IsNull(); ++v)
            position[v] = transform.TransformPoint(sourcePosition[v]);
        if ((channels & kNormalBit) != 0)
        {
            StrideIterator<Vector3f> normal = out.GetNormalBegin() + offset;
            StrideIterator<Vector3f> source = mesh->GetNormalBegin();
            for (int v = 0; v < n; ++v)
                normal[v] = source.IsNull() ? Vector3f(0, 1, 0) : TransformNormal(inverse, source[v]);
        }
        if ((channels & kTangentBit) != 0)
        {
            StrideIterator<Vector4f> tangent = out.GetTangentBegin() + offset;
            StrideIterator<Vector4f> source = mesh->GetTangentBegin();
            for (int v = 0; v < n; ++v)
            {
                if (source.IsNull())
                {
                    tangent[v] = Vector4f(0, 0, 1, 0);
                    continue;
                }
                const Vector4f t = source[v];
                const Vector3f xyz = TransformNormal(inverse, Vector3f(t.x, t.y, t.z));
                tangent[v] = Vector4f(xyz.x, xyz.y, xyz.z, t.w);
            }
        }
        if ((channels & kUv0Bit) != 0)
        {
            StrideIterator<Vector2f> uv = out.GetUvBegin(0) + offset;
            StrideIterator<Vector2f> source = mesh->GetUvBegin(0);
            for (int v = 0; v < n; ++v)
                uv[v] = source.IsNull() ? Vector2f(0, 0) : source[v];
        }
        if ((channels & kUv1Bit) != 0)
        {
            StrideIterator<Vector2f> uv = out.GetUvBegin(1) + offset;
            StrideIterator<Vector2f> source = mesh->GetUvBegin(1);
            // A mesh without a second uv set uses its first one for the lightmap. If it has
            // neither, the error is logged and its vertices get (0, 0).
            if (source.IsNull())
                source = mesh->GetUvBegin(0);
            if (source.IsNull())
                ErrorStringObject("Mesh has no UV (texture coordinates) data.", mesh);
            const Vector4f& tiling = items[i].lightmapTilingOffset;
            const bool identity = IsIdentityTiling(tiling);
            for (int v = 0; v < n; ++v)
            {
                if (source.IsNull())
                {
                    uv[v] = Vector2f(0, 0);
                    continue;
                }
                const Vector2f value = source[v];
                // x and y scale, z and w shift. With the tiling (0.25, 0.25, 0.5, 0), the uv (0.5,
                // 0.5) becomes (0.625, 0.125).
                uv[v] = identity ? value : Vector2f(value.x * tiling.x + tiling.z, value.y * tiling.y + tiling.w);
            }
        }
        if ((channels & kColorBit) != 0)
        {
            StrideIterator<ColorRGBA32> color = out.GetColorBegin() + offset;
            StrideIterator<ColorRGBA32> source = mesh->GetColorBegin();
            // Sources may hold their colours in different orders, so those in the device's order
            // are swapped back and the joined channel has a single order.
            const bool swap = mesh->AreColorsInDeviceOrder();
            for (int v = 0; v < n; ++v)
            {
                UInt32 value = 0xFFFFFFFFu;
                if (!source.IsNull())
                {
                    std::memcpy(&value, &source[v], sizeof(value));
                    if (swap)
                        value = SwapColorRedBlue(value);
                }
                std::memcpy(static_cast<void*>(&color[v]), &value, sizeof(value));
            }
        }
        offset += n;
    }
    // No index was written here, so only the vertex channels are reported as changed.
    out.SetChannelsDirty(channels, false);
}

// Fills combined with one submesh per item, in item order. The vertices that each item's
// vertexOffset refers to are expected to be in combined already.
void CombineMeshIndicesForStaticBatching(const BatchSubMeshItem* items, int count, bool generateStrips, Mesh& combined)
{
    // Items without a mesh or with a submesh the mesh lacks keep an empty submesh.
    auto usable = [&](const BatchSubMeshItem& item)
    { return item.mesh != nullptr && item.subMeshIndex >= 0 && item.subMeshIndex < item.mesh->GetSubMeshCount(); };
    bool strips = generateStrips;
    // Strips are kept only if every usable item is a strip; one list turns the whole batch into
    // lists. Unusable items have no say, since their submesh stays empty anyway.
    for (int i = 0; i < count && strips; ++i)
        strips = !usable(items[i]) || items[i].mesh->GetSubMeshFast(items[i].subMeshIndex).isTriStrip != 0;

    // Counts all items, usable or not, so submesh i belongs to item i. For a count the mesh cannot
    // hold, this returns with the submesh list unchanged.
    if (!combined.SetSubMeshCount(count))
        return;
    Mesh::TemporaryIndexContainer source(TempLabelOf(kMemGeometry));
    std::vector<UInt16> indices;
    for (int i = 0; i < count; ++i)
    {
        const BatchSubMeshItem& item = items[i];
        // Without this, an unusable item would repeat the indices of the item before it.
        source.clear();
        if (usable(item))
        {
            if (strips)
                item.mesh->GetTriangleStrip(source, item.subMeshIndex);
            else
                item.mesh->GetTrianglesOfSubMesh(source, item.subMeshIndex);
        }
        indices.clear();
        for (UInt32 index : source)
            indices.push_back(UInt16(index + UInt32(item.vertexOffset)));
        // Reverses the winding, as a mirroring transform requires. In a strip, 0 1 2 3 becomes 0 0
        // 1 2 3: the extra triangle has no area and moves the others by one place, which flips
        // them. In a list, 0 1 2 3 4 5 becomes 5 4 3 2 1 0: each triangle turns round and their
        // order reverses too. The test for empty protects the read of the first index.
        if (item.flip && !indices.empty())
        {
            if (strips)
                indices.insert(indices.begin(), indices.front());
            else
                std::reverse(indices.begin(), indices.end());
        }
        // The whole-range flag is left out, so each submesh gets the vertex range and bounds of
        // its own indices. Empty items are passed on as well.
        combined.SetIndices(indices.data(), int(indices.size()), i,
                            kMeshIndices16Bit | (strips ? kMeshIndicesStrip : 0));
    }
}
