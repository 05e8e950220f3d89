// The operations that change or read a mesh as a whole: channel setters, index ranges, submesh counts, skin and bind
// poses, clearing, bounds, normals and strip optimisation. Scripts, text and terrain generators, the mesh combiner
// and the old-format reader call them.
//
// Every change of vertices, indices or skin first waits for the device fence, so device work that still reads the
// arrays never sees them move. Refusals log and change nothing.

#include "Runtime/Filters/Mesh/Mesh.h"

#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Filters/Mesh/VertexUtility.h"
#include "Runtime/Geometry/TriangleStrips.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Utilities/Check.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace
{
constexpr UInt32 ChannelBit(int channel)
{
    return 1u << channel;
}

void LogChannelSizeMismatch(const Mesh& mesh, const char* property)
{
    EngineString message =
        EngineString("Mesh.") + property +
        " is out of bounds. The supplied array needs to be the same size as the Mesh.vertices array.";
    ErrorStringObject(message, &mesh);
}

// Gives submesh s room for exactly indexCount indices: growth inserts zero bytes at the range's end, shrinking
// removes bytes from its start; the later submeshes follow. False when the memory cannot be had (nothing changed).
bool ResizeSubMeshRange(Mesh& mesh, int s, UInt32 indexCount)
{
    Mesh::IndexContainer& buffer = mesh.GetIndexBufferForWriting();
    Mesh::SubMeshContainer& subMeshes = mesh.GetSubMeshesForWriting();
    SubMesh& subMesh = subMeshes[s];
    const UInt32 oldBytes = subMesh.indexCount * 2;
    const UInt32 newBytes = indexCount * 2;
    TAVIX_ASSERT(subMesh.firstByte + oldBytes <= buffer.size());
    if (newBytes > oldBytes)
    {
        const UInt32 growth = newBytes - oldBytes;
        const UInt32 rangeEnd = subMesh.firstByte + oldBytes;
        const UInt32 oldSize = buffer.size();
        if (!buffer.resize_raw(oldSize + growth))
            return false;
        UInt8* bytes = buffer.data();
        std::memmove(bytes + rangeEnd + growth, bytes + rangeEnd, oldSize - rangeEnd);
        std::memset(bytes + rangeEnd, 0, growth);
    }
    else if (newBytes < oldBytes)
    {
        UInt8* rangeStart = buffer.data() + subMesh.firstByte;
        buffer.erase(rangeStart, rangeStart + (oldBytes - newBytes));
    }
    subMesh.indexCount = indexCount;
    for (int i = s + 1; i < mesh.GetSubMeshCount(); ++i)
        subMeshes[i].firstByte = subMeshes[i - 1].firstByte + 2 * subMeshes[i - 1].indexCount;
    return true;
}

// Shrinking the vertices can leave submeshes pointing past the new end; their indices go, so no later draw, bounds
// or physics query reads outside the vertex data. Callers set new triangles next anyway. A range that kept its
// indices but was given the whole vertex range keeps only the vertices that remain, since draws hand the range to
// the device and the reader refuses a stored range past the vertices. True when any indices went.
bool DropIndicesPastVertexCount(Mesh& mesh)
{
    const UInt32 vertexCount = UInt32(mesh.GetVertexCount());
    bool dropped = false;
    for (int s = 0; s < mesh.GetSubMeshCount(); ++s)
    {
        const UInt32 indexCount = mesh.GetSubMeshFast(s).indexCount;
        if (indexCount == 0 || LargestIndex(mesh.GetSubMeshIndices(s), int(indexCount), true) < vertexCount)
        {
            SubMesh& kept = mesh.GetSubMeshesForWriting()[s];
            if (UInt64(kept.firstVertex) + kept.vertexCount > vertexCount)
                kept.vertexCount = kept.firstVertex < vertexCount ? vertexCount - kept.firstVertex : 0;
            continue;
        }
        if (!ResizeSubMeshRange(mesh, s, 0))
            continue;
        SubMesh& emptied = mesh.GetSubMeshesForWriting()[s];
        emptied.triangleCount = 0;
        emptied.firstVertex = 0;
        emptied.vertexCount = 0;
        dropped = true;
    }
    return dropped;
}
} // namespace

// Shared by the channel setters but SetVertices: a non-empty array must match the vertex count; the channel is
// added when missing. An empty array asks for no change of the layout (channels are never removed here).
template <class T, class Write>
static void SetVertexChannel(Mesh& mesh, int channel, const char* property, const T* values, int count, Write write)
{
    mesh.WaitOnRenderThreadUse();
    if (values != nullptr && count > 0)
    {
        if (count != mesh.GetVertexCount())
        {
            LogChannelSizeMismatch(mesh, property);
            return;
        }
        if (!mesh.FormatVertices(mesh.GetAvailableChannels() | ChannelBit(channel)))
            return; // the memory for the channel could not be had
        write(mesh.GetVertexData());
    }
    mesh.SetChannelsDirty(ChannelBit(channel), false);
}

