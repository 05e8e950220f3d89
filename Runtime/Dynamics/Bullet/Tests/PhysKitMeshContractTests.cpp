// The kit contract for cooked meshes: cooking into a stream, loading from it, and shapes that reference the loaded
// meshes, on the Bullet kit with kit objects only.

#include "Runtime/Dynamics/Bullet/BulletPhysKit.h"
#include "Runtime/Dynamics/PhysKit.h"
#include "Runtime/Dynamics/PhysicsMemoryStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Cooks tiny meshes into memory, loads them back and checks how shapes built on them collide,
// weigh and answer rays. The cooking helpers write a description into a stream, create the mesh
// from that same stream and leave it with the fixture, while the test puts the pointer into a
// shape description for Actor. Meshes have to outlive the scene whose shapes refer to them, which
// fixes the order of the clean-up. The last two tests also work on the cooked bytes themselves, to
// check their layout and to damage them.
constexpr float kStep = 0.02f;

struct Contacts : PhysKitContactReport
{
    void OnContactNotify(const PhysKitContactPair& pair, UInt32 events) override
    {
        // End-of-touch events are requested as well but dropped here. The point count is tested
        // before the first point is read, since the shapes are taken from it.
        if ((events & kPhysKitNotifyOnStartTouch) != 0 && pair.pointCount > 0)
            firstShapes.push_back({pair.points[0].shapes[0], pair.points[0].shapes[1]});
    }
    // One entry for each start of touch, so the size shows whether a body landed once or kept
    // losing and regaining contact.
    std::vector<std::pair<PhysKitShape*, PhysKitShape*>> firstShapes;
};

// Gathers errors and failed assertions in one list, so an empty list rules out both. The text is
// copied and does not depend on the caller's buffer.
struct Errors : PhysKitOutputStream
{
    void ReportError(int, const char* message, const char*, int) override { messages.push_back(message); }
    void ReportAssertViolation(const char* message, const char*, int) override { messages.push_back(message); }
    void Print(const char*) override {}
    std::vector<std::string> messages;
};

// A square of two triangles in the y = height plane, facing up.
struct Quad
{
    explicit Quad(float half, float height = 0.0f)
        : points{Vector3f(-half, height, -half), Vector3f(half, height, -half), Vector3f(half, height, half),
                 Vector3f(-half, height, half)}
    {
    }
    Vector3f points[4];
    // The winding decides the facing: for half = 1 the first triangle has edges (2, 0, 2) and (2,
    // 0, 0), whose cross product (0, 4, 0) points up.
    UInt16 triangles[6] = {0, 2, 1, 0, 3, 2};
};

// The eight corners of a cube of the given half size, with an inner point the hull must drop.
std::vector<Vector3f> CubePoints(float half)
{
    std::vector<Vector3f> points;
    // The three low bits of i choose the signs of x, y and z: i = 5 is binary 101 and gives (half,
    // -half, half).
    for (int i = 0; i < 8; ++i)
        points.push_back(Vector3f(i & 1 ? half : -half, i & 2 ? half : -half, i & 4 ? half : -half));
    points.push_back(Vector3f(0, 0, 0));
    return points;
}

class PhysKitMeshContract : public testing::Test
{
protected:
    void SetUp() override
    {
        kit.reset(CreateBulletPhysKit());
        // Installed before the scene is made, so that messages from its creation are collected
        // too.
        kit->SetOutputStream(&errors);
        scene = kit->CreateScene();
        kit->SetGravity(scene, Vector3f(0, -9.81f, 0));
        kit->SetTiming(scene, 1.0f, 8, true);
        // Sets the pairs of groups 0 to 2 in both orders, so it does not matter which group of a
        // pair is named first. Actor puts its actors in group 1.
        for (UInt16 i = 0; i < 3; i++)
            for (UInt16 j = 0; j < 3; j++)
                kit->SetActorGroupPairFlags(scene, i, j, kPhysKitNotifyOnStartTouch | kPhysKitNotifyOnEndTouch);
        kit->SetContactReport(scene, &contacts);
    }

