// Mesh colliders: what they cook and share against the recording kit (shared and private cooked meshes, scale, flipped
// normals, rebuild rules, unusable meshes, the stored form), and meshes that hold bodies up on the Bullet kit.

#include "Runtime/Dynamics/MeshCollider.h"
#include "Runtime/Dynamics/Tests/BodyTestSupport.h"
#include "Runtime/Dynamics/Tests/RecordingPhysKit.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Testing/LogCapture.h"
#include "Testing/Serialize/TransferRoundTrip.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace transfertest;

namespace
{
// A mesh of the positions and one triangle-list submesh of the indices.
Mesh& NewMesh(const std::vector<Vector3f>& positions, const std::vector<UInt16>& indices)
{
    Mesh* mesh = NewResetObject<Mesh>();
    mesh->SetVertices(positions.data(), int(positions.size()));
    // An empty index list is allowed and sets a count of zero, which gives a mesh without
    // triangles.
    mesh->SetIndices(indices.data(), int(indices.size()), 0, kMeshIndices16Bit);
    // Woken last, once the vertices and indices are both in place.
    mesh->AwakeObject(kAwakeFromCode);
    return *mesh;
}

// A square of side 2 in the y = 0 plane facing up, its corners repeated as a uv seam would.
Mesh& NewGroundMesh(float half = 1.0f)
{
    // Vertices 0 and 3 are the same corner, as are 2 and 4, so welding leaves four points of the
    // six. The index order makes both triangles face +y; swapping two indices of a triangle would
    // turn it to face down.
    return NewMesh({Vector3f(-half, 0, -half), Vector3f(half, 0, -half), Vector3f(half, 0, half),
                    Vector3f(-half, 0, -half), Vector3f(half, 0, half), Vector3f(-half, 0, half)},
                   {0, 2, 1, 3, 5, 4});
}

// A unit cube's corners, as a convex mesh's vertices.
Mesh& NewCubeMesh()
{
    std::vector<Vector3f> corners;
    // Bits 0, 1 and 2 of i choose the side in x, y and z: i = 5 gives (0.5, -0.5, 0.5).
    for (int i = 0; i < 8; ++i)
        corners.push_back(Vector3f(i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f));
    // The indices cover only the two faces across z, four triangles in all. That does for a convex
    // mesh, whose hull is computed from the points, but it is not a closed triangle mesh.
    return NewMesh(corners, {0, 1, 2, 1, 3, 2, 4, 6, 5, 5, 6, 7});
}

// Runs mesh colliders on the recording kit, so that a test can go from a collider to its shape
// description and on to the data that was cooked for it.
class MeshColliderTest : public PhysicsBodyTest
{
protected:
    void SetUp() override { StartPhysics(m_Kit); }
    void TearDown() override { StopPhysics(); }

    // Convexity is set while there is no mesh and so nothing to build. The other way round, a
    // convex collider would first build a triangle mesh shape and then be rebuilt, which would add
    // to the counted calls.
    MeshCollider& AddMeshCollider(GameObject& gameObject, Mesh& mesh, bool convex = false)
    {
        MeshCollider& collider = Add<MeshCollider>(gameObject);
        collider.SetConvex(convex);
        collider.SetSharedMesh(PPtr<Mesh>(&mesh));
        return collider;
    }
    // The collider must have a shape; tests assert that first where it is in doubt. The reference
    // belongs to the current shape, so fetch it again after anything that rebuilds the collider.
    static const PhysKitShapeDesc& DescOf(Collider& collider)
    {
        return RecordingPhysKit::AsShape(collider.GetShapeIfExists())->desc;
    }
    const RecordingPhysKit::CookedMesh& CookedOf(Collider& collider)
    {
        const PhysKitShapeDesc& desc = DescOf(collider);
        // A mesh shape's description refers to either a convex or a triangle mesh. The kit mesh
        // found there holds an index into the kit's list of cooked data.
        const RecordingPhysKit::KitMesh* mesh = desc.convexMesh != nullptr
                                                    ? RecordingPhysKit::AsMesh(desc.convexMesh)
                                                    : RecordingPhysKit::AsMesh(desc.triangleMesh);
        return m_Kit.GetCookedMeshes()[mesh->cooked];
    }

    RecordingPhysKit m_Kit;
};
} // namespace

