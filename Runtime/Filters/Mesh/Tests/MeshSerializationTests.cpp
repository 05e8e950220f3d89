/*
 * Checks that a Mesh survives being stored and loaded, using Google Test fixtures on top of
 * MeshTest. Two kinds of input are used: bytes produced by the engine's own writer, and bytes put
 * together field by field by StoredBytes, which show the stored layout without relying on that
 * writer. The bytes go through the direct reader, the byte-swapping reader and SafeRead, which
 * also takes a type tree, and the resulting meshes are compared with the source or with the
 * fixture's values. Open fixture structs let a test spoil one part at a time and expect an empty
 * mesh. Older versions pair a type tree built by OldMeshLayout with bytes from OldMeshBytes, so
 * those two must list the same fields in the same order.
 */
#include "Runtime/Filters/Mesh/CompressedMesh.h"
#include "Runtime/Filters/Mesh/MeshLegacyRecords.h"
#include "Runtime/Filters/Mesh/Tests/MeshTestSupport.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Testing/LogCapture.h"
#include "Testing/Serialize/BadInputTable.h"
#include "Testing/Serialize/TransferRoundTrip.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace transfertest;

namespace
{
const char* const kSource = "Runtime/Filters/Mesh/MeshSerialization";

// The name inside the message is the one the refused file stores, so callers must pass the name
// their fixture writes: "quad" for StoredMesh and "packed" for StoredCompressedMesh.
std::string RefusalOf(const std::string& name)
{
    return "Mesh '" + name + "' was refused: its stored index buffer, submeshes, vertex layout and skin do not agree";
}

// Stored bytes in either byte order, assembled field by field.
class StoredBytes
{
public:
    // The byte order is fixed for the whole stream. A fixture that must exist in both orders is
    // assembled twice, once with each flag.
    explicit StoredBytes(bool bigEndian) : m_BigEndian(bigEndian) {}

