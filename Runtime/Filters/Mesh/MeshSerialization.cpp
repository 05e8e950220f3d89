// The stored forms of a mesh: the raw form (index buffer, skin, bind poses and vertex data as they are) and the
// compressed form (CompressedMesh in place of the raw fields), the conversion of older layouts that only the
// name-matching reader meets, and the one check that a read mesh's parts agree before anything draws or queries it.

#include "Runtime/Filters/Mesh/CompressedMesh.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshLegacyRecords.h"
#include "Runtime/Filters/Mesh/VertexUtility.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/SwapEndianBytes.h"
#include "Runtime/Serialize/TransferImplementation.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace
{
template <class TransferFunction> constexpr bool IsNameMatchingReader()
{
    return std::is_same_v<TransferFunction, SafeBinaryRead>;
}

// Whether the name-matching reader's current stored node has the field with that type, so that a read really
// replaced the value (an absent field leaves the old one, which must not be byte-swapped again).
bool StoredFieldPresent(SafeBinaryRead& transfer, const char* name, const char* typeName)
{
    const TypeTree* stored = transfer.GetCurrentStoredType();
    if (stored == nullptr)
        return false;
    for (const TypeTree& child : stored->m_Children)
        if (child.m_Name == name && child.m_Type == typeName)
            return true;
    return false;
}

// The skin is stored exactly as held (four floats and four 32-bit bone indices per vertex, no padding), so the
// sequential readers take it in one block instead of field by field: it is the bulk of a skinned mesh's bytes.
template <class TransferFunction> void TransferSkin(TransferFunction& transfer, Mesh::BoneInfluenceContainer& skin)
{
    static_assert(sizeof(BoneInfluence) == 32, "the skin's stored and held layouts must agree");
    constexpr bool kSwapped = std::is_same_v<TransferFunction, BinaryReadSwapped>;
    if constexpr (std::is_same_v<TransferFunction, BinaryRead> || kSwapped)
    {
        if (transfer.GetCache().GetActiveResourceImage() == nullptr)
        {
            SInt32 count = 0;
            if (!transfer.ReadCount(count, sizeof(BoneInfluence)) || !skin.resize_raw(UInt32(count)))
            {
                skin.clear();
                return;
            }
            if (count == 0)
                return;
            transfer.ReadBulk(skin.data(), std::size_t(count) * sizeof(BoneInfluence));
            if constexpr (kSwapped)
            {
                for (BoneInfluence& influence : skin)
                {
                    for (float& weight : influence.weight)
                        SwapEndianBytes(weight);
                    for (SInt32& bone : influence.boneIndex)
                        SwapEndianBytes(bone);
                }
            }
            return;
        }
    }
    transfer.Transfer(skin, "m_Skin", kHideInEditorMask);
}

// Copies count elements into a channel, stepping by the channel's stride.
template <class T> void CopyIntoChannel(const T* source, std::size_t count, StrideIterator<T> destination)
{
    for (std::size_t i = 0; i < count; ++i, ++destination)
        *destination = source[i];
}

// Every submesh range inside the index buffer, on whole indices, and every index it holds below the vertex count.
bool IndicesAgreeWithVertices(const Mesh& mesh)
{
    const UInt64 bufferSize = mesh.GetIndexBuffer().size();
    const UInt64 vertexCount = UInt64(mesh.GetVertexCount());
    for (int s = 0; s < mesh.GetSubMeshCount(); ++s)
    {
        const SubMesh& subMesh = mesh.GetSubMeshFast(s);
        if (subMesh.firstByte % 2 != 0 || UInt64(subMesh.firstByte) + 2 * UInt64(subMesh.indexCount) > bufferSize)
            return false;
        if (subMesh.indexCount == 0)
            continue;
        if (LargestIndex(mesh.GetSubMeshIndices(s), int(subMesh.indexCount), true) >= vertexCount)
            return false;
    }
    return true;
}

// Each range starts where the one before it ends. Editing a range moves every later one to the end of the one before
// it, so ranges that overlap or leave gaps would then cover bytes that no check has seen.
bool SubMeshesFollowOneAnother(const Mesh& mesh)
{
    const Mesh::SubMeshContainer& subMeshes = mesh.GetSubMeshes();
    for (UInt32 i = 1; i < subMeshes.size(); ++i)
    {
        const SubMesh& previous = subMeshes[i - 1];
        if (subMeshes[i].firstByte != UInt64(previous.firstByte) + 2 * UInt64(previous.indexCount))
            return false;
    }
    return true;
}

// The vertex range and box of a submesh from its indices; both 0 for an empty range.
void RecalculateSubMeshRange(Mesh& mesh, int index)
{
    SubMesh& subMesh = mesh.GetSubMeshesForWriting()[index];
    subMesh.firstVertex = 0;
    subMesh.vertexCount = 0;
    if (subMesh.indexCount != 0)
    {
        const UInt16* indices = mesh.GetSubMeshIndices(index);
        const auto [lowest, highest] = std::minmax_element(indices, indices + subMesh.indexCount);
        subMesh.firstVertex = *lowest;
        subMesh.vertexCount = UInt32(*highest - *lowest + 1);
    }
    mesh.RecalculateSubMeshBounds(index);
}

const char* const kStoredPartsDisagreeMessage =
    "Mesh '%s' was refused: its stored index buffer, submeshes, vertex layout and skin do not agree";

// Every bone that carries weight pairs with a bind pose. Unweighted slots may hold anything: skinning checks every
// index against its bone count before it runs, and the bone boxes skip unweighted slots. A skin stored without bind
// poses is left alone, since the mesh still draws unskinned.
bool WeightedBonesHaveBindPoses(const Mesh::BoneInfluenceContainer& skin, UInt32 bindPoseCount)
{
    for (const BoneInfluence& influence : skin)
    {
        for (int k = 0; k < 4; ++k)
        {
            const SInt32 bone = influence.boneIndex[k];
            if (influence.weight[k] != 0.0f && (bone < 0 || UInt32(bone) >= bindPoseCount))
                return false;
        }
    }
    return true;
}
} // namespace