void Mesh::SetVertices(const Vector3f* positions, int count)
{
    if (positions == nullptr || count < 0)
        count = 0;
    WaitOnRenderThreadUse();
    const int oldCount = GetVertexCount();
    const UInt32 positionBit = ChannelBit(kVertexChannelPosition);
    bool droppedIndices = false;

    // A mesh read with vertices but no position channel gains one even when the count stays.
    if (count != oldCount || (count != 0 && !HasChannel(kVertexChannelPosition)))
    {
        if (!ResizeVertices(count, GetAvailableChannels() | positionBit))
            return; // no memory for the new count: the mesh stays as it was
        // New vertices get defaults in the other channels; a mesh that kept its channels with no vertices too, so
        // no uninitialised bytes reach the device or the channel getters.
        const UInt32 others = GetAvailableChannels() & ~positionBit;
        if (oldCount < count && others != 0)
            InitChannelsToDefault(oldCount, count - oldCount, others);
        if (count < oldCount)
            droppedIndices = DropIndicesPastVertexCount(*this);
    }

    StrideIterator<Vector3f> destination = GetVertexBegin();
    const int written = destination.IsNull() ? 0 : std::min(count, GetVertexCount());
    for (int i = 0; i < written; ++i, ++destination)
        *destination = positions[i];

    SetChannelsDirty(positionBit, droppedIndices);
    if (count != oldCount)
        RecalculateBounds();
}

void Mesh::SetNormals(const Vector3f* normals, int count)
{
    SetVertexChannel(*this, kVertexChannelNormal, "normals", normals, count,
                     [&](const VertexData& data)
                     { std::copy(normals, normals + count, data.MakeStrideIterator<Vector3f>(kVertexChannelNormal)); });
}

void Mesh::SetTangents(const Vector4f* tangents, int count)
{
    SetVertexChannel(
        *this, kVertexChannelTangent, "tangents", tangents, count,
        [&](const VertexData& data)
        { std::copy(tangents, tangents + count, data.MakeStrideIterator<Vector4f>(kVertexChannelTangent)); });
}

void Mesh::SetUv(int uvSet, const Vector2f* uvs, int count)
{
    TAVIX_ASSERT(uvSet == 0 || uvSet == 1);
    const int channel = uvSet == 0 ? kVertexChannelTexCoord0 : kVertexChannelTexCoord1;
    SetVertexChannel(*this, channel, uvSet == 0 ? "uv" : "uv2", uvs, count,
                     [&](const VertexData& data)
                     { std::copy(uvs, uvs + count, data.MakeStrideIterator<Vector2f>(channel)); });
}

void Mesh::SetColors(const ColorRGBA* colors, int count)
{
    SetVertexChannel(*this, kVertexChannelColor, "colors", colors, count,
                     [&](const VertexData& data)
                     {
                         StrideIterator<ColorRGBA32> destination =
                             data.MakeStrideIterator<ColorRGBA32>(kVertexChannelColor);
                         for (int i = 0; i < count; ++i, ++destination)
                         {
                             const ColorRGBA32 color(colors[i]);
                             *destination = m_ColorsInDeviceOrder
                                                ? ColorRGBA32::FromUInt32(SwapColorRedBlue(color.GetUInt32()))
                                                : color;
                         }
                     });
}

void Mesh::SetColors32(const ColorRGBA32* colors, int count)
{
    SetVertexChannel(*this, kVertexChannelColor, "colors", colors, count,
                     [&](const VertexData& data)
                     {
                         StrideIterator<ColorRGBA32> destination =
                             data.MakeStrideIterator<ColorRGBA32>(kVertexChannelColor);
                         for (int i = 0; i < count; ++i, ++destination)
                             *destination = m_ColorsInDeviceOrder
                                                ? ColorRGBA32::FromUInt32(SwapColorRedBlue(colors[i].GetUInt32()))
                                                : colors[i];
                     });
}

