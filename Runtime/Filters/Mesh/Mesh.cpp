/*
 * Holds a mesh's geometry in memory and keeps what is derived from it in step: bounds, skin
 * caches, collision data and the device's buffers. Edits mark vertices or indices dirty, and the
 * next GetSharedVBO call brings the channels into the layout the device reads and uploads them.
 * Steps here that resize the vertex data first wait on the pending fence, since the render thread
 * may still be reading it. Objects that use the mesh hear of changes by message. A flag records
 * whether the colour bytes are in file or device order, and it must change together with the
 * bytes.
 */
#include "Runtime/Filters/Mesh/Mesh.h"

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Serialize/TransferUtility.h"

#include <algorithm>
#include <cstring>
#include <limits>

TAVIX_IMPLEMENT_OBJECT_CLASS(Mesh, kConcreteClass)

UInt32 SwapColorRedBlue(UInt32 color)
{
    // Byte 0 and byte 2 trade places whatever the host's byte order: the packed colour is four bytes in memory.
    UInt8 bytes[4];
    // Bytes 10, 20, 30, 40 become 30, 20, 10, 40. Doing it twice restores the colour, so one
    // function serves both directions.
    std::memcpy(bytes, &color, 4);
    std::swap(bytes[0], bytes[2]);
    std::memcpy(&color, bytes, 4);
    return color;
}

namespace
{
// Skin data holds signed indices, so both ends are tested: with 4 bones, 0 to 3 pass.
bool IsValidBoneIndex(SInt32 bone, UInt32 boneCount)
{
    return bone >= 0 && UInt32(bone) < boneCount;
}

// Does nothing when the mesh has no colour channel.
void SwapColorsInPlace(const VertexData& data)
{
    StrideIterator<UInt32> color = data.MakeStrideIterator<UInt32>(kVertexChannelColor);
    if (color.IsNull())
        return;
    for (UInt32 i = 0; i < data.GetVertexCount(); ++i, ++color)
        *color = SwapColorRedBlue(*color);
}

// The box of the source box's corners taken through the matrix.
AABB TransformBox(const AABB& box, const Matrix4x4f& matrix)
{
    // All eight corners are needed because a rotation can make any of them the outermost. A box
    // reaching 1 from its centre, turned 45 degrees about one axis, reaches about 1.414 along the
    // other two.
    Vector3f corners[8];
    BoundsMinMax(box).GetVertices(corners);
    BoundsMinMax result;
    for (const Vector3f& corner : corners)
        result.Encapsulate(matrix.TransformPoint(corner));
    return result.ToAABB();
}
} // namespace

Mesh::Mesh(MemLabel label, SInt32 creationMode)
    : NamedObject(label, creationMode), m_IndexBuffer(kMemVertexData), m_SubMeshes(kMemGeometry),
      m_BindPose(kMemGeometry), m_Skin(kMemGeometry), m_CachedBonesBounds(kMemGeometry), m_CachedSkin2(kMemGeometry),
      m_CachedSkin1(kMemGeometry)
{
    // A new mesh has one default submesh, so submesh 0 exists from the start.
    m_SubMeshes.push_back(SubMesh());
}

Mesh::~Mesh()
{
    // Must come first: device work may still be reading the arrays that are freed with the
    // members.
    WaitOnRenderThreadUse();
    NotifyObjectUsers(kOnDidModifyMeshDelete);
    // Its colliders have let go of the kit meshes on the message above.
    m_CollisionMesh.Release();
    // The buffer can be handed back only while a device exists.
    if (m_VBO != nullptr && HasGfxDevice())
        CurrentGfxDevice().FreeVBO(m_VBO);
    m_VBO = nullptr;
    m_ObjectUsers.Clear();
    // Each user unlinks before it hears, so the walk always takes the new first node.
    while (IntrusiveListNode* first = m_IntermediateUsers.First())
    {
        auto& user = static_cast<MeshIntermediateUser&>(*first);
        user.Unlink();
        user.OnMeshDestroyed();
    }
    // The caches, skin, bind poses, submeshes, index buffer and vertex data go with the members, in that order.
}

