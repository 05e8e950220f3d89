// Meshes forged into a serialized file in both byte orders and read back through the engine's reader: the
// big-endian file gives the same mesh as the little-endian one, indices and vertex channels included.

#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector4.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/Serialize/ByteAssembler.h"
#include "Testing/Serialize/MemoryFile.h"
#include "Testing/TestClassRegistry.h"
#include "Tools/DataForge/DataForge.h"
#include "Tools/DataForge/ForgePrimitiveMeshes.h"

#include <gtest/gtest.h>

#include <vector>

using namespace serializetest;

namespace
{
// The object is stored and looked up under this same ID, so each file written by the test holds
// one mesh that ReadObject can find.
constexpr SInt32 kMeshPathID = 7;

// Mesh is the only class these tests register, and message handling starts after the registry.
// TearDown destroys the meshes by class, so a test may leave its source and read-back meshes
// behind, even when an ASSERT ends it early.
class MeshForgeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterClass_Mesh});
        StartTestMessageHandling();
    }
    void TearDown() override { DestroyObjectsOfClassForTests(kClassIDMesh); }

    static Mesh* NewMesh()
    {
        auto* mesh =
            static_cast<Mesh*>(Object::CreateObjectOfClass(kClassIDMesh, 0, kMemBaseObject, kCreateObjectDefault));
        mesh->Reset();
        return mesh;
    }
};

// Copying into a byte vector lets one EXPECT_EQ compare length and content. A 16-bit index 1 left
// in the wrong byte order would read as 256 and show up here as two swapped bytes.
Bytes BytesOf(const Mesh::IndexContainer& indices)
{
    return Bytes(indices.begin(), indices.end());
}

// A channel the mesh lacks has a null iterator and gives an empty vector. Two meshes that both
// lack it therefore compare equal, which is why the test compares GetAvailableChannels() as well.
template <class T> std::vector<T> ChannelOf(const Mesh& mesh, StrideIterator<T> begin)
{
    std::vector<T> values;
    if (!begin.IsNull())
        for (int i = 0; i < mesh.GetVertexCount(); ++i, ++begin)
            values.push_back(*begin);
    return values;
}
} // namespace

TEST_F(MeshForgeTest, BigEndianMeshesReadBackAsTheLittleEndianOnes)
{
    // The cube holds positions, normals, uv0 and tangents; colours are added, since they keep their byte order.
    Mesh* source = NewMesh();
    FillCubeMesh(*source);
    std::vector<ColorRGBA32> colors;
    // Vertex 5 gets (5, 10, 15, 255), so a colour wrongly swapped as one 32-bit value would come
    // back as (255, 15, 10, 5). The casts wrap modulo 256: at vertex 86 the blue value 258 becomes
    // 2.
    for (int i = 0; i < source->GetVertexCount(); ++i)
        colors.push_back(ColorRGBA32(UInt8(i), UInt8(2 * i), UInt8(3 * i), 255));
    source->SetColors32(colors.data(), int(colors.size()));
    DataForge forge;
    forge.AddObject(kMeshPathID, *source);

    // Filled in loop order, little-endian first; the trace label in the second loop relies on that
    // when it tests for read.front().
    std::vector<Mesh*> read;
    for (bool bigEndian : {false, true})
    {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        DataForgeOptions options;
        options.bigEndian = bigEndian;
        dynamic_array<UInt8> bytes;
        ASSERT_TRUE(forge.WriteToMemory(options, bytes));
        MemoryFile memory(Bytes(bytes.begin(), bytes.end()));
        ASSERT_TRUE(memory.opened);
        Object* object = nullptr;
        bool converted = false;
        memory.file.ReadObject(kMeshPathID, 0, kCreateObjectDefault, true, nullptr, &converted, object);
        ASSERT_NE(object, nullptr);
        // The class is checked before the static_cast below, which checks nothing itself.
        ASSERT_EQ(object->GetClassID(), kClassIDMesh);
        // The mesh outlives this iteration's MemoryFile, so the comparisons further down use only
        // what the mesh itself holds.
        read.push_back(static_cast<Mesh*>(object));
    }

    for (Mesh* mesh : read)
    {
        SCOPED_TRACE(mesh == read.front() ? "little-endian" : "big-endian");
        // ChannelOf walks each mesh by its own vertex count, so a wrong count ends the test here
        // instead of failing again in each channel.
        ASSERT_EQ(mesh->GetVertexCount(), source->GetVertexCount());
        EXPECT_EQ(mesh->GetAvailableChannels(), source->GetAvailableChannels());
        EXPECT_EQ(BytesOf(mesh->GetIndexBuffer()), BytesOf(source->GetIndexBuffer()));
        EXPECT_EQ(ChannelOf(*mesh, mesh->GetVertexBegin()), ChannelOf(*source, source->GetVertexBegin()));
        EXPECT_EQ(ChannelOf(*mesh, mesh->GetNormalBegin()), ChannelOf(*source, source->GetNormalBegin()));
        EXPECT_EQ(ChannelOf(*mesh, mesh->GetUvBegin(0)), ChannelOf(*source, source->GetUvBegin(0)));
        EXPECT_EQ(ChannelOf(*mesh, mesh->GetTangentBegin()), ChannelOf(*source, source->GetTangentBegin()));
        // Compared with the array built above, not with the source's channel, so this also covers
        // what SetColors32 stored.
        EXPECT_EQ(ChannelOf(*mesh, mesh->GetColorBegin()), colors);
    }
}