// --- Element types ---

template <class TransferFunction> void SubMesh::Transfer(TransferFunction& transfer)
{
    TRANSFER(firstByte);
    TRANSFER(indexCount);
    TRANSFER(isTriStrip);
    TRANSFER(triangleCount);
    TRANSFER(firstVertex);
    TRANSFER(vertexCount);
    TRANSFER(localAABB);
}

template <class TransferFunction> void BoneInfluence::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(weight[0], "weight[0]");
    transfer.Transfer(weight[1], "weight[1]");
    transfer.Transfer(weight[2], "weight[2]");
    transfer.Transfer(weight[3], "weight[3]");
    transfer.TransferAsInt(boneIndex[0], "boneIndex[0]");
    transfer.TransferAsInt(boneIndex[1], "boneIndex[1]");
    transfer.TransferAsInt(boneIndex[2], "boneIndex[2]");
    transfer.TransferAsInt(boneIndex[3], "boneIndex[3]");
}

TAVIX_INSTANTIATE_TRANSFER(SubMesh)
TAVIX_INSTANTIATE_TRANSFER(BoneInfluence)

// --- The mesh ---

void Mesh::SwapIndexBytes()
{
    SwapIndexBytes(m_IndexBuffer);
}

void Mesh::SwapIndexBytes(IndexContainer& indices)
{
    UInt8* bytes = indices.data();
    for (UInt32 i = 0; i + 1 < indices.size(); i += 2)
        std::swap(bytes[i], bytes[i + 1]);
}