void Mesh::AwakeObject(AwakeMode awakeMode)
{
    Super::AwakeObject(awakeMode);
    // Waking again keeps the buffer made the first time; without a device the mesh stays without
    // one.
    if (m_VBO == nullptr && HasGfxDevice())
        m_VBO = CurrentGfxDevice().NewVBO();
    // The skin may have just been loaded, so results worked out from an earlier one are dropped.
    ClearSkinCache();
    UInt32 unavailable = 0;
    // Uploads the mesh's present channels right away instead of at first use. The returned buffer
    // and mask are not needed here.
    GetSharedVBO(GetAvailableChannels(), unavailable);
    m_CollisionMesh.AwakeFromLoad(awakeMode);
}

void Mesh::ThreadAwake()
{
    Super::ThreadAwake();
    m_CollisionMesh.CookAfterRead(*this, m_MeshUsageFlags);
}

// --- Channels ---

StrideIterator<Vector3f> Mesh::GetVertexBegin() const
{
    // A mesh may lack a channel, so code that walks one of these iterators tests it with IsNull
    // first.
    return m_VertexData.MakeStrideIterator<Vector3f>(kVertexChannelPosition);
}
StrideIterator<Vector3f> Mesh::GetVertexEnd() const
{
    return m_VertexData.MakeEndIterator<Vector3f>(kVertexChannelPosition);
}
StrideIterator<Vector3f> Mesh::GetNormalBegin() const
{
    return m_VertexData.MakeStrideIterator<Vector3f>(kVertexChannelNormal);
}
StrideIterator<Vector3f> Mesh::GetNormalEnd() const
{
    return m_VertexData.MakeEndIterator<Vector3f>(kVertexChannelNormal);
}
StrideIterator<ColorRGBA32> Mesh::GetColorBegin() const
{
    return m_VertexData.MakeStrideIterator<ColorRGBA32>(kVertexChannelColor);
}
StrideIterator<ColorRGBA32> Mesh::GetColorEnd() const
{
    return m_VertexData.MakeEndIterator<ColorRGBA32>(kVertexChannelColor);
}
StrideIterator<Vector2f> Mesh::GetUvBegin(int uvSet) const
{
    // Set 0 is the first uv channel; any other number means the second.
    return m_VertexData.MakeStrideIterator<Vector2f>(uvSet == 0 ? kVertexChannelTexCoord0 : kVertexChannelTexCoord1);
}
StrideIterator<Vector2f> Mesh::GetUvEnd(int uvSet) const
{
    return m_VertexData.MakeEndIterator<Vector2f>(uvSet == 0 ? kVertexChannelTexCoord0 : kVertexChannelTexCoord1);
}
StrideIterator<Vector4f> Mesh::GetTangentBegin() const
{
    return m_VertexData.MakeStrideIterator<Vector4f>(kVertexChannelTangent);
}
StrideIterator<Vector4f> Mesh::GetTangentEnd() const
{
    return m_VertexData.MakeEndIterator<Vector4f>(kVertexChannelTangent);
}

// The destination needs room for GetVertexCount() elements. It is left untouched when the mesh has
// no positions, so the caller must not count on it being filled.
void Mesh::ExtractVertexArray(Vector3f* destination) const
{
    StrideIterator<Vector3f> position = GetVertexBegin();
    if (position.IsNull())
        return;
    for (int i = 0; i < GetVertexCount(); ++i, ++position)
        destination[i] = *position;
}

// Same contract as ExtractVertexArray: room for one element per vertex, and no writes when the set
// is absent.
void Mesh::ExtractUvArray(int uvSet, Vector2f* destination) const
{
    StrideIterator<Vector2f> uv = GetUvBegin(uvSet);
    if (uv.IsNull())
        return;
    for (int i = 0; i < GetVertexCount(); ++i, ++uv)
        destination[i] = *uv;
}