    // The scene goes first because its shapes still refer to the meshes, and the kit last because
    // it carries out the other releases. A mesh created without the helpers is not in these lists
    // and must be released by its test.
    void TearDown() override
    {
        kit->ReleaseScene(scene);
        for (PhysKitTriangleMesh* mesh : triangleMeshes)
            kit->ReleaseTriangleMesh(mesh);
        for (PhysKitConvexMesh* mesh : convexMeshes)
            kit->ReleaseConvexMesh(mesh);
        kit.reset();
    }

    // Answers null when cooking or loading fails. A mesh that loads belongs to the fixture, so
    // callers must not release it. The default flags match the 16-bit indices of the parameter.
    PhysKitTriangleMesh* CookTriangles(const Vector3f* points, UInt32 pointCount, const UInt16* triangles,
                                       UInt32 triangleCount, UInt32 flags = kPhysKitMeshIndices16Bit)
    {
        PhysKitTriangleMeshDesc desc;
        desc.numVertices = pointCount;
        desc.numTriangles = triangleCount;
        desc.points = points;
        desc.triangles = triangles;
        desc.flags = flags;
        PhysicsMemoryStream stream(nullptr, 0);
        if (!kit->CookTriangleMesh(desc, stream))
            return nullptr;
        PhysKitTriangleMesh* mesh = kit->CreateTriangleMesh(stream);
        if (mesh != nullptr)
            triangleMeshes.push_back(mesh);
        return mesh;
    }

    // Takes bare points without faces, since cooking finds the hull. Failure and ownership are as
    // for CookTriangles.
    PhysKitConvexMesh* CookConvex(const std::vector<Vector3f>& points)
    {
        PhysKitConvexMeshDesc desc;
        desc.numVertices = UInt32(points.size());
        desc.points = points.data();
        PhysicsMemoryStream stream(nullptr, 0);
        if (!kit->CookConvexMesh(desc, stream))
            return nullptr;
        PhysKitConvexMesh* mesh = kit->CreateConvexMesh(stream);
        if (mesh != nullptr)
            convexMeshes.push_back(mesh);
        return mesh;
    }

    PhysKitActor* Actor(const PhysKitShapeDesc& shape, const Vector3f& position, bool dynamic)
    {
        PhysKitBodyDesc body;
        PhysKitActorDesc desc;
        desc.globalPose.position = position;
        // A null body makes the actor static. Otherwise the local body has to live until
        // CreateActor has read it.
        desc.body = dynamic ? &body : nullptr;
        desc.group = 1;
        PhysKitActor* actor = kit->CreateActor(scene, desc);
        // A fatal assertion cannot be used in a function that returns a value, so this one reports
        // the failure and carries on.
        EXPECT_NE(kit->CreateShape(actor, shape), nullptr);
        if (dynamic)
            kit->UpdateMassFromShapes(actor, 0.0f, 1.0f);
        return actor;
    }

    void Step(int count)
    {
        for (int i = 0; i < count; i++)
        {
            kit->Simulate(scene, kStep);
            kit->FlushStream(scene);
            kit->FetchResults(scene);
        }
    }

    std::unique_ptr<PhysKit> kit;
    PhysKitScene* scene = nullptr;
    Contacts contacts;
    Errors errors;
    std::vector<PhysKitTriangleMesh*> triangleMeshes;
    std::vector<PhysKitConvexMesh*> convexMeshes;
};

