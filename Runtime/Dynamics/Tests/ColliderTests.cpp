// Colliders: the kit shapes they make against the recording kit (scaled dimensions, poses, groups, materials,
// triggers, where the shape goes and when it is made again), their stored forms through every transfer back end,
// and ray tests and triggers on the Bullet kit.

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Dynamics/PhysicsHooks.h"
#include "Runtime/Dynamics/RaycastHit.h"
#include "Runtime/Dynamics/Tests/BodyTestSupport.h"
#include "Runtime/Dynamics/Tests/RecordingPhysKit.h"
#include "Runtime/Geometry/Ray.h"
#include "Testing/LogCapture.h"
#include "Testing/Serialize/TransferRoundTrip.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

using namespace transfertest;

namespace
{
// Fixture for the tests that read shape descriptions back from the kit. They compare what a
// collider handed over with values worked out by hand, so no simulation step is needed.
class ColliderTest : public PhysicsBodyTest
{
protected:
    // The kit is a member of the fixture, so it is still alive when TearDown calls StopPhysics.
    // The test framework builds a new fixture for each test, so recorded calls do not carry over
    // from one to the next.
    void SetUp() override { StartPhysics(m_Kit); }
    void TearDown() override { StopPhysics(); }

    // The scale is set before a collider is added, so the first shape is already made with it. It
    // is a local scale: with a parent given, the parent's own scale would come on top.
    static GameObject& NewScaled(const char* name, const Vector3f& scale, Transform* parent = nullptr)
    {
        GameObject& gameObject = NewObject(name, Vector3f::zero, parent);
        TransformOf(gameObject).SetLocalScale(scale);
        return gameObject;
    }
    // The description the kit holds for the collider's shape.
    static const PhysKitShapeDesc& DescOf(Collider& collider)
    {
        // The shape is dereferenced without a check, so the collider must have one. The reference
        // lies inside the shape and lives only as long as it does: fetch it again after ReCreate
        // or after disabling the collider.
        return RecordingPhysKit::AsShape(collider.GetShapeIfExists())->desc;
    }
    static RecordingPhysKit::Actor& ActorOf(Collider& collider)
    {
        return *RecordingPhysKit::AsShape(collider.GetShapeIfExists())->actor;
    }
    // Puts a freshly reset PhysicsManager into the manager slot, for tests that change its
    // settings or work with materials. The returned reference is the same object the slot holds.
    PhysicsManager& NewManager()
    {
        PhysicsManager* manager = NewResetObject<PhysicsManager>();
        SetManagerSlot(kPhysicsManagerSlot, manager);
        return *manager;
    }

    RecordingPhysKit m_Kit;
};
} // namespace

TEST_F(ColliderTest, StaticBoxGetsItsOwnActorWithScaledHalfExtentsLayerAndDefaultMaterial)
{
    // A mirrored Y and a halved Z: the negative factor must not reach the box dimensions, yet must
    // still move the centre to the other side.
    GameObject& gameObject = NewScaled("Box", Vector3f(1.0f, -1.0f, 0.5f));
    gameObject.SetLayer(9);
    TransformOf(gameObject).SetPosition(Vector3f(0.0f, 5.0f, 0.0f));
    BoxCollider& box = Add<BoxCollider>(gameObject);
    box.SetSize(Vector3f(2.0f, 4.0f, 6.0f));
    box.SetCenter(Vector3f(0.0f, 2.0f, 0.0f));
    ASSERT_NE(box.GetShapeIfExists(), nullptr);

    const PhysKitShapeDesc& desc = DescOf(box);
    // Half of size times scale, without the sign: (2 x 1, 4 x 1, 6 x 0.5) / 2 = (1, 2, 1.5).
    EXPECT_EQ(m_Kit.GetBoxDimensions(box.GetShapeIfExists()), Vector3f(1.0f, 2.0f, 1.5f));
    EXPECT_EQ(desc.type, kPhysKitShapeBox);
    EXPECT_EQ(desc.group, 9);
    EXPECT_EQ(desc.materialIndex, 0);
    EXPECT_EQ(desc.flags, UInt32(kPhysKitShapeDefaultFlags));
    EXPECT_EQ(m_Kit.GetShapeUserData(box.GetShapeIfExists()), &box);
    RecordingPhysKit::Actor& actor = ActorOf(box);
    // With no Rigidbody on the object the collider gets a static actor. It carries no user data,
    // in contrast to the shape, whose user data leads back to the collider.
    EXPECT_FALSE(actor.dynamic);
    EXPECT_EQ(actor.userData, nullptr);
    EXPECT_EQ(box.GetAttachedRigidbody(), nullptr);
    // The centre is scaled with the Transform: (0, 2, 0) under a Y scale of -1 sits at 5 - 2.
    EXPECT_EQ(m_Kit.GetShapeGlobalPose(box.GetShapeIfExists()).position, Vector3f(0.0f, 3.0f, 0.0f));

    // A new layer reaches the existing shape.
    gameObject.SetLayer(4);
    EXPECT_EQ(m_Kit.GetShapeGroup(box.GetShapeIfExists()), 4);
}

