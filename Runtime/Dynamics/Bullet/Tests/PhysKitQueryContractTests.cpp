// The kit contract for scene queries: rays, capsule sweeps and overlaps against every shape of a scene, filtered by
// group mask, on the Bullet kit with kit objects only.

#include "Runtime/Dynamics/Bullet/Tests/PhysKitContractTestSupport.h"
#include "Runtime/Dynamics/PhysKit.h"
#include "Runtime/Dynamics/PhysicsMemoryStream.h"
#include "Runtime/Math/Quaternion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
using kittest::Box;
using kittest::Capsule;
using kittest::Sphere;

// Bit n of a group mask admits the shapes of group n, so 1u << 5 asks for group 5 alone and this
// value for all of groups 0 to 31.
constexpr UInt32 kAllGroups = 0xFFFFFFFFu;
// Sweeps choose between static and dynamic shapes by these flags, separately from the group mask;
// a shape must pass both filters to be hit.
constexpr UInt32 kBothKinds = kPhysKitSweepStatics | kPhysKitSweepDynamics;

// Keeps a copy of each hit in the order reported. That order is the query's own, so a test that
// compares several hits sorts them first.
struct AllHits : PhysKitRaycastReport
{
    bool OnHit(const PhysKitRaycastHit& hit) override
    {
        hits.push_back(hit);
        // The hit is stored before the answer is given, so the one that ends the query is still
        // counted: with stopAfter = 1 the first hit makes the size 1, 1 < 1 is false, and one hit
        // remains.
        return int(hits.size()) < stopAfter;
    }
    std::vector<PhysKitRaycastHit> hits;
    int stopAfter = 1000;
};

// Gathers every shape offered and never ends the query early. The pointers are the kit's own, so
// they are compared and never released here.
struct AllShapes : PhysKitShapeReport
{
    bool OnShape(PhysKitShape* shape) override
    {
        shapes.push_back(shape);
        return true;
    }
    std::vector<PhysKitShape*> shapes;
};

// Builds scenes out of single-shape actors and runs the queries on them. The kit, the scene and
// the collected error messages come from the base fixture.
class PhysKitQueryContract : public kittest::KitSceneTest
{
protected:
    void ReleaseKitObjects() override
    {
        // Two shapes may share one mesh, as in the mesh test, so meshes are released here once
        // each and not along with a shape.
        for (PhysKitTriangleMesh* mesh : meshes)
            kit->ReleaseTriangleMesh(mesh);
    }

    // Gives the shape an actor of its own at the position. The description's localPose still
    // applies on top, which is how the lying capsule gets its turn. Returns the shape, as that is
    // what query results name; GetShapeActor leads back to the actor.
    PhysKitShape* Add(const PhysKitShapeDesc& shape, const Vector3f& position, bool dynamic = false)
    {
        PhysKitBodyDesc body;
        PhysKitActorDesc desc;
        desc.globalPose.position = position;
        // A null body makes the actor static. The description holds only a pointer, so body is
        // declared at function scope to be alive when CreateActor reads it.
        desc.body = dynamic ? &body : nullptr;
        PhysKitActor* actor = kit->CreateActor(scene, desc);
        PhysKitShape* made = kit->CreateShape(actor, shape);
        // Runs after CreateShape because the mass is spread over the shapes the actor has by then.
        // A density of 0 with a total of 1 gives a body of mass 1.
        if (dynamic)
            kit->UpdateMassFromShapes(actor, 0.0f, 1.0f);
        return made;
    }

    // A unit cube of the group centred at (x, 0, 0).
    PhysKitShape* CubeAt(float x, UInt16 group = 0) { return Add(Box(Vector3f(0.5f, 0.5f, 0.5f), group), {x, 0, 0}); }

    // A test that creates a mesh must add it here, or ReleaseKitObjects will not release it.
    std::vector<PhysKitTriangleMesh*> meshes;
};

const Vector3f kOrigin(0, 0, 0);
const Vector3f kAlongX(1, 0, 0);

