#pragma once
// Mesh: the geometry asset. Vertex data in up to six channels, a 16-bit index buffer divided into submeshes (each a
// triangle list or strip), optional skin (four bone influences per vertex and bind poses) and local bounds. The
// objects that draw or use a mesh link a node into its user list and hear "OnDidModifyMesh", "OnDidModifyMeshBounds"
// and "OnDidModifyMeshDelete" from it.
//
// Device hand-off: GetSharedVBO fills the mesh's vertex buffer only when vertices or indices changed or more
// channels are asked for than were uploaded. A renderer that leaves the device reading the mesh's arrays after the
// main thread moved on records the device's CPU fence here; every change of vertices, indices or skin, and the
// destructor, wait for it first.
//
// Where the pieces live: Mesh.cpp (life cycle, channels, bounds, skin caches, device hand-off, copies),
// MeshEditing.cpp (the operations scripts and generators call), MeshSerialization.cpp (the stored forms, old
// versions and the reader's validation), CompressedMesh.cpp (the quantized stored form).

#include "Runtime/Filters/Mesh/CollisionMeshData.h"
#include "Runtime/Filters/Mesh/VertexData.h"
#include "Runtime/GameCode/NamedObject.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Geometry/BoundsMinMax.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Utilities/IntrusiveList.h"
#include "Runtime/Utilities/dynamic_array.h"

class ColorRGBA;
class ColorRGBA32;
class Vector2f;
class Vector4f;
class VBO;
struct MessageIdentifier;

// One index range of the index buffer.
struct SubMesh
{
    DECLARE_SERIALIZE(SubMesh)
    UInt32 firstByte = 0;     // of the range's first index in the index buffer
    UInt32 indexCount = 0;    // 16-bit indices
    UInt32 isTriStrip = 0;    // non-zero for a strip (the run-time setter stores 2)
    UInt32 triangleCount = 0; // indexCount / 3 for a list; non-degenerate triangles of a strip
    UInt32 firstVertex = 0;   // smallest index used
    UInt32 vertexCount = 0;   // largest - smallest + 1; 0 for an empty range
    AABB localAABB;           // of the positions the range references
};

// The skin of one vertex: four weights, then four bone indices into the bind poses.
struct BoneInfluence
{
    DECLARE_SERIALIZE(BoneInfluence)
    float weight[4] = {};
    SInt32 boneIndex[4] = {};
};

// The skin of one vertex reduced to its two strongest bones, weights renormalised to sum 1.
struct BoneInfluence2
{
    float weight[2] = {};
    SInt32 boneIndex[2] = {};
};

// Flags of Mesh::SetIndices.
enum
{
    kMeshIndices16Bit = 1,        // the indices are UInt16 (else UInt32)
    kMeshIndicesStrip = 2,        // they form a triangle strip (else a list)
    kMeshIndicesWholeRange = 0x10 // the submesh takes every vertex and the mesh's bounds instead of its own
};

// m_MeshUsageFlags: which collision forms are cooked when the mesh is read.
enum
{
    kMeshUsageCookConvex = 2,
    kMeshUsageCookTriangles = 4,
};

// Bytes (b0, b1, b2, b3) of a packed colour become (b2, b1, b0, b3): the order of devices that want red and blue
// exchanged.
UInt32 SwapColorRedBlue(UInt32 color);

// A one-frame renderer's link into a mesh's list of intermediate users: the mesh tells each user when it goes, so
// none keeps drawing a destroyed mesh.
class MeshIntermediateUser : public IntrusiveListNode
{
public:
    virtual void OnMeshDestroyed() = 0;

protected:
    ~MeshIntermediateUser() = default;
};

class Mesh : public NamedObject
{
    TAVIX_DECLARE_OBJECT_CLASS(Mesh, NamedObject, kClassIDMesh)
    TAVIX_DECLARE_TRANSFER(Mesh)
public:
    typedef dynamic_array<UInt8> IndexContainer;
    typedef dynamic_array<SubMesh> SubMeshContainer;
    typedef dynamic_array<BoneInfluence> BoneInfluenceContainer;
    typedef dynamic_array<Matrix4x4f> MatrixContainer;
    typedef dynamic_array<UInt32> TemporaryIndexContainer;