// Checks the rules that turn stored sizes into kit sizes. A sphere takes the largest scale
// component, a capsule treats its cross-section and its length separately, and both stop at
// 0.00001 where the result would be zero or less.
TEST_F(ColliderTest, SphereAndCapsuleDimensionsFollowTheScaleAndNeverVanish)
{
    struct SphereCase
    {
        float radius;
        Vector3f scale;
        float kit;
    };
    // Kit radius is the absolute radius times the largest absolute scale component: 1 x 3 = 3,
    // then 0 raised to 0.00001, then |-2| x 1 = 2, then 0.5 x |-4| = 2. Unlike the capsule below,
    // a negative radius counts by its size.
    const SphereCase spheres[] = {{1.0f, Vector3f(1, 3, 2), 3.0f},
                                  {1.0f, Vector3f(0, 0, 0), 0.00001f},
                                  {-2.0f, Vector3f(1, 1, 1), 2.0f},
                                  {0.5f, Vector3f(-4, 1, 1), 2.0f}};
    for (const SphereCase& c : spheres)
    {
        SphereCollider& sphere = Add<SphereCollider>(NewScaled("Sphere", c.scale));
        sphere.SetRadius(c.radius);
        ASSERT_NE(sphere.GetShapeIfExists(), nullptr);
        EXPECT_FLOAT_EQ(m_Kit.GetSphereRadius(sphere.GetShapeIfExists()), c.kit) << c.radius;
    }

    struct CapsuleCase
    {
        float radius, height;
        int direction;
        Vector3f scale;
        float kitRadius, kitHeight;
    };
    // The kit height is the cylinder between the caps: height times Y scale, less twice the scaled
    // radius. In the fourth case the radius is 0.5 x max(1, 3) = 1.5 and the height 4 x 2 - 2 x
    // 1.5 = 5. The scale axes stay the same whatever the direction is.
    const CapsuleCase capsules[] = {
        {0.5f, 1.0f, 1, Vector3f(1, 1, 1), 0.5f, 0.00001f}, // 1 - 2 x 0.5 = 0, clamped
        {0.5f, 4.0f, 1, Vector3f(1, 1, 1), 0.5f, 3.0f},
        {0.5f, 1.0f, 0, Vector3f(2, 1, 1), 1.0f, 0.00001f}, // radius from X and Z, height from Y
        {0.5f, 4.0f, 2, Vector3f(1, 2, 3), 1.5f, 5.0f},
        {0.0f, 2.0f, 1, Vector3f(1, 1, 1), 0.00001f, 2.0f},
        {-0.5f, 2.0f, 1, Vector3f(1, 1, 1), 0.00001f, 3.0f}, // a negative radius lengthens the cylinder
    };
    for (const CapsuleCase& c : capsules)
    {
        CapsuleCollider& capsule = Add<CapsuleCollider>(NewScaled("Capsule", c.scale));
        capsule.SetRadius(c.radius);
        capsule.SetHeight(c.height);
        capsule.SetDirection(c.direction);
        // A fresh shape takes both from the description.
        capsule.ReCreate();
        ASSERT_NE(capsule.GetShapeIfExists(), nullptr);
        EXPECT_FLOAT_EQ(DescOf(capsule).radius, c.kitRadius) << c.radius << " " << c.height;
        EXPECT_FLOAT_EQ(DescOf(capsule).height, c.kitHeight) << c.radius << " " << c.height;
    }
}