void Mesh::GetColors(ColorRGBA* destination) const
{
    StrideIterator<ColorRGBA32> color = GetColorBegin();
    if (color.IsNull())
        return;
    for (int i = 0; i < GetVertexCount(); ++i, ++color)
    {
        ColorRGBA32 value = *color;
        // Callers get file order whichever way the mesh holds its bytes; the swap is made on a
        // copy, so the mesh is unchanged.
        if (m_ColorsInDeviceOrder)
            value = ColorRGBA32::FromUInt32(SwapColorRedBlue(value.GetUInt32()));
        destination[i] = value.ToColorRGBA();
    }
}

// --- Indices ---

const UInt16* Mesh::GetSubMeshIndices(int index) const
{
    // firstByte is a byte offset, so it is added before the cast: 600 means index 300. The submesh
    // number is not checked here.
    return reinterpret_cast<const UInt16*>(m_IndexBuffer.data() + m_SubMeshes[index].firstByte);
}

int Mesh::GetTriangleCount() const
{
    int count = 0;
    for (const SubMesh& subMesh : m_SubMeshes)
        count += int(subMesh.triangleCount);
    return count;
}

VBOIndexInput Mesh::GetIndexBufferInfo() const
{
    VBOIndexInput input;
    input.indices = m_IndexBuffer.data();
    // The buffer's size is in bytes, so 600 bytes are 300 indices.
    input.count = int(m_IndexBuffer.size() / sizeof(UInt16));
    input.elementSize = sizeof(UInt16);
    return input;
}

// --- Layout changes ---

bool Mesh::ResizeVertices(int vertexCount, UInt32 channelMask, const StreamInfo* layoutTemplate)
{
    // With the same count and channels nothing is done, so there is no wait on the device and a
    // layout template is ignored.
    if (UInt32(vertexCount) == m_VertexData.GetVertexCount() && channelMask == m_VertexData.GetChannelMask())
        return true;
    // Resizing can free the block that queued device work still reads.
    WaitOnRenderThreadUse();
    if (!m_VertexData.Resize(UInt32(vertexCount), channelMask, layoutTemplate))
        return false;
    // A mesh that has a skin keeps one influence per vertex. This runs after the vertices were
    // resized, so a failed resize leaves the skin matching the old count.
    if (!m_Skin.empty())
        m_Skin.resize_zeroed(UInt32(vertexCount));
    return true;
}

bool Mesh::FormatVertices(UInt32 channelMask)
{
    const UInt32 current = m_VertexData.GetChannelMask();
    // Nothing to add, so the device is not waited on and no message goes out. With position and
    // normal present, a mask of position and colour adds just the colour.
    if ((channelMask & ~current) == 0)
        return true;
    WaitOnRenderThreadUse();
    // Only ever adds: channels the mask lacks keep their data.
    if (!m_VertexData.Resize(m_VertexData.GetVertexCount(), current | channelMask, nullptr))
        return false;
    // Users hear of the new channels before PrepareChannelsForRendering gives them default values.
    NotifyObjectUsers(kOnDidModifyMesh);
    return true;
}

void Mesh::InitChannelsToDefault(int firstVertex, int count, UInt32 channelMask)
{
    // The end is exclusive: first 10 and count 5 cover vertices 10 to 14. The range must lie
    // within the mesh, as it is not checked.
    const int end = firstVertex + count;
    if (channelMask & (1u << kVertexChannelPosition))
    {
        // The null test in the loop condition skips a channel that is named in the mask but absent
        // from the mesh.
        StrideIterator<Vector3f> it = GetVertexBegin();
        for (int i = firstVertex; !it.IsNull() && i < end; ++i)
            it[i] = Vector3f(0.0f, 0.0f, 0.0f);
    }
    if (channelMask & (1u << kVertexChannelNormal))
    {
        StrideIterator<Vector3f> it = GetNormalBegin();
        for (int i = firstVertex; !it.IsNull() && i < end; ++i)
            it[i] = Vector3f(0.0f, 0.0f, 0.0f);
    }
    if (channelMask & (1u << kVertexChannelColor))
    {
        StrideIterator<ColorRGBA32> it = GetColorBegin();
        // White has equal red and blue, so it is right in file order and in device order alike.
        for (int i = firstVertex; !it.IsNull() && i < end; ++i)
            it[i] = ColorRGBA32(255, 255, 255, 255);
    }
    if (channelMask & (1u << kVertexChannelTexCoord0))
    {
        StrideIterator<Vector2f> it = GetUvBegin(0);
        for (int i = firstVertex; !it.IsNull() && i < end; ++i)
            it[i] = Vector2f(0.0f, 0.0f);
    }
    if (channelMask & (1u << kVertexChannelTexCoord1))
    {
        StrideIterator<Vector2f> it = GetUvBegin(1);
        // The second uv set starts as a copy of the first. When both are asked for, the block
        // above has already zeroed the first, so the second becomes zero too.
        StrideIterator<Vector2f> uv0 = GetUvBegin(0);
        for (int i = firstVertex; !it.IsNull() && i < end; ++i)
            it[i] = uv0.IsNull() ? Vector2f(0.0f, 0.0f) : uv0[i];
    }
    if (channelMask & (1u << kVertexChannelTangent))
    {
        StrideIterator<Vector4f> it = GetTangentBegin();
        for (int i = firstVertex; !it.IsNull() && i < end; ++i)
            it[i] = Vector4f(0.0f, 0.0f, 0.0f, 0.0f);
    }
}

