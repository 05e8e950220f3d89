// The physics manager's queries and collision filtering: rays, capsule casts and overlaps against a small scene of
// colliders on the real kit, what the manager hands the kit (recording double), and the layer collision matrix and
// ignored pairs acting on the simulation.

#include "Runtime/Dynamics/MeshCollider.h"
#include "Runtime/Dynamics/RaycastHit.h"
#include "Runtime/Dynamics/Tests/BodyTestSupport.h"
#include "Runtime/Dynamics/Tests/RecordingPhysKit.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Geometry/Ray.h"
#include "Testing/LogCapture.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace
{
// Bit n of a mask selects layer n, so 1u << 8 sees only "Low" and ~(1u << 10) sees everything but
// "High".
constexpr UInt32 kAllLayers = 0xFFFFFFFFu;
constexpr float kInfinity = std::numeric_limits<float>::infinity();
const Vector3f kDown(0, -1, 0);

// Answers "none" for a null collider, so that a hit without one fails a name comparison readably
// instead of dereferencing null.
std::string NameOf(const Collider* collider)
{
    return collider != nullptr ? collider->GetGameObject().GetName() : "none";
}

// Takes any range whose elements have a collider member and keeps the order of the hits. Tests of
// queries whose order is not promised wrap the answer in Sorted.
template <class Hits> std::vector<std::string> Names(const Hits& hits)
{
    std::vector<std::string> names;
    for (const auto& hit : hits)
        names.push_back(NameOf(hit.collider));
    return names;
}

// How often the message was logged.
std::size_t Logged(LogCapture& log, const std::string& message)
{
    const std::string text = log.Text();
    std::size_t count = 0;
    // The search resumes one character after the start of the last match, and the loop ends when
    // find answers npos.
    for (std::size_t at = text.find(message); at != std::string::npos; at = text.find(message, at + 1))
        ++count;
    return count;
}

// Takes the names by value, so the sort works on a copy and the caller's list keeps its order.
std::vector<std::string> Sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

// The fixture scene: a ground box whose top is at y = 0 (layer 0); unit cubes "Low", "Middle" and "High" centred
// at y = 2, 4 and 6 on layers 8, 9 and 10; a trigger sphere "Zone" of radius 1 at (5, 2, 0) on layer 11; a body
// "Ball" of radius 0.5 at (-5, 2, 0) on layer 12, kept still.
class PhysicsQueryTest : public PhysicsBulletTest
{
protected:
    // Only the manager is made here. Each test builds its own scene, so that it can change the
    // manager's settings before the first collider exists.
    void SetUp() override
    {
        PhysicsBulletTest::SetUp();
        m_Manager = NewResetObject<PhysicsManager>();
        SetManagerSlot(kPhysicsManagerSlot, m_Manager);
        m_Manager->AwakeObject(kAwakeFromCode);
    }

    // The layer is set before the collider is added, so the collider never exists on another
    // layer. The size is in full edge lengths: the default cube at y = 2 spans 1.5 to 2.5.
    BoxCollider& Cube(const char* name, const Vector3f& position, int layer, const Vector3f& size = Vector3f(1, 1, 1))
    {
        GameObject& gameObject = NewObject(name, position);
        gameObject.SetLayer(layer);
        BoxCollider& box = Add<BoxCollider>(gameObject);
        box.SetSize(size);
        return box;
    }

    void BuildScene()
    {
        // Reaches from -20 to 20 in x and z, so a vertical ray at (30, 30) misses it.
        Cube("Ground", Vector3f(0, -0.5f, 0), 0, Vector3f(40, 1, 40));
        Cube("Low", Vector3f(0, 2, 0), 8);
        Cube("Middle", Vector3f(0, 4, 0), 9);
        Cube("High", Vector3f(0, 6, 0), 10);
        GameObject& zone = NewObject("Zone", Vector3f(5, 2, 0));
        zone.SetLayer(11);
        SphereCollider& trigger = Add<SphereCollider>(zone);
        trigger.SetRadius(1.0f);
        trigger.SetIsTrigger(true);
        GameObject& ball = NewObject("Ball", Vector3f(-5, 2, 0));
        ball.SetLayer(12);
        Add<SphereCollider>(ball).SetRadius(0.5f);
        Add<Rigidbody>(ball).SetUseGravity(false);
    }

    PhysicsManager* m_Manager = nullptr;
};

TEST_F(PhysicsQueryTest, RaysFindTheClosestHitOfTheLayersInTheMask)
{
    BuildScene();
    struct Case
    {
        Vector3f origin;
        UInt32 mask;
        float maxDistance;
        const char* hit; // null: no hit
        float distance;
    };
    // Distances run from the origin to the top of the collider: from y = 20, "High" (top 6.5) is
    // met after 13.5, "Middle" (4.5) after 15.5, "Low" (2.5) after 17.5 and "Zone" (3) after 17. A
    // maximum of 13 ends half a unit above "High".
    const Case cases[] = {
        {Vector3f(0, 20, 0), kAllLayers, 100.0f, "High", 13.5f},
        {Vector3f(0, 20, 0), ~(1u << 10), 100.0f, "Middle", 15.5f},
        {Vector3f(0, 20, 0), 1u << 8, 100.0f, "Low", 17.5f},
        {Vector3f(0, 20, 0), 1u << 0, 100.0f, "Ground", 20.0f},
        {Vector3f(0, 20, 0), 0u, 100.0f, nullptr, 0.0f},
        {Vector3f(0, 20, 0), kAllLayers, 13.0f, nullptr, 0.0f},
        {Vector3f(5, 20, 0), kAllLayers, 100.0f, "Zone", 17.0f},
        {Vector3f(-5, 20, 0), kAllLayers, 100.0f, "Ball", 17.5f},
        {Vector3f(-5, 20, 0), ~(1u << 12), 100.0f, "Ground", 20.0f},
        // An infinite distance reaches anything.
        {Vector3f(0, 1000000, 0), kAllLayers, kInfinity, "High", 1000000.0f - 6.5f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "from " << c.origin.y << " x " << c.origin.x << " mask " << c.mask);
        RaycastHit hit;
        const bool found = m_Manager->Raycast(Ray(c.origin, kDown), c.maxDistance, hit, c.mask);
        // The any-hit test has to agree with the closest-hit query in each case, misses included.
        EXPECT_EQ(m_Manager->RaycastAny(Ray(c.origin, kDown), c.maxDistance, c.mask), c.hit != nullptr);
        if (c.hit == nullptr)
        {
            EXPECT_FALSE(found);
            continue;
        }
        ASSERT_TRUE(found);
        EXPECT_EQ(NameOf(hit.collider), c.hit);
        // The tolerance grows with the distance because floats do: near 1000000 neighbouring
        // values are 0.0625 apart and about 1 is allowed, while at 13.5 it stays near 0.001.
        EXPECT_NEAR(hit.distance, c.distance, c.distance * 1e-6f + 1e-3f);
        EXPECT_NEAR(hit.point.y, c.origin.y - c.distance, c.distance * 1e-6f + 1e-3f);
        EXPECT_NEAR(hit.normal.y, 1.0f, 1e-3f);
        // The colliders of this scene are boxes and spheres, which have no triangle for u and v to
        // refer to.
        EXPECT_EQ(hit.u, 0.0f);
        EXPECT_EQ(hit.v, 0.0f);
    }
}

TEST_F(PhysicsQueryTest, RenderingReachesTheAnyHitTestThroughTheManagerHook)
{
    BuildScene();
    // Called through the base class, so the test passes only if the manager overrides the hook. A
    // mask of -1 has all 32 bits set.
    GameManager& hooks = *m_Manager;
    EXPECT_TRUE(hooks.RaycastAny(Ray(Vector3f(0, 20, 0), kDown), 100.0f, -1));
    // No collider of the scene is on layer 20, so the ray passes through all it would otherwise
    // meet.
    EXPECT_FALSE(hooks.RaycastAny(Ray(Vector3f(0, 20, 0), kDown), 100.0f, 1 << 20));
    EXPECT_FALSE(hooks.RaycastAny(Ray(Vector3f(30, 20, 30), kDown), 100.0f, -1));
}

TEST_F(PhysicsQueryTest, RaycastAllAnswersEveryHitOfTheMaskInOneReusedList)
{
    BuildScene();
    const Ray down(Vector3f(0, 20, 0), kDown);
    // The ray runs down x = 0 and crosses the three cubes and the ground; "Zone" and "Ball" stand
    // at x = 5 and -5, off its path. The names are sorted before comparing, as this query promises
    // no order.
    const EngineVector<RaycastHit>& hits = m_Manager->RaycastAll(down, kInfinity, kAllLayers);
    EXPECT_EQ(Sorted(Names(hits)), (std::vector<std::string>{"Ground", "High", "Low", "Middle"}));
    // Needs no knowledge of which hit is which: on a straight drop from y = 20, distance and
    // point.y add up to 20.
    for (const RaycastHit& hit : hits)
        EXPECT_NEAR(hit.distance, 20.0f - hit.point.y, 1e-3f);

    // The same list, emptied and filled again, for the next call.
    const EngineVector<RaycastHit>& again = m_Manager->RaycastAll(down, 100.0f, (1u << 8) | (1u << 10));
    // Both references name one list, so a result has to be read or copied before the next call
    // overwrites it. From here on, hits shows the second answer too.
    EXPECT_EQ(&again, &hits);
    EXPECT_EQ(Sorted(Names(again)), (std::vector<std::string>{"High", "Low"}));
    EXPECT_TRUE(m_Manager->RaycastAll(down, 100.0f, 0).empty());
}

TEST_F(PhysicsQueryTest, CapsuleCastsSweepTheirLengthAndCapInfiniteDistances)
{
    BuildScene();
    // A capsule standing from y = 20 to 21 with radius 0.5 meets High's top (6.5) after 13.
    const Vector3f p0(0, 20, 0), p1(0, 21, 0);
    RaycastHit hit;
    ASSERT_TRUE(m_Manager->CapsuleCast(p0, p1, 0.5f, kDown, 100.0f, hit, kAllLayers));
    EXPECT_EQ(NameOf(hit.collider), "High");
    EXPECT_NEAR(hit.distance, 13.0f, 1e-2f);
    EXPECT_NEAR(hit.normal.y, 1.0f, 1e-3f);
    EXPECT_EQ(hit.u, 0.0f);
    // One unit short of the 13 needed to touch "High", so the sweep finds nothing.
    EXPECT_FALSE(m_Manager->CapsuleCast(p0, p1, 0.5f, kDown, 12.0f, hit, kAllLayers));
    // The mask leaves only "Middle": from the capsule's lowest point at 19.5 down to its top at
    // 4.5 is 15.
    ASSERT_TRUE(m_Manager->CapsuleCast(p0, p1, 0.5f, kDown, kInfinity, hit, 1u << 9));
    EXPECT_EQ(NameOf(hit.collider), "Middle");
    EXPECT_NEAR(hit.distance, 15.0f, 1e-2f);
    // A sphere cast: the end points coincide. The trigger is not swept against.
    ASSERT_TRUE(m_Manager->CapsuleCast(Vector3f(5, 20, 0), Vector3f(5, 20, 0), 0.5f, kDown, 100.0f, hit, kAllLayers));
    // "Zone" lies right on the path, yet the sphere goes on to the ground, its lowest point
    // falling from 19.5 to 0.
    EXPECT_EQ(NameOf(hit.collider), "Ground");
    EXPECT_NEAR(hit.distance, 19.5f, 1e-2f);

    const EngineVector<RaycastHit>& all = m_Manager->CapsuleCastAll(p0, p1, 0.5f, kDown, kInfinity, kAllLayers);
    // Not sorted by the test, unlike the RaycastAll names: the sweep itself has to answer the
    // nearest hit first.
    EXPECT_EQ(Names(all), (std::vector<std::string>{"High", "Middle", "Low", "Ground"}));
    // An infinite distance is swept as 1000000, so no hit can lie beyond that.
    for (const RaycastHit& each : all)
        EXPECT_LE(each.distance, 1000000.0f);
    EXPECT_TRUE(m_Manager->CapsuleCastAll(p0, p1, 0.5f, kDown, kInfinity, 0).empty());
}

TEST_F(PhysicsQueryTest, CapsuleCastAllAnswersAtMost128Hits)
{
    // The cubes stand at x = 3, 5, 7 and so on up to 261, all on the path of the sweep and two
    // more than the list may hold.
    for (int i = 0; i < 130; ++i)
        Cube("Step", Vector3f(float(i) * 2.0f + 3.0f, 0, 0), 0, Vector3f(0.5f, 0.5f, 0.5f));
    // The capsule lies along z and is cast along x. Its radius of 0.2 puts its front at x = 0.2.
    const EngineVector<RaycastHit>& all = m_Manager->CapsuleCastAll(Vector3f(0, 0, -0.5f), Vector3f(0, 0, 0.5f), 0.2f,
                                                                    Vector3f(1, 0, 0), kInfinity, kAllLayers);
    ASSERT_EQ(all.size(), 128u);
    // Nearest first: the first is the cube at x = 3, met after 3 - 0.25 - 0.2.
    EXPECT_NEAR(all[0].distance, 2.55f, 1e-2f);
    // Hit 127 is the cube at x = 257, met after 256.55, so the two hits left out are the farthest.
    EXPECT_NEAR(all[127].distance, 127 * 2.0f + 2.55f, 1e-2f);
}

TEST_F(PhysicsQueryTest, OverlapsTestShapesExactlyAndSeeTriggers)
{
    BuildScene();
    struct Case
    {
        Vector3f center;
        float radius;
        UInt32 mask;
        std::vector<std::string> overlapping;
    };
    // At y = 4 a radius of 0.6 reaches from 3.4 to 4.6, inside the gaps around "Middle". A radius
    // of 1.6 reaches from 2.4 to 5.6, just past the top of "Low" at 2.5 and the bottom of "High"
    // at 5.5. The corner case is 0.4 away from (0.5, 4.5, 0.5) on each axis, about 0.69 in all,
    // which is more than its radius of 0.5.
    const Case cases[] = {
        {Vector3f(0, 4, 0), 0.6f, kAllLayers, {"Middle"}},
        {Vector3f(0, 4, 0), 1.6f, kAllLayers, {"High", "Low", "Middle"}},
        {Vector3f(0, 4, 0), 1.6f, ~(1u << 9), {"High", "Low"}},
        {Vector3f(0, 4, 0), 1.6f, 0u, {}},
        // Near Middle's corner: inside its bounds, outside the cube.
        {Vector3f(0.9f, 4.9f, 0.9f), 0.5f, kAllLayers, {}},
        {Vector3f(5, 3.5f, 0), 0.6f, kAllLayers, {"Zone"}},
        {Vector3f(-5, 2, 0), 0.1f, kAllLayers, {"Ball"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.center.x << "," << c.center.y << " r " << c.radius << " mask " << c.mask);
        std::vector<std::string> found;
        for (Collider* collider : m_Manager->OverlapSphere(c.center, c.radius, c.mask))
            found.push_back(NameOf(collider));
        EXPECT_EQ(Sorted(found), c.overlapping);
        // The yes-or-no query has to agree with the list: true exactly when at least one collider
        // overlaps.
        EXPECT_EQ(m_Manager->CheckSphere(c.center, c.radius, c.mask), !c.overlapping.empty());
    }
    // A capsule between Low and Middle touches neither; reaching into Middle it does.
    EXPECT_FALSE(m_Manager->CheckCapsule(Vector3f(-1, 3, 0), Vector3f(1, 3, 0), 0.4f, kAllLayers));
    // Raising one end to 3.2 lifts the axis to 3.15 at the cube's edge x = 0.5. With the radius of
    // 0.4 that reaches about 3.55, past the bottom of "Middle" at 3.5.
    EXPECT_TRUE(m_Manager->CheckCapsule(Vector3f(-1, 3, 0), Vector3f(1, 3.2f, 0), 0.4f, 1u << 9));
    EXPECT_FALSE(m_Manager->CheckCapsule(Vector3f(-1, 3, 0), Vector3f(1, 3.2f, 0), 0.4f, 1u << 8));
}

TEST_F(PhysicsQueryTest, RaysPassThroughTriggersWhenRaycastsDoNotHitTriggers)
{
    // Set before BuildScene, so the trigger is created with the setting already in force.
    m_Manager->SetRaycastsHitTriggers(false);
    BuildScene();
    RaycastHit hit;
    ASSERT_TRUE(m_Manager->Raycast(Ray(Vector3f(5, 20, 0), kDown), 100.0f, hit, kAllLayers));
    EXPECT_EQ(NameOf(hit.collider), "Ground");
    // The trigger has to be missing from the full list as well, not merely passed over as the
    // closest hit.
    EXPECT_EQ(Names(m_Manager->RaycastAll(Ray(Vector3f(5, 20, 0), kDown), 100.0f, kAllLayers)),
              std::vector<std::string>{"Ground"});
    // Overlaps still see it.
    EXPECT_TRUE(m_Manager->CheckSphere(Vector3f(5, 2, 0), 0.5f, 1u << 11));
}

TEST_F(PhysicsQueryTest, TheLayerMatrixChangesBothBitsAndRefusesLayersOutOfRange)
{
    // The matrix holds one 32-bit word per layer, a set bit meaning that the two layers collide.
    // Ignoring 8 and 9 clears bit 9 in word 8 and bit 8 in word 9, so the order of the arguments
    // does not matter.
    m_Manager->IgnoreLayerCollision(8, 9, true);
    EXPECT_TRUE(m_Manager->GetIgnoreLayerCollision(9, 8));
    EXPECT_TRUE(m_Manager->GetIgnoreLayerCollision(8, 9));
    EXPECT_FALSE(m_Manager->GetIgnoreLayerCollision(8, 10));
    const EngineVector<UInt32>& matrix = m_Manager->GetLayerCollisionMatrix();
    EXPECT_EQ(matrix[8], ~(1u << 9));
    EXPECT_EQ(matrix[9], ~(1u << 8));

    // A copy, so that a change made by the calls below would show up as a difference.
    const EngineVector<UInt32> before = matrix;
    struct Pair
    {
        int a, b;
    };
    // Layers 0 to 31 are accepted. The pairs put a bad layer in either place, both just past the
    // end and below zero.
    for (const Pair& pair : {Pair{32, 0}, Pair{-1, 0}, Pair{0, 32}, Pair{5, -7}})
    {
        SCOPED_TRACE(testing::Message() << pair.a << "," << pair.b);
        LogCapture log;
        m_Manager->IgnoreLayerCollision(pair.a, pair.b, true);
        EXPECT_FALSE(m_Manager->GetIgnoreLayerCollision(pair.a, pair.b));
        // One message comes from the setter and one from the getter, which answers false for a
        // pair it refuses.
        EXPECT_EQ(Logged(log, "layer numbers must be between 0 and 32"), 2u);
        EXPECT_EQ(log.Entries(), 2u);
        EXPECT_EQ(m_Manager->GetLayerCollisionMatrix(), before);
    }
    EXPECT_FALSE(m_Manager->GetIgnoreLayerCollision(0, 0));

    // Named in the opposite order from the call that ignored them, and still both words get their
    // bits back.
    m_Manager->IgnoreLayerCollision(9, 8, false);
    EXPECT_FALSE(m_Manager->GetIgnoreLayerCollision(8, 9));
    EXPECT_EQ(m_Manager->GetLayerCollisionMatrix()[8], 0xFFFFFFFFu);
    EXPECT_EQ(m_Manager->GetLayerCollisionMatrix()[9], 0xFFFFFFFFu);
}

TEST_F(PhysicsQueryTest, IgnoredLayersAndPairsLetBodiesFallThrough)
{
    // Both floors are on layer 8 and span y = -1 to 0. Each body is let through by one mechanism
    // alone: "Left" on layer 9 by the ignored pair, "Right" on layer 10 by the layer matrix.
    BoxCollider& floorA = Cube("FloorA", Vector3f(-3, -0.5f, 0), 8, Vector3f(4, 1, 4));
    BoxCollider& floorB = Cube("FloorB", Vector3f(3, -0.5f, 0), 8, Vector3f(4, 1, 4));
    (void)floorB;
    GameObject& left = NewObject("Left", Vector3f(-3, 1, 0));
    left.SetLayer(9);
    BoxCollider& leftBox = Add<BoxCollider>(left);
    Add<Rigidbody>(left);
    GameObject& right = NewObject("Right", Vector3f(3, 1, 0));
    right.SetLayer(10);
    Add<BoxCollider>(right);
    Add<Rigidbody>(right);

    // Made while both colliders are active, as the pair is recorded between their shapes.
    m_Manager->IgnoreCollision(leftBox, floorA, true);
    m_Manager->IgnoreLayerCollision(10, 8, true);
    for (int step = 0; step < 60; ++step)
        PhysicsSimulate();
    // Both fell through their floors: one by its pair, the other by its layer.
    EXPECT_LT(TransformOf(left).GetPosition().y, -1.5f);
    // A body resting on its floor would keep its centre above 0; below -1.5 it has passed the
    // floor's underside at -1.
    EXPECT_LT(TransformOf(right).GetPosition().y, -1.5f);

    // A collider without a shape cannot be paired.
    GameObject& sleeper = NewObject("Sleeper", Vector3f(0, 10, 0));
    BoxCollider& inactive = Add<BoxCollider>(sleeper);
    // Deactivating the object takes the collider's shape away, so the call below logs its error
    // and pairs nothing.
    sleeper.MakeInactive(kDeactivateByCode);
    LogCapture log;
    m_Manager->IgnoreCollision(inactive, floorA, true);
    EXPECT_EQ(Logged(log, "Ignore collision failed. Both colliders need to be activated when calling this "
                          "IgnoreCollision"),
              1u);
}

TEST_F(PhysicsQueryTest, ThePrimitiveHitHasNoTextureCoordinate)
{
    BuildScene();
    RaycastHit hit;
    ASSERT_TRUE(m_Manager->Raycast(Ray(Vector3f(0, 20, 0), kDown), 100.0f, hit, kAllLayers));
    for (int set : {0, 1})
    {
        const Vector2f uv = CalculateRaycastTexCoord(hit.collider, Vector2f(hit.u, hit.v), hit.point, hit.faceID, set);
        EXPECT_EQ(uv.x, 0.0f);
        EXPECT_EQ(uv.y, 0.0f);
    }
    // Without a collider the answer is (0, 0), even though the coordinates passed in are not zero.
    const Vector2f none = CalculateRaycastTexCoord(nullptr, Vector2f(0.2f, 0.3f), Vector3f::zero, 0, 0);
    EXPECT_EQ(none.x, 0.0f);
    EXPECT_EQ(none.y, 0.0f);
}

TEST_F(PhysicsQueryTest, AMeshHitLooksItsTextureCoordinatesUpInTheHitTriangle)
{
    // A square of side 2 in the y = 0 plane, two triangles, uv0 = ((x + 1) / 2, (z + 1) / 2): any point's expected
    // coordinate follows from its place. The second mesh adds uv1 = (z, -x).
    const Vector3f corners[4] = {Vector3f(-1, 0, -1), Vector3f(1, 0, -1), Vector3f(1, 0, 1), Vector3f(-1, 0, 1)};
    // Both triangles are wound so that their normals point up, towards the rays. They share the
    // diagonal from corner 0 to corner 2, where x equals z.
    const UInt16 triangles[6] = {0, 2, 1, 0, 3, 2};
    Vector2f uv0[4], uv1[4];
    for (int i = 0; i < 4; ++i)
    {
        uv0[i] = Vector2f((corners[i].x + 1) / 2, (corners[i].z + 1) / 2);
        uv1[i] = Vector2f(corners[i].z, -corners[i].x);
    }
    Mesh* meshes[2];
    for (int m = 0; m < 2; ++m)
    {
        Mesh* mesh = meshes[m] = NewResetObject<Mesh>();
        mesh->SetVertices(corners, 4);
        mesh->SetUv(0, uv0, 4);
        if (m == 1)
            mesh->SetUv(1, uv1, 4);
        // The mesh gets its vertices, coordinates and indices before it is awoken, and goes to a
        // collider only after that.
        mesh->SetIndices(triangles, 6, 0, kMeshIndices16Bit);
        mesh->AwakeObject(kAwakeFromCode);
        GameObject& ground = NewObject(m == 0 ? "OneSet" : "TwoSets", Vector3f(m == 0 ? -5.0f : 5.0f, 0, 0));
        MeshCollider& collider = Add<MeshCollider>(ground);
        collider.SetSharedMesh(PPtr<Mesh>(mesh));
    }

    struct Case
    {
        float x, z;
    };
    // The points lie on both sides of the diagonal and none on it, so each triangle is looked up
    // and the face hit is never ambiguous.
    for (int m = 0; m < 2; ++m)
        for (const Case& c : {Case{0.5f, -0.25f}, Case{-0.5f, 0.25f}, Case{0.2f, 0.6f}, Case{-0.9f, -0.8f}})
        {
            SCOPED_TRACE(testing::Message() << "mesh " << m << " at " << c.x << "," << c.z);
            // The objects stand at x = -5 and 5, so the ray starts at the point's place within the
            // mesh plus that offset.
            const float x = (m == 0 ? -5.0f : 5.0f) + c.x;
            RaycastHit hit;
            ASSERT_TRUE(m_Manager->Raycast(Ray(Vector3f(x, 10, c.z), kDown), 100.0f, hit, kAllLayers));
            ASSERT_EQ(hit.collider->GetClassID(), kClassIDMeshCollider);
            const Vector2f first =
                CalculateRaycastTexCoord(hit.collider, Vector2f(hit.u, hit.v), hit.point, hit.faceID, 0);
            const Vector2f second =
                CalculateRaycastTexCoord(hit.collider, Vector2f(hit.u, hit.v), hit.point, hit.faceID, 1);
            // For the point (0.5, -0.25), set 0 gives (0.75, 0.375), and set 1 of the second mesh
            // gives (-0.25, -0.5).
            EXPECT_NEAR(first.x, (c.x + 1) / 2, 1e-4f);
            EXPECT_NEAR(first.y, (c.z + 1) / 2, 1e-4f);
            // Without a second set, set 1 reads set 0.
            EXPECT_NEAR(second.x, m == 0 ? first.x : c.z, 1e-4f);
            EXPECT_NEAR(second.y, m == 0 ? first.y : -c.x, 1e-4f);
        }
    // A face the mesh does not have, and a mesh collider without a mesh, give (0, 0).
    RaycastHit hit;
    ASSERT_TRUE(m_Manager->Raycast(Ray(Vector3f(-5, 10, 0.5f), kDown), 100.0f, hit, kAllLayers));
    // The mesh has faces 0 and 1, so 2 is the first index past the end.
    const Vector2f missing = CalculateRaycastTexCoord(hit.collider, Vector2f(0.2f, 0.2f), hit.point, 2, 0);
    EXPECT_EQ(missing.x, 0.0f);
    EXPECT_EQ(missing.y, 0.0f);
    // The hit still points at its collider, which stays in place; only its mesh is taken away.
    static_cast<MeshCollider*>(hit.collider)->SetSharedMesh(PPtr<Mesh>());
    const Vector2f noMesh = CalculateRaycastTexCoord(hit.collider, Vector2f(0.2f, 0.2f), hit.point, 0, 0);
    EXPECT_EQ(noMesh.x, 0.0f);
    EXPECT_EQ(noMesh.y, 0.0f);
}

// What the manager hands the kit and how it keeps the kit's answers.
class PhysicsQueryRecordingTest : public PhysicsBodyTest
{
protected:
    void SetUp() override
    {
        StartPhysics(m_Kit);
        m_Manager = NewResetObject<PhysicsManager>();
        SetManagerSlot(kPhysicsManagerSlot, m_Manager);
        // Drops the calls recorded while physics and the manager started, so that a test sees only
        // its own.
        m_Kit.ClearCalls();
    }
    void TearDown() override { StopPhysics(); }

    // A member of the fixture, so it is still alive when TearDown stops the physics that uses it.
    RecordingPhysKit m_Kit;
    PhysicsManager* m_Manager = nullptr;
};

TEST_F(PhysicsQueryRecordingTest, InfiniteDistancesBecomeTheLargestFloatForRaysAndAMillionForSweeps)
{
    RaycastHit hit;
    m_Manager->Raycast(Ray(Vector3f(1, 2, 3), Vector3f(0, 0, 1)), kInfinity, hit, 5);
    m_Manager->RaycastAny(Ray(Vector3f(1, 2, 3), Vector3f(0, 0, 1)), 7.5f, 6);
    m_Manager->RaycastAll(Ray(Vector3f(1, 2, 3), Vector3f(0, 0, 1)), kInfinity, 7);
    m_Manager->CapsuleCast(Vector3f(0, 0, 0), Vector3f(0, 1, 0), 0.5f, Vector3f(1, 0, 0), kInfinity, hit, 8);
    m_Manager->CapsuleCastAll(Vector3f(0, 0, 0), Vector3f(0, 1, 0), 0.5f, Vector3f(1, 0, 0), 4.0f, 9);
    m_Manager->CheckSphere(Vector3f(1, 1, 1), 2.0f, 10);
    m_Manager->CheckCapsule(Vector3f(1, 1, 1), Vector3f(2, 2, 2), 0.25f, 11);
    m_Manager->OverlapSphere(Vector3f(1, 1, 1), 2.0f, 12);
    // Each call has a mask of its own, 5 to 12, so a mask handed to the wrong query would show.
    // Sweeps receive direction times distance as one vector: (1, 0, 0) over 4 becomes 4,0,0. Their
    // last number is the most hits wanted, 1 for the single cast and 128 for the full list.
    const std::vector<std::string> expected = {
        "RaycastClosestShape(scene2,1,2,3,0,0,1,3.40282e+38,5)",
        "RaycastAnyShape(scene2,1,2,3,0,0,1,7.5,6)",
        "RaycastAllShapes(scene2,1,2,3,0,0,1,3.40282e+38,7)",
        "LinearCapsuleSweep(scene2,0,0,0,0,1,0,0.5,1e+06,0,0,3,8,1)",
        "LinearCapsuleSweep(scene2,0,0,0,0,1,0,0.5,4,0,0,11,9,128)",
        "CheckOverlapSphere(scene2,1,1,1,2,10)",
        "CheckOverlapCapsule(scene2,1,1,1,2,2,2,0.25,11)",
        "OverlapSphereShapes(scene2,1,1,1,2,12)",
    };
    EXPECT_EQ(m_Kit.GetCalls(), expected);
}

TEST_F(PhysicsQueryRecordingTest, ResultsKeepTheKitsOrderAndSweepDistancesScaleTheFraction)
{
    GameObject& a = NewObject("A", Vector3f::zero);
    GameObject& b = NewObject("B", Vector3f(5, 0, 0));
    BoxCollider& boxA = Add<BoxCollider>(a);
    BoxCollider& boxB = Add<BoxCollider>(b);
    PhysKitRaycastHit far;
    far.shape = boxB.GetShapeIfExists();
    far.distance = 9.0f;
    far.faceID = 4;
    far.u = 0.25f;
    far.v = 0.5f;
    PhysKitRaycastHit near;
    near.shape = boxA.GetShapeIfExists();
    near.distance = 2.0f;
    // The farther hit is given first. Getting B before A back shows that the manager neither sorts
    // the kit's answer nor loses track of which collider owns each shape.
    m_Kit.SetQueryHits({far, near});
    const EngineVector<RaycastHit>& hits = m_Manager->RaycastAll(Ray(Vector3f::zero, Vector3f(1, 0, 0)), 10, 1);
    ASSERT_EQ(Names(hits), (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(hits[0].distance, 9.0f);
    EXPECT_EQ(hits[0].faceID, 4u);
    EXPECT_EQ(hits[0].u, 0.25f);
    EXPECT_EQ(hits[0].v, 0.5f);

    PhysKitSweepHit sweep;
    sweep.hitShape = boxB.GetShapeIfExists();
    // The kit reports how much of the sweep was covered. An infinite distance is swept as 1000000,
    // so a quarter of it is 250000.
    sweep.t = 0.25f;
    m_Kit.SetQuerySweepHits({sweep});
    RaycastHit hit;
    ASSERT_TRUE(m_Manager->CapsuleCast(Vector3f::zero, Vector3f::zero, 1, Vector3f(1, 0, 0), kInfinity, hit, 1));
    EXPECT_EQ(hit.distance, 250000.0f);
    EXPECT_EQ(hit.collider, &boxB);

    // Candidates the exact test rejects are dropped.
    m_Kit.SetQueryOverlaps({boxA.GetShapeIfExists(), boxB.GetShapeIfExists()}, {boxB.GetShapeIfExists()});
    // The kit was given both boxes as candidates but only B as passing the exact test, so only B
    // may remain.
    const EngineVector<Collider*>& overlaps = m_Manager->OverlapSphere(Vector3f::zero, 1, 1);
    EXPECT_EQ(overlaps, (EngineVector<Collider*>{&boxB}));
}
} // namespace