// The direction is expressed through the shape's rotation alone, so changing it must keep the same
// kit shape and leave no need to make it again.
TEST_F(ColliderTest, CapsuleDirectionTurnsTheExistingShape)
{
    CapsuleCollider& capsule = Add<CapsuleCollider>(NewObject("Capsule", Vector3f::zero));
    PhysKitShape* shape = capsule.GetShapeIfExists();
    const Vector3f axes[] = {Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, 1)};
    // Direction 1 comes last, so the Y case has to undo an earlier turn and cannot pass merely
    // because the shape was left untouched.
    for (int direction : {0, 2, 1})
    {
        capsule.SetDirection(direction);
        EXPECT_EQ(capsule.GetShapeIfExists(), shape);
        // The kit's capsule lies along its own Y axis, so turning Y by the shape's world rotation
        // gives the direction it really points in.
        const Vector3f axis = m_Kit.GetShapeGlobalPose(shape).rotation * Vector3f(0, 1, 0);
        // The sign is dropped because a capsule pointing along -X is the same capsule as one along
        // +X.
        EXPECT_NEAR(std::fabs(Dot(axis, axes[direction])), 1.0f, 1e-5f) << direction;
    }
}

TEST_F(ColliderTest, TriggerFlagsAndRayExclusionChangeInPlace)
{
    PhysicsManager& manager = NewManager();
    BoxCollider& box = Add<BoxCollider>(NewObject("Box", Vector3f::zero));
    PhysKitShape* shape = box.GetShapeIfExists();
    box.SetIsTrigger(true);
    EXPECT_EQ(box.GetShapeIfExists(), shape);
    // The mask picks out the three low bits, which a trigger sets, and 0x40, which keeps it out of
    // ray tests. While rays may hit triggers only the low three are on, hence 7.
    EXPECT_EQ(m_Kit.GetShapeFlags(shape) & 0x47u, 7u);

    manager.SetRaycastsHitTriggers(false);
    // The value is the same as before, but the call comes after the manager's setting changed, and
    // afterwards the exclusion bit must be on as well: 0x40 + 7 = 0x47.
    box.SetIsTrigger(true);
    EXPECT_EQ(m_Kit.GetShapeFlags(shape) & 0x47u, 0x47u);
    // A shape made from scratch takes its flags from the description, a different path from the
    // in-place change above, and both must end with the same bits.
    box.ReCreate();
    EXPECT_EQ(DescOf(box).flags & 0x47u, 0x47u);

    // Leaving trigger mode clears 0x40 too, though the manager still keeps rays off triggers: the
    // exclusion concerns triggers only, not solid shapes.
    box.SetIsTrigger(false);
    EXPECT_EQ(m_Kit.GetShapeFlags(box.GetShapeIfExists()) & 0x47u, 0u);
}

TEST_F(ColliderTest, ShapesJoinTheNearestActiveBodyAndMoveOnReparenting)
{
    // Positions given to NewObject are world positions, also under a parent. The child at (2, 1,
    // 0) is thus 2 units along X from the carrier at (0, 1, 0).
    GameObject& carrier = NewObject("Carrier", Vector3f(0, 1, 0));
    Rigidbody& body = Add<Rigidbody>(carrier);
    GameObject& child = NewObject("Child", Vector3f(2, 1, 0), &TransformOf(carrier));
    SphereCollider& sphere = Add<SphereCollider>(child);
    ASSERT_EQ(sphere.GetAttachedRigidbody(), &body);
    EXPECT_EQ(m_Kit.GetShapeActor(sphere.GetShapeIfExists()), body.GetActor());
    // The local pose is relative to the body's actor: (2, 1, 0) - (0, 1, 0) = (2, 0, 0). A world
    // position stored here would shift the shape by the carrier's own offset.
    EXPECT_EQ(m_Kit.GetShapeLocalPose(sphere.GetShapeIfExists()).position, Vector3f(2, 0, 0));

    // Re-parented under another body: released and made again on that body's actor.
    GameObject& other = NewObject("Other", Vector3f(0, 5, 0));
    Rigidbody& otherBody = Add<Rigidbody>(other);
    TransformOf(child).SetParent(&TransformOf(other));
    EXPECT_EQ(sphere.GetAttachedRigidbody(), &otherBody);

    // Nothing active up the hierarchy: a static actor of its own.
    GameObject& sleeper = NewObject("Sleeper", Vector3f::zero);
    Add<Rigidbody>(sleeper);
    // The Rigidbody component stays on the object, but an inactive object offers no body to attach
    // to. The search must pass over it instead of returning it.
    sleeper.MakeInactive(kDeactivateByCode);
    GameObject& lone = NewObject("Lone", Vector3f::zero, &TransformOf(sleeper));
    (void)lone;
    GameObject& orphan = NewObject("Orphan", Vector3f::zero);
    BoxCollider& box = Add<BoxCollider>(orphan);
    // Asked once before and once after the re-parenting. Both answers are null, but the second
    // proves more, since by then there is a Rigidbody up the hierarchy, on an inactive object.
    EXPECT_EQ(box.FindBodyToAttach(nullptr), nullptr);
    TransformOf(orphan).SetParent(&TransformOf(sleeper));
    EXPECT_EQ(box.FindBodyToAttach(nullptr), nullptr);
}