// --- Change notification ---

void Mesh::SetChannelsDirty(UInt32 channelMask, bool indicesChanged)
{
    // Flags alone are set here; the upload waits for the next GetSharedVBO call, so several edits
    // in a row cost one upload.
    if (channelMask != 0)
        m_VerticesDirty = true;
    if (indicesChanged)
        m_IndicesDirty = true;
    // The bone boxes are built from positions, so a change to colours or uvs alone keeps them.
    if ((channelMask & (1u << kVertexChannelPosition)) != 0 || indicesChanged)
        InvalidateDerivedGeometry();
    m_CollisionMesh.FlagStale();
    // Sent last, so a handler that asks for the buffer already finds the dirty flags set.
    NotifyObjectUsers(kOnDidModifyMesh);
}

void Mesh::NotifyObjectUsers(const MessageIdentifier& message)
{
    // The walk fetches the next node before delivering, so a user may leave the list from its handler.
    for (Object& user : m_ObjectUsers)
    {
        // Made afresh for each user, so nothing one handler leaves in it reaches the next.
        MessageArgument argument;
        HandleMessageIfSupported(user, message, argument);
    }
}

void Mesh::InvalidateDerivedGeometry()
{
    // Emptying the array is what marks it out of date, since GetCachedBoneBounds compares its size
    // with the bone count.
    m_CachedBonesBounds.clear();
    m_CollisionMesh.FlagStale();
}

// --- Bounds ---

void Mesh::RecalculateBoundsInternal()
{
    StrideIterator<Vector3f> position = GetVertexBegin();
    // Without vertices or positions there is nothing to measure, so the default box is used rather
    // than one that was never grown.
    if (GetVertexCount() == 0 || position.IsNull())
        m_LocalAABB = AABB();
    else
    {
        BoundsMinMax box;
        for (int i = 0; i < GetVertexCount(); ++i, ++position)
            box.Encapsulate(*position);
        m_LocalAABB = box.ToAABB();
    }
    for (int i = 0; i < GetSubMeshCount(); ++i)
        RecalculateSubMeshBounds(i);
}

void Mesh::RecalculateSubMeshBounds(int index)
{
    SubMesh& subMesh = m_SubMeshes[index];
    StrideIterator<Vector3f> positions = GetVertexBegin();
    // A range that leaves the index buffer (only possible while a writer is half done) counts as empty.
    const UInt64 rangeEnd = UInt64(subMesh.firstByte) + UInt64(subMesh.indexCount) * sizeof(UInt16);
    // The range end is worked out in 64 bits, so a huge index count cannot wrap around and seem to
    // fit the buffer.
    if (subMesh.indexCount == 0 || positions.IsNull() || rangeEnd > m_IndexBuffer.size())
    {
        subMesh.localAABB = AABB();
        return;
    }
    const UInt16* indices = GetSubMeshIndices(index);
    const UInt32 vertexCount = m_VertexData.GetVertexCount();
    BoundsMinMax box;
    for (UInt32 i = 0; i < subMesh.indexCount; ++i)
    {
        // Indices past the last vertex are skipped. If that leaves nothing, the box is never grown
        // and the default one is used below.
        if (indices[i] < vertexCount)
            box.Encapsulate(positions[indices[i]]);
    }
    subMesh.localAABB = box.IsValid() ? box.ToAABB() : AABB();
}