bool Mesh::SetIndices(const void* indices, int count, int subMesh, UInt32 flags)
{
    TAVIX_ASSERT(count >= 0);
    const bool sixteenBit = (flags & kMeshIndices16Bit) != 0;
    const bool strip = (flags & kMeshIndicesStrip) != 0;
    if (indices == nullptr && count != 0)
    {
        ErrorStringObject("failed setting triangles. triangles is NULL", this);
        return false;
    }
    if (subMesh < 0 || subMesh >= GetSubMeshCount())
    {
        ErrorStringObject("Failed setting triangles. Submesh index is out of bounds.", this);
        return false;
    }
    if (!strip && count % 3 != 0)
    {
        ErrorStringObject("Failed setting triangles. The number of supplied triangle indices must be a multiple of 3.",
                          this);
        return false;
    }
    if (count != 0 && LargestIndex(indices, count, sixteenBit) >= UInt32(GetVertexCount()))
    {
        ErrorStringObject("Failed setting triangles. Some indices are referencing out of bounds vertices.", this);
        return false;
    }
    // Every index is below a vertex count of at most 2^32 - 1, but the byte size must still fit the index buffer.
    const std::uint64_t newSize =
        std::uint64_t(m_IndexBuffer.size()) - 2ull * m_SubMeshes[subMesh].indexCount + 2ull * std::uint64_t(count);
    if (newSize > 0x7fffffffull)
        return false;

    WaitOnRenderThreadUse();
    if (!ResizeSubMeshRange(*this, subMesh, UInt32(count)))
        return false;

    SubMesh& range = m_SubMeshes[subMesh];
    UInt16* destination = reinterpret_cast<UInt16*>(m_IndexBuffer.data() + range.firstByte);
    UInt32 lowest = UINT32_MAX;
    UInt32 highest = 0;
    for (int i = 0; i < count; ++i)
    {
        // 32-bit sources keep their low 16 bits: the buffer holds 16-bit indices only.
        const UInt32 index =
            sixteenBit ? static_cast<const UInt16*>(indices)[i] : static_cast<const UInt32*>(indices)[i];
        destination[i] = UInt16(index);
        lowest = std::min(lowest, index);
        highest = std::max(highest, index);
    }
    range.isTriStrip = strip ? 2 : 0;
    range.triangleCount = strip ? UInt32(StripTriangleCount(destination, count)) : UInt32(count / 3);

    if ((flags & kMeshIndicesWholeRange) != 0)
    {
        range.firstVertex = 0;
        range.vertexCount = UInt32(GetVertexCount());
        range.localAABB = m_LocalAABB;
    }
    else
    {
        range.firstVertex = count != 0 ? lowest : 0;
        range.vertexCount = count != 0 ? highest - lowest + 1 : 0;
        RecalculateSubMeshBounds(subMesh);
        NotifyObjectUsers(kOnDidModifyMeshBounds);
    }
    SetChannelsDirty(0, true);
    return true;
}

bool Mesh::SetIndicesForScript(const UInt32* indices, int count, int subMesh, bool strip)
{
    return SetIndices(indices, count, subMesh, strip ? kMeshIndicesStrip : 0);
}

bool Mesh::SetIndicesForText(const UInt16* indices, int count, int subMesh, bool strip)
{
    return SetIndices(indices, count, subMesh, kMeshIndices16Bit | (strip ? kMeshIndicesStrip : 0));
}

// The remaining submeshes keep their indices, so no dirty flag changes: the uploaded buffer still covers them.
bool Mesh::SetSubMeshCount(int count)
{
    // A count from a script may be anything an int holds; int.MaxValue would ask for 96 GiB of records.
    if (count < 0 || count > kMaxSubMeshCount)
        return false;
    WaitOnRenderThreadUse();
    const int oldCount = GetSubMeshCount();
    if (count == 0)
    {
        m_IndexBuffer.clear();
        m_SubMeshes.clear();
    }
    else if (count < oldCount)
    {
        m_IndexBuffer.resize_raw(m_SubMeshes[count].firstByte);
        m_SubMeshes.resize_raw(UInt32(count));
    }
    else if (count > oldCount)
    {
        if (!m_SubMeshes.resize_raw(UInt32(count)))
            return false;
        for (int i = oldCount; i < count; ++i)
        {
            m_SubMeshes[i] = SubMesh();
            m_SubMeshes[i].firstByte = m_IndexBuffer.size();
        }
        RecalculateBounds();
    }
    return true;
}

void Mesh::AppendTriangles(TemporaryIndexContainer& output, int subMesh) const
{
    if (subMesh < 0 || subMesh >= GetSubMeshCount())
    {
        ErrorStringObject("Failed getting triangles. Submesh index is out of bounds.", this);
        return;
    }
    const SubMesh& range = m_SubMeshes[subMesh];
    const UInt16* indices = GetSubMeshIndices(subMesh);
    if (range.isTriStrip != 0)
    {
        AppendStripAsTriangles32(indices, int(range.indexCount), output);
        return;
    }
    const UInt32 start = output.size();
    if (!output.resize_raw(start + range.indexCount))
        return;
    std::copy(indices, indices + range.indexCount, output.data() + start);
}

void Mesh::GetTriangles(TemporaryIndexContainer& output) const
{
    output.clear();
    for (int s = 0; s < GetSubMeshCount(); ++s)
        AppendTriangles(output, s);
}