TEST_F(ColliderTest, ABodyArrivingRebuildsOnlyEnabledCollidersOfActiveObjects)
{
    // The colliders are added before the body on purpose: the enabled one first stands on a static
    // actor of its own and has to move when the body comes.
    GameObject& root = NewObject("Root", Vector3f::zero);
    SphereCollider& enabled = Add<SphereCollider>(root);
    BoxCollider& disabled = Add<BoxCollider>(root);
    disabled.SetEnabled(false);
    GameObject& hidden = NewObject("Hidden", Vector3f::zero, &TransformOf(root));
    CapsuleCollider& inactive = Add<CapsuleCollider>(hidden);
    hidden.MakeInactive(kDeactivateByCode);
    // Making the object inactive has already taken the shape away, so a shape found later could
    // only have been made by the arriving body.
    ASSERT_EQ(inactive.GetShapeIfExists(), nullptr);

    // The arriving body gathers the colliders below it. It must skip the disabled box and the
    // inactive capsule, or they would collide although they are switched off.
    Rigidbody& body = Add<Rigidbody>(root);
    EXPECT_EQ(enabled.GetAttachedRigidbody(), &body);
    EXPECT_EQ(disabled.GetShapeIfExists(), nullptr);
    EXPECT_EQ(inactive.GetShapeIfExists(), nullptr);
}

TEST_F(ColliderTest, TriggersNeverChangeTheBodyMassButReleasingASolidShapeDoes)
{
    GameObject& gameObject = NewObject("Body", Vector3f::zero);
    Rigidbody& body = Add<Rigidbody>(gameObject);
    // Two solid shapes share the body, so one is left to make up the mass after the sphere is
    // released.
    Add<BoxCollider>(gameObject);
    SphereCollider& solid = Add<SphereCollider>(gameObject);
    ASSERT_EQ(solid.GetAttachedRigidbody(), &body);
    // Counts both ways in which a mass can reach the kit, so a trigger that sets the mass directly
    // is noticed as well as one that has it computed from the shapes.
    auto massCalls = [&] { return m_Kit.CountCalls("UpdateMassFromShapes") + m_Kit.CountCalls("SetMass"); };

    // The released sphere stops counting: the box alone makes the mass now.
    m_Kit.ClearCalls();
    solid.SetEnabled(false);
    EXPECT_EQ(solid.GetShapeIfExists(), nullptr);
    EXPECT_EQ(m_Kit.CountCalls("ReleaseShape"), 1);
    // Exactly one update: none would leave the sphere's share in the mass, and a second would be
    // wasted work.
    EXPECT_EQ(m_Kit.CountCalls("UpdateMassFromShapes"), 1);

    // The same value again does nothing at all.
    m_Kit.ClearCalls();
    solid.SetEnabled(false);
    EXPECT_TRUE(m_Kit.GetCalls().empty());

    // A trigger made on the body leaves the mass alone.
    solid.SetIsTrigger(true);
    // The trigger flag was set while no shape existed, so the coming shape is a trigger from its
    // first moment. Clearing the calls now leaves only those made by enabling it.
    m_Kit.ClearCalls();
    solid.SetEnabled(true);
    ASSERT_NE(solid.GetShapeIfExists(), nullptr);
    EXPECT_EQ(massCalls(), 0);
}