    void U8(UInt8 value) { bytes.push_back(value); }
    void U16(UInt16 value) { Number(value, 2); }
    void U32(UInt32 value) { Number(value, 4); }
    // The float's bit pattern is copied into an integer so that it goes through the same byte
    // ordering as U32. For example 1.0f has the bits 0x3F800000 and is stored as 00 00 80 3F in
    // little-endian order and 3F 80 00 00 in big-endian order.
    void F32(float value)
    {
        UInt32 bits;
        std::memcpy(&bits, &value, 4);
        U32(bits);
    }
    void Floats(std::initializer_list<float> values)
    {
        for (float value : values)
            F32(value);
    }
    void Vector(const Vector3f& v) { Floats({v.x, v.y, v.z}); }
    void Box(const AABB& box)
    {
        Vector(box.m_Center);
        Vector(box.m_Extent);
    }
    // Pads with zeros to the next multiple of 4, counted from the start of this stream. It adds
    // nothing when the size already fits, so repeated calls are harmless.
    void Align()
    {
        while (bytes.size() % 4 != 0)
            bytes.push_back(0);
    }
    // Stores the length without padding, then the characters without a terminator, then the
    // padding. "packed" takes 4 + 6 bytes and 2 of padding, 12 in all; "quad" takes 8 and needs
    // none.
    void String(const std::string& text)
    {
        U32(UInt32(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
        Align();
    }
    // The index buffer field: a byte count, then each index in the file's byte order.
    void Indices(const std::vector<UInt16>& indices)
    {
        U32(UInt32(indices.size() * 2));
        for (UInt16 index : indices)
            U16(index);
        Align();
    }
    // Five zero words: item count, range, start, byte count, and the bit size with its padding. A
    // zero float has the same four bytes as a zero integer, so Floats can write the integer fields
    // too, in either byte order.
    void EmptyFloatVector() { Floats({0, 0, 0, 0, 0}); }
    // The integer form has no range and start, which leaves three words: item count, byte count,
    // and the padded bit size.
    void EmptyIntVector() { Floats({0, 0, 0}); }

    // Open to the fixtures, which append ready-made blocks to it directly. Such an append does no
    // byte swapping, so the block must already be in the right order.
    Bytes bytes;

private:
    // Writes the low size bytes of value. For 0x0102 and size 2 the big-endian shifts are 8 then
    // 0, giving 01 02; the little-endian shifts are 0 then 8, giving 02 01.
    void Number(UInt32 value, int size)
    {
        for (int i = 0; i < size; ++i)
            bytes.push_back(UInt8(m_BigEndian ? value >> (8 * (size - 1 - i)) : value >> (8 * i)));
    }
    bool m_BigEndian;
};

// Source values for one vertex. Position is always put into the block, while the other members are
// written only if their bit is set in StoredMesh::channels: 2 for the normal, 4 for the colour, 8
// for the uv.
struct Vertex
{
    Vector3f position;
    Vector3f normal;
    ColorRGBA32 color;
    Vector2f uv;
};

// A stored raw mesh of the current version: a quad with position, normal, colour and uv0 in one stream, one list
// submesh, a skin, one bind pose, bounds that do not enclose the vertices and cooking flags. The fields are open so
// that a test can make its parts disagree.
struct StoredMesh
{
    std::string name = "quad";
    std::vector<SubMesh> subMeshes{QuadSubMesh()};
    std::vector<UInt16> indices{0, 1, 2, 0, 2, 3};
    // The values differ between vertices and between components, so a mixed-up channel, vertex or
    // byte order shows in a comparison. With all four channels a vertex takes 12 + 12 + 4 + 8 = 36
    // bytes, and the quad takes 144.
    std::vector<Vertex> vertices{{{0, 0, 0}, {0, 0, 1}, {10, 20, 30, 40}, {0, 0}},
                                 {{1, 0, 0}, {0, 0.6f, 0.8f}, {50, 60, 70, 80}, {1, 0}},
                                 {{1, 1, 0}, {0, 0, -1}, {90, 100, 110, 120}, {1, 1}},
                                 {{0, 1, 0}, {1, 0, 0}, {130, 140, 150, 160}, {0, 1}}};
    UInt32 channels = 0x0F;
    UInt32 streamAlign = 16;
    // Bytes of vertex data stored; -1: what the vertices take.
    SInt32 dataSize = -1;
    // Vertex count stored; -1: the number of vertices.
    SInt64 vertexCount = -1;
    // Must hold one entry for each vertex; a test that removes one expects the mesh to be refused.
    std::vector<BoneInfluence> skin{Influence(0), Influence(1), Influence(2), Influence(3)};
    // Row by row, as stored; one bind pose for each bone the skin weighs.
    std::vector<float> bindPoseRows{1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                    17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
    AABB bounds{Vector3f(5, 5, 5), Vector3f(1, 2, 3)};
    SInt32 usageFlags = kMeshUsageCookTriangles;

    // Describes the default indices and vertices: six list indices make two triangles over four
    // vertices, and the box spans 0 to 1 in x and y and is flat in z. A test that changes those
    // arrays has to adjust this too if the mesh is to stay consistent.
    static SubMesh QuadSubMesh()
    {
        SubMesh subMesh;
        subMesh.indexCount = 6;
        subMesh.triangleCount = 2;
        subMesh.vertexCount = 4;
        subMesh.localAABB = AABB(Vector3f(0.5f, 0.5f, 0), Vector3f(0.5f, 0.5f, 0));
        return subMesh;
    }
    // Weights two bones with 0.75 and 0.25, which add up to 1. The second bone alternates with the
    // vertex number, so vertex 3 uses bones 0 and 1 while vertex 2 uses bone 0 twice. The highest
    // bone is 1, which is why two bind poses are stored.
    static BoneInfluence Influence(int vertex)
    {
        BoneInfluence influence;
        influence.weight[0] = 0.75f;
        influence.weight[1] = 0.25f;
        influence.boneIndex[0] = 0;
        influence.boneIndex[1] = vertex % 2;
        return influence;
    }

    // Writes the fields in the order in which the mesh stores them; a raw stream carries no names,
    // so a field moved here would shift all that follow. The counts come from the arrays unless an
    // override is set, and nothing is validated, which lets a test produce contradictory bytes.
    Bytes Assemble(bool bigEndian) const
    {
        StoredBytes out(bigEndian);
        out.String(name);
        PutSubMeshes(out, subMeshes);
        out.U8(0); // raw form
        out.Align();
        out.Indices(indices);
        out.U32(UInt32(skin.size()));
        for (const BoneInfluence& influence : skin)
        {
            out.Floats({influence.weight[0], influence.weight[1], influence.weight[2], influence.weight[3]});
            for (SInt32 bone : influence.boneIndex)
                out.U32(UInt32(bone));
        }
        // Sixteen floats form one matrix, so the default 32 values are stored with a count of 2.
        out.U32(UInt32(bindPoseRows.size() / 16));
        for (float value : bindPoseRows)
            out.F32(value);
        // m_VertexData: channels, count, four streams, then the block.
        out.U32(channels);
        out.U32(vertexCount < 0 ? UInt32(vertices.size()) : UInt32(vertexCount));
        // The stride follows from the channel mask, so clearing channels also changes the layout
        // that the stored stream announces.
        const UInt32 stride = VertexChannelMaskSize(channels);
        out.U32(channels);
        out.U32(0);
        out.U32(stride);
        out.U32(streamAlign);
        // The other three streams are unused: no channels, offset 0, stride 0 and an alignment of
        // 16. They keep valid values when a test changes streamAlign, so only the first stream is
        // at fault then.
        for (int stream = 1; stream < 4; ++stream)
            for (UInt32 value : {0u, 0u, 0u, 16u})
                out.U32(value);
        // The block is built in a stream of its own because its byte count has to be written
        // before its contents.
        StoredBytes block(bigEndian);
        for (const Vertex& vertex : vertices)
        {
            block.Vector(vertex.position);
            if (channels & 2)
                block.Vector(vertex.normal);
            if (channels & 4)
                for (UInt8 component : {vertex.color.r, vertex.color.g, vertex.color.b, vertex.color.a})
                    block.U8(component);
            if (channels & 8)
                block.Floats({vertex.uv.x, vertex.uv.y});
        }
        // An override shorter than the vertices cuts the block off, and a longer one would fill it
        // with zeros. The count written next is the size after this step, so count and bytes agree
        // with each other even when they don't fit the layout.
        block.bytes.resize(dataSize < 0 ? block.bytes.size() : std::size_t(dataSize));
        out.U32(UInt32(block.bytes.size()));
        out.bytes.insert(out.bytes.end(), block.bytes.begin(), block.bytes.end());
        out.Align();
        PutEmptyCompressedMesh(out);
        out.Box(bounds);
        out.U32(UInt32(usageFlags));
        return out.bytes;
    }

    // Each submesh takes six 32-bit numbers and a box of six floats, 48 bytes together. The
    // compressed fixture uses this routine too.
    static void PutSubMeshes(StoredBytes& out, const std::vector<SubMesh>& subMeshes)
    {
        out.U32(UInt32(subMeshes.size()));
        for (const SubMesh& s : subMeshes)
        {
            for (UInt32 value :
                 {s.firstByte, s.indexCount, s.isTriStrip, s.triangleCount, s.firstVertex, s.vertexCount})
                out.U32(value);
            out.Box(s.localAABB);
        }
    }
    // Five float vectors, then six integer vectors, all empty.
    static void PutEmptyCompressedMesh(StoredBytes& out)
    {
        for (int i = 0; i < 5; ++i)
            out.EmptyFloatVector();
        for (int i = 0; i < 6; ++i)
            out.EmptyIntVector();
    }
};

// A stored compressed mesh: a triangle of three vertices quantized with 8 bits over [-1, 1] and indices of 2 bits.
struct StoredCompressedMesh
{
    UInt32 vertexItems = 9;
    UInt8 vertexBitSize = 8;
    // Three values for each vertex, x, y and z. A stored value v decodes to v / 255 * 2 - 1 with
    // the range 2 and start -1 written by Assemble, so 0 becomes -1 and 255 becomes 1. The first
    // three bytes 0, 255, 0 give the position (-1, 1, -1).
    std::vector<UInt8> vertexBits{0, 255, 0, 255, 0, 0, 0, 255, 255};
    UInt32 triangleItems = 3;
    // Items are packed from the lowest bits up, two bits each. 0x24 is binary 00 10 01 00, which
    // reads from the right as 0, 1, 2 with two bits left over.
    std::vector<UInt8> triangleBits{0x24}; // 0, 1, 2
    UInt32 colorItems = 0;

    // Follows the same field order as the raw form up to the form byte. After it come empty
    // per-channel arrays in place of a vertex block, and the packed vectors carry the data.
    Bytes Assemble(bool bigEndian) const
    {
        StoredBytes out(bigEndian);
        out.String("packed");
        SubMesh subMesh;
        subMesh.indexCount = 3;
        subMesh.triangleCount = 1;
        subMesh.vertexCount = 3;
        StoredMesh::PutSubMeshes(out, {subMesh});
        out.U8(1);
        out.Align();
        for (int i = 0; i < 9; ++i)
            out.U32(0); // the empty raw fields, m_IndexBuffer to m_Colors
        // m_Vertices
        out.U32(vertexItems);
        // The range comes before the start: values run from -1 over a span of 2, up to 1.
        out.F32(2.0f);
        out.F32(-1.0f);
        out.U32(UInt32(vertexBits.size()));
        out.bytes.insert(out.bytes.end(), vertexBits.begin(), vertexBits.end());
        out.Align();
        out.U8(vertexBitSize);
        out.Align();
        for (int i = 0; i < 4; ++i)
            out.EmptyFloatVector(); // uv, bind poses, normals, tangents
        for (int i = 0; i < 4; ++i)
            out.EmptyIntVector(); // weights, normal signs, tangent signs, bone indices
        out.U32(triangleItems);
        out.U32(UInt32(triangleBits.size()));
        out.bytes.insert(out.bytes.end(), triangleBits.begin(), triangleBits.end());
        out.Align();
        out.U8(2);
        out.Align();
        // Each colour is one packed item of 32 bits, hence four bytes for each item. With no
        // colours the three fields are all zero, the same as an empty integer vector.
        out.U32(colorItems);
        out.U32(colorItems * 4);
        for (UInt32 i = 0; i < colorItems * 4; ++i)
            out.U8(UInt8(i));
        out.Align();
        out.U8(colorItems != 0 ? 32 : 0);
        out.Align();
        out.Box(AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)));
        out.U32(0);
        return out.bytes;
    }
};

// Copies the byte buffer into 16-bit indices in the host's byte order. The copy is skipped for an
// empty buffer, whose data pointer need not be valid for memcpy.
std::vector<UInt16> IndicesOf(const Mesh& mesh)
{
    const Mesh::IndexContainer& buffer = mesh.GetIndexBuffer();
    std::vector<UInt16> indices(buffer.size() / 2);
    if (!indices.empty())
        std::memcpy(indices.data(), buffer.data(), indices.size() * 2);
    return indices;
}

// Takes the whole block including any padding between streams, so comparing two results compares
// the layout as well as the values.
std::vector<UInt8> VertexBytesOf(const Mesh& mesh)
{
    const VertexData& data = mesh.GetVertexData();
    return std::vector<UInt8>(data.GetDataPtr(), data.GetDataPtr() + data.GetDataSize());
}

// Compares exactly, with no tolerance: boxes are expected to pass through storage unchanged.
void ExpectSameBox(const AABB& a, const AABB& b)
{
    EXPECT_EQ(a.m_Center.x, b.m_Center.x);
    EXPECT_EQ(a.m_Center.y, b.m_Center.y);
    EXPECT_EQ(a.m_Center.z, b.m_Center.z);
    EXPECT_EQ(a.m_Extent.x, b.m_Extent.x);
    EXPECT_EQ(a.m_Extent.y, b.m_Extent.y);
    EXPECT_EQ(a.m_Extent.z, b.m_Extent.z);
}

// The counts are asserted first because the loop indexes both meshes by the count of the first. A
// failed assertion leaves only this helper, so the caller carries on with its other checks.
void ExpectSameSubMeshes(const Mesh& a, const Mesh& b)
{
    ASSERT_EQ(a.GetSubMeshCount(), b.GetSubMeshCount());
    for (int i = 0; i < a.GetSubMeshCount(); ++i)
    {
        const SubMesh& x = a.GetSubMeshFast(i);
        const SubMesh& y = b.GetSubMeshFast(i);
        EXPECT_EQ(x.firstByte, y.firstByte);
        EXPECT_EQ(x.indexCount, y.indexCount);
        EXPECT_EQ(x.isTriStrip, y.isTriStrip);
        EXPECT_EQ(x.triangleCount, y.triangleCount);
        EXPECT_EQ(x.firstVertex, y.firstVertex);
        EXPECT_EQ(x.vertexCount, y.vertexCount);
        ExpectSameBox(x.localAABB, y.localAABB);
    }
}

// Everything the stored form carries.
void ExpectSameStoredState(const Mesh& expected, const Mesh& actual)
{
    EXPECT_STREQ(actual.GetName(), expected.GetName());
    EXPECT_EQ(actual.GetVertexCount(), expected.GetVertexCount());
    EXPECT_EQ(actual.GetAvailableChannels(), expected.GetAvailableChannels());
    EXPECT_EQ(VertexBytesOf(actual), VertexBytesOf(expected));
    EXPECT_EQ(IndicesOf(actual), IndicesOf(expected));
    ExpectSameSubMeshes(expected, actual);
    // The sizes have to match before the bytes are compared, since memcmp would otherwise read
    // past the shorter array. The byte comparison also notices differences that a float comparison
    // would miss, such as 0 against -0.
    ASSERT_EQ(actual.GetSkin().size(), expected.GetSkin().size());
    EXPECT_EQ(std::memcmp(actual.GetSkin().data(), expected.GetSkin().data(),
                          expected.GetSkin().size() * sizeof(BoneInfluence)),
              0);
    ASSERT_EQ(actual.GetBindposes().size(), expected.GetBindposes().size());
    EXPECT_EQ(std::memcmp(actual.GetBindposes().data(), expected.GetBindposes().data(),
                          expected.GetBindposes().size() * sizeof(Matrix4x4f)),
              0);
    ExpectSameBox(actual.GetBounds(), expected.GetBounds());
    EXPECT_EQ(actual.GetMeshUsageFlags(), expected.GetMeshUsageFlags());
    EXPECT_EQ(actual.GetMeshCompression(), expected.GetMeshCompression());
}

class MeshSerializationTest : public MeshTest
{
protected:
    // The device capabilities are global, and a failed assertion can end a test while the flag is
    // still set. Clearing it here keeps the setting from reaching the next test.
    void TearDown() override
    {
        GetDeviceCaps().swappedVertexColorOrder = false;
        MeshTest::TearDown();
    }