TEST_F(PhysKitQueryContract, RaysAnswerClosestAnyAndEveryHitOfTheGroupsAsked)
{
    // With half a unit of cube on each side of the centres, the faces towards the origin stand at
    // x = 1.5, 3.5 and 5.5. Each cube has its own group, so a mask can single it out.
    PhysKitShape* near = CubeAt(2.0f, 1);
    PhysKitShape* middle = CubeAt(4.0f, 2);
    PhysKitShape* far = CubeAt(6.0f, 3);

    PhysKitRaycastHit hit;
    ASSERT_TRUE(kit->RaycastClosestShape(scene, kOrigin, kAlongX, 100.0f, kAllGroups, hit));
    EXPECT_EQ(hit.shape, near);
    EXPECT_NEAR(hit.distance, 1.5f, 1e-4f);
    EXPECT_NEAR(hit.worldImpact.x, 1.5f, 1e-4f);
    EXPECT_NEAR(hit.worldNormal.x, -1.0f, 1e-4f);

    // Groups out of the mask are passed through; an empty mask finds nothing.
    ASSERT_TRUE(kit->RaycastClosestShape(scene, kOrigin, kAlongX, 100.0f, ~(1u << 1), hit));
    EXPECT_EQ(hit.shape, middle);
    EXPECT_NEAR(hit.distance, 3.5f, 1e-4f);
    EXPECT_FALSE(kit->RaycastClosestShape(scene, kOrigin, kAlongX, 100.0f, 0, hit));
    // The hit still held the middle cube from the query before, so null here shows that a miss
    // clears the shape and leaves no stale answer.
    EXPECT_EQ(hit.shape, nullptr);
    EXPECT_TRUE(kit->RaycastAnyShape(scene, kOrigin, kAlongX, 100.0f, 1u << 3));
    EXPECT_FALSE(kit->RaycastAnyShape(scene, kOrigin, kAlongX, 100.0f, 1u << 5));
    // The maximum distance ends the ray.
    EXPECT_FALSE(kit->RaycastAnyShape(scene, kOrigin, kAlongX, 1.4f, kAllGroups));
    // The nearest face is at 1.5: a ray of 1.4 stops short of it, one of 1.6 gets there.
    ASSERT_TRUE(kit->RaycastClosestShape(scene, kOrigin, kAlongX, 1.6f, kAllGroups, hit));

    AllHits all;
    EXPECT_EQ(kit->RaycastAllShapes(scene, kOrigin, kAlongX, 100.0f, kAllGroups, all), 3);
    ASSERT_EQ(all.hits.size(), 3u);
    // The contract sets no order for the hits of this query, so they are sorted by distance.
    // Rounding to tenths first lets the pairs be compared with ==: 3.49999 becomes 3.5.
    std::vector<std::pair<PhysKitShape*, float>> found;
    for (const PhysKitRaycastHit& h : all.hits)
        found.push_back({h.shape, std::round(h.distance * 10.0f) / 10.0f});
    std::sort(found.begin(), found.end(), [](auto& a, auto& b) { return a.second < b.second; });
    EXPECT_EQ(found, (std::vector<std::pair<PhysKitShape*, float>>{{near, 1.5f}, {middle, 3.5f}, {far, 5.5f}}));
    // A report that answers false ends the query.
    AllHits first;
    first.stopAfter = 1;
    EXPECT_EQ(kit->RaycastAllShapes(scene, kOrigin, kAlongX, 100.0f, kAllGroups, first), 1);
    // None of the queries above is a misuse, not even the one with the empty mask, so nothing may
    // have been logged.
    EXPECT_TRUE(errors.messages.empty());
}

// Where a ray enters a round surface, computed in closed form in double precision: a sphere around center, or the
// side of the infinite cylinder through center along the unit axis.
struct RoundEntry
{
    Vector3f point;
    Vector3f normal;
};

// Solves |o + t d| = radius for the smaller t. The ray must start outside and really meet the
// surface, otherwise the root is NaN or lies behind the origin; the axis must have unit length.
// The direction may have any length, since a carries its square.
RoundEntry EnterRound(const Vector3f& origin, const Vector3f& direction, const Vector3f& center, float radius,
                      const Vector3f& axis = Vector3f::zero)
{
    // Removes the part of v along the axis, which turns the cylinder into a circle seen end on.
    // The default zero axis removes nothing, so the same formula serves the sphere.
    const auto across = [&axis](const Vector3f& v) { return v - axis * Dot(v, axis); };
    const Vector3f o = across(origin - center), d = across(direction);
    const double a = Dot(d, d), b = Dot(o, d), c = double(Dot(o, o)) - double(radius) * radius;
    // The smaller root is the entry, the larger one the exit. For the first sphere case a = 1, b =
    // -5 and c = 25.25 - 1 = 24.25, so t = 5 - sqrt(0.75) = 4.134 and the ray enters at x =
    // -0.866, y = 0.5.
    const double t = (-b - std::sqrt(b * b - a * c)) / a;
    const Vector3f point = origin + direction * float(t);
    // The point lies one radius from the centre or axis, so dividing by the radius gives a unit
    // normal without normalizing.
    return {point, across(point - center) / radius};
}