// The actor group is derived from which messages the scripts on the object listen to. It has to
// follow when that mask changes, even though the shape itself stays as it is.
TEST_F(ColliderTest, StaticActorGroupFollowsTheScriptsOnTheGameObject)
{
    GameObject& gameObject = NewObject("Wall", Vector3f::zero);
    BoxCollider& box = Add<BoxCollider>(gameObject);
    EXPECT_EQ(ActorOf(box).group, 0);
    PhysicsListener& listener = Add<PhysicsListener>(gameObject);
    // The mask is changed after the component was added, so the game object's stored mask is out
    // of date. It is invalidated and recomputed, and only then handed to the collider.
    listener.m_Mask = 1;
    gameObject.InvalidateMessageMask();
    gameObject.RecomputeMessageMask();
    box.MessageMaskChanged(gameObject.GetMessageMask());
    EXPECT_EQ(ActorOf(box).group, 2);
    // The mask is passed straight in, without going through the listener. Mask 1 gave group 2 and
    // mask 2 gives group 1, so the two numberings are not the same.
    box.MessageMaskChanged(2);
    EXPECT_EQ(ActorOf(box).group, 1);
}

TEST_F(ColliderTest, IllegalDimensionsAreRefusedWithTheResetMessage)
{
    LogCapture log;
    BoxCollider& box = Add<BoxCollider>(NewObject("Box", Vector3f::zero));
    // Disabled first, so the bad size is only stored and no shape is touched. The attempt to make
    // a shape, and with it the refusal and the message, comes when the collider is enabled again.
    box.SetEnabled(false);
    box.SetSize(Vector3f(std::numeric_limits<float>::quiet_NaN(), 1.0f, 1.0f));
    box.SetEnabled(true);
    EXPECT_EQ(box.GetShapeIfExists(), nullptr);
    EXPECT_NE(log.Text().find("This collider has some illegal parameters. Choose 'Reset' in the component popup menu "
                              "to fix it."),
              std::string::npos);
}

TEST_F(ColliderTest, MaterialIndexAndTheColliderOwnInstance)
{
    NewManager();
    PhysicMaterial* wood = NewResetObject<PhysicMaterial>();
    wood->SetName("Wood");
    wood->SetStaticFriction(0.8f);
    // Awaking the material is what gives it an entry in the kit. This has to happen before the
    // collider uses it, as the last part of this test shows with a material left unawoken.
    wood->AwakeObject(kAwakeFromCode);
    BoxCollider& box = Add<BoxCollider>(NewObject("Box", Vector3f::zero));
    box.SetMaterial(PPtr<PhysicMaterial>(wood));
    EXPECT_EQ(m_Kit.GetShapeMaterial(box.GetShapeIfExists()), wood->GetMaterialIndex());

    // GetMaterial hands out a copy that belongs to this collider, so that changing its friction
    // cannot alter other users of the shared material. The copy takes over the values and replaces
    // the shared one on the collider.
    PhysicMaterial* own = box.GetMaterial();
    ASSERT_NE(own, wood);
    EXPECT_STREQ(own->GetName(), "Wood (Instance)");
    EXPECT_EQ(own->GetStaticFriction(), 0.8f);
    // The copy records the instance ID of the collider it belongs to, which tells it apart from a
    // shared material such as Wood.
    EXPECT_EQ(own->GetOwner(), box.GetInstanceID());
    EXPECT_EQ(box.GetSharedMaterial().Get(), own);
    EXPECT_EQ(m_Kit.GetShapeMaterial(box.GetShapeIfExists()), own->GetMaterialIndex());
    // Asked again, the collider keeps its instance.
    EXPECT_EQ(box.GetMaterial(), own);

    // A material that was never awoken has no kit material: the kit refuses the shape.
    LogCapture log;
    PhysicMaterial* unawoken = NewResetObject<PhysicMaterial>();
    box.SetMaterial(PPtr<PhysicMaterial>(unawoken));
    // The refusal comes when a shape is made, so the collider is rebuilt. The old shape is gone by
    // then and no new one takes its place.
    box.ReCreate();
    EXPECT_EQ(box.GetShapeIfExists(), nullptr);
}