void Mesh::GetTrianglesOfSubMesh(TemporaryIndexContainer& output, int subMesh) const
{
    output.clear();
    AppendTriangles(output, subMesh);
}

void Mesh::GetTriangleStrip(TemporaryIndexContainer& output, int subMesh) const
{
    output.clear();
    if (subMesh < 0 || subMesh >= GetSubMeshCount())
    {
        ErrorStringObject("Failed getting triangles. Submesh index is out of bounds.", this);
        return;
    }
    const SubMesh& range = m_SubMeshes[subMesh];
    if (range.isTriStrip == 0 || !output.resize_raw(range.indexCount))
        return;
    const UInt16* indices = GetSubMeshIndices(subMesh);
    std::copy(indices, indices + range.indexCount, output.data());
}

bool Mesh::GetTriangle(int index, UInt32 outIndices[3]) const
{
    if (index < 0)
        return false;
    TemporaryIndexContainer triangles(TempLabelOf(kMemGeometry));
    GetTriangles(triangles);
    if (triangles.size() / 3 < UInt32(index) + 1)
        return false;
    std::copy_n(triangles.data() + 3 * std::size_t(index), 3, outIndices);
    return true;
}

// The skin is not part of the vertex buffer, so no dirty flag changes.
bool Mesh::SetBoneWeights(const BoneInfluence* influences, int count)
{
    WaitOnRenderThreadUse();
    ClearSkinCache();
    if (influences == nullptr || count <= 0)
    {
        m_Skin.clear();
        return true;
    }
    if (count != GetVertexCount())
    {
        ErrorStringObject("Mesh.boneWeights is out of bounds. The supplied array needs to be the same size as the "
                          "Mesh.vertices array.",
                          this);
        return false;
    }
    m_Skin.assign(influences, influences + count);
    NotifyObjectUsers(kOnDidModifyMesh);
    m_CachedBonesBounds.clear();
    return true;
}

// The bone boxes are computed in the bind poses' spaces, so any change of a pose makes them stale, not only a change
// of their number.
void Mesh::SetBindposes(const Matrix4x4f* bindposes, int count)
{
    if (bindposes == nullptr || count < 0)
        count = 0;
    m_BindPose.assign(bindposes, bindposes + count);
    m_CachedBonesBounds.clear();
}

// Bind poses, bounds, compression and usage flags stay: they describe the asset, not its current geometry.
void Mesh::Clear()
{
    WaitOnRenderThreadUse();
    const UInt32 oldChannels = GetAvailableChannels();
    m_SubMeshes.clear();
    m_SubMeshes.push_back(SubMesh());
    m_IndexBuffer.clear();
    if (GetVertexCount() != 0)
    {
        VertexData empty;
        m_VertexData.Swap(empty);
    }
    m_Skin.clear();
    m_ColorsInDeviceOrder = false;
    ClearSkinCache();
    SetChannelsDirty(oldChannels, true);
}

void Mesh::SetBounds(const AABB& bounds)
{
    m_LocalAABB = bounds;
    NotifyObjectUsers(kOnDidModifyMeshBounds);
}

void Mesh::RecalculateBounds()
{
    RecalculateBoundsInternal();
    NotifyObjectUsers(kOnDidModifyMeshBounds);
}

void Mesh::RecalculateNormals()
{
    WaitOnRenderThreadUse();
    const int vertexCount = GetVertexCount();
    if (vertexCount != 0)
    {
        if (!FormatVertices(GetAvailableChannels() | ChannelBit(kVertexChannelNormal)))
            return;
        TemporaryIndexContainer triangles(TempLabelOf(kMemGeometry));
        // Without positions there is no face to weigh: every normal becomes zero.
        if (HasChannel(kVertexChannelPosition))
            GetTriangles(triangles);
        CalculateVertexNormals(GetVertexBegin(), triangles.data(), vertexCount, int(triangles.size() / 3),
                               GetNormalBegin());
    }
    SetChannelsDirty(ChannelBit(kVertexChannelNormal), false);
}

void Mesh::Optimize()
{
    WaitOnRenderThreadUse();
    RecalculateBoundsInternal();
    NotifyObjectUsers(kOnDidModifyMeshBounds);

    for (int s = 0; s < GetSubMeshCount(); ++s)
    {
        const SubMesh& range = m_SubMeshes[s];
        if (range.isTriStrip != 0 || range.indexCount == 0)
            continue;
        // A list's triangles are its own indices, already 16-bit as the strip builder wants them.
        dynamic_array<UInt32> strip(TempLabelOf(kMemGeometry));
        if (BuildTriangleStrip(GetSubMeshIndices(s), int(range.indexCount), strip))
            SetIndices(strip.data(), int(strip.size()), s, kMeshIndicesStrip);
    }
    SetChannelsDirty(0, true);
}