    // A quad with every channel, two submeshes (a list and a strip), skin, bind poses, bounds and flags.
    static Mesh* FullMesh(const char* name = "full")
    {
        Mesh* mesh = NewMesh(name);
        FillQuad(*mesh);
        mesh->ResizeVertices(4, kAllVertexChannelsMask);
        const int n = mesh->GetVertexCount();
        for (int i = 0; i < n; ++i)
        {
            mesh->GetNormalBegin()[i] = Vector3f(0, float(i) * 0.25f, 1);
            // The four components differ for every vertex, so an exchange of red and blue can be
            // seen. Vertex 0 is (10, 20, 30, 40), and vertex 2 is (12, 22, 32, 42).
            mesh->GetColorBegin()[i] = ColorRGBA32(UInt8(10 + i), UInt8(20 + i), UInt8(30 + i), UInt8(40 + i));
            mesh->GetUvBegin(1)[i] = Vector2f(float(i), -float(i));
            mesh->GetTangentBegin()[i] = Vector4f(1, 0, 0, i % 2 == 0 ? 1.0f : -1.0f);
        }
        Mesh::IndexContainer& buffer = mesh->GetIndexBufferForWriting();
        const UInt16 strip[] = {0, 1, 3, 2};
        // The index buffer is a container of bytes, so the four 16-bit indices are appended as
        // eight bytes in the host's order.
        buffer.insert(buffer.end(), reinterpret_cast<const UInt8*>(strip), reinterpret_cast<const UInt8*>(strip + 4));
        SubMesh second;
        // Offsets into the index buffer are in bytes: the quad's six list indices take 6 * 2 = 12,
        // and the strip starts right behind them. Its four indices give 4 - 2 = 2 triangles.
        second.firstByte = 12;
        second.indexCount = 4;
        second.isTriStrip = 2;
        second.triangleCount = 2;
        second.vertexCount = 4;
        mesh->GetSubMeshesForWriting().push_back(second);
        mesh->RecalculateBoundsInternal();
        // Every vertex weighs bones 0 and 1, which is why two bind poses are set below; a weighted
        // bone without a bind pose makes a stored mesh invalid.
        std::vector<BoneInfluence> skin(n, StoredMesh::Influence(1));
        mesh->SetBoneWeights(skin.data(), n);
        Matrix4x4f poses[2];
        for (int i = 0; i < 16; ++i)
        {
            poses[0][i] = float(i);
            poses[1][i] = float(100 - i);
        }
        mesh->SetBindposes(poses, 2);
        mesh->SetMeshUsageFlags(kMeshUsageCookConvex);
        // The channels above were filled straight through the begin pointers, so the change is
        // reported to the mesh explicitly once all the data is in place.
        mesh->SetChannelsDirty(kAllVertexChannelsMask, true);
        return mesh;
    }
};
} // namespace

// Writes one fully filled raw mesh and loads it in five ways: direct, by name, by copying state,
// and in big-endian order both direct and by name. Before writing, the source is put into device
// colour order, so the test also covers the way back to file order.
TEST_F(MeshSerializationTest, RawMeshComesBackThroughEveryBackEnd)
{
    Mesh* source = FullMesh();
    // A device that wants red and blue exchanged: the mesh holds its colours that way after its first draw.
    GetDeviceCaps().swappedVertexColorOrder = true;
    source->AwakeObject(kAwakeFromCode);
    ASSERT_TRUE(source->AreColorsInDeviceOrder());
    EXPECT_EQ(source->GetColorBegin()[0], ColorRGBA32(30, 20, 10, 40));
    // The copies below awake without redrawing in device order.
    GetDeviceCaps().swappedVertexColorOrder = false;

    const Bytes written = Written(*source);
    // The writer put the colours back in file order first.
    EXPECT_FALSE(source->AreColorsInDeviceOrder());
    EXPECT_EQ(source->GetColorBegin()[0], ColorRGBA32(10, 20, 30, 40));
    const TypeTree tree = TreeOf(*source);
    // The stored type names, version and flags other files' trees are compared with.
    EXPECT_EQ(tree.m_Version, 6);
    const struct
    {
        const char* path;
        const char* type;
    } nodes[] = {{"m_SubMeshes.Array.data.localAABB.m_Extent", "Vector3f"},
                 {"m_MeshCompression", "UInt8"},
                 {"m_IndexBuffer.Array.data", "UInt8"},
                 {"m_Skin.Array.data.boneIndex[3]", "int"},
                 {"m_BindPose.Array.data.e12", "float"},
                 {"m_VertexData", "VertexData"},
                 {"m_CompressedMesh.m_Triangles", "PackedBitVector"},
                 {"m_LocalAABB.m_Center", "Vector3f"},
                 {"m_MeshUsageFlags", "int"}};
    for (const auto& node : nodes)
    {
        const TypeTree* found = FindTypeTreeNodeByPath(tree, node.path);
        ASSERT_NE(found, nullptr) << node.path;
        EXPECT_EQ(found->m_Type, node.type) << node.path;
        EXPECT_NE(found->m_MetaFlags & kHideInEditorMask, 0u) << node.path;
    }

    Mesh* direct = NewMesh("");
    Read(*direct, written);
    Mesh* safe = NewMesh("");
    ASSERT_TRUE(SafeRead(*safe, tree, written));
    Mesh* copy = NewMesh("");
    CopySerializedState(*source, *copy);

    // The big-endian twin: numbers reversed along the tree, the index bytes and the vertex block's floats reversed
    // in place.
    Bytes big = written;
    {
        // The tree describes the index buffer and the vertex block as plain bytes, so reversing
        // numbers along the tree leaves their contents alone. They are therefore turned beforehand
        // on a separate copy, which keeps the source usable for the comparisons. An index 3 stored
        // as 03 00 becomes 00 03.
        Mesh* turned = NewMesh("full");
        CopySerializedState(*source, *turned);
        turned->GetVertexDataForWriting().SwapEndianess();
        turned->SwapIndexBytes();
        big = BigEndianTwin(tree, Written(*turned));
    }
    Mesh* swapped = NewMesh("");
    ASSERT_TRUE(ReadBigEndian(*swapped, big));
    Mesh* safeSwapped = NewMesh("");
    // The tree is the same for both byte orders; only the flags tell the reader that the numbers
    // are reversed.
    ASSERT_TRUE(SafeRead(*safeSwapped, tree, big, ByteOrderFlags(true)));

    for (Mesh* mesh : {direct, safe, copy, swapped, safeSwapped})
    {
        SCOPED_TRACE(mesh == direct ? "direct" : mesh == safe ? "safe" : mesh == copy ? "copy" : "big-endian");
        ExpectSameStoredState(*source, *mesh);
        EXPECT_FALSE(mesh->AreColorsInDeviceOrder());
        // Vertex 2 was given (10 + 2, 20 + 2, 30 + 2, 40 + 2). A copy left in device order would
        // show 32 first.
        EXPECT_EQ(mesh->GetColorBegin()[2], ColorRGBA32(12, 22, 32, 42));
        // The read mesh draws: its buffer is filled from what was read.
        mesh->AwakeObject(kAwakeReadOnMainThread);
        UInt32 unavailable = 0;
        EXPECT_NE(mesh->GetSharedVBO(1u << kVertexChannelPosition, unavailable), nullptr);
    }
    // The remapping walk finds no references but the mesh itself, and changes nothing.
    EngineSet<SInt32> dependencies;
    CollectDependencies(*direct, dependencies);
    EXPECT_EQ(dependencies, EngineSet<SInt32>{direct->GetInstanceID()});
    // Writing the mesh again must give the same bytes, which covers the dependency walk as well as
    // the awake and the buffer fill done in the loop above.
    EXPECT_EQ(Written(*direct), written);
}

TEST_F(MeshSerializationTest, CompressedMeshIsQuantizedAndStoresNoIndexBytes)
{
    Mesh* source = NewMesh("packed");
    // The positions reach from 0 to 1000 on each axis, which makes the size of a quantization step
    // easy to work out below.
    Fill(*source, {Vector3f(0, 0, 0), Vector3f(1000, 0, 0), Vector3f(333.3f, 1000, 0), Vector3f(0, 777.7f, 1000)},
         {0, 1, 2, 0, 2, 3});
    Matrix4x4f poses[1];
    for (int i = 0; i < 16; ++i)
        poses[0][i] = 0.1f * float(i) + 0.0001f;
    source->SetBindposes(poses, 1);
    source->SetMeshCompression(2);

    const Bytes written = Written(*source);
    // Name (4 + 8 bytes), one submesh (4 + 48), the compression level padded to 4: the index buffer's count follows.
    const std::size_t indexBufferAt = 12 + 52 + 4;
    SInt32 storedIndexBytes = -1;
    std::memcpy(&storedIndexBytes, written.data() + indexBufferAt, 4);
    EXPECT_EQ(storedIndexBytes, 0);

    const TypeTree tree = TreeOf(*source);
    // The tree depends on the mesh's contents: a compressed mesh is described with per-channel
    // arrays where a raw one has a single vertex block. A tree taken from a raw mesh would not fit
    // these bytes.
    EXPECT_NE(FindTypeTreeNodeByPath(tree, "m_Vertices"), nullptr);
    EXPECT_EQ(FindTypeTreeNodeByPath(tree, "m_VertexData"), nullptr);

    Mesh* direct = NewMesh("");
    Read(*direct, written);
    Mesh* safe = NewMesh("");
    ASSERT_TRUE(SafeRead(*safe, tree, written));
    // One step of 20 bits over the span of 1000 is 1000 / 1048575, about 0.00095. It serves as the
    // tolerance, since a quantized position may move by part of a step.
    const float step = 1000.0f / float((1 << 20) - 1);
    for (Mesh* mesh : {direct, safe})
    {
        SCOPED_TRACE(mesh == direct ? "direct" : "safe");
        EXPECT_EQ(mesh->GetMeshCompression(), 2);
        ASSERT_EQ(mesh->GetVertexCount(), 4);
        for (int i = 0; i < 4; ++i)
        {
            const Vector3f a = source->GetVertexBegin()[i];
            const Vector3f b = mesh->GetVertexBegin()[i];
            EXPECT_NEAR(a.x, b.x, step);
            EXPECT_NEAR(a.y, b.y, step);
            EXPECT_NEAR(a.z, b.z, step);
        }
        // Quantized: 333.3 is not a multiple of the step.
        EXPECT_NE(mesh->GetVertexBegin()[2].x, 333.3f);
        // The stored index buffer was empty, so these indices were unpacked from the compressed
        // part and must still match exactly, including their order.
        EXPECT_EQ(IndicesOf(*mesh), IndicesOf(*source));
        ExpectSameSubMeshes(*source, *mesh);
        ASSERT_EQ(mesh->GetBindposes().size(), 1u);
        // Bind poses are compared bit for bit: at this compression level they are not quantized,
        // although the positions are.
        EXPECT_EQ(std::memcmp(mesh->GetBindposes().data(), poses, sizeof(poses)), 0);
    }
}

// Starts from bytes assembled by hand, so a mistake shared by the engine's writer and reader,
// which a round trip would not notice, shows up here. The writer is then held to the same bytes.
TEST_F(MeshSerializationTest, StoredFormLoadsTheSameInBothByteOrders)
{
    const StoredMesh stored;
    Mesh* little = NewMesh("");
    Read(*little, stored.Assemble(false));
    Mesh* big = NewMesh("");
    ASSERT_TRUE(ReadBigEndian(*big, stored.Assemble(true)));
    for (Mesh* mesh : {little, big})
    {
        SCOPED_TRACE(mesh == little ? "little-endian" : "big-endian");
        EXPECT_STREQ(mesh->GetName(), "quad");
        ASSERT_EQ(mesh->GetVertexCount(), 4);
        EXPECT_EQ(mesh->GetAvailableChannels(), 0x0Fu);
        for (int i = 0; i < 4; ++i)
        {
            const Vertex& v = stored.vertices[i];
            EXPECT_EQ(mesh->GetVertexBegin()[i].x, v.position.x);
            EXPECT_EQ(mesh->GetVertexBegin()[i].y, v.position.y);
            EXPECT_EQ(mesh->GetNormalBegin()[i].y, v.normal.y);
            EXPECT_EQ(mesh->GetNormalBegin()[i].z, v.normal.z);
            EXPECT_EQ(mesh->GetColorBegin()[i], v.color);
            EXPECT_EQ(mesh->GetUvBegin(0)[i].x, v.uv.x);
            EXPECT_EQ(mesh->GetUvBegin(0)[i].y, v.uv.y);
        }
        EXPECT_EQ(IndicesOf(*mesh), stored.indices);
        ASSERT_EQ(mesh->GetSubMeshCount(), 1);
        EXPECT_EQ(mesh->GetSubMeshFast(0).triangleCount, 2u);
        ASSERT_EQ(mesh->GetSkin().size(), 4u);
        // The last vertex shows that the whole skin array was read in step: vertex 3 has weight
        // 0.25 on bone 3 % 2 = 1.
        EXPECT_EQ(mesh->GetSkin()[3].weight[1], 0.25f);
        EXPECT_EQ(mesh->GetSkin()[3].boneIndex[1], 1);
        ASSERT_EQ(mesh->GetBindposes().size(), 2u);
        // The file holds rows; e12 is row 1, column 2.
        EXPECT_EQ(mesh->GetBindposes()[0].Get(1, 2), 7.0f);
        // Row 3, column 0 is the stored float at 3 * 4 + 0 = 12, counted from 0, and has the value
        // 13. Reading the file by columns would give 4 here, so this and the check above tell the
        // two orders apart.
        EXPECT_EQ(mesh->GetBindposes()[0].Get(3, 0), 13.0f);
        // Bounds that do not enclose the vertices are kept as stored.
        ExpectSameBox(mesh->GetBounds(), stored.bounds);
        EXPECT_EQ(mesh->GetMeshUsageFlags(), kMeshUsageCookTriangles);
    }
    // Our writer makes the same bytes, and the name-matching reader takes them in both orders.
    EXPECT_EQ(Written(*little), stored.Assemble(false));
    for (bool bigEndian : {false, true})
    {
        Mesh* safe = NewMesh("");
        // The name-matching read uses the tree of a mesh that was itself loaded from these bytes.
        // That works for both orders, since a tree holds names and types and the byte order is
        // passed separately.
        ASSERT_TRUE(SafeRead(*safe, TreeOf(*little), stored.Assemble(bigEndian), ByteOrderFlags(bigEndian)));
        ExpectSameStoredState(*little, *safe);
    }
}

TEST_F(MeshSerializationTest, StoredCompressedFormDecodesTheQuantizedValues)
{
    const StoredCompressedMesh stored;
    Mesh* little = NewMesh("");
    Read(*little, stored.Assemble(false));
    Mesh* big = NewMesh("");
    ASSERT_TRUE(ReadBigEndian(*big, stored.Assemble(true)));
    for (Mesh* mesh : {little, big})
    {
        ASSERT_EQ(mesh->GetVertexCount(), 3);
        // Exact comparison is possible because the fixture uses only the quantized values 0 and
        // 255, the two ends of the range, which decode to -1 and 1 without a remainder.
        const Vector3f expected[] = {{-1, 1, -1}, {1, -1, -1}, {-1, 1, 1}};
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ(mesh->GetVertexBegin()[i].x, expected[i].x) << i;
            EXPECT_EQ(mesh->GetVertexBegin()[i].y, expected[i].y) << i;
            EXPECT_EQ(mesh->GetVertexBegin()[i].z, expected[i].z) << i;
        }
        EXPECT_EQ(IndicesOf(*mesh), (std::vector<UInt16>{0, 1, 2}));
    }
}