// Follows the life of a shared cooked mesh: two unscaled colliders use one, and it stays with the
// Mesh rather than with the collider that first needed it.
TEST_F(MeshColliderTest, UnscaledCollidersShareOneCookedMeshUntilTheMeshGoes)
{
    Mesh& mesh = NewGroundMesh();
    MeshCollider& a = AddMeshCollider(NewObject("A", Vector3f(0, 0, 0)), mesh);
    MeshCollider& b = AddMeshCollider(NewObject("B", Vector3f(5, 0, 0)), mesh);
    ASSERT_NE(a.GetShapeIfExists(), nullptr);
    ASSERT_NE(b.GetShapeIfExists(), nullptr);
    EXPECT_EQ(DescOf(a).type, kPhysKitShapeMesh);
    EXPECT_EQ(DescOf(a).triangleMesh, DescOf(b).triangleMesh);
    EXPECT_TRUE(a.UsesSharedCookedMesh());
    EXPECT_EQ(m_Kit.CountCalls("CookTriangleMesh"), 1);
    // The welded square: four points, two triangles.
    EXPECT_EQ(m_Kit.CallsNamed("CookTriangleMesh")[0], "CookTriangleMesh(4,2,2)");

    // The collider that came first goes, and the other keeps its shape: the cooked mesh must not
    // be released with its first user.
    DestroyObjectImmediately(&a.GetGameObject());
    EXPECT_NE(b.GetShapeIfExists(), nullptr);
    EXPECT_EQ(m_Kit.CountCalls("ReleaseTriangleMesh"), 0);

    // Destroying the Mesh under a live collider takes the collider's shape away and releases the
    // cooked mesh, exactly once.
    DestroyObjectInstance(&mesh);
    EXPECT_EQ(b.GetShapeIfExists(), nullptr);
    EXPECT_EQ(m_Kit.CountCalls("ReleaseTriangleMesh"), 1);
    EXPECT_EQ(m_Kit.GetLiveMeshCount(), 0);
}

TEST_F(MeshColliderTest, ScaledCollidersCookTheirOwnWithTheScaleBakedIn)
{
    Mesh& mesh = NewGroundMesh();
    GameObject& parent = NewObject("Parent", Vector3f::zero);
    GameObject& child = NewObject("Child", Vector3f::zero, &TransformOf(parent));
    TransformOf(child).SetLocalScale(Vector3f(2, 2, 2));
    MeshCollider& collider = AddMeshCollider(child, mesh);
    ASSERT_NE(collider.GetShapeIfExists(), nullptr);
    EXPECT_FALSE(collider.UsesSharedCookedMesh());
    const RecordingPhysKit::CookedMesh& cooked = CookedOf(collider);
    // The scale is multiplied into the points: corner (1, 0, -1) becomes (2, 0, -2).
    EXPECT_EQ(cooked.points[1], Vector3f(2, 0, -2));
    // The scale is positive on each axis, so the flag for flipped normals is absent.
    EXPECT_EQ(cooked.flags, (UInt32)kPhysKitMeshIndices16Bit);

    // Back to unit scale: the shared mesh, and the private one is released.
    TransformOf(child).SetLocalScale(Vector3f(1, 1, 1));
    ASSERT_NE(collider.GetShapeIfExists(), nullptr);
    EXPECT_TRUE(collider.UsesSharedCookedMesh());
    EXPECT_EQ(CookedOf(collider).points[1], Vector3f(1, 0, -1));
    // One release and one live mesh together show that the private mesh went and the shared one
    // remains.
    EXPECT_EQ(m_Kit.CountCalls("ReleaseTriangleMesh"), 1);
    EXPECT_EQ(m_Kit.GetLiveMeshCount(), 1);
}

TEST_F(MeshColliderTest, NegativeScaleFlipsTriangleMeshesOnly)
{
    Mesh& mesh = NewCubeMesh();
    GameObject& mirrored = NewObject("Mirrored", Vector3f::zero);
    // A negative scale on one axis mirrors the mesh, which reverses the winding of its triangles.
    // The flip flag makes up for that.
    TransformOf(mirrored).SetLocalScale(Vector3f(-1, 1, 1));
    MeshCollider& triangles = AddMeshCollider(mirrored, mesh);
    EXPECT_EQ(CookedOf(triangles).flags, (UInt32)(kPhysKitMeshIndices16Bit | kPhysKitMeshFlipNormals));
    GameObject& other = NewObject("Convex", Vector3f::zero);
    TransformOf(other).SetLocalScale(Vector3f(-1, 1, 1));
    MeshCollider& convex = AddMeshCollider(other, mesh, true);
    EXPECT_EQ(DescOf(convex).type, kPhysKitShapeConvex);
    EXPECT_TRUE(CookedOf(convex).convex);
    // A convex mesh is cooked from its points alone. It has no indices, hence no winding to flip,
    // and the mirrored scale leaves no trace in the flags.
    EXPECT_EQ(CookedOf(convex).flags, (UInt32)kPhysKitConvexComputeHull);
    EXPECT_TRUE(CookedOf(convex).indices.empty());
}