TEST_F(PhysKitMeshContract, SphereRestsOnCookedTriangleMeshPlacedAwayFromItsActor)
{
    Quad quad(5.0f, 1.0f);
    PhysKitTriangleMesh* mesh = CookTriangles(quad.points, 4, quad.triangles, 2);
    ASSERT_NE(mesh, nullptr);
    PhysKitShapeDesc ground;
    ground.type = kPhysKitShapeMesh;
    ground.triangleMesh = mesh;
    ground.meshFlags = kPhysKitMeshShapeSmoothSphereCollisions;
    // A static actor at the origin whose shape sits one unit lower, as colliders place theirs: the quad ends at y = 0.
    PhysKitActor* groundActor = Actor(ground, Vector3f(0, 0, 0), false);
    PhysKitShape* groundShape = kit->GetShape(groundActor, 0);
    PhysKitPose lowered;
    lowered.position = Vector3f(0, -1, 0);
    // Were this pose ignored, the surface would stay at y = 1 and the ball would come to rest at
    // 1.5 instead of 0.5.
    kit->SetShapeGlobalPose(groundShape, lowered);
    EXPECT_EQ(kit->GetShapeType(groundShape), kPhysKitShapeMesh);
    EXPECT_EQ(kit->GetShapeTriangleMesh(groundShape), mesh);
    // Asking for the other mesh kind gives null rather than the triangle mesh under a wrong type.
    EXPECT_EQ(kit->GetShapeConvexMesh(groundShape), nullptr);
    EXPECT_EQ(kit->GetShapeMeshFlags(groundShape), (UInt32)kPhysKitMeshShapeSmoothSphereCollisions);

    PhysKitShapeDesc sphere;
    sphere.type = kPhysKitShapeSphere;
    sphere.radius = 0.5f;
    // x = z puts the ball right above the diagonal shared by the two triangles, where a contact
    // for each triangle would be most likely to show.
    PhysKitActor* ball = Actor(sphere, Vector3f(1, 2, 1), true);
    // Three seconds, while the drop of 1.5 takes about 0.55, so the rest is time to settle.
    Step(150);
    EXPECT_NEAR(kit->GetGlobalPosition(ball).y, 0.5f, 0.05f);
    EXPECT_LT(Magnitude(kit->GetLinearVelocity(ball)), 0.1f);
    // The contact names the mesh shape itself, not a triangle of it.
    ASSERT_EQ(contacts.firstShapes.size(), 1u);
    EXPECT_EQ(contacts.firstShapes[0].first, groundShape);
    EXPECT_EQ(contacts.firstShapes[0].second, kit->GetShape(ball, 0));

    PhysKitRaycastHit hit;
    ASSERT_TRUE(kit->RaycastShape(groundShape, Vector3f(2, 5, -3), Vector3f(0, -1, 0), 100.0f, hit));
    // The ray starts at y = 5 and the lowered surface lies at 0; at the unlowered height the
    // distance would be 4.
    EXPECT_NEAR(hit.distance, 5.0f, 1e-3f);
    EXPECT_NEAR(hit.worldNormal.y, 1.0f, 1e-3f);
    EXPECT_TRUE(errors.messages.empty());
}

TEST_F(PhysKitMeshContract, ConvexHullFallsOntoTriangleMeshWithTheMassOfItsVolume)
{
    Quad quad(5.0f);
    PhysKitShapeDesc ground;
    ground.type = kPhysKitShapeMesh;
    ground.triangleMesh = CookTriangles(quad.points, 4, quad.triangles, 2);
    ASSERT_NE(ground.triangleMesh, nullptr);
    Actor(ground, Vector3f(0, 0, 0), false);

    PhysKitShapeDesc cube;
    cube.type = kPhysKitShapeConvex;
    cube.convexMesh = CookConvex(CubePoints(0.5f));
    ASSERT_NE(cube.convexMesh, nullptr);
    PhysKitActor* body = Actor(cube, Vector3f(0, 3, 0), true);
    // A unit cube of density 1.
    kit->UpdateMassFromShapes(body, 1.0f, 0.0f);
    EXPECT_NEAR(kit->GetMass(body), 1.0f, 1e-3f);
    Step(150);
    // The library's collision margin may hold it up a little.
    EXPECT_NEAR(kit->GetGlobalPosition(body).y, 0.5f, 0.06f);
    // A flat landing can touch at several points, yet it counts as one start for the pair of
    // shapes.
    EXPECT_EQ(contacts.firstShapes.size(), 1u);
}