TEST_F(MeshSerializationTest, StoredMeshesWhosePartsDisagreeLoadEmpty)
{
    const std::string quadRefusal = RefusalOf("quad");
    // Each case spoils one relation of an otherwise valid quad. Its buffer has 6 * 2 = 12 bytes,
    // so 8 indices would need 16; three list triangles would need 9 indices; the highest valid
    // vertex index is 3; and the vertex block needs 4 * 36 = 144 bytes, more than the 100 of the
    // short case.
    const std::vector<Corruption<StoredMesh>> cases = {
        {"submesh range past the index buffer", [](StoredMesh& s) { s.subMeshes[0].indexCount = 8; }, quadRefusal},
        {"submesh starting past the index buffer", [](StoredMesh& s) { s.subMeshes[0].firstByte = 0xFFFFFFF0u; },
         quadRefusal},
        {"submesh starting inside an index", [](StoredMesh& s) { s.subMeshes[0].firstByte = 1; }, quadRefusal},
        {"submeshes sharing one range", [](StoredMesh& s) { s.subMeshes.push_back(s.subMeshes[0]); }, quadRefusal},
        {"index at the vertex count", [](StoredMesh& s) { s.indices[5] = 4; }, quadRefusal},
        {"more triangles than indices", [](StoredMesh& s) { s.subMeshes[0].triangleCount = 3; }, quadRefusal},
        {"vertex range past the vertices", [](StoredMesh& s) { s.subMeshes[0].vertexCount = 5; }, quadRefusal},
        {"skin shorter than the vertices", [](StoredMesh& s) { s.skin.pop_back(); }, quadRefusal},
        {"weighted bone without a bind pose", [](StoredMesh& s) { s.skin[2].boneIndex[1] = 2; }, quadRefusal},
        {"weighted negative bone", [](StoredMesh& s) { s.skin[1].boneIndex[0] = -1; }, quadRefusal},
        {"vertex bytes fewer than the layout needs", [](StoredMesh& s) { s.dataSize = 100; }, quadRefusal},
        {"stream alignment 0", [](StoredMesh& s) { s.streamAlign = 0; }, quadRefusal},
        {"stream alignment not a power of two", [](StoredMesh& s) { s.streamAlign = 12; }, quadRefusal},
        // Adding a channel to that many vertices later would overflow the block's size.
        {"more vertices than a vertex block holds",
         [](StoredMesh& s)
         {
             // With no channels a vertex takes no bytes, so an empty block fits the layout and the
             // size check cannot be what refuses this mesh.
             s.channels = 0;
             s.dataSize = 0;
             // The limit is widened before 1 is added, so the sum is formed in 64 bits. Assemble
             // then stores its low 32 bits.
             s.vertexCount = SInt64(kMaxVertexCount) + 1;
             // Four influences would disagree with the new vertex count by themselves; without a
             // skin, the count is the part left to refuse.
             s.skin.clear();
         }},
    };
    CorruptionOptions options;
    options.bigEndian = {false, true};
    options.source = kSource;
    ExpectEachCorruptionRefused(
        StoredMesh(), cases,
        [&](const StoredMesh& stored, bool bigEndian, LogCapture&)
        {
            Mesh* mesh = NewMesh("");
            // The result of the big-endian read is not checked here, because what matters is the
            // state in which the mesh is left.
            if (bigEndian)
                ReadBigEndian(*mesh, stored.Assemble(true));
            else
                Read(*mesh, stored.Assemble(false));
            EXPECT_EQ(mesh->GetVertexCount(), 0);
            EXPECT_TRUE(mesh->GetIndexBuffer().empty());
            EXPECT_TRUE(mesh->GetSkin().empty());
            // A refused mesh still has one submesh, with no indices, so code that looks at submesh
            // 0 keeps working. The count is asserted before that submesh is accessed.
            ASSERT_EQ(mesh->GetSubMeshCount(), 1);
            EXPECT_EQ(mesh->GetSubMeshFast(0).indexCount, 0u);
            // Nothing later reads past the missing data.
            UInt32 unavailable = 0;
            // No vertex buffer can be made without vertices, even when all channels are asked for,
            // so the request gives null.
            EXPECT_EQ(mesh->GetSharedVBO(kAllVertexChannelsMask, unavailable), nullptr);
            mesh->RecalculateBounds();
            EXPECT_EQ(mesh->GetTriangleCount(), 0);
        },
        options);

    const std::string packedRefusal = RefusalOf("packed");
    // The same idea for the packed form. Eight bytes cannot hold nine items of 8 bits, and four
    // colours are too many for three vertices. The triangle byte 0x34 is binary 00 11 01 00, which
    // unpacks to 0, 1, 3, and 3 is already the vertex count.
    const std::vector<Corruption<StoredCompressedMesh>> compressedCases = {
        {"position bit count above 32", [](StoredCompressedMesh& s) { s.vertexBitSize = 33; }, packedRefusal},
        {"position bits fewer than the items", [](StoredCompressedMesh& s) { s.vertexBits.pop_back(); }, packedRefusal},
        {"index at the vertex count", [](StoredCompressedMesh& s) { s.triangleBits = {0x34}; }, packedRefusal},
        {"more colours than vertices", [](StoredCompressedMesh& s) { s.colorItems = 4; }, packedRefusal},
        {"more vertices than a vertex block holds",
         [](StoredCompressedMesh& s)
         {
             // Items are single coordinates, so one vertex too many takes three times the limit
             // plus one. With a bit size of 0 the items need no bytes, so the empty array is long
             // enough and the count alone is at fault.
             s.vertexItems = 3 * (kMaxVertexCount + 1);
             s.vertexBitSize = 0;
             s.vertexBits.clear();
         }},
    };
    CorruptionOptions littleEndian;
    littleEndian.source = kSource;
    ExpectEachCorruptionRefused(
        StoredCompressedMesh(), compressedCases,
        [&](const StoredCompressedMesh& stored, bool, LogCapture&)
        {
            Mesh* mesh = NewMesh("");
            // This run always assembles little-endian bytes, which is why the byte-order argument
            // is left unnamed.
            Read(*mesh, stored.Assemble(false));
            EXPECT_EQ(mesh->GetVertexCount(), 0);
            EXPECT_TRUE(mesh->GetIndexBuffer().empty());
            EXPECT_EQ(mesh->GetSubMeshFast(0).indexCount, 0u);
        },
        littleEndian);
}