TEST_F(ColliderTest, BoundsAndClosestPointWithoutAShapeUseTheTransformPosition)
{
    GameObject& gameObject = NewObject("Sphere", Vector3f(1, 2, 3));
    SphereCollider& sphere = Add<SphereCollider>(gameObject);
    sphere.SetCenter(Vector3f(0, 1, 0));
    // With a shape the bounds come from its world pose: (1, 2, 3) + (0, 1, 0) = (1, 3, 3), with
    // the default radius 0.5 as extent on every axis.
    AABB bounds = sphere.GetBounds();
    EXPECT_EQ(bounds.m_Center, Vector3f(1, 3, 3));
    EXPECT_EQ(bounds.m_Extent, Vector3f(0.5f, 0.5f, 0.5f));

    // From here on there is no shape. The bounds shrink to a point at the Transform's position,
    // and the collider's centre offset no longer counts.
    sphere.SetEnabled(false);
    bounds = sphere.GetBounds();
    EXPECT_EQ(bounds.m_Center, Vector3f(1, 2, 3));
    EXPECT_EQ(bounds.m_Extent, Vector3f::zero);
    float sqrDistance = 0.0f;
    EXPECT_EQ(sphere.ClosestPointOnBounds(Vector3f(1, 2, 5), sqrDistance), Vector3f(1, 2, 3));
    // The closest point of a box without size is its centre, so the squared distance is (5 - 3) x
    // (5 - 3) = 4.
    EXPECT_EQ(sqrDistance, 4.0f);
    RaycastHit hit;
    // A ray test against a collider without a shape reports a miss and must not reach into the kit
    // with a null shape.
    EXPECT_FALSE(sphere.Raycast(Ray(Vector3f::zero, Vector3f(0, 1, 0)), 10.0f, hit));
}

TEST_F(ColliderTest, StoredFormsSurviveEveryBackEnd)
{
    GameObject& gameObject = NewObject("Shapes", Vector3f::zero);
    BoxCollider& box = Add<BoxCollider>(gameObject);
    box.SetSize(Vector3f(1, 2, 3));
    box.SetCenter(Vector3f(4, 5, 6));
    box.SetIsTrigger(true);
    SphereCollider& sphere = Add<SphereCollider>(gameObject);
    sphere.SetRadius(2.5f);
    // A disabled collider is part of the data on purpose: the stored form must keep the enabled
    // state as well as the dimensions.
    sphere.SetEnabled(false);
    CapsuleCollider& capsule = Add<CapsuleCollider>(gameObject);
    capsule.SetRadius(0.25f);
    capsule.SetHeight(3.0f);
    capsule.SetDirection(2);

    const TypeTree boxTree = TreeOf(box);
    EXPECT_EQ(boxTree.m_Version, 2);
    const char* boxFields[] = {"m_GameObject", "m_Material", "m_IsTrigger", "m_Enabled", "m_Size", "m_Center"};
    // The number of fields is checked before the loop, which steps through the children without
    // testing for the end.
    ASSERT_EQ(boxTree.m_Children.size(), std::size(boxFields));
    auto child = boxTree.m_Children.begin();
    for (const char* name : boxFields)
        EXPECT_EQ((child++)->m_Name, name);
    EXPECT_EQ(std::next(boxTree.m_Children.begin(), 1)->m_Type, "PPtr<PhysicMaterial>");
    // Child 3 is m_Enabled. Both bits of the mask must be set, and other bits may be set besides.
    EXPECT_EQ(std::next(boxTree.m_Children.begin(), 3)->m_MetaFlags & 0x101u, 0x101u);
    EXPECT_EQ(TreeOf(sphere).m_Version, 2);
    const TypeTree capsuleTree = TreeOf(capsule);
    EXPECT_EQ(capsuleTree.m_Version, 1);
    EXPECT_EQ(std::next(capsuleTree.m_Children.begin(), 6)->m_Type, "int");

    for (Reader reader : kEveryReader)
    {
        SCOPED_TRACE(NameOf(reader));
        auto roundTrip = [&](Collider& source, Collider& target)
        { EXPECT_TRUE(ReadThrough(reader, target, Store(source))); };
        // Each reader fills a newly reset object, so the expected values can only have come out of
        // the stored bytes and not from an earlier round.
        BoxCollider* boxCopy = NewResetObject<BoxCollider>();
        roundTrip(box, *boxCopy);
        EXPECT_EQ(boxCopy->GetSize(), Vector3f(1, 2, 3));
        EXPECT_EQ(boxCopy->GetCenter(), Vector3f(4, 5, 6));
        EXPECT_TRUE(boxCopy->GetIsTrigger());
        SphereCollider* sphereCopy = NewResetObject<SphereCollider>();
        roundTrip(sphere, *sphereCopy);
        EXPECT_EQ(sphereCopy->GetRadius(), 2.5f);
        EXPECT_FALSE(sphereCopy->GetEnabled());
        CapsuleCollider* capsuleCopy = NewResetObject<CapsuleCollider>();
        roundTrip(capsule, *capsuleCopy);
        EXPECT_EQ(capsuleCopy->GetRadius(), 0.25f);
        EXPECT_EQ(capsuleCopy->GetHeight(), 3.0f);
        EXPECT_EQ(capsuleCopy->GetDirection(), 2);
    }
}