    Mesh(MemLabel label, SInt32 creationMode);

    // --- Life cycle ---
    // Creates the vertex buffer when there is none, drops the skin caches and fills the buffer with every channel;
    // turns collision data cooked on the loading thread into the kit's meshes.
    void AwakeObject(AwakeMode awakeMode) override;
    // On the loading thread: cooks the collision forms that m_MeshUsageFlags asks for.
    void ThreadAwake() override;

    // --- Channels ---
    const VertexData& GetVertexData() const { return m_VertexData; }
    // Direct access for code that writes vertices itself. It calls WaitOnRenderThreadUse first (ResizeVertices waits
    // only when the count or the channels change) and SetChannelsDirty after.
    VertexData& GetVertexDataForWriting() { return m_VertexData; }
    UInt32 GetAvailableChannels() const { return m_VertexData.GetChannelMask(); }
    bool HasChannel(int channel) const { return m_VertexData.HasChannel(channel); }
    int GetVertexCount() const { return int(m_VertexData.GetVertexCount()); }

    StrideIterator<Vector3f> GetVertexBegin() const;
    StrideIterator<Vector3f> GetVertexEnd() const;
    StrideIterator<Vector3f> GetNormalBegin() const;
    StrideIterator<Vector3f> GetNormalEnd() const;
    StrideIterator<ColorRGBA32> GetColorBegin() const;
    StrideIterator<ColorRGBA32> GetColorEnd() const;
    // uvSet 0 or 1.
    StrideIterator<Vector2f> GetUvBegin(int uvSet = 0) const;
    StrideIterator<Vector2f> GetUvEnd(int uvSet = 0) const;
    StrideIterator<Vector4f> GetTangentBegin() const;
    StrideIterator<Vector4f> GetTangentEnd() const;

    // Packed copies: positions, one uv set, and colours as floats in red, green, blue, alpha order whatever order the
    // mesh holds them in. Each writes GetVertexCount() elements, nothing when the channel is absent.
    void ExtractVertexArray(Vector3f* destination) const;
    void ExtractUvArray(int uvSet, Vector2f* destination) const;
    void GetColors(ColorRGBA* destination) const;

    // --- Indices ---
    int GetSubMeshCount() const { return int(m_SubMeshes.size()); }
    const SubMesh& GetSubMeshFast(int index) const { return m_SubMeshes[index]; }
    const SubMeshContainer& GetSubMeshes() const { return m_SubMeshes; }
    const UInt16* GetSubMeshIndices(int index) const;
    const IndexContainer& GetIndexBuffer() const { return m_IndexBuffer; }
    // Direct access for code that writes indices itself: WaitOnRenderThreadUse first, SetChannelsDirty after.
    IndexContainer& GetIndexBufferForWriting() { return m_IndexBuffer; }
    SubMeshContainer& GetSubMeshesForWriting() { return m_SubMeshes; }
    int GetTriangleCount() const;
    VBOIndexInput GetIndexBufferInfo() const;

    // --- Layout changes (no message; callers write the data and then call SetChannelsDirty) ---
    // Re-lays the vertices out for the count and mask (template null: the default layout) when either differs;
    // the skin follows the count. False when the memory for the new layout cannot be had: the vertices stay as
    // they were, and the caller must not write past them.
    bool ResizeVertices(int vertexCount, UInt32 channelMask, const StreamInfo* layoutTemplate = nullptr);
    // Adds the channels of the mask the mesh lacks (never removes one) and sends "OnDidModifyMesh". False, with
    // nothing added, when the memory for them cannot be had.
    bool FormatVertices(UInt32 channelMask);
    // Writes the defaults of the mask's channels into vertices first .. first + count - 1: zero position, normal,
    // uv0 and tangent, opaque white colour, uv1 a copy of uv0 (or zero).
    void InitChannelsToDefault(int firstVertex, int count, UInt32 channelMask);