// --- Older versions, read by name ---

namespace
{
// The layouts of older mesh versions, described by a routine of their own so that the engine's tree builder makes
// the stored trees the fixtures below are read with.
struct OldSubMesh
{
    // The tree records this type name, so the old submesh appears under the same name as the
    // current one although it has fewer fields.
    static const char* GetTypeString() { return "SubMesh"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        TRANSFER(firstByte);
        TRANSFER(indexCount);
        TRANSFER(isTriStrip);
        TRANSFER(triangleCount);
    }
    // Four 32-bit numbers, 16 bytes for each submesh. There is no vertex range or box, so after
    // loading versions 2 and 4 the test expects values worked out from the indices.
    UInt32 firstByte = 0, indexCount = 0, isTriStrip = 0, triangleCount = 0;
};

// Version 1: per-channel arrays, indices per level of detail, tangent space. Version 2: submeshes without vertex
// ranges and an index buffer. Version 4: the compression level. Version 5: submeshes with vertex ranges, normals and
// tangents in arrays of their own.
struct OldMeshLayout
{
    int version;
    // The local variables carry no data. The transfer macros take node names and types from them,
    // so each must be spelled like the stored field, and the order of the calls becomes the order
    // of the bytes. Any change here needs the same change in OldMeshBytes.
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        EngineString m_Name;
        TRANSFER(m_Name);
        transfer.Align();
        if (version >= 2)
        {
            if (version >= 5)
            {
                dynamic_array<SubMesh> m_SubMeshes;
                TRANSFER(m_SubMeshes);
            }
            else
            {
                dynamic_array<OldSubMesh> m_SubMeshes;
                TRANSFER(m_SubMeshes);
            }
            if (version >= 4)
            {
                UInt8 m_MeshCompression = 0;
                TRANSFER(m_MeshCompression);
                transfer.Align();
            }
            dynamic_array<UInt8> m_IndexBuffer;
            TRANSFER(m_IndexBuffer);
            transfer.Align();
            dynamic_array<BoneInfluence> m_Skin;
            TRANSFER(m_Skin);
            dynamic_array<Matrix4x4f> m_BindPose;
            TRANSFER(m_BindPose);
        }
        dynamic_array<Vector3f> m_Vertices;
        dynamic_array<Vector2f> m_UV, m_UV1;
        dynamic_array<ColorRGBA32> m_Colors;
        TRANSFER(m_Vertices);
        TRANSFER(m_UV);
        TRANSFER(m_UV1);
        if (version >= 5)
        {
            dynamic_array<Vector4f> m_Tangents;
            dynamic_array<Vector3f> m_Normals;
            TRANSFER(m_Tangents);
            TRANSFER(m_Normals);
        }
        TRANSFER(m_Colors);
        // Only version 1 keeps its indices in levels of detail, since it has no submeshes or index
        // buffer. Tangent space is present in versions 1 and 2, and the usage flags start with
        // version 2.
        if (version == 1)
        {
            EngineVector<LegacyLOD> m_LODData;
            TRANSFER(m_LODData);
        }
        if (version <= 2)
        {
            dynamic_array<LegacyTangent> m_TangentSpace;
            TRANSFER(m_TangentSpace);
        }
        AABB m_LocalAABB;
        TRANSFER(m_LocalAABB);
        if (version >= 2)
        {
            SInt32 m_MeshUsageFlags = 0;
            TRANSFER_AS_INT(m_MeshUsageFlags);
        }
    }
};