template <class TransferFunction> void Mesh::Transfer(TransferFunction& transfer)
{
    RestoreFileColorOrder();
    if constexpr (TransferFunction::IsReading())
        WaitOnRenderThreadUse();
    Super::Transfer(transfer);
    transfer.SetVersion(6);
    // Only the name-matching reader ever answers an older version; the others move the running layout.
    const bool version1 = transfer.StoredVersionIs(1);
    const bool version2 = transfer.StoredVersionIs(2);
    const bool atMost3 = transfer.StoredVersionAtMost(3);
    const bool atMost4 = transfer.StoredVersionAtMost(4);
    const bool atMost5 = transfer.StoredVersionAtMost(5);

    transfer.Transfer(m_SubMeshes, "m_SubMeshes", kHideInEditorMask);
    if (atMost3)
        m_MeshCompression = 0;
    else
        transfer.Transfer(m_MeshCompression, "m_MeshCompression", kHideInEditorMask);
    transfer.Align();

    // False once a stored part cannot be held; the mesh is then refused after reading.
    bool partsAgree = true;
    if (m_MeshCompression == 0)
    {
        bool indicesRead = true;
        if constexpr (IsNameMatchingReader<TransferFunction>())
            indicesRead = StoredFieldPresent(transfer, "m_IndexBuffer", "vector");
        if (TransferFunction::IsWriting() && transfer.ConvertEndianess())
        {
            // The stored indices are bytes to the type tree: a writer of the other byte order gets them turned.
            IndexContainer swapped(m_IndexBuffer);
            SwapIndexBytes(swapped);
            transfer.Transfer(swapped, "m_IndexBuffer", kHideInEditorMask);
        }
        else
            transfer.Transfer(m_IndexBuffer, "m_IndexBuffer", kHideInEditorMask);
        transfer.Align();
        if (TransferFunction::IsReading() && transfer.ConvertEndianess() && indicesRead)
            SwapIndexBytes();
        TransferSkin(transfer, m_Skin);
        transfer.Transfer(m_BindPose, "m_BindPose", kHideInEditorMask);
        if (atMost5)
        {
            if constexpr (IsNameMatchingReader<TransferFunction>())
                partsAgree = TransferLegacyChannels(transfer);
        }
        else
        {
            transfer.Transfer(m_VertexData, "m_VertexData", kHideInEditorMask);
            // The name-matching reader turns a newly read block around itself; the sequential one leaves it to us.
            if constexpr (std::is_same_v<TransferFunction, BinaryReadSwapped>)
                m_VertexData.SwapEndianess();
        }
    }
    else
    {
        // The compressed form keeps the raw fields' places, empty; only the bind poses are stored as they are.
        IndexContainer noIndices(kMemTempAlloc);
        dynamic_array<Vector3f> noVertices(kMemTempAlloc);
        BoneInfluenceContainer noSkin(kMemTempAlloc);
        dynamic_array<Vector2f> noUV(kMemTempAlloc);
        dynamic_array<Vector2f> noUV1(kMemTempAlloc);
        dynamic_array<Vector4f> noTangents(kMemTempAlloc);
        dynamic_array<Vector3f> noNormals(kMemTempAlloc);
        dynamic_array<ColorRGBA32> noColors(kMemTempAlloc);
        transfer.Transfer(noIndices, "m_IndexBuffer", kHideInEditorMask);
        transfer.Align();
        transfer.Transfer(noVertices, "m_Vertices", kHideInEditorMask);
        transfer.Transfer(noSkin, "m_Skin", kHideInEditorMask);
        transfer.Transfer(m_BindPose, "m_BindPose", kHideInEditorMask);
        transfer.Transfer(noUV, "m_UV", kHideInEditorMask);
        transfer.Transfer(noUV1, "m_UV1", kHideInEditorMask);
        transfer.Transfer(noTangents, "m_Tangents", kHideInEditorMask);
        transfer.Transfer(noNormals, "m_Normals", kHideInEditorMask);
        transfer.Transfer(noColors, "m_Colors", kHideInEditorMask);
    }
    transfer.Align();

    // The compressed form lives only for this transfer.
    {
        CompressedMesh compressed;
        if constexpr (TransferFunction::IsWriting())
            if (m_MeshCompression != 0)
                compressed.Compress(*this, m_MeshCompression);
        transfer.Transfer(compressed, "m_CompressedMesh", kHideInEditorMask);
        if constexpr (TransferFunction::IsReading())
        {
            if (m_MeshCompression != 0)
                partsAgree = compressed.Decompress(*this);
        }
    }

    transfer.Transfer(m_LocalAABB, "m_LocalAABB", kHideInEditorMask);
    transfer.TransferAsInt(m_MeshUsageFlags, "m_MeshUsageFlags", kHideInEditorMask);

    if constexpr (IsNameMatchingReader<TransferFunction>())
    {
        if (version1)
            TransferLegacyLODData(transfer);
        if (atMost4)
        {
            // Older files kept no vertex ranges; the ranges and boxes come from the indices, once they are known
            // to stay inside the buffer and the vertices.
            if (IndicesAgreeWithVertices(*this))
                for (int i = 0; i < GetSubMeshCount(); ++i)
                    RecalculateSubMeshRange(*this, i);
        }
        if (version1 || version2)
            partsAgree = TransferLegacyTangentSpace(transfer) && partsAgree;
    }

    if constexpr (TransferFunction::IsReading())
    {
        m_VerticesDirty = true;
        m_IndicesDirty = true;
        ClearSkinCache();
        InvalidateDerivedGeometry();
        ValidateAfterRead(partsAgree);
    }
}