TEST_F(MeshColliderTest, OneTriangleIsCookedTwice)
{
    Mesh& mesh = NewMesh({Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 0, 1)}, {0, 2, 1});
    MeshCollider& collider = AddMeshCollider(NewObject("Tri", Vector3f::zero), mesh);
    ASSERT_NE(collider.GetShapeIfExists(), nullptr);
    // The triangle is what gets doubled: the three indices are listed again in the same order,
    // making six in one cooked mesh.
    EXPECT_EQ(CookedOf(collider).indices, std::vector<UInt16>({0, 2, 1, 0, 2, 1}));
}

TEST_F(MeshColliderTest, SettingsRebuildAndTheBuiltMeshOrAnInactiveObjectOnlyStore)
{
    Mesh& mesh = NewGroundMesh();
    MeshCollider& collider = AddMeshCollider(NewObject("A", Vector3f::zero), mesh);
    // Drops the calls of the first build, so that the next check sees only what setting the same
    // mesh again does, which is nothing.
    m_Kit.ClearCalls();
    collider.SetSharedMesh(PPtr<Mesh>(&mesh));
    EXPECT_TRUE(m_Kit.GetCalls().empty());

    collider.SetSmoothSphereCollisions(true);
    EXPECT_EQ(DescOf(collider).meshFlags, (UInt32)kPhysKitMeshShapeSmoothSphereCollisions);
    collider.SetConvex(true);
    EXPECT_EQ(DescOf(collider).type, kPhysKitShapeConvex);
    // Rebuilding as convex keeps the smooth sphere setting made before.
    EXPECT_EQ(DescOf(collider).meshFlags, (UInt32)kPhysKitMeshShapeSmoothSphereCollisions);
    EXPECT_EQ(m_Kit.CountCalls("CookConvexMesh"), 1);
    // Counted since the calls were cleared: changing the smooth sphere setting used the triangle
    // mesh already cooked and did not cook it again.
    EXPECT_EQ(m_Kit.CountCalls("CookTriangleMesh"), 0);

    GameObject& sleeping = NewObject("Inactive", Vector3f::zero);
    MeshCollider& stored = Add<MeshCollider>(sleeping);
    // Deactivated before it gets a mesh, so the setter can only store the reference and no shape
    // appears.
    sleeping.MakeInactive(kDeactivateByCode);
    stored.SetSharedMesh(PPtr<Mesh>(&mesh));
    EXPECT_EQ(stored.GetSharedMesh(), PPtr<Mesh>(&mesh));
    EXPECT_EQ(stored.GetShapeIfExists(), nullptr);
}

TEST_F(MeshColliderTest, ChangingTheMeshMakesLaterCollidersCookTheirOwn)
{
    Mesh& mesh = NewGroundMesh();
    MeshCollider& first = AddMeshCollider(NewObject("First", Vector3f::zero), mesh);
    EXPECT_TRUE(first.UsesSharedCookedMesh());
    // Six times the same point. These positions serve only to change the mesh after it was cooked;
    // they would make no usable triangles.
    const std::vector<Vector3f> raised(6, Vector3f(0, 1, 0));
    mesh.SetVertices(raised.data(), 6);
    ASSERT_TRUE(mesh.GetCollisionMeshData().IsStale());
    const std::vector<Vector3f> square = {Vector3f(-1, 0, -1), Vector3f(1, 0, -1), Vector3f(1, 0, 1),
                                          Vector3f(-1, 0, -1), Vector3f(1, 0, 1),  Vector3f(-1, 0, 1)};
    // The original positions return, yet that does not make the shared data current again: the
    // later collider still cooks its own, and the first keeps the mesh it was built with.
    mesh.SetVertices(square.data(), 6);
    MeshCollider& later = AddMeshCollider(NewObject("Later", Vector3f::zero), mesh);
    ASSERT_NE(later.GetShapeIfExists(), nullptr);
    EXPECT_FALSE(later.UsesSharedCookedMesh());
    EXPECT_NE(DescOf(later).triangleMesh, DescOf(first).triangleMesh);
}