// Rays at a sphere, a capsule upright and one lying along x, and a box: the point and normal of each hit are the
// surface's own, through the scene query and through the query of the one shape.
TEST_F(PhysKitQueryContract, RayHitsOnEveryPrimitiveHaveTheExactPointAndNormal)
{
    // The shapes stand 10 apart and each ray starts where its own shape is the first in its way,
    // so the closest hit of the whole scene must be the shape of the case.
    PhysKitShape* sphere = Add(Sphere(1.0f), Vector3f(0, 0, 0));
    PhysKitShape* capsule = Add(Capsule(0.5f, 2.0f), Vector3f(10, 0, 0)); // caps' centres at y = -1 and 1
    PhysKitShapeDesc lying = Capsule(0.25f, 3.0f);
    // A quarter turn about z brings the capsule's own y axis onto the x axis.
    lying.localPose.rotation = AxisAngleToQuaternion(Vector3f(0, 0, 1), 1.5707963f); // caps at x = 18.5 and 21.5
    PhysKitShape* lyingCapsule = Add(lying, Vector3f(20, 0, 0));
    PhysKitShape* box = Add(Box(Vector3f(0.5f, 0.5f, 0.5f)), Vector3f(30, 0, 0));

    const Vector3f up(0, 1, 0), down(0, -1, 0);
    struct Case
    {
        const char* what;
        PhysKitShape* shape;
        Vector3f origin, direction;
        RoundEntry expected;
    };
    // Distances are checked as lengths in world units, so the directions handed to the kit are
    // normalized.
    const auto toward = [](const Vector3f& from, const Vector3f& at) { return Normalize(at - from); };
    const Vector3f slant(3, 4, -2), skew(13, -4, 0.5f);
    // A hit on a capsule's side is expected on an infinite cylinder, one on a cap on a sphere
    // around that cap's centre. This holds only while the ray meets the matching part: the lying
    // side is hit at x = 20.5, between the centres at 18.5 and 21.5. The box's flat top needs no
    // formula.
    const Case cases[] = {
        {"sphere, 30 degrees up", sphere, Vector3f(-5, 0.5f, 0), kAlongX,
         EnterRound(Vector3f(-5, 0.5f, 0), kAlongX, kOrigin, 1.0f)},
        {"sphere, slanted", sphere, slant, toward(slant, Vector3f(0.3f, -0.2f, 0.1f)),
         EnterRound(slant, toward(slant, Vector3f(0.3f, -0.2f, 0.1f)), kOrigin, 1.0f)},
        {"capsule side", capsule, Vector3f(5, 0.3f, 0.2f), kAlongX,
         EnterRound(Vector3f(5, 0.3f, 0.2f), kAlongX, Vector3f(10, 0, 0), 0.5f, up)},
        {"capsule top cap", capsule, Vector3f(10.2f, 5, 0.1f), down,
         EnterRound(Vector3f(10.2f, 5, 0.1f), down, Vector3f(10, 1, 0), 0.5f)},
        {"capsule bottom cap, slanted", capsule, skew, toward(skew, Vector3f(10.1f, -1.2f, 0)),
         EnterRound(skew, toward(skew, Vector3f(10.1f, -1.2f, 0)), Vector3f(10, -1, 0), 0.5f)},
        {"lying capsule side", lyingCapsule, Vector3f(20.5f, 5, 0.1f), down,
         EnterRound(Vector3f(20.5f, 5, 0.1f), down, Vector3f(20, 0, 0), 0.25f, kAlongX)},
        {"lying capsule cap", lyingCapsule, Vector3f(25, 0.1f, -0.05f), Vector3f(-1, 0, 0),
         EnterRound(Vector3f(25, 0.1f, -0.05f), Vector3f(-1, 0, 0), Vector3f(21.5f, 0, 0), 0.25f)},
        {"box top", box, Vector3f(30.2f, 5, 0.1f), down, {Vector3f(30.2f, 0.5f, 0.1f), up}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PhysKitRaycastHit viaScene, viaShape;
        ASSERT_TRUE(kit->RaycastClosestShape(scene, c.origin, c.direction, 100.0f, kAllGroups, viaScene));
        ASSERT_TRUE(kit->RaycastShape(c.shape, c.origin, c.direction, 100.0f, viaShape));
        EXPECT_EQ(viaScene.shape, c.shape);
        for (const PhysKitRaycastHit& hit : {viaScene, viaShape})
        {
            for (int i = 0; i < 3; ++i)
            {
                // The tolerance is tight but reachable: near x = 30 neighbouring floats are about
                // 2e-6 apart.
                EXPECT_NEAR(hit.worldImpact[i], c.expected.point[i], 2e-5f) << i;
                EXPECT_NEAR(hit.worldNormal[i], c.expected.normal[i], 2e-5f) << i;
            }
            EXPECT_NEAR(hit.distance, Magnitude(c.expected.point - c.origin), 2e-5f);
        }
    }
}

TEST_F(PhysKitQueryContract, RaysReachAsFarAsTheLargestFloatAndRefuseBadArguments)
{
    PhysKitShape* distant = CubeAt(200000.0f);
    // The square of this length overflows float to infinity, so the hit below must come out right
    // for a ray whose squared length cannot be represented.
    const float largest = std::numeric_limits<float>::max();
    PhysKitRaycastHit hit;
    ASSERT_TRUE(kit->RaycastClosestShape(scene, kOrigin, kAlongX, largest, kAllGroups, hit));
    EXPECT_EQ(hit.shape, distant);
    // Floats near 200000 are about 0.016 apart, hence a looser tolerance than for the nearby
    // cubes.
    EXPECT_NEAR(hit.distance, 199999.5f, 0.1f);

    // Zero or negative distances are the kit's error; non-finite arguments find nothing.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(kit->RaycastClosestShape(scene, kOrigin, kAlongX, 0.0f, kAllGroups, hit));
    EXPECT_FALSE(kit->RaycastAnyShape(scene, kOrigin, kAlongX, -1.0f, kAllGroups));
    AllHits all;
    EXPECT_EQ(kit->RaycastAllShapes(scene, kOrigin, kAlongX, nan, kAllGroups, all), 0);
    // One message for each of the three calls above. A NaN distance counts as a bad distance and
    // is logged, unlike a NaN in the origin or direction.
    EXPECT_EQ(errors.messages.size(), 3u);
    EXPECT_FALSE(kit->RaycastClosestShape(scene, Vector3f(nan, 0, 0), kAlongX, largest, kAllGroups, hit));
    EXPECT_FALSE(kit->RaycastAnyShape(scene, kOrigin, Vector3f(nan, 0, 0), largest, kAllGroups));
    // The origin lies inside the distant cube, so a zero direction finds nothing even where a
    // shape surrounds the start.
    EXPECT_FALSE(kit->RaycastAnyShape(scene, Vector3f(200000, 0, 0), Vector3f(0, 0, 0), largest, kAllGroups));
    EXPECT_EQ(
        kit->LinearCapsuleSweep(scene, kOrigin, kOrigin, 0.5f, Vector3f(nan, 0, 0), kBothKinds, kAllGroups, nullptr, 0),
        0);
    // The centre is inside the cube, so any ordinary radius would overlap; NaN must still answer
    // false.
    EXPECT_FALSE(kit->CheckOverlapSphere(scene, Vector3f(200000, 0, 0), nan, kAllGroups));
    // Still the three messages from before: the calls since then were refused silently.
    EXPECT_EQ(errors.messages.size(), 3u);
}

TEST_F(PhysKitQueryContract, RaysSeeTriggersAndBodiesButNotShapesExcludedFromRays)
{
    PhysKitShapeDesc trigger = Box(Vector3f(0.5f, 0.5f, 0.5f));
    trigger.flags |= kPhysKitTriggerEnable;
    // Triggers are seen by rays, and this one stands in front. The hidden cube comes next at 3.5
    // and the sphere last at 5.5, so each answer below shows which shapes the ray passed.
    PhysKitShape* triggerShape = Add(trigger, Vector3f(2, 0, 0), true);
    PhysKitShapeDesc hidden = Box(Vector3f(0.5f, 0.5f, 0.5f));
    hidden.flags |= kPhysKitShapeDisableRaycasting;
    Add(hidden, Vector3f(4, 0, 0));
    PhysKitShape* body = Add(Sphere(0.5f), Vector3f(6, 0, 0), true);

    PhysKitRaycastHit hit;
    ASSERT_TRUE(kit->RaycastClosestShape(scene, kOrigin, kAlongX, 100.0f, kAllGroups, hit));
    EXPECT_EQ(hit.shape, triggerShape);
    // The flag is changed on a shape already in the scene and must count from the next query on.
    // The ray then passes both boxes and reaches the body.
    kit->SetShapeFlag(triggerShape, kPhysKitShapeDisableRaycasting, true);
    ASSERT_TRUE(kit->RaycastClosestShape(scene, kOrigin, kAlongX, 100.0f, kAllGroups, hit));
    EXPECT_EQ(hit.shape, body);
    EXPECT_NEAR(hit.distance, 5.5f, 1e-3f);
}

TEST_F(PhysKitQueryContract, QueriesPickTheChildOfAnActorWithManyShapesByItsGroup)
{
    // Both boxes belong to one static actor, so the group and the reported shape must be those of
    // the child, not of the actor as a whole.
    PhysKitActorDesc desc;
    PhysKitActor* actor = kit->CreateActor(scene, desc);
    PhysKitShapeDesc left = Box(Vector3f(0.5f, 0.5f, 0.5f), 4);
    left.localPose.position = Vector3f(2, 0, 0);
    PhysKitShapeDesc right = Box(Vector3f(0.5f, 0.5f, 0.5f), 5);
    right.localPose.position = Vector3f(4, 0, 0);
    PhysKitShape* leftShape = kit->CreateShape(actor, left);
    PhysKitShape* rightShape = kit->CreateShape(actor, right);

    PhysKitRaycastHit hit;
    ASSERT_TRUE(kit->RaycastClosestShape(scene, kOrigin, kAlongX, 100.0f, kAllGroups, hit));
    EXPECT_EQ(hit.shape, leftShape);
    ASSERT_TRUE(kit->RaycastClosestShape(scene, kOrigin, kAlongX, 100.0f, 1u << 5, hit));
    EXPECT_EQ(hit.shape, rightShape);
    EXPECT_NEAR(hit.distance, 3.5f, 1e-4f);

    PhysKitSweepHit sweep;
    ASSERT_EQ(
        kit->LinearCapsuleSweep(scene, kOrigin, kOrigin, 0.25f, Vector3f(10, 0, 0), kBothKinds, 1u << 5, &sweep, 1), 1);
    EXPECT_EQ(sweep.hitShape, rightShape);
    // t is the fraction of the motion travelled. The sphere of radius 0.25 stops at 3.5 - 0.25 =
    // 3.25 out of 10, so t = 0.325.
    EXPECT_NEAR(sweep.t * 10.0f, 3.25f, 1e-3f);

    AllShapes candidates;
    kit->OverlapSphereShapes(scene, Vector3f(4, 0, 0), 0.1f, kAllGroups, candidates);
    // The left box ends at x = 2.5, far from the small sphere at 4: candidates are chosen by each
    // child's bounds, not by those of the whole actor.
    EXPECT_EQ(candidates.shapes, std::vector<PhysKitShape*>{rightShape});
}

TEST_F(PhysKitQueryContract, MeshHitsNameTheirTriangleAndWhereInsideItTheRayLanded)
{
    // Two triangles of a square in the y = 0 plane: (0, 2, 1) and (0, 3, 2).
    const Vector3f points[4] = {Vector3f(-1, 0, -1), Vector3f(1, 0, -1), Vector3f(1, 0, 1), Vector3f(-1, 0, 1)};
    // Both windings give a normal pointing up, towards the rays: for (0, 2, 1) the edges (2, 0, 2)
    // and (2, 0, 0) have the cross product (0, 4, 0).
    const UInt16 triangles[6] = {0, 2, 1, 0, 3, 2};
    PhysKitTriangleMeshDesc meshDesc;
    meshDesc.numVertices = 4;
    meshDesc.numTriangles = 2;
    meshDesc.points = points;
    meshDesc.triangles = triangles;
    // Starts empty. CookTriangleMesh fills it and CreateTriangleMesh then reads the same stream,
    // so the two calls must keep this order.
    PhysicsMemoryStream stream(nullptr, 0);
    ASSERT_TRUE(kit->CookTriangleMesh(meshDesc, stream));
    PhysKitTriangleMesh* mesh = kit->CreateTriangleMesh(stream);
    ASSERT_NE(mesh, nullptr);
    // Recorded before any further assertion, since a failing ASSERT leaves the test at once and
    // the mesh must still be released.
    meshes.push_back(mesh);
    PhysKitShapeDesc shape;
    shape.type = kPhysKitShapeMesh;
    shape.triangleMesh = mesh;
    PhysKitShape* ground = Add(shape, Vector3f(10, -2, 0));

    struct Case
    {
        // Coordinates within the mesh; the ray adds the actor's x of 10.
        float x, z;
        UInt32 face;
    };
    // The shared diagonal runs from corner 0 to corner 2, where x = z. Points with x > z lie in
    // face 0, such as (0.5, -0.25); the other two have x < z and lie in face 1.
    for (const Case& c : {Case{0.5f, -0.25f, 0}, Case{-0.5f, 0.25f, 1}, Case{0.2f, 0.6f, 1}})
    {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.z);
        PhysKitRaycastHit hit;
        ASSERT_TRUE(
            kit->RaycastClosestShape(scene, Vector3f(10 + c.x, 5, c.z), Vector3f(0, -1, 0), 100.0f, kAllGroups, hit));
        EXPECT_EQ(hit.shape, ground);
        EXPECT_NEAR(hit.distance, 7.0f, 1e-4f);
        EXPECT_EQ(hit.faceID, c.face);
        // The barycentric coordinate rebuilds the hit point from the triangle's corners.
        const UInt16* corners = triangles + 3 * c.face;
        // u weighs the triangle's second corner and v its third, in the order of the index list;
        // the first corner gets what remains. Swapping them would move the rebuilt point.
        const Vector3f rebuilt = points[corners[0]] * (1.0f - hit.u - hit.v) + points[corners[1]] * hit.u +
                                 points[corners[2]] * hit.v + Vector3f(10, -2, 0);
        EXPECT_NEAR(rebuilt.x, hit.worldImpact.x, 1e-4f);
        EXPECT_NEAR(rebuilt.z, hit.worldImpact.z, 1e-4f);
        // Rounding may carry a coordinate slightly past the triangle's edge, hence the small
        // allowance on all three bounds.
        EXPECT_GE(hit.u, -1e-5f);
        EXPECT_GE(hit.v, -1e-5f);
        EXPECT_LE(hit.u + hit.v, 1.0f + 1e-5f);
    }

    // Sweeps and overlaps see the mesh too; a sweep names the triangle it met.
    PhysKitSweepHit sweep;
    ASSERT_EQ(kit->LinearCapsuleSweep(scene, Vector3f(9.5f, 3, 0.25f), Vector3f(9.5f, 3, 0.25f), 0.5f,
                                      Vector3f(0, -10, 0), kBothKinds, kAllGroups, &sweep, 1),
              1);
    EXPECT_EQ(sweep.hitShape, ground);
    // From y = 3 down to the mesh at -2 is 5, less the radius of 0.5, so 4.5 of the 10.
    EXPECT_NEAR(sweep.t * 10.0f, 4.5f, 1e-2f);
    EXPECT_EQ(sweep.faceID, 1u);
    // The mesh lies at y = -2: this centre is 0.4 above it, within the radius of 0.5, and the next
    // is 0.6 above it and out of reach.
    EXPECT_TRUE(kit->CheckOverlapSphere(scene, Vector3f(10, -1.6f, 0), 0.5f, kAllGroups));
    EXPECT_FALSE(kit->CheckOverlapSphere(scene, Vector3f(10, -1.4f, 0), 0.5f, kAllGroups));
    EXPECT_TRUE(kit->CheckOverlapCapsule(scene, Vector3f(9, -1.7f, 0), Vector3f(11, -1.7f, 0), 0.5f, kAllGroups));
    // The centre is 0.3 below the surface, so an overlap counts from the underside too.
    EXPECT_TRUE(kit->ShapeOverlapsSphere(ground, Vector3f(10, -2.3f, 0), 0.5f));
    // The mesh ends at x = 11, a full unit from this centre.
    EXPECT_FALSE(kit->ShapeOverlapsSphere(ground, Vector3f(12, -2, 0), 0.5f));
    AllShapes candidates;
    kit->OverlapSphereShapes(scene, Vector3f(10, -2, 0), 0.1f, kAllGroups, candidates);
    EXPECT_EQ(candidates.shapes, std::vector<PhysKitShape*>{ground});
    // A mesh placed away from its actor (a child of the actor's compound) answers the same.
    PhysKitShape* lowered = Add(shape, Vector3f(-10, 0, 0));
    PhysKitPose pose;
    pose.position = Vector3f(-10, -3, 0);
    // Only the shape moves. Its actor stays at y = 0, so the shape now has an offset of -3 within
    // it, and the ray from y = 5 travels 8.
    kit->SetShapeGlobalPose(lowered, pose);
    PhysKitRaycastHit hit;
    ASSERT_TRUE(
        kit->RaycastClosestShape(scene, Vector3f(-10.5f, 5, 0.25f), Vector3f(0, -1, 0), 100.0f, kAllGroups, hit));
    EXPECT_EQ(hit.shape, lowered);
    EXPECT_NEAR(hit.distance, 8.0f, 1e-4f);
    EXPECT_EQ(hit.faceID, 1u);
    // Triangle (0, 3, 2) at (-0.5, 0.25): (-1, -1) + u (0, 2) + v (2, 2) in x and z.
    EXPECT_NEAR(hit.u, 0.375f, 1e-4f);
    // From x, -1 + 2v = -0.5 gives v = 0.25; from z, -1 + 2u + 2v = 0.25 then gives u = 0.375.
    EXPECT_NEAR(hit.v, 0.25f, 1e-4f);
    ASSERT_EQ(kit->LinearCapsuleSweep(scene, Vector3f(-10.5f, 3, 0.25f), Vector3f(-10.5f, 3, 0.25f), 0.5f,
                                      Vector3f(0, -10, 0), kBothKinds, kAllGroups, &sweep, 1),
              1);
    EXPECT_EQ(sweep.hitShape, lowered);
    EXPECT_EQ(sweep.faceID, 1u);

    // A body's own sweep names the mesh and its triangle too.
    PhysKitShape* ball = Add(Sphere(0.5f), Vector3f(-10.5f, 3, 0.25f), true);
    PhysKitSweepHit bodySweep;
    // Sweeps the actor's own shapes from where they are. The ball is dynamic and passes the
    // filter, yet the one hit is the mesh, so a body does not meet itself.
    ASSERT_EQ(kit->LinearSweep(kit->GetShapeActor(ball), Vector3f(0, -10, 0), kBothKinds, &bodySweep, 1), 1);
    EXPECT_EQ(bodySweep.hitShape, lowered);
    EXPECT_EQ(bodySweep.sweepShape, ball);
    EXPECT_EQ(bodySweep.faceID, 1u);
    // The centre falls from 3 to the mesh at -3, which is 6, less the radius of 0.5.
    EXPECT_NEAR(bodySweep.t * 10.0f, 5.5f, 1e-2f);
}