    // --- Change notification ---
    // Records a direct change of the channels in the mask and/or the indices and tells the users.
    void SetChannelsDirty(UInt32 channelMask, bool indicesChanged);
    // Delivers the message to every user that handles it, in list order; a user may leave the list meanwhile.
    void NotifyObjectUsers(const MessageIdentifier& message);
    // The list that users of the mesh link their node into.
    List<Object>& GetObjectUsers() { return m_ObjectUsers; }
    // Links a one-frame renderer that draws the mesh; it leaves by unlinking itself.
    void AddIntermediateUser(MeshIntermediateUser& user) { m_IntermediateUsers.Append(user); }

    // --- Bounds ---
    const AABB& GetBounds() const { return m_LocalAABB; }
    // The box of all positions and of every submesh's positions; no message.
    void RecalculateBoundsInternal();
    void RecalculateSubMeshBounds(int index);

    // --- Skin ---
    const BoneInfluenceContainer& GetSkin() const { return m_Skin; }
    const MatrixContainer& GetBindposes() const { return m_BindPose; }
    // Largest bone index the skin uses, 0 without skin; a negative index counts as the largest int. Cached.
    int GetMaxBoneIndex();
    // Per bind pose, the box of the weighted vertices in that bone's space; bones no vertex uses keep the empty box.
    const dynamic_array<BoundsMinMax>& GetCachedBoneBounds();
    // The skin for 1, 2 or 4 bones per vertex (int bone indices, BoneInfluence2, BoneInfluence); null without skin
    // or for any other count.
    const void* GetSkinForBoneCount(int bonesPerVertex);
    void ClearSkinCache();

    // --- Device hand-off ---
    // Gives the mesh the colour and uv1 channels the mask asks for and puts colours in the device's order. False
    // when a stored multi-stream layout could not be laid out as the one stream the device reads.
    bool PrepareChannelsForRendering(UInt32 channelMask);
    // The record of the mask's channels; the ones the mesh lacks go to unavailable.
    void FillVertexBufferData(VBOVertexInput& record, UInt32 channelMask, UInt32& unavailable);
    // The mesh's vertex buffer holding at least the requested channels, uploading only what changed; null for a
    // mesh without indices or without a buffer.
    VBO* GetSharedVBO(UInt32 requestedChannels, UInt32& unavailable);
    // Fills another buffer (a skinned renderer's) with the mask's channels; false without indices. The mesh's own
    // upload state is left alone.
    bool UploadToVBO(UInt32 channelMask, UInt32& unavailable, VBO& vbo);
    // After handing the mesh's arrays to device work that reads them later.
    void SetPendingFence(UInt32 fence);
    // Waits for the recorded fence, if any, and forgets it.
    void WaitOnRenderThreadUse();
    bool AreColorsInDeviceOrder() const { return m_ColorsInDeviceOrder; }

    // --- Copies ---
    // The owner's private copy of source: source itself when it already belongs to owner, else a new mesh copying
    // source's stored state named "<source name> Instance"; without source a new empty mesh named after the owner.
    static Mesh* InstantiateForOwner(Mesh* source, Object& owner);
    SInt32 GetOwner() const { return m_Owner; }
    // This mesh becomes source with positions, normals and tangents transformed by matrix.
    void CopyTransformed(const Mesh& source, const Matrix4x4f& matrix);