// --- Skin ---

int Mesh::GetMaxBoneIndex()
{
    // -1 means not worked out yet; ClearSkinCache puts it back.
    if (m_MaxBoneIndex != -1)
        return m_MaxBoneIndex;
    // Skinning checks this against its bone count before it indexes bone matrices, so every index counts, and a
    // negative one counts as past every bone (compared unsigned) rather than as the smallest.
    UInt32 largest = 0;
    for (const BoneInfluence& influence : m_Skin)
    {
        for (SInt32 bone : influence.boneIndex)
            largest = std::max(largest, UInt32(bone));
    }
    // An index of -1 is seen as 4294967295 and clamped to 2147483647. Without the clamp the cast
    // could turn it back into -1, which here means not worked out. A mesh without skin gives 0.
    m_MaxBoneIndex = SInt32(std::min<UInt32>(largest, std::numeric_limits<SInt32>::max()));
    return m_MaxBoneIndex;
}

const dynamic_array<BoundsMinMax>& Mesh::GetCachedBoneBounds()
{
    const UInt32 boneCount = m_BindPose.size();
    // The size is the whole test, so whoever changes positions or skin must clear the array.
    // Without bones, 0 equals 0 and the empty array is returned.
    if (m_CachedBonesBounds.size() == boneCount)
        return m_CachedBonesBounds;

    m_CachedBonesBounds.resize_raw(boneCount);
    // A raw resize does not set the boxes, so each must be emptied before it can grow.
    for (BoundsMinMax& box : m_CachedBonesBounds)
        box = BoundsMinMax();
    StrideIterator<Vector3f> position = GetVertexBegin();
    // Without positions the boxes stay empty, and the array still counts as up to date.
    if (position.IsNull())
        return m_CachedBonesBounds;
    // Limited to the shorter of skin and vertices, so neither is read past its end.
    const UInt32 count = std::min<UInt32>(m_Skin.size(), m_VertexData.GetVertexCount());
    for (UInt32 vertex = 0; vertex < count; ++vertex, ++position)
    {
        const BoneInfluence& influence = m_Skin[vertex];
        for (int k = 0; k < 4; ++k)
        {
            const SInt32 bone = influence.boneIndex[k];
            // Each box grows in the space its bone's bind pose maps to, not in mesh space. Slots
            // with weight 0 are skipped, as their bone does not move the vertex.
            if (influence.weight[k] > 0.0f && IsValidBoneIndex(bone, boneCount))
                m_CachedBonesBounds[UInt32(bone)].Encapsulate(m_BindPose[UInt32(bone)].TransformPoint(*position));
        }
    }
    return m_CachedBonesBounds;
}