TEST_F(PhysKitQueryContract, CapsuleSweepsFindTheFirstOrEveryHitNearestFirst)
{
    PhysKitShape* near = CubeAt(3.0f, 1);
    PhysKitShape* far = CubeAt(6.0f, 2);
    PhysKitShapeDesc trigger = Box(Vector3f(0.5f, 0.5f, 0.5f));
    trigger.flags |= kPhysKitTriggerEnable;
    // This trigger spans x from 1 to 2, ahead of both cubes. Were it swept against, the capsule
    // would meet it after 0.5 and it would come first in every result.
    Add(trigger, Vector3f(1.5f, 0, 0));
    PhysKitShape* body = Add(Sphere(0.5f), Vector3f(9, 0, 0), true);

    // A capsule lying across the sweep (along z), radius 0.5: it touches the near cube after 3 - 0.5 - 0.5.
    const Vector3f p0(0, 0, -1), p1(0, 0, 1);
    const Vector3f motion(20, 0, 0);
    // More room than there are shapes to hit, so a count below 8 comes from the query and not from
    // a full array.
    PhysKitSweepHit hits[8];
    // Without kPhysKitSweepAllHits the answer is the nearest hit alone, however much room is
    // given.
    ASSERT_EQ(kit->LinearCapsuleSweep(scene, p0, p1, 0.5f, motion, kBothKinds, kAllGroups, hits, 8), 1);
    EXPECT_EQ(hits[0].hitShape, near);
    EXPECT_NEAR(hits[0].t * 20.0f, 2.0f, 1e-2f);
    // The normal points from the surface back against the motion.
    EXPECT_NEAR(hits[0].normal.x, -1.0f, 1e-3f);
    EXPECT_NEAR(hits[0].point.x, 2.5f, 1e-2f);

    // Every hit, nearest first; the trigger is never swept against; the maximum count holds.
    ASSERT_EQ(
        kit->LinearCapsuleSweep(scene, p0, p1, 0.5f, motion, kBothKinds | kPhysKitSweepAllHits, kAllGroups, hits, 8),
        3);
    EXPECT_EQ(hits[0].hitShape, near);
    EXPECT_EQ(hits[1].hitShape, far);
    EXPECT_EQ(hits[2].hitShape, body);
    // The distances are 2, 5 and 8 out of 20, so t is 0.1, 0.25 and 0.4.
    EXPECT_LT(hits[0].t, hits[1].t);
    EXPECT_LT(hits[1].t, hits[2].t);
    // The return value is the number of hits written, not the three that exist.
    EXPECT_EQ(
        kit->LinearCapsuleSweep(scene, p0, p1, 0.5f, motion, kBothKinds | kPhysKitSweepAllHits, kAllGroups, hits, 2),
        2);
    // Statics only, dynamics only, and by group.
    ASSERT_EQ(kit->LinearCapsuleSweep(scene, p0, p1, 0.5f, motion, kPhysKitSweepDynamics, kAllGroups, hits, 8), 1);
    // The body stands behind both cubes, so reaching it shows that static shapes do not block a
    // sweep for dynamics only.
    EXPECT_EQ(hits[0].hitShape, body);
    ASSERT_EQ(kit->LinearCapsuleSweep(scene, p0, p1, 0.5f, motion, kPhysKitSweepStatics | kPhysKitSweepAllHits,
                                      kAllGroups, hits, 8),
              2);
    ASSERT_EQ(kit->LinearCapsuleSweep(scene, p0, p1, 0.5f, motion, kBothKinds, 1u << 2, hits, 8), 1);
    EXPECT_EQ(hits[0].hitShape, far);
    // A sphere is a capsule whose end points coincide.
    ASSERT_EQ(kit->LinearCapsuleSweep(scene, kOrigin, kOrigin, 0.5f, motion, kBothKinds, kAllGroups, hits, 8), 1);
    EXPECT_NEAR(hits[0].t * 20.0f, 2.0f, 1e-2f);
}