TEST_F(ColliderTest, FirstBoxLayoutStoredHalfExtents)
{
    BoxCollider& box = Add<BoxCollider>(NewObject("Box", Vector3f::zero));
    box.SetSize(Vector3f(2, 2, 2));
    // Builds data of the first layout by changing the current one: the version is set back and the
    // size field renamed, so the reader meets a type tree that differs from today's.
    TypeTree tree = TreeOf(box);
    tree.m_Version = 1;
    for (TypeTree& field : tree.m_Children)
        if (field.m_Name == "m_Size")
            field.m_Name = "m_Extents";
    Bytes bytes = Written(box);
    // The stored extents (1, 1, 1) in place of the size.
    const float one = 1.0f;
    // Centre and size are the last two fields, of three 4-byte floats each. The size therefore
    // begins 24 bytes before the end, and i = 0, 1, 2 overwrites its X, Y and Z while the centre
    // stays.
    for (int i = 0; i < 3; ++i)
        std::memcpy(bytes.data() + bytes.size() - 24 + 4 * i, &one, 4);

    BoxCollider* old = NewResetObject<BoxCollider>();
    EXPECT_TRUE(SafeRead(*old, tree, bytes));
    // Version 1 held half the size, so reading it has to double the value: (1, 1, 1) becomes (2,
    // 2, 2). Taken over as it is, an old box would shrink to half its width.
    EXPECT_EQ(old->GetSize(), Vector3f(2, 2, 2));
}

namespace
{
// What the game object "draws" in the fitting test: a box of extents (0.5, 1, 2) around (0, 1, 0).
bool FakeRendererBounds(GameObject& gameObject, AABB& bounds)
{
    // Returning false means there is nothing to fit to. This is how the object named Bare later in
    // the test ends up with the plain defaults.
    if (std::string(gameObject.GetName()) != "Drawn")
        return false;
    bounds = AABB(Vector3f(0, 1, 0), Vector3f(0.5f, 1.0f, 2.0f));
    return true;
}
const PhysicsHooks kFakeRendererHooks = {&FakeRendererBounds, nullptr};
} // namespace

TEST_F(ColliderTest, NewPrimitiveCollidersFitWhatTheirGameObjectDraws)
{
    SetPhysicsHooks(&kFakeRendererHooks);
    GameObject& drawn = NewObject("Drawn", Vector3f::zero);
    BoxCollider& box = Add<BoxCollider>(drawn);
    box.ResetFromSiblings();
    // Extents are half sizes, so the box doubles them: 2 x (0.5, 1, 2) = (1, 2, 4). The kit takes
    // half extents, so its shape gets the original (0.5, 1, 2) back.
    EXPECT_EQ(box.GetSize(), Vector3f(1, 2, 4));
    EXPECT_EQ(box.GetCenter(), Vector3f(0, 1, 0));
    EXPECT_EQ(m_Kit.GetBoxDimensions(box.GetShapeIfExists()), Vector3f(0.5f, 1.0f, 2.0f));
    SphereCollider& sphere = Add<SphereCollider>(drawn);
    sphere.ResetFromSiblings();
    // The sphere takes the largest extent, max(0.5, 1, 2) = 2, so it reaches as far as the longest
    // side of the drawn box.
    EXPECT_EQ(sphere.GetRadius(), 2.0f);
    CapsuleCollider& capsule = Add<CapsuleCollider>(drawn);
    capsule.ResetFromSiblings();
    // The radius comes from the horizontal extents, where Z with 2 is larger than X with 0.5. The
    // height is twice the Y extent, 2 x 1 = 2.
    EXPECT_EQ(capsule.GetRadius(), 2.0f);
    EXPECT_EQ(capsule.GetHeight(), 2.0f);
    EXPECT_EQ(capsule.GetCenter(), Vector3f(0, 1, 0));

    // Nothing drawn: the plain defaults.
    GameObject& bare = NewObject("Bare", Vector3f::zero);
    CapsuleCollider& plain = Add<CapsuleCollider>(bare);
    // A height other than the default is set first, so the check shows that the reset really
    // writes the value.
    plain.SetHeight(7.0f);
    plain.ResetFromSiblings();
    EXPECT_EQ(plain.GetHeight(), 1.0f);
    EXPECT_EQ(plain.GetRadius(), 0.5f);
    // The hooks are set globally, outside the fixture, so they are taken away again before another
    // test could meet the fake bounds.
    SetPhysicsHooks(nullptr);
}