const void* Mesh::GetSkinForBoneCount(int bonesPerVertex)
{
    if (m_Skin.empty())
        return nullptr;
    const UInt32 count = m_Skin.size();
    switch (bonesPerVertex)
    {
    // The full skin is handed out directly, and the reduced forms below come from caches. In each
    // case the mesh owns the memory, and the pointer holds until the skin or cache changes.
    case 4:
        return m_Skin.data();
    case 1:
        // One bone per vertex needs no weight, so just the index in slot 0 is kept.
        if (m_CachedSkin1.size() != count)
        {
            m_CachedSkin1.resize_raw(count);
            for (UInt32 i = 0; i < count; ++i)
                m_CachedSkin1[i] = m_Skin[i].boneIndex[0];
        }
        return m_CachedSkin1.data();
    case 2:
        if (m_CachedSkin2.size() != count)
        {
            m_CachedSkin2.resize_raw(count);
            for (UInt32 i = 0; i < count; ++i)
            {
                const BoneInfluence& source = m_Skin[i];
                BoneInfluence2& target = m_CachedSkin2[i];
                // Dropping slots 2 and 3 leaves weights that no longer add up to 1, so they are
                // rescaled: 0.5 and 0.3 have sum 0.8 and become 0.625 and 0.375.
                const float sum = source.weight[0] + source.weight[1];
                if (sum == 0.0f)
                {
                    // No weight on either bone: follow the first one rather than divide by zero.
                    target.weight[0] = 1.0f;
                    target.weight[1] = 0.0f;
                }
                else
                {
                    const float inverse = 1.0f / sum;
                    target.weight[0] = source.weight[0] * inverse;
                    target.weight[1] = source.weight[1] * inverse;
                }
                target.boneIndex[0] = source.boneIndex[0];
                target.boneIndex[1] = source.boneIndex[1];
            }
        }
        return m_CachedSkin2.data();
    // Other counts, such as 3, have no stored form.
    default:
        return nullptr;
    }
}

void Mesh::ClearSkinCache()
{
    // Emptied arrays and -1 are the states the getters above take as a sign to rebuild.
    m_CachedBonesBounds.clear();
    m_CachedSkin2.clear();
    m_CachedSkin1.clear();
    m_MaxBoneIndex = -1;
}

// --- Colour order ---

void Mesh::SetColorsInDeviceOrder(bool deviceOrder)
{
    // The swap undoes itself, so running it when the order is already right would spoil the
    // colours.
    if (deviceOrder == m_ColorsInDeviceOrder)
        return;
    // The bytes are rewritten in place: device work still reading them must be done first.
    WaitOnRenderThreadUse();
    SwapColorsInPlace(m_VertexData);
    m_ColorsInDeviceOrder = deviceOrder;
}

void Mesh::RestoreFileColorOrder()
{
    // Needed before CompressedMesh::Compress, which packs the colour bytes as they stand.
    SetColorsInDeviceOrder(false);
}

// --- Device hand-off ---

bool Mesh::PrepareChannelsForRendering(UInt32 channelMask)
{
    const UInt32 current = m_VertexData.GetChannelMask();
    const UInt32 optional = (1u << kVertexChannelColor) | (1u << kVertexChannelTexCoord1);
    // Just colour and the second uv set are made up when missing. If normals are asked for and
    // absent, they stay absent and are reported as unavailable.
    const UInt32 missing = channelMask & optional & ~current;
    // Without memory for them the optional channels stay missing, and the device is told they are unavailable.
    if (missing != 0 && FormatVertices(current | missing))
        InitChannelsToDefault(0, GetVertexCount(), missing);
    // The device reads one interleaved stream; a stored multi-stream layout is laid out afresh once.
    if (!m_VertexData.HasSingleInterleavedStream())
    {
        WaitOnRenderThreadUse();
        if (!m_VertexData.Resize(m_VertexData.GetVertexCount(), m_VertexData.GetChannelMask(), DefaultStreamLayout))
            return false;
    }
    // Comes after the layout steps, so the bytes are swapped in the block the device will read.
    if (GetDeviceCaps().swappedVertexColorOrder && !m_ColorsInDeviceOrder)
        SetColorsInDeviceOrder(true);
    return true;
}

void Mesh::FillVertexBufferData(VBOVertexInput& record, UInt32 channelMask, UInt32& unavailable)
{
    // Reset first, so the early return below leaves a record with no vertices.
    record = VBOVertexInput();
    unavailable = 0;
    // A layout the device cannot read hands it no vertices at all.
    if (!PrepareChannelsForRendering(channelMask))
    {
        unavailable = channelMask;
        return;
    }
    record.stride = int(m_VertexData.GetBytesPerVertex());
    record.vertexCount = int(m_VertexData.GetVertexCount());
    // Fetched after the preparation, which may have moved the block.
    UInt8* block = m_VertexData.GetDataPtr();
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
    {
        const UInt32 bit = 1u << channel;
        if ((channelMask & bit) == 0)
            continue;
        const ChannelInfo& info = m_VertexData.GetChannel(channel);
        // With one interleaved stream, a channel starts at the block plus its offset in the
        // vertex. Normals at offset 12 start 12 bytes in, and the shared stride leads to the next
        // vertex.
        if (info.IsValid() && block != nullptr)
            record.channels[channel] = block + info.offset;
        else
            unavailable |= bit;
    }
}