// Three kinds of mesh that cannot be cooked: one without triangles, one with a vertex that is not
// a number, and one with too many vertices. Each must be refused before the kit is asked to cook.
TEST_F(MeshColliderTest, UnusableMeshesMakeNoShapeAndSaySoOnce)
{
    Mesh& empty = NewMesh({Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 0, 1)}, {});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Mesh& broken = NewMesh({Vector3f(0, 0, 0), Vector3f(nan, 0, 0), Vector3f(0, 0, 1)}, {0, 2, 1});
    for (Mesh* mesh : {&empty, &broken})
    {
        // A new capture for each mesh, so that the message is counted per collider.
        LogCapture log;
        MeshCollider& collider = AddMeshCollider(NewObject("Bad", Vector3f::zero), *mesh);
        // Changing convexity and switching the collider off and on give it further chances to
        // build. None of them may repeat the message.
        collider.SetConvex(true);
        collider.SetEnabled(false);
        collider.SetEnabled(true);
        EXPECT_EQ(collider.GetShapeIfExists(), nullptr);
        const std::string text = log.Text();
        const std::string message = "has no triangles or a vertex that is not a finite number";
        EXPECT_NE(text.find(message), std::string::npos);
        // The first and the last match are at the same place, so the message occurs once. The
        // check above is needed too, since two failed searches would also be equal.
        EXPECT_EQ(text.find(message), text.rfind(message));
    }
    EXPECT_EQ(m_Kit.CountCalls("CookTriangleMesh") + m_Kit.CountCalls("CookConvexMesh"), 0);

    // More vertices than 16-bit indices number: refused rather than cooked with wrapped indices.
    {
        // One vertex more than 16 bits can number: the last index would be 65536, which wraps to
        // 0.
        std::vector<Vector3f> many(65537);
        for (size_t i = 0; i < many.size(); ++i)
            many[i] = Vector3f(float(i), 0, float(i % 7));
        Mesh& huge = NewMesh(many, {0, 1, 2});
        LogCapture hugeLog;
        MeshCollider& collider = AddMeshCollider(NewObject("Huge", Vector3f::zero), huge);
        collider.SetConvex(true);
        EXPECT_EQ(collider.GetShapeIfExists(), nullptr);
        const std::string text = hugeLog.Text();
        const std::string message = "has 65537 vertices; collision data holds at most 65536";
        EXPECT_NE(text.find(message), std::string::npos) << text;
        EXPECT_EQ(text.find(message), text.rfind(message));
    }
    EXPECT_EQ(m_Kit.CountCalls("CookTriangleMesh") + m_Kit.CountCalls("CookConvexMesh"), 0);

    // Without a mesh: no shape and no message.
    LogCapture log;
    MeshCollider& none = Add<MeshCollider>(NewObject("None", Vector3f::zero));
    EXPECT_EQ(none.GetShapeIfExists(), nullptr);
    EXPECT_EQ(log.Text(), "");
}

TEST_F(MeshColliderTest, ResetTakesTheFilterMeshAndTheStoredFormRoundTrips)
{
    Mesh& mesh = NewGroundMesh();
    GameObject& gameObject = NewObject("Filtered", Vector3f::zero);
    MeshFilter& filter = Add<MeshFilter>(gameObject);
    // The filter has its mesh before the collider is added, because Reset takes the mesh from
    // there.
    filter.SetSharedMesh(PPtr<Mesh>(&mesh));
    MeshCollider& collider = Add<MeshCollider>(gameObject);
    // Adding a component resets it again once it sits on its game object.
    collider.Reset();
    EXPECT_EQ(collider.GetSharedMesh(), PPtr<Mesh>(&mesh));
    EXPECT_NE(collider.GetShapeIfExists(), nullptr);
    // Both settings are switched on before storing, so that the copies can be checked for them.
    collider.SetConvex(true);
    collider.SetSmoothSphereCollisions(true);

    const RoundTrip<MeshCollider> trip =
        RoundTripThroughEveryReader(collider, [&] { return NewResetObject<MeshCollider>(); });
    const TypeTree& tree = trip.stored.tree;
    EXPECT_EQ(tree.m_Version, 2);
    const char* fields[] = {"m_GameObject", "m_Material", "m_IsTrigger", "m_Enabled", "m_SmoothSphereCollisions",
                            "m_Convex",     "m_Mesh"};
    // Has to stop the test on a mismatch, as the loop below steps through the children without
    // looking for the end. The names are compared in order, so moving a stored field fails here as
    // well as renaming one.
    ASSERT_EQ(tree.m_Children.size(), std::size(fields));
    auto child = tree.m_Children.begin();
    for (const char* name : fields)
        EXPECT_EQ((child++)->m_Name, name);
    EXPECT_EQ(tree.m_Children.back().m_Type, "PPtr<Mesh>");
    trip.ForEachCopy(
        [&](MeshCollider& copy)
        {
            EXPECT_TRUE(copy.GetConvex());
            EXPECT_TRUE(copy.GetSmoothSphereCollisions());
            // The copy refers to the same Mesh object: the reference is stored, not the mesh's
            // data.
            EXPECT_EQ(copy.GetSharedMesh(), PPtr<Mesh>(&mesh));
        });
}

