/*
 * Checks which triangles a mesh extracts for collision and how it cooks, keeps, marks stale and
 * releases its shared kit meshes. The fixture installs a table of fake hooks and points a global
 * at its own recorder, because hook lambdas without captures have no other way to reach it. Hooks
 * that create something return a numbered token and log the call, so a test can compare the whole
 * sequence of cooking, making and releasing. The other checks read the cook count, the held
 * streams and the stale flag.
 */
#include "Runtime/Filters/Mesh/CollisionMeshData.h"
#include "Runtime/Filters/Mesh/Tests/MeshTestSupport.h"

#include "Runtime/BaseClasses/AwakeMode.h"
#include "Testing/LogCapture.h"

#include <memory>
#include <string>
#include <vector>

namespace
{
// Physics stand-ins: the hooks hand out numbered tokens and record what they are asked. The mesh never looks inside
// a stream or a kit mesh, so a token is as good as the real thing.
struct FakePhysics
{
    int cooks = 0;
    bool refuseCooking = false;
    std::vector<std::string> calls;
    // Tokens are kept until the fixture goes, even after a release is logged, so no address is
    // reused within a test and NameOf still finds released objects. Growing the vector moves the
    // pointers but not the chars they own.
    std::vector<std::unique_ptr<char>> tokens;

    template <class T> T* Token(const char* what)
    {
        // The push comes before the log entry, so numbers start at 1 and run across all kinds: a
        // cooked stream is 1 and the kit mesh made from it 2.
        tokens.push_back(std::make_unique<char>());
        calls.push_back(std::string(what) + std::to_string(tokens.size()));
        return reinterpret_cast<T*>(tokens.back().get());
    }
    std::string NameOf(const void* token) const
    {
        for (size_t i = 0; i < tokens.size(); ++i)
            if (tokens[i].get() == token)
                return std::to_string(i + 1);
        return "?";
    }
};

FakePhysics* g_Fake = nullptr;

const CollisionMeshHooks kFakeHooks = {
    [](Mesh&, bool convex) -> PhysicsMemoryStream*
    {
        // Counted before the refusal, so cooks holds attempts. A refused attempt leaves neither a
        // token nor a log entry.
        ++g_Fake->cooks;
        if (g_Fake->refuseCooking)
            return nullptr;
        return g_Fake->Token<PhysicsMemoryStream>(convex ? "cook convex " : "cook triangles ");
    },
    [](PhysicsMemoryStream& stream)
    {
        g_Fake->calls.push_back("triangle mesh from " + g_Fake->NameOf(&stream));
        return g_Fake->Token<PhysKitTriangleMesh>("triangle mesh ");
    },
    [](PhysicsMemoryStream& stream)
    {
        g_Fake->calls.push_back("convex mesh from " + g_Fake->NameOf(&stream));
        return g_Fake->Token<PhysKitConvexMesh>("convex mesh ");
    },
    [](PhysicsMemoryStream* stream) { g_Fake->calls.push_back("delete stream " + g_Fake->NameOf(stream)); },
    [](PhysKitTriangleMesh* mesh) { g_Fake->calls.push_back("release triangle mesh " + g_Fake->NameOf(mesh)); },
    [](PhysKitConvexMesh* mesh) { g_Fake->calls.push_back("release convex mesh " + g_Fake->NameOf(mesh)); },
};

class CollisionMeshDataTest : public MeshTest
{
protected:
    void SetUp() override
    {
        MeshTest::SetUp();
        g_Fake = &fake;
        SetCollisionMeshHooks(&kFakeHooks);
    }
    void TearDown() override
    {
        // The base is torn down first, while the hooks and g_Fake are still set, since a mesh
        // released at that point calls hooks that dereference g_Fake.
        MeshTest::TearDown();
        SetCollisionMeshHooks(nullptr);
        g_Fake = nullptr;
    }

    static std::vector<UInt16> Extract(const Mesh& mesh, std::vector<Vector3f>* vertices = nullptr,
                                       std::vector<UInt16>* remap = nullptr)
    {
        dynamic_array<Vector3f> v;
        dynamic_array<UInt16> t, r;
        EXPECT_TRUE(ExtractCollisionData(mesh, v, t, r));
        if (vertices != nullptr)
            vertices->assign(v.begin(), v.end());
        if (remap != nullptr)
            remap->assign(r.begin(), r.end());
        return std::vector<UInt16>(t.begin(), t.end());
    }