namespace
{
class BulletColliderTest : public PhysicsBulletTest
{
};
} // namespace

TEST_F(BulletColliderTest, ColliderRaycastHitsItsOwnShapeOnly)
{
    GameObject& wall = NewObject("Wall", Vector3f(0, 0, 10));
    BoxCollider& box = Add<BoxCollider>(wall);
    box.SetSize(Vector3f(4, 4, 2));
    // This box stands between the ray's origin and the wall. A ray through the whole scene would
    // meet it first, but a ray test on one collider has to look past it.
    GameObject& other = NewObject("Other", Vector3f(0, 0, 5));
    Add<BoxCollider>(other);

    RaycastHit hit;
    const Ray ray(Vector3f::zero, Vector3f(0, 0, 1));
    ASSERT_TRUE(box.Raycast(ray, 100.0f, hit));
    // The wall is 2 deep around z = 10, so its front face is at 9. The normal there points back
    // along the ray, to -Z.
    EXPECT_NEAR(hit.distance, 9.0f, 1e-3f);
    EXPECT_NEAR(hit.point.z, 9.0f, 1e-3f);
    EXPECT_NEAR(hit.normal.z, -1.0f, 1e-3f);
    EXPECT_EQ(hit.collider, &box);

    // The limit of 8.5 ends the ray before the face at 9. An infinite limit is also allowed and
    // must neither miss nor upset the computation.
    EXPECT_FALSE(box.Raycast(ray, 8.5f, hit));
    EXPECT_TRUE(box.Raycast(ray, std::numeric_limits<float>::infinity(), hit));
    EXPECT_FALSE(box.Raycast(Ray(Vector3f::zero, Vector3f(0, 1, 0)), 100.0f, hit));
}

TEST_F(BulletColliderTest, TriggerShapeLetsABodyFallThroughAndReportsIt)
{
    GameObject& zone = NewObject("Zone", Vector3f(0, 0, 0));
    BoxCollider& box = Add<BoxCollider>(zone);
    box.SetSize(Vector3f(4, 1, 4));
    box.SetIsTrigger(true);
    EXPECT_EQ(m_Kit->GetShapeFlags(box.GetShapeIfExists()) & kPhysKitTriggerEnable, UInt32(kPhysKitTriggerEnable));
    PhysicsListener& listener = Add<PhysicsListener>(zone);

    GameObject& ball = NewObject("Ball", Vector3f(0, 2, 0));
    // The sphere is added before the body and first has a static actor. Adding the Rigidbody moves
    // it over, and only then can the ball fall.
    Add<SphereCollider>(ball).SetRadius(0.25f);
    Rigidbody& body = Add<Rigidbody>(ball);
    for (int step = 0; step < 60; ++step)
        PhysicsSimulate();
    // The zone reaches down to y = -0.5. With the centre below -1 the ball of radius 0.25 is
    // wholly beneath it, so the trigger did not hold it up.
    EXPECT_LT(body.GetPosition().y, -1.0f);
    ASSERT_FALSE(listener.heard.empty());
    EXPECT_EQ(listener.heard.front().message, "OnTriggerEnter");
    EXPECT_EQ(listener.heard.front().other, "Ball");
}