TAVIX_IMPLEMENT_TRANSFER(Mesh)

// Versions up to 5 kept one array per channel instead of the interleaved vertex data. False when there are more
// vertices than a vertex block holds (nothing is laid out then).
template <class TransferFunction> bool Mesh::TransferLegacyChannels(TransferFunction& transfer)
{
    dynamic_array<Vector3f> vertices(kMemTempAlloc);
    dynamic_array<Vector2f> uv(kMemTempAlloc);
    dynamic_array<Vector2f> uv1(kMemTempAlloc);
    dynamic_array<Vector4f> tangents(kMemTempAlloc);
    dynamic_array<Vector3f> normals(kMemTempAlloc);
    dynamic_array<ColorRGBA32> colors(kMemTempAlloc);
    transfer.Transfer(vertices, "m_Vertices");
    transfer.Transfer(uv, "m_UV");
    transfer.Transfer(uv1, "m_UV1");
    transfer.Transfer(tangents, "m_Tangents");
    transfer.Transfer(normals, "m_Normals");
    transfer.Transfer(colors, "m_Colors");

    UInt32 mask = 0;
    if (!vertices.empty())
        mask |= 1u << kVertexChannelPosition;
    if (!normals.empty())
        mask |= 1u << kVertexChannelNormal;
    if (!colors.empty())
        mask |= 1u << kVertexChannelColor;
    if (!uv.empty())
        mask |= 1u << kVertexChannelTexCoord0;
    if (!uv1.empty())
        mask |= 1u << kVertexChannelTexCoord1;
    if (!tangents.empty())
        mask |= 1u << kVertexChannelTangent;
    const UInt32 count = vertices.size();
    if (count > kMaxVertexCount)
        return false;
    if (int(count) != GetVertexCount() || mask != GetAvailableChannels())
    {
        if (!ResizeVertices(int(count), mask))
            return false;
        // A shorter array leaves the rest of its channel at the defaults rather than at whatever memory held.
        InitChannelsToDefault(0, int(count), mask);
    }
    const auto clamp = [count](UInt32 length) { return std::size_t(std::min(count, length)); };
    CopyIntoChannel(vertices.data(), count, GetVertexBegin());
    CopyIntoChannel(normals.data(), clamp(normals.size()), GetNormalBegin());
    CopyIntoChannel(colors.data(), clamp(colors.size()), GetColorBegin());
    CopyIntoChannel(uv.data(), clamp(uv.size()), GetUvBegin(0));
    CopyIntoChannel(uv1.data(), clamp(uv1.size()), GetUvBegin(1));
    CopyIntoChannel(tangents.data(), clamp(tangents.size()), GetTangentBegin());
    return true;
}

// Version 1 kept its indices per level of detail; the first level becomes the submeshes.
template <class TransferFunction> void Mesh::TransferLegacyLODData(TransferFunction& transfer)
{
    EngineVector<LegacyLOD> lods{STLAllocator<LegacyLOD>(kMemTempAlloc)};
    transfer.Transfer(lods, "m_LODData");
    m_IndexBuffer.clear();
    m_SubMeshes.clear();
    if (lods.empty())
        return;
    const EngineVector<LegacyMeshData>& parts = lods.front().m_MeshData;
    // More parts than a mesh holds submeshes: none is taken (a damaged file; a real one never came near).
    if (parts.size() > std::size_t(kMaxSubMeshCount) || !SetSubMeshCount(int(parts.size())))
        return;
    dynamic_array<UInt16> triangles(kMemTempAlloc);
    for (std::size_t i = 0; i < parts.size(); ++i)
    {
        const LegacyMeshData& part = parts[i];
        if (!part.faces.empty())
        {
            triangles.clear();
            for (const LegacyFace& face : part.faces)
            {
                triangles.push_back(face.v1);
                triangles.push_back(face.v2);
                triangles.push_back(face.v3);
            }
            SetIndices(triangles.data(), int(triangles.size()), int(i), kMeshIndices16Bit);
        }
        else
            SetIndices(part.strips.data(), int(part.strips.size()), int(i), kMeshIndices16Bit | kMeshIndicesStrip);
    }
}