namespace
{
using MeshColliderBulletTest = PhysicsBulletTest;
} // namespace

// Uses the Bullet kit to see that the cooked meshes really collide: a triangle mesh as fixed
// ground without a body, and a convex mesh on a body that falls.
TEST_F(MeshColliderBulletTest, BodiesRestOnAMeshGroundAndAConvexMeshFalls)
{
    Mesh& ground = NewGroundMesh(10.0f);
    GameObject& floor = NewObject("Ground", Vector3f(0, -1, 0));
    MeshCollider& floorCollider = Add<MeshCollider>(floor);
    floorCollider.SetSharedMesh(PPtr<Mesh>(&ground));
    ASSERT_NE(floorCollider.GetShapeIfExists(), nullptr);

    GameObject& ball = NewObject("Ball", Vector3f(0, 3, 0));
    Add<SphereCollider>(ball);
    Add<Rigidbody>(ball);
    GameObject& crate = NewObject("Crate", Vector3f(3, 3, 0));
    MeshCollider& hull = Add<MeshCollider>(crate);
    hull.SetConvex(true);
    hull.SetSharedMesh(PPtr<Mesh>(&NewCubeMesh()));
    // The body is added when the hull already has its mesh, so the shape must still be there
    // afterwards, as the next check asks.
    Add<Rigidbody>(crate);
    ASSERT_NE(hull.GetShapeIfExists(), nullptr);

    for (int i = 0; i < 200; ++i)
        PhysicsSimulate();
    // The ground lies at y = -1 and the ball's radius is 0.5, so its centre rests at -0.5. The
    // crate's half height is 0.5 as well, which gives the same height.
    EXPECT_NEAR(TransformOf(ball).GetPosition().y, -0.5f, 0.05f);
    EXPECT_NEAR(TransformOf(crate).GetPosition().y, -0.5f, 0.06f);
}

TEST_F(MeshColliderTest, ReCreatingBuildsAroundTheSameCookedMeshAndItGoesWithTheShape)
{
    Mesh& mesh = NewCubeMesh();
    GameObject& holder = NewObject("Holder", Vector3f::zero);
    Add<Rigidbody>(holder);
    GameObject& piece = NewObject("Piece", Vector3f(0, 1, 0), &TransformOf(holder));
    // The scale gives the collider a cooked mesh of its own. With a shared one, its release would
    // not depend on this shape.
    TransformOf(piece).SetLocalScale(Vector3f(2, 2, 2));
    MeshCollider& collider = AddMeshCollider(piece, mesh, true);
    ASSERT_NE(collider.GetShapeIfExists(), nullptr);
    EXPECT_NE(collider.GetAttachedRigidbody(), nullptr);
    EXPECT_FALSE(collider.UsesSharedCookedMesh());
    const PhysKitConvexMesh* cooked = DescOf(collider).convexMesh;
    // The counts are taken before ReCreate, so the checks below compare with them instead of
    // relying on how often the setup cooked or released.
    const int cooks = m_Kit.CountCalls("CookConvexMesh");
    const int releases = m_Kit.CountCalls("ReleaseConvexMesh");

    collider.ReCreate();
    ASSERT_NE(collider.GetShapeIfExists(), nullptr);
    // The same pointer and unchanged counts together show that the new shape took over the old
    // cooked mesh, with no release and cooking in between.
    EXPECT_EQ(DescOf(collider).convexMesh, cooked);
    EXPECT_EQ(m_Kit.CountCalls("CookConvexMesh"), cooks);
    EXPECT_EQ(m_Kit.CountCalls("ReleaseConvexMesh"), releases);

    // Its own cooked mesh goes with its shape.
    DestroyObjectImmediately(&holder);
    EXPECT_EQ(m_Kit.CountCalls("ReleaseConvexMesh"), releases + 1);
    // The Mesh itself still exists, but no shared cooked mesh was made from it, so nothing is left
    // in the kit.
    EXPECT_EQ(m_Kit.GetLiveMeshCount(), 0);
}