// Runs the layout through the tree builder between entering and leaving the root node. The version
// is set while that node is open, and it must match the one the layout branches on, because it
// tells the reader which conversion the data needs.
TypeTree OldMeshTree(int version)
{
    TypeTree tree;
    TypeTreeBuilder builder(tree, 0);
    builder.EnterNode("Base", "Mesh", nullptr, 0);
    builder.SetVersion(version);
    OldMeshLayout layout{version};
    layout.Transfer(builder);
    builder.LeaveNode();
    return tree;
}

const Vector3f kOldPositions[] = {{0, 0, 1}, {2, 0, 1}, {2, 3, 1}, {0, 3, 1}};
const Vector2f kOldUVs[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
// This box spans 6 to 8 on each axis and holds none of the positions above, so a stored box can be
// told from one worked out from the vertices.
const AABB kOldBounds(Vector3f(7, 7, 7), Vector3f(1, 1, 1));

// The stored fields from m_Vertices to m_UV1 of the fixtures: four positions, four uvs, no uv1.
void PutOldPositionsAndUVs(StoredBytes& out)
{
    out.U32(4);
    for (const Vector3f& p : kOldPositions)
        out.Vector(p);
    out.U32(4);
    for (const Vector2f& uv : kOldUVs)
        out.Floats({uv.x, uv.y});
    out.U32(0);
}

// The stored fields from m_SubMeshes to m_BindPose: one list submesh over the indices, no skin or bind poses.
void PutOldIndexedHeader(StoredBytes& out, int version, const std::vector<UInt16>& indices)
{
    // The name is the first field, so this call has to open the stream.
    out.String("old");
    out.U32(1);
    // First byte, index count, no strip, and triangle count. Six indices give 6 / 3 = 2 triangles.
    for (UInt32 value : {0u, UInt32(indices.size()), 0u, UInt32(indices.size() / 3)})
        out.U32(value);
    if (version >= 5)
    {
        // Stored ranges wider than the indices use and a box of their own: taken as they are.
        out.U32(0);
        out.U32(4);
        out.Box(kOldBounds);
    }
    if (version >= 4)
    {
        out.U8(0);
        out.Align();
    }
    out.Indices(indices);
    // The two zero counts stand for the skin and the bind poses.
    out.U32(0);
    out.U32(0);
}

// Writes the stored fields of one version in the order given by OldMeshLayout. Version 1 differs
// so much that it has a branch of its own; the others share the header, and each adds the arrays
// that belong to it. A further version would need its conditions both here and in the layout.
Bytes OldMeshBytes(int version, bool bigEndian)
{
    StoredBytes out(bigEndian);
    if (version == 1)
    {
        out.String("old");
        PutOldPositionsAndUVs(out);
        out.U32(0); // m_Colors
        // One level of two parts: a face list (faces, no strip, its triangle count) and a strip.
        out.U32(1);
        out.U32(2);
        out.U32(1);
        // The three 16-bit indices take six bytes, and the next count follows at once without
        // padding to 4.
        out.U16(0), out.U16(1), out.U16(2);
        out.U32(0);
        out.U32(1);
        out.U32(0);
        out.U32(4);
        for (UInt16 index : {0, 1, 3, 2})
            out.U16(index);
        out.U32(2);
        out.U32(0); // an empty m_TangentSpace
        out.Box(kOldBounds);
        return out.bytes;
    }
    // The indices leave out vertex 0. A range worked out from them starts at 1 and covers 3
    // vertices, which differs from the whole mesh and from the range of 0 and 4 that version 5
    // stores.
    PutOldIndexedHeader(out, version, {1, 2, 3, 1, 3, 2});
    PutOldPositionsAndUVs(out);
    if (version >= 5)
    {
        out.U32(0); // m_Tangents
        out.U32(2); // m_Normals: two for four vertices
        out.Floats({0, 1, 0, 0, 0, -1});
    }
    if (version == 4)
    {
        out.U32(4); // m_Colors
        for (UInt8 i = 0; i < 4; ++i)
            for (UInt8 component : {UInt8(10 * i), UInt8(10 * i + 1), UInt8(10 * i + 2), UInt8(255)})
                out.U8(component);
    }
    else
        out.U32(0);
    if (version == 2)
    {
        out.U32(4); // m_TangentSpace
        // Each entry is a normal, a tangent and a sign, seven floats in all. The tangent's y is
        // the vertex number and the sign alternates, so entries read out of step would be noticed;
        // the sign is expected as w of the converted tangent.
        for (int i = 0; i < 4; ++i)
        {
            out.Floats({0, 0, 1});
            out.Floats({1, float(i), 0});
            out.F32(i % 2 == 0 ? 1.0f : -1.0f);
        }
    }
    out.Box(kOldBounds);
    out.U32(kMeshUsageCookConvex);
    return out.bytes;
}
} // namespace