TEST_F(PhysKitMeshContract, FlippedNormalsReverseTheCookedWinding)
{
    Quad quad(1.0f);
    for (UInt32 flags : {UInt32(kPhysKitMeshIndices16Bit), UInt32(kPhysKitMeshIndices16Bit | kPhysKitMeshFlipNormals)})
    {
        PhysKitTriangleMeshDesc desc;
        desc.numVertices = 4;
        desc.numTriangles = 2;
        desc.points = quad.points;
        desc.triangles = quad.triangles;
        desc.flags = flags;
        // A fresh stream for each round, so its length covers a single mesh. CookTriangles is
        // bypassed because it keeps the bytes to itself.
        PhysicsMemoryStream stream(nullptr, 0);
        ASSERT_TRUE(kit->CookTriangleMesh(desc, stream));
        // After the tag, version and two counts come the points, then the triangles.
        ASSERT_EQ(stream.GetLength(), 16u + 4 * 12 + 2 * 6);
        const UInt16* cooked = reinterpret_cast<const UInt16*>(stream.GetBuffer() + 16 + 4 * 12);
        const bool flipped = (flags & kPhysKitMeshFlipNormals) != 0;
        // Flipping swaps the last two indices of a triangle and keeps the first: 0, 2, 1 becomes
        // 0, 1, 2.
        EXPECT_EQ(std::vector<UInt16>(cooked, cooked + 6),
                  flipped ? std::vector<UInt16>({0, 1, 2, 0, 2, 3}) : std::vector<UInt16>({0, 2, 1, 0, 3, 2}));
    }
}

TEST_F(PhysKitMeshContract, BadDescriptionsAndCookedDataAreRefused)
{
    Quad quad(1.0f);
    // Four vertices allow indices 0 to 3, so 4 is the first one out of range.
    const UInt16 outOfRange[3] = {0, 1, 4};
    EXPECT_EQ(CookTriangles(quad.points, 4, outOfRange, 1), nullptr);
    Quad nan(1.0f);
    nan.points[2].y = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(CookTriangles(nan.points, 4, nan.triangles, 2), nullptr);
    EXPECT_EQ(CookTriangles(quad.points, 4, quad.triangles, 0), nullptr);
    // Points in one plane enclose nothing.
    EXPECT_EQ(CookConvex(std::vector<Vector3f>(quad.points, quad.points + 4)), nullptr);
    // One message for each of the four refusals, counted before the damaged streams below can add
    // their own.
    EXPECT_EQ(errors.messages.size(), 4u);

    // Cooked data whose counts claim more than the stream holds is refused before anything is allocated for it.
    PhysicsMemoryStream good(nullptr, 0);
    PhysKitTriangleMeshDesc desc;
    desc.numVertices = 4;
    desc.numTriangles = 2;
    desc.points = quad.points;
    desc.triangles = quad.triangles;
    ASSERT_TRUE(kit->CookTriangleMesh(desc, good));
    std::vector<UInt8> bytes(good.GetBuffer(), good.GetBuffer() + good.GetLength());
    const UInt32 huge = 0x10000;
    std::vector<UInt8> lying = bytes;
    // Tag and version take four bytes each, so byte 8 is where the first count begins. It now
    // claims 65536 entries in a stream made for four points and two triangles.
    std::memcpy(lying.data() + 8, &huge, 4);
    std::vector<UInt8> truncated(bytes.begin(), bytes.end() - 1);
    std::vector<UInt8> badIndex = bytes;
    // The triangles come last, so on a little-endian machine this is the top byte of the final
    // index, which lands far above 3.
    badIndex.back() = 0x7F;
    for (const std::vector<UInt8>* data : {&lying, &truncated, &badIndex})
    {
        PhysicsMemoryStream stream(data->data(), UInt32(data->size()));
        EXPECT_EQ(kit->CreateTriangleMesh(stream), nullptr);
        // Loading may move the read position, so the convex loader gets a stream of its own that
        // starts at the beginning.
        PhysicsMemoryStream asConvex(data->data(), UInt32(data->size()));
        EXPECT_EQ(kit->CreateConvexMesh(asConvex), nullptr);
    }
    PhysicsMemoryStream whole(bytes.data(), UInt32(bytes.size()));
    // The undamaged bytes still load, which shows that the refusals above come from the edits and
    // not from copying the data.
    PhysKitTriangleMesh* mesh = kit->CreateTriangleMesh(whole);
    EXPECT_NE(mesh, nullptr);
    // Created directly from a stream and therefore unknown to TearDown.
    kit->ReleaseTriangleMesh(mesh);
}
} // namespace