// Versions 1 and 2 kept normals and tangents together in one array. False when it holds more entries than a vertex
// block holds vertices (nothing is laid out then).
template <class TransferFunction> bool Mesh::TransferLegacyTangentSpace(TransferFunction& transfer)
{
    dynamic_array<LegacyTangent> tangentSpace(kMemTempAlloc);
    transfer.Transfer(tangentSpace, "m_TangentSpace");
    // A mesh stored without tangent space keeps its vertices (resizing to no entries would drop them all).
    if (tangentSpace.empty())
        return true;
    if (tangentSpace.size() > kMaxVertexCount)
        return false;
    const int count = int(tangentSpace.size());
    const UInt32 needed = (1u << kVertexChannelNormal) | (1u << kVertexChannelTangent);
    if (count != GetVertexCount() || (GetAvailableChannels() & needed) != needed)
    {
        const int oldCount = GetVertexCount();
        const UInt32 added = needed & ~GetAvailableChannels();
        if (!ResizeVertices(count, GetAvailableChannels() | needed))
            return false;
        // Channels and vertices that did not exist before start at the defaults rather than at whatever memory held.
        InitChannelsToDefault(0, count, added);
        if (count > oldCount)
            InitChannelsToDefault(oldCount, count - oldCount, GetAvailableChannels() & ~added);
    }
    StrideIterator<Vector3f> normal = GetNormalBegin();
    StrideIterator<Vector4f> tangent = GetTangentBegin();
    for (const LegacyTangent& entry : tangentSpace)
    {
        *normal = entry.normal;
        *tangent = Vector4f(entry.tangent.x, entry.tangent.y, entry.tangent.z, entry.handedness);
        ++normal;
        ++tangent;
    }
    return true;
}

// --- Validation of read data ---

void Mesh::ValidateAfterRead(bool partsAgree)
{
    const UInt64 vertexCount = UInt64(GetVertexCount());
    // The vertex data's own reader has checked its layout against its bytes; the other paths lay vertices out
    // through VertexData::Resize, which keeps every channel inside the block.
    bool agrees = partsAgree && !m_VertexData.WasLayoutRefused() && SubMeshesFollowOneAnother(*this) &&
                  IndicesAgreeWithVertices(*this);
    for (const SubMesh& subMesh : m_SubMeshes)
    {
        if (!agrees)
            break;
        // Draws pass the triangle count and the vertex range to the device as they are.
        const UInt32 maxTriangles =
            subMesh.isTriStrip != 0 ? (subMesh.indexCount >= 3 ? subMesh.indexCount - 2 : 0) : subMesh.indexCount / 3;
        agrees = subMesh.triangleCount <= maxTriangles &&
                 UInt64(subMesh.firstVertex) + UInt64(subMesh.vertexCount) <= vertexCount;
    }
    if (agrees && !m_Skin.empty() && m_Skin.size() != vertexCount)
        agrees = false;
    if (agrees && !m_Skin.empty() && !m_BindPose.empty())
        agrees = WeightedBonesHaveBindPoses(m_Skin, m_BindPose.size());
    if (agrees)
        return;

    char message[512];
    std::snprintf(message, sizeof(message), kStoredPartsDisagreeMessage, GetName());
    ErrorStringObject(message, this);

    // Empty as a new mesh is: no vertices, one submesh without indices.
    VertexData empty;
    m_VertexData.Swap(empty);
    m_IndexBuffer.clear();
    m_SubMeshes.clear();
    m_SubMeshes.push_back(SubMesh());
    m_Skin.clear();
    m_BindPose.clear();
    m_LocalAABB = AABB();
    m_VerticesDirty = true;
    m_IndicesDirty = true;
    ClearSkinCache();
    InvalidateDerivedGeometry();
}