// Loads each old version in both byte orders through the name-matching reader. The loop checks
// what the versions have in common, and each case adds its expected channels and a check of what
// is special to that version.
TEST_F(MeshSerializationTest, OlderVersionsAreConvertedOnReading)
{
    const UInt32 position = 1u << kVertexChannelPosition, normal = 1u << kVertexChannelNormal,
                 color = 1u << kVertexChannelColor, uv0 = 1u << kVertexChannelTexCoord0,
                 tangent = 1u << kVertexChannelTangent;
    // The box of positions 1 to 3.
    const AABB rangeBox(Vector3f(1, 1.5f, 1), Vector3f(1, 1.5f, 0));
    const struct
    {
        int version;
        UInt32 channels;
        std::function<void(const Mesh&)> check;
    } cases[] = {
        {5, position | normal | uv0,
         [&](const Mesh& mesh)
         {
             // Two normals for four vertices: the first two are filled.
             EXPECT_EQ(mesh.GetNormalBegin()[0].y, 1.0f);
             EXPECT_EQ(mesh.GetNormalBegin()[1].z, -1.0f);
             // The third vertex has no stored normal. The channel exists for the whole mesh, so
             // the value is there and is expected to be zero.
             EXPECT_EQ(mesh.GetNormalBegin()[2].z, 0.0f);
             EXPECT_EQ(mesh.GetSubMeshFast(0).firstVertex, 0u);
             EXPECT_EQ(mesh.GetSubMeshFast(0).vertexCount, 4u);
             ExpectSameBox(mesh.GetSubMeshFast(0).localAABB, kOldBounds);
             EXPECT_EQ(mesh.GetMeshUsageFlags(), kMeshUsageCookConvex);
         }},
        {4, position | color | uv0,
         [&](const Mesh& mesh)
         {
             EXPECT_EQ(mesh.GetColorBegin()[3], ColorRGBA32(30, 31, 32, 255));
             EXPECT_EQ(mesh.GetSubMeshFast(0).firstVertex, 1u);
             // The file has no vertex range for this version. Its indices use vertices 1, 2 and 3,
             // hence the first vertex 1 and the count 3, and the submesh box covers just those.
             EXPECT_EQ(mesh.GetSubMeshFast(0).vertexCount, 3u);
             ExpectSameBox(mesh.GetSubMeshFast(0).localAABB, rangeBox);
         }},
        {2, position | normal | uv0 | tangent,
         [&](const Mesh& mesh)
         {
             for (int i = 0; i < 4; ++i)
             {
                 EXPECT_EQ(mesh.GetNormalBegin()[i].z, 1.0f);
                 EXPECT_EQ(mesh.GetTangentBegin()[i].y, float(i));
                 EXPECT_EQ(mesh.GetTangentBegin()[i].w, i % 2 == 0 ? 1.0f : -1.0f);
             }
             // Version 2 stores no compression level, and the mesh must come out uncompressed.
             EXPECT_EQ(mesh.GetMeshCompression(), 0);
             EXPECT_EQ(mesh.GetSubMeshFast(0).firstVertex, 1u);
             ExpectSameBox(mesh.GetSubMeshFast(0).localAABB, rangeBox);
         }},
        {1, position | uv0,
         [&](const Mesh& mesh)
         {
             // The two parts of the only level become two submeshes, the face list first and the
             // strip second.
             ASSERT_EQ(mesh.GetSubMeshCount(), 2);
             EXPECT_EQ(mesh.GetSubMeshFast(0).isTriStrip, 0u);
             EXPECT_EQ(mesh.GetSubMeshFast(0).indexCount, 3u);
             EXPECT_NE(mesh.GetSubMeshFast(1).isTriStrip, 0u);
             EXPECT_EQ(mesh.GetSubMeshFast(1).indexCount, 4u);
             EXPECT_EQ(mesh.GetSubMeshFast(1).triangleCount, 2u);
             // Both parts end up in one index buffer, one after the other: three list indices,
             // then the four of the strip in their stored order.
             EXPECT_EQ(IndicesOf(mesh), (std::vector<UInt16>{0, 1, 2, 0, 1, 3, 2}));
         }},
    };
    for (const auto& c : cases)
    {
        for (bool bigEndian : {false, true})
        {
            SCOPED_TRACE("version " + std::to_string(c.version) + (bigEndian ? " big-endian" : ""));
            Mesh* mesh = NewMesh("");
            // A new capture for each read means that any entry counted below belongs to this
            // version and byte order. Converting an old file must not log anything.
            LogCapture log;
            ASSERT_TRUE(
                SafeRead(*mesh, OldMeshTree(c.version), OldMeshBytes(c.version, bigEndian), ByteOrderFlags(bigEndian)));
            EXPECT_EQ(log.Entries(), 0u) << log.Text();
            EXPECT_STREQ(mesh->GetName(), "old");
            ASSERT_EQ(mesh->GetVertexCount(), 4);
            EXPECT_EQ(mesh->GetAvailableChannels(), c.channels);
            for (int i = 0; i < 4; ++i)
            {
                EXPECT_EQ(mesh->GetVertexBegin()[i].x, kOldPositions[i].x);
                EXPECT_EQ(mesh->GetVertexBegin()[i].y, kOldPositions[i].y);
                EXPECT_EQ(mesh->GetUvBegin(0)[i].x, kOldUVs[i].x);
                EXPECT_EQ(mesh->GetUvBegin(0)[i].y, kOldUVs[i].y);
            }
            // Version 1 has other indices, which its own check compares, so it is left out here.
            if (c.version > 1)
            {
                EXPECT_EQ(IndicesOf(*mesh), (std::vector<UInt16>{1, 2, 3, 1, 3, 2}));
                // The file's own bounds stay until something recalculates them.
                ExpectSameBox(mesh->GetBounds(), kOldBounds);
            }
            // Runs after the vertex count has been asserted, so the checks can index four
            // vertices. An assertion that fails inside a check leaves only that check, and the
            // loop goes on.
            c.check(*mesh);
        }
    }
}