    FakePhysics fake;
};

TEST_F(CollisionMeshDataTest, ExtractionWeldsSplitVerticesAndJoinsSubmeshesWithStripsAsLists)
{
    Mesh* mesh = NewMesh();
    dynamic_array<Vector3f> v;
    dynamic_array<UInt16> t, r;
    EXPECT_FALSE(ExtractCollisionData(*mesh, v, t, r));

    // A quad whose corners 0 and 2 are repeated (split by uv): six vertices, four positions.
    Fill(*mesh,
         {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(1, 1, 0), Vector3f(0, 0, 0), Vector3f(1, 1, 0),
          Vector3f(0, 1, 0)},
         {0, 1, 2, 3, 4, 5});
    std::vector<Vector3f> vertices;
    std::vector<UInt16> remap;
    // Source vertex 3 repeats 0 and vertex 4 repeats 2, so source vertex 5 becomes welded vertex
    // 3. The second triangle 3, 4, 5 therefore reads 0, 2, 3. The remap has one entry per source
    // vertex and happens to equal the triangles because the indices run 0 to 5.
    EXPECT_EQ(Extract(*mesh, &vertices, &remap), std::vector<UInt16>({0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(vertices.size(), 4u);
    EXPECT_EQ(remap, std::vector<UInt16>({0, 1, 2, 0, 2, 3}));

    // A second submesh made of a strip adds its triangles after the list's.
    mesh->SetSubMeshCount(2);
    const UInt16 strip[] = {1, 2, 5, 4};
    ASSERT_TRUE(mesh->SetIndices(strip, 4, 1, kMeshIndices16Bit | kMeshIndicesStrip));
    // Welding turns the strip 1, 2, 5, 4 into 1, 2, 3, 2. Its second window 2, 3, 2 has its first
    // two entries swapped to keep the winding, giving 3, 2, 2; the triangle stays in the list
    // although it has collapsed.
    EXPECT_EQ(Extract(*mesh), std::vector<UInt16>({0, 1, 2, 0, 2, 3, 1, 2, 3, 3, 2, 2}));
}

TEST_F(CollisionMeshDataTest, SharedMeshesCookOnceRetryAfterFailureAndGoWithTheMesh)
{
    Mesh* mesh = NewMesh();
    FillQuad(*mesh);
    fake.refuseCooking = true;
    EXPECT_EQ(mesh->GetSharedTriangleMesh(), nullptr);
    fake.refuseCooking = false;
    PhysKitTriangleMesh* triangles = mesh->GetSharedTriangleMesh();
    ASSERT_NE(triangles, nullptr);
    EXPECT_EQ(mesh->GetSharedTriangleMesh(), triangles);
    PhysKitConvexMesh* convex = mesh->GetSharedConvexMesh();
    ASSERT_NE(convex, nullptr);
    // Three attempts: the refused one, the triangle mesh and the convex mesh. Asking again for the
    // triangle mesh added none.
    EXPECT_EQ(fake.cooks, 3);
    EXPECT_FALSE(mesh->GetCollisionMeshData().IsStale());

    fake.calls.clear();
    DestroyObjectInstance(mesh);
    EXPECT_EQ(fake.calls, std::vector<std::string>({"release triangle mesh " + fake.NameOf(triangles),
                                                    "release convex mesh " + fake.NameOf(convex)}));
}

TEST_F(CollisionMeshDataTest, ChangesMakeHeldSharedMeshesStale)
{
    Mesh* unused = NewMesh();
    FillQuad(*unused);
    const Vector3f moved[4] = {Vector3f(0, 0, 0), Vector3f(2, 0, 0), Vector3f(2, 2, 0), Vector3f(0, 2, 0)};
    unused->SetVertices(moved, 4);
    EXPECT_FALSE(unused->GetCollisionMeshData().IsStale()); // nothing was held

    struct Change
    {
        const char* name;
        void (*apply)(Mesh&);
    };
    // Staleness follows from the write itself, not from a comparison of shapes: a uv change and a
    // copy through the identity matrix count as well.
    const Change changes[] = {
        {"vertices", [](Mesh& m) { m.SetVertices(std::vector<Vector3f>(4, Vector3f(3, 3, 3)).data(), 4); }},
        {"uvs", [](Mesh& m) { m.SetUv(0, std::vector<Vector2f>(4).data(), 4); }},
        {"indices",
         [](Mesh& m)
         {
             const UInt16 indices[] = {0, 2, 1};
             m.SetIndices(indices, 3, 0, kMeshIndices16Bit);
         }},
        {"clear", [](Mesh& m) { m.Clear(); }},
        {"transformed copy", [](Mesh& m) { m.CopyTransformed(m, Matrix4x4f::identity); }},
    };
    for (const Change& change : changes)
    {
        SCOPED_TRACE(change.name);
        Mesh* mesh = NewMesh();
        FillQuad(*mesh);
        // The shared mesh must be requested before the change, because a mesh holding nothing does
        // not turn stale.
        PhysKitTriangleMesh* shared = mesh->GetSharedTriangleMesh();
        change.apply(*mesh);
        EXPECT_TRUE(mesh->GetCollisionMeshData().IsStale());
        // The shared object stays as it is; colliders cook their own from now on.
        EXPECT_EQ(mesh->GetSharedTriangleMesh(), shared);
    }
}

TEST_F(CollisionMeshDataTest, LoadingThreadCooksByUsageFlagsAndAwakeMakesTheKitMeshes)
{
    Mesh* mesh = NewMesh();
    FillQuad(*mesh);
    mesh->SetMeshUsageFlags(kMeshUsageCookTriangles);
    // This step only cooks the streams the usage flags ask for. Turning a stream into a kit mesh
    // waits for AwakeObject, as the log below shows.
    mesh->ThreadAwake();
    EXPECT_TRUE(mesh->GetCollisionMeshData().HoldsTriangleStream());
    EXPECT_FALSE(mesh->GetCollisionMeshData().HoldsConvexStream());
    mesh->AwakeObject(kAwakeReadOnLoadingThread);
    EXPECT_FALSE(mesh->GetCollisionMeshData().HoldsTriangleStream());
    EXPECT_FALSE(mesh->GetCollisionMeshData().IsStale());
    // The stream, token 1, is deleted only after kit mesh 2 has been made from it.
    EXPECT_EQ(fake.calls, std::vector<std::string>(
                              {"cook triangles 1", "triangle mesh from 1", "triangle mesh 2", "delete stream 1"}));
    EXPECT_NE(mesh->GetCollisionMeshData().GetTriangleMeshIfExists(), nullptr);
    EXPECT_EQ(fake.cooks, 1);

    // Both forms; an awake that does not follow a read from a file marks what is held stale.
    Mesh* other = NewMesh();
    FillQuad(*other);
    other->SetMeshUsageFlags(kMeshUsageCookTriangles | kMeshUsageCookConvex);
    other->ThreadAwake();
    EXPECT_TRUE(other->GetCollisionMeshData().HoldsConvexStream());
    other->AwakeObject(kAwakeFromCode);
    EXPECT_TRUE(other->GetCollisionMeshData().IsStale());
    // The streams still become kit meshes on first request.
    EXPECT_NE(other->GetSharedConvexMesh(), nullptr);
    EXPECT_FALSE(other->GetCollisionMeshData().HoldsConvexStream());
    // One cook for the first mesh and two for this one. The convex request used the held stream,
    // so it added none.
    EXPECT_EQ(fake.cooks, 3);
}

TEST_F(CollisionMeshDataTest, WithoutPhysicsNothingCooks)
{
    // Takes out the table that SetUp installed; both requests must then return null instead of
    // calling through a missing hook.
    SetCollisionMeshHooks(nullptr);
    Mesh* mesh = NewMesh();
    FillQuad(*mesh);
    EXPECT_EQ(mesh->GetSharedTriangleMesh(), nullptr);
    EXPECT_EQ(mesh->GetSharedConvexMesh(), nullptr);
}
} // namespace