VBO* Mesh::GetSharedVBO(UInt32 requestedChannels, UInt32& unavailable)
{
    unavailable = 0;
    if (m_IndexBuffer.empty() || m_VBO == nullptr)
        return nullptr;
    // The channel set only grows. If position and normal were uploaded and position and uv are now
    // asked for, all three go in, so callers with different needs do not force an upload at each
    // turn.
    const UInt32 channels = requestedChannels | m_ChannelsInVBO;
    if (!m_VerticesDirty && !m_IndicesDirty && channels == m_ChannelsInVBO && !m_VBO->IsVertexBufferLost())
    {
        // The remembered mask covers all channels in the buffer, so it is cut down to what this
        // caller asked for.
        unavailable = m_UnavailableChannels & requestedChannels;
        return m_VBO;
    }
    VBOVertexInput record;
    FillVertexBufferData(record, channels, unavailable);
    // A buffer the API lost is filled again even when nothing changed, or it would stay empty for good.
    if (m_VerticesDirty || channels != m_ChannelsInVBO || m_VBO->IsVertexBufferLost())
        m_VBO->UpdateVertexData(record);
    if (m_IndicesDirty)
        m_VBO->UpdateIndexData(GetIndexBufferInfo());
    // Channels the mesh lacks are recorded too, so asking for them again takes the quick path
    // above instead of another upload.
    m_ChannelsInVBO = channels;
    m_VerticesDirty = false;
    m_IndicesDirty = false;
    m_UnavailableChannels = unavailable;
    unavailable &= requestedChannels;
    return m_VBO;
}

bool Mesh::UploadToVBO(UInt32 channelMask, UInt32& unavailable, VBO& vbo)
{
    unavailable = 0;
    // The dirty flags are left alone on this path, because they describe the mesh's own buffer and
    // not the one passed in.
    if (m_IndexBuffer.empty())
        return false;
    VBOVertexInput record;
    FillVertexBufferData(record, channelMask, unavailable);
    vbo.UpdateVertexData(record);
    vbo.UpdateIndexData(GetIndexBufferInfo());
    return true;
}

void Mesh::SetPendingFence(UInt32 fence)
{
    // One fence is kept, and a later one replaces it, so waiting on the latest must also cover the
    // work before it.
    m_PendingFence = fence;
    m_HasPendingFence = true;
}

void Mesh::WaitOnRenderThreadUse()
{
    if (!m_HasPendingFence)
        return;
    // Without a device there is nothing to wait on. The flag is cleared either way, so the next
    // call returns at once.
    if (HasGfxDevice())
        CurrentGfxDevice().WaitForCPUFence(m_PendingFence);
    m_HasPendingFence = false;
}

// --- Copies ---

Mesh* Mesh::InstantiateForOwner(Mesh* source, Object& owner)
{
    const SInt32 ownerID = owner.GetInstanceID();
    // A mesh that is already this owner's copy is returned as it is, so repeated calls do not make
    // copies of copies.
    if (source != nullptr && source->m_Owner == ownerID)
        return source;
    auto* mesh = static_cast<Mesh*>(Object::CreateObjectOfClass(kClassIDMesh, 0, kMemBaseObject, kCreateObjectDefault));
    if (mesh == nullptr)
        return nullptr;
    if (source != nullptr)
    {
        CopySerializedState(*source, *mesh);
        // Named after the state was copied, so the copy cannot undo it: "Cube" becomes "Cube
        // Instance".
        EngineString name(source->GetName());
        name += " Instance";
        mesh->SetName(name.c_str());
        mesh->m_Owner = ownerID;
    }
    else
    {
        // With no source, an empty mesh takes the owner's name and is woken last, once name and
        // owner are set.
        mesh->Reset();
        mesh->SetName(owner.GetName());
        mesh->m_Owner = ownerID;
        mesh->AwakeObject(kAwakeFromCode);
    }
    return mesh;
}