TEST_F(PhysKitQueryContract, OverlapsTestExactlyWhileTheShapeQueryOffersBoundsCandidates)
{
    PhysKitShape* cube = CubeAt(0.0f, 1);
    PhysKitShapeDesc trigger = Sphere(0.5f, 2);
    trigger.flags |= kPhysKitTriggerEnable;
    PhysKitShape* triggerShape = Add(trigger, Vector3f(0, 5, 0), true);

    // A sphere near the cube's corner: inside the bounds test, outside the exact one.
    const Vector3f corner(0.85f, 0.85f, 0.85f);
    EXPECT_FALSE(kit->CheckOverlapSphere(scene, corner, 0.5f, kAllGroups));
    EXPECT_TRUE(kit->CheckOverlapSphere(scene, Vector3f(0.9f, 0, 0), 0.5f, kAllGroups));
    EXPECT_FALSE(kit->CheckOverlapSphere(scene, Vector3f(0.9f, 0, 0), 0.5f, ~(1u << 1)));
    AllShapes candidates;
    // The shape query compares bounds only, so callers get candidates, and the exact answer for
    // one of them comes from ShapeOverlapsSphere, which refuses this cube below.
    EXPECT_EQ(kit->OverlapSphereShapes(scene, corner, 0.5f, kAllGroups, candidates), 1);
    EXPECT_EQ(candidates.shapes, std::vector<PhysKitShape*>{cube});
    EXPECT_FALSE(kit->ShapeOverlapsSphere(cube, corner, 0.5f));
    EXPECT_TRUE(kit->ShapeOverlapsSphere(cube, Vector3f(0.9f, 0, 0), 0.5f));

    // Triggers take part in overlaps.
    EXPECT_TRUE(kit->CheckOverlapSphere(scene, Vector3f(0, 5.8f, 0), 0.5f, 1u << 2));
    AllShapes atTrigger;
    kit->OverlapSphereShapes(scene, Vector3f(0, 5.8f, 0), 0.5f, kAllGroups, atTrigger);
    EXPECT_EQ(atTrigger.shapes, std::vector<PhysKitShape*>{triggerShape});
    EXPECT_TRUE(kit->ShapeOverlapsSphere(triggerShape, Vector3f(0, 5.8f, 0), 0.5f));

    // A capsule from above the cube to beside the trigger touches both; one wholly between them touches neither.
    EXPECT_TRUE(kit->CheckOverlapCapsule(scene, Vector3f(0, 0.7f, 0), Vector3f(0, 3.0f, 0), 0.3f, 1u << 1));
    // With the radius this capsule covers y from 1.3 to 4.2, between the cube's top at 0.5 and the
    // trigger's lowest point at 4.5. Raising its upper end to 4.5 in the next line takes it to
    // 4.8, into the trigger.
    EXPECT_FALSE(kit->CheckOverlapCapsule(scene, Vector3f(0, 1.6f, 0), Vector3f(0, 3.9f, 0), 0.3f, kAllGroups));
    EXPECT_TRUE(kit->CheckOverlapCapsule(scene, Vector3f(0, 1.6f, 0), Vector3f(0, 4.5f, 0), 0.3f, 1u << 2));
}