    // --- Editing (MeshEditing.cpp) ---
    void SetVertices(const Vector3f* positions, int count);
    void SetNormals(const Vector3f* normals, int count);
    void SetTangents(const Vector4f* tangents, int count);
    void SetUv(int uvSet, const Vector2f* uvs, int count);
    void SetColors(const ColorRGBA* colors, int count);
    void SetColors32(const ColorRGBA32* colors, int count);
    bool SetIndices(const void* indices, int count, int subMesh, UInt32 flags);
    bool SetIndicesForScript(const UInt32* indices, int count, int subMesh, bool strip);
    bool SetIndicesForText(const UInt16* indices, int count, int subMesh, bool strip);
    // The most submeshes a mesh holds: as many as 16-bit indices address vertices, far beyond any model's parts,
    // and their records stay a few megabytes.
    static constexpr int kMaxSubMeshCount = 1 << 16;
    // Cuts or extends the submesh list to count entries; false, nothing changed, for a count outside
    // [0, kMaxSubMeshCount] or when memory for the list cannot be had.
    bool SetSubMeshCount(int count);
    void AppendTriangles(TemporaryIndexContainer& output, int subMesh) const;
    void GetTriangles(TemporaryIndexContainer& output) const;
    void GetTrianglesOfSubMesh(TemporaryIndexContainer& output, int subMesh) const;
    void GetTriangleStrip(TemporaryIndexContainer& output, int subMesh) const;
    bool GetTriangle(int index, UInt32 outIndices[3]) const;
    bool SetBoneWeights(const BoneInfluence* influences, int count);
    void SetBindposes(const Matrix4x4f* bindposes, int count);
    void Clear();
    void SetBounds(const AABB& bounds);
    void RecalculateBounds();
    void RecalculateNormals();
    void Optimize();

    // --- Collision data ---
    // The kit meshes shared by the mesh's unscaled colliders, cooked on first request (null when it fails).
    PhysKitTriangleMesh* GetSharedTriangleMesh() { return m_CollisionMesh.GetSharedTriangleMesh(*this); }
    PhysKitConvexMesh* GetSharedConvexMesh() { return m_CollisionMesh.GetSharedConvexMesh(*this); }
    CollisionMeshData& GetCollisionMeshData() { return m_CollisionMesh; }

    // --- Stored form ---
    UInt8 GetMeshCompression() const { return m_MeshCompression; }
    void SetMeshCompression(UInt8 level) { m_MeshCompression = level; }
    int GetMeshUsageFlags() const { return m_MeshUsageFlags; }
    void SetMeshUsageFlags(int flags) { m_MeshUsageFlags = flags; }
    // Byte-swaps every 16-bit index (files of the other byte order).
    void SwapIndexBytes();
    static void SwapIndexBytes(IndexContainer& indices);

protected:
    ~Mesh() override;

private:
    friend class CompressedMesh;
    template <class TransferFunction> bool TransferLegacyChannels(TransferFunction& transfer);
    template <class TransferFunction> void TransferLegacyLODData(TransferFunction& transfer);
    template <class TransferFunction> bool TransferLegacyTangentSpace(TransferFunction& transfer);
    // Files hold colours in red, green, blue, alpha order; every transfer first puts them back.
    void RestoreFileColorOrder();
    // After reading: a mesh whose parts disagree (ranges, indices, layout, skin, compressed form, or a part the reader
    // already found it cannot hold: partsAgree false) is logged and emptied.
    void ValidateAfterRead(bool partsAgree);
    // Derived data that follows positions and indices: the bone boxes (and the collision forms, with physics).
    void InvalidateDerivedGeometry();
    void SetColorsInDeviceOrder(bool deviceOrder);

    VertexData m_VertexData;
    UInt8 m_MeshCompression = 0;
    SInt32 m_MeshUsageFlags = 0;
    IndexContainer m_IndexBuffer;
    SubMeshContainer m_SubMeshes;
    MatrixContainer m_BindPose;
    BoneInfluenceContainer m_Skin;
    AABB m_LocalAABB;

    List<Object> m_ObjectUsers;
    IntrusiveList m_IntermediateUsers;

    dynamic_array<BoundsMinMax> m_CachedBonesBounds;
    dynamic_array<BoneInfluence2> m_CachedSkin2;
    dynamic_array<SInt32> m_CachedSkin1;
    SInt32 m_MaxBoneIndex = -1;

    VBO* m_VBO = nullptr;
    UInt32 m_ChannelsInVBO = 0;
    UInt32 m_UnavailableChannels = 0;
    bool m_VerticesDirty = true;
    bool m_IndicesDirty = true;
    bool m_ColorsInDeviceOrder = false;
    bool m_HasPendingFence = false;
    UInt32 m_PendingFence = 0;
    SInt32 m_Owner = 0;
    CollisionMeshData m_CollisionMesh;
};

void RegisterClass_Mesh();