void Mesh::CopyTransformed(const Mesh& source, const Matrix4x4f& matrix)
{
    // Needed although ResizeVertices waits too: that call returns early when count and channels
    // already match, and the arrays are overwritten below all the same.
    WaitOnRenderThreadUse();
    const int count = source.GetVertexCount();
    // Passing the source's streams asks for the same layout. If memory runs out, nothing is copied
    // and no user is told.
    if (!ResizeVertices(count, source.GetAvailableChannels(), source.m_VertexData.GetStreams()))
        return;

    if (!source.GetVertexBegin().IsNull())
    {
        StrideIterator<Vector3f> from = source.GetVertexBegin();
        StrideIterator<Vector3f> to = GetVertexBegin();
        for (int i = 0; i < count; ++i, ++from, ++to)
            *to = matrix.TransformPoint(*from);
    }

    // The inverse transpose keeps normals at right angles to their surface under uneven scale.
    // With x scaled by 2, an edge (1, 1, 0) becomes (2, 1, 0) and its normal (1, -1, 0) becomes
    // (0.5, -1, 0), still perpendicular; the plain matrix would give (2, -1, 0), which is not.
    Matrix3x3 normalMatrix(matrix);
    normalMatrix.InvertTranspose();
    if (!source.GetNormalBegin().IsNull())
    {
        StrideIterator<Vector3f> from = source.GetNormalBegin();
        StrideIterator<Vector3f> to = GetNormalBegin();
        // The matrix changes lengths, so each normal is scaled back to unit length; the safe form
        // has a default for vectors too short to normalize.
        for (int i = 0; i < count; ++i, ++from, ++to)
            *to = NormalizeSafeOrDefault(normalMatrix.MultiplyVector3(*from));
    }
    if (!source.GetTangentBegin().IsNull())
    {
        StrideIterator<Vector4f> from = source.GetTangentBegin();
        StrideIterator<Vector4f> to = GetTangentBegin();
        for (int i = 0; i < count; ++i, ++from, ++to)
        {
            const Vector3f direction =
                NormalizeSafeOrDefault(normalMatrix.MultiplyVector3(Vector3f(from->x, from->y, from->z)));
            *to = Vector4f(direction.x, direction.y, direction.z, from->w);
        }
    }
    for (int set = 0; set < 2; ++set)
    {
        if (source.GetUvBegin(set).IsNull())
            continue;
        StrideIterator<Vector2f> from = source.GetUvBegin(set);
        StrideIterator<Vector2f> to = GetUvBegin(set);
        for (int i = 0; i < count; ++i, ++from, ++to)
            *to = *from;
    }
    if (!source.GetColorBegin().IsNull())
    {
        StrideIterator<ColorRGBA32> from = source.GetColorBegin();
        StrideIterator<ColorRGBA32> to = GetColorBegin();
        for (int i = 0; i < count; ++i, ++from, ++to)
            *to = *from;
    }

    m_IndexBuffer = source.m_IndexBuffer;
    m_SubMeshes = source.m_SubMeshes;
    m_Skin = source.m_Skin;
    // The colours were copied byte for byte, so the flag that tells their order must come along.
    m_ColorsInDeviceOrder = source.m_ColorsInDeviceOrder;
    // The copy's boxes must hold its own, transformed vertices: the whole-mesh box keeps any bounds a script set on
    // the source, the ranges are measured afresh.
    m_LocalAABB = count != 0 ? TransformBox(source.m_LocalAABB, matrix) : AABB();
    for (int i = 0; i < GetSubMeshCount(); ++i)
        RecalculateSubMeshBounds(i);

    if (source.GetAvailableChannels() != 0)
        m_VerticesDirty = true;
    m_IndicesDirty = true;
    InvalidateDerivedGeometry();
    NotifyObjectUsers(kOnDidModifyMesh);
    // The new skin can be as long as the old one, and the size tests of the caches would then take
    // stale data for current.
    ClearSkinCache();
}