TEST_F(PhysKitQueryContract, QueriesSeeBodiesWhereTheLastStepLeftThem)
{
    PhysKitShape* ball = Add(Sphere(0.5f), Vector3f(0, 10, 0), true);
    PhysKitActor* actor = kit->GetShapeActor(ball);
    // Gravity would lower the ball by a few thousandths in the step, more than the 1e-3 allowed
    // for the ray's distance below.
    kit->RaiseBodyFlag(actor, kPhysKitBodyDisableGravity);
    kit->SetLinearVelocity(actor, Vector3f(0, 0, 100));
    // One step of 0.02 at a speed of 100 carries the ball 2 along z. FetchResults completes the
    // step, so positions are read and queries made only after it.
    kit->Simulate(scene, 0.02f);
    kit->FetchResults(scene);
    // An ASSERT, since the queries below mean nothing unless the ball has really moved.
    ASSERT_NEAR(kit->GetGlobalPosition(actor).z, 2.0f, 1e-3f);

    // The ball's old place is empty; a ray finds it where it went.
    EXPECT_FALSE(kit->CheckOverlapSphere(scene, Vector3f(0, 10, 0), 0.4f, kAllGroups));
    PhysKitRaycastHit hit;
    ASSERT_TRUE(kit->RaycastClosestShape(scene, Vector3f(0, 20, 2), Vector3f(0, -1, 0), 100.0f, kAllGroups, hit));
    EXPECT_EQ(hit.shape, ball);
    // From y = 20 down to the top of the ball at 10.5.
    EXPECT_NEAR(hit.distance, 9.5f, 1e-3f);
}
} // namespace
