// Joints and character controllers through the engine next to the rigid-body library driven directly.
//
// Ragdolls: 100 ragdolls of 11 boxes held by 10 ragdoll joints each fall onto a ground slab for 300 fixed steps of
// 0.02 s, through the engine (game objects with box colliders, rigid bodies and character joints, stepped by the
// fixed step with its pose write-back) and in the library directly (the same boxes, masses and six-axis spring
// constraints with the same limits). Controllers: 1,000 character controllers each make one move per frame for 20
// frames, next to the same number of bare capsule sweeps in the library. "ratio" is the direct run's time over the
// engine's: 1 means the engine adds nothing.

#include "Benchmarks/PhysicsBenchmarkSupport.h"
#include "Benchmarks/Support/BenchmarkClock.h"
#include "Runtime/Dynamics/CharacterController.h"
#include "Runtime/Dynamics/CharacterJoint.h"
#include "Runtime/Dynamics/Joint.h"

#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
// Builds the same workload twice, once from engine objects and once from bare library objects, and
// times both in one benchmark. For ragdolls, kParts and RagdollOrigin feed both scene types, so a
// change to either moves both sides together, while limits, friction and solver settings are
// written out only in the direct scene. For controllers, ControllerPosition and kMove play that
// shared role, and each side is built and torn down in its own block so that only the moves are
// timed.
constexpr int kRagdollsPerSide = 10; // 10 x 10 ragdolls
constexpr int kSteps = 300;
constexpr float kStep = 0.02f;
constexpr float kSpacing = 3.0f;
const Vector3f kGroundSize(60, 1, 60);
constexpr float kDegree = 3.1415927f / 180.0f;

// One ragdoll part: where it sits relative to the ragdoll's origin, its half size, its parent part (-1 for none) and
// the joint point relative to the origin.
struct Part
{
    Vector3f offset;
    Vector3f half;
    int parent;
    Vector3f joint;
};
// A parent must stand before its children, because both scenes look up the parent's body while
// they build the child: entry 5, a lower arm, names entry 3. The pelvis has no parent, so its
// joint point is never read.
const Part kParts[11] = {
    {{0, 1.0f, 0}, {0.2f, 0.1f, 0.1f}, -1, {}},                        // pelvis
    {{0, 1.4f, 0}, {0.2f, 0.25f, 0.1f}, 0, {0, 1.1f, 0}},              // torso
    {{0, 1.85f, 0}, {0.1f, 0.1f, 0.1f}, 1, {0, 1.7f, 0}},              // head
    {{-0.4f, 1.55f, 0}, {0.15f, 0.05f, 0.05f}, 1, {-0.25f, 1.55f, 0}}, // upper arms
    {{0.4f, 1.55f, 0}, {0.15f, 0.05f, 0.05f}, 1, {0.25f, 1.55f, 0}},
    {{-0.75f, 1.55f, 0}, {0.15f, 0.05f, 0.05f}, 3, {-0.58f, 1.55f, 0}}, // lower arms
    {{0.75f, 1.55f, 0}, {0.15f, 0.05f, 0.05f}, 4, {0.58f, 1.55f, 0}},
    {{-0.1f, 0.7f, 0}, {0.06f, 0.18f, 0.06f}, 0, {-0.1f, 0.9f, 0}}, // thighs
    {{0.1f, 0.7f, 0}, {0.06f, 0.18f, 0.06f}, 0, {0.1f, 0.9f, 0}},
    {{-0.1f, 0.3f, 0}, {0.05f, 0.18f, 0.05f}, 7, {-0.1f, 0.5f, 0}}, // shins
    {{0.1f, 0.3f, 0}, {0.05f, 0.18f, 0.05f}, 8, {0.1f, 0.5f, 0}},
};

// Centres the grid on the ground: the offset is -0.5 * 3 * 9 = -13.5, so origins run from -13.5 to
// 13.5 on a slab that reaches 30 each way. At height 2 the lowest shin starts 2.12 above the
// slab's top.
Vector3f RagdollOrigin(int i, int j)
{
    const float offset = -0.5f * kSpacing * float(kRagdollsPerSide - 1);
    return Vector3f(offset + kSpacing * float(i), 2.0f, offset + kSpacing * float(j));
}

GameObject& NewObject(const char* name, const Vector3f& position, const Vector3f& scale = Vector3f(1, 1, 1))
{
    GameObject* gameObject = NewTestGameObject(name, false);
    Transform* transform = NewResetObject<Transform>();
    gameObject->AttachComponent(*transform);
    transform->SetPosition(position);
    transform->SetLocalScale(scale);
    // Activation comes last, when the transform is attached and already has its position and
    // scale.
    gameObject->MakeActive();
    return *gameObject;
}

// For components that need no settings between being added and being awakened. The ragdoll joints
// can't use it, since their anchor and connected body have to be set first.
template <class T> T& AddAwake(GameObject& gameObject)
{
    T& component = AddTo<T>(gameObject);
    component.AwakeObject(AwakeMode(kAwakeFromCode | kAwakeActivation));
    return component;
}

struct RagdollEngineScene : PhysicsBenchmarkScene
{
    RagdollEngineScene()
        : PhysicsBenchmarkScene(
              {&RegisterClass_Joint, &RegisterClass_CharacterJoint, &RegisterClass_CharacterController})
    {
        time->ChangeFixedTimestep(kStep);
        GameObject& ground = NewObject("Ground", Vector3f(0, -0.5f, 0));
        AddTo<BoxCollider>(ground).SetSize(kGroundSize);
        objects.push_back(&ground);
        for (int i = 0; i < kRagdollsPerSide; ++i)
            for (int j = 0; j < kRagdollsPerSide; ++j)
            {
                const Vector3f origin = RagdollOrigin(i, j);
                Rigidbody* bodies[11] = {};
                for (int p = 0; p < 11; ++p)
                {
                    const Part& part = kParts[p];
                    // The colliders below keep their default size, so a part's dimensions come
                    // from the scale alone: the torso's half size (0.2, 0.25, 0.1) becomes a scale
                    // of (0.4, 0.5, 0.2).
                    GameObject& piece = NewObject("Part", origin + part.offset, part.half * 2.0f);
                    AddTo<BoxCollider>(piece);
                    bodies[p] = &AddTo<Rigidbody>(piece);
                    objects.push_back(&piece);
                    if (part.parent < 0)
                        continue;
                    CharacterJoint& joint = AddTo<CharacterJoint>(piece);
                    // The joint point in the part's scaled local space.
                    const Vector3f local = part.joint - part.offset;
                    // Dividing by the full size undoes the part's scale. For the torso, 1.1 - 1.4
                    // = -0.3 over a height of 0.5 gives -0.6, just below the bottom face at -0.5.
                    // The z can be 0 because each part and its joint point share the same z.
                    joint.SetAnchor(Vector3f(local.x / (2 * part.half.x), local.y / (2 * part.half.y), 0));
                    joint.SetConnectedBody(bodies[part.parent]);
                    joint.AwakeObject(AwakeMode(kAwakeFromCode | kAwakeActivation));
                }
            }
    }
};

// The same ragdolls in the library: the ragdoll joint's defaults (twist -20..70, swing 40 and 0, linear locked) as
// six-axis spring constraints.
struct RagdollDirectScene : DirectBulletWorld
{
    btBoxShape groundShape{btVector3(0.5f * kGroundSize.x, 0.5f * kGroundSize.y, 0.5f * kGroundSize.z)};
    // One shape per entry of kParts, shared by all ragdolls. The library keeps raw pointers to
    // shapes, bodies, motion states and constraints, so they are held by unique_ptr: the vectors
    // can grow without moving the objects.
    std::vector<std::unique_ptr<btBoxShape>> shapes;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<btDefaultMotionState>> motions;
    std::vector<std::unique_ptr<btTypedConstraint>> constraints;

    RagdollDirectScene()
    {
        world.setGravity(btVector3(0, -9.81f, 0));
        world.getSolverInfo().m_numIterations = 6;
        // This is a global of the library, not a setting of this world. A body must stay below its
        // sleeping thresholds for more than 0.4 s, which is 20 steps of 0.02 s, before it may
        // sleep.
        gDeactivationTime = 0.4f;
        Add(groundShape, 0.0f, btVector3(0, -0.5f, 0));
        for (const Part& part : kParts)
            shapes.push_back(std::make_unique<btBoxShape>(btVector3(part.half.x, part.half.y, part.half.z)));
        for (int i = 0; i < kRagdollsPerSide; ++i)
            for (int j = 0; j < kRagdollsPerSide; ++j)
            {
                const Vector3f origin = RagdollOrigin(i, j);
                btRigidBody* made[11] = {};
                for (int p = 0; p < 11; ++p)
                {
                    const Part& part = kParts[p];
                    const Vector3f at = origin + part.offset;
                    made[p] = Add(*shapes[p], 1.0f, btVector3(at.x, at.y, at.z));
                    if (part.parent < 0)
                        continue;
                    const Part& parent = kParts[part.parent];
                    const btVector3 joint(part.joint.x, part.joint.y, part.joint.z);
                    // Both frames name the same point, each measured from its own body's centre
                    // and unscaled, unlike the engine's anchor. For the torso that is y = -0.3 in
                    // the child and 1.1 - 1.0 = 0.1 in the pelvis.
                    btTransform inChild(btQuaternion::getIdentity(),
                                        joint - btVector3(part.offset.x, part.offset.y, part.offset.z));
                    btTransform inParent(btQuaternion::getIdentity(),
                                         joint - btVector3(parent.offset.x, parent.offset.y, parent.offset.z));
                    auto c = std::make_unique<btGeneric6DofSpring2Constraint>(*made[part.parent], *made[p], inParent,
                                                                              inChild, RO_XYZ);
                    // Axes 0 to 2 are linear and 3 to 5 angular; equal lower and upper limits lock
                    // an axis.
                    for (int axis = 0; axis < 3; ++axis)
                        c->setLimit(axis, 0, 0);
                    // Limits are in radians, so -70 and 20 degrees become about -1.222 and 0.349.
                    // The interval is the mirror image of the twist range named above the struct.
                    c->setLimit(3, -70 * kDegree, 20 * kDegree);
                    c->setLimit(4, -40 * kDegree, 40 * kDegree);
                    c->setLimit(5, 0, 0);
                    // The second argument turns off collision between the two linked bodies; other
                    // pairs still collide.
                    world.addConstraint(c.get(), true);
                    constraints.push_back(std::move(c));
                }
            }
    }
    // Runs before the members are freed and before the base's world goes, so the world never holds
    // a pointer to a dead object. Constraints leave first because they refer to the bodies.
    ~RagdollDirectScene()
    {
        for (auto& constraint : constraints)
            world.removeConstraint(constraint.get());
        for (auto& body : bodies)
            world.removeRigidBody(body.get());
    }
    btRigidBody* Add(btCollisionShape& shape, float mass, const btVector3& position)
    {
        // Mass 0 makes a static body, which is how the ground is added. A body with mass needs its
        // real inertia, as the library treats zero inertia as unable to rotate.
        btVector3 inertia(0, 0, 0);
        if (mass > 0)
            shape.calculateLocalInertia(mass, inertia);
        // The body takes its starting pose from this motion state, so the position isn't set
        // again.
        motions.push_back(std::make_unique<btDefaultMotionState>(btTransform(btQuaternion::getIdentity(), position)));
        btRigidBody::btRigidBodyConstructionInfo info(mass, motions.back().get(), &shape, inertia);
        info.m_friction = 0.6f;
        info.m_linearSleepingThreshold = 0.15f;
        info.m_angularSleepingThreshold = 0.14f;
        bodies.push_back(std::make_unique<btRigidBody>(info));
        world.addRigidBody(bodies.back().get());
        return bodies.back().get();
    }
};

void BM_RagdollsEngineAgainstDirect(benchmark::State& state)
{
    TimeEngineStepsAgainstDirect<RagdollEngineScene, RagdollDirectScene>(state, kSteps, kStep);
}
BENCHMARK(BM_RagdollsEngineAgainstDirect)->Unit(benchmark::kMillisecond)->Iterations(2);

constexpr int kControllersPerSide = 32; // about 1,000 controllers
constexpr int kFrames = 20;
const Vector3f kMove(0.05f, -0.02f, 0.03f);

// The grid runs from -40 to 37.5, inside the slab's 50 each way. The direct capsule is 2.0 tall in
// all, so at 1.1 its lower end starts 0.1 above the ground; at 0.02 down per frame it arrives
// after about five of the 20 frames.
Vector3f ControllerPosition(int i, int j)
{
    return Vector3f(-40.0f + 2.5f * float(i), 1.1f, -40.0f + 2.5f * float(j));
}

void BM_ControllerMovesAgainstSweeps(benchmark::State& state)
{
    double engineSeconds = 0, directSeconds = 0;
    const int count = kControllersPerSide * kControllersPerSide;
    for (auto _ : state)
    {
        {
            PhysicsBenchmarkScene scene({&RegisterClass_CharacterController});
            GameObject& ground = NewObject("Ground", Vector3f(0, -0.5f, 0));
            AddTo<BoxCollider>(ground).SetSize(Vector3f(100, 1, 100));
            scene.objects.push_back(&ground);
            std::vector<CharacterController*> controllers;
            for (int i = 0; i < kControllersPerSide; ++i)
                for (int j = 0; j < kControllersPerSide; ++j)
                {
                    GameObject& walker = NewObject("Walker", ControllerPosition(i, j));
                    controllers.push_back(&AddAwake<CharacterController>(walker));
                    scene.objects.push_back(&walker);
                }
            const auto start = std::chrono::steady_clock::now();
            for (int frame = 0; frame < kFrames; ++frame)
                for (CharacterController* controller : controllers)
                    controller->Move(kMove);
            engineSeconds += SecondsSince(start);
        }
        {
            // Only the slab enters this world. The walkers are bare positions, so a sweep can't
            // hit another walker.
            DirectBulletWorld direct;
            btBoxShape groundShape(btVector3(50, 0.5f, 50));
            btCollisionObject groundObject;
            groundObject.setCollisionShape(&groundShape);
            groundObject.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, -0.5f, 0)));
            direct.world.addCollisionObject(&groundObject);
            btCapsuleShape capsule(0.3f, 1.4f);
            std::vector<btVector3> positions;
            for (int i = 0; i < kControllersPerSide; ++i)
                for (int j = 0; j < kControllersPerSide; ++j)
                {
                    const Vector3f p = ControllerPosition(i, j);
                    positions.emplace_back(p.x, p.y, p.z);
                }
            direct.world.updateAabbs();
            const btVector3 move(kMove.x, kMove.y, kMove.z);
            const auto start = std::chrono::steady_clock::now();
            for (int frame = 0; frame < kFrames; ++frame)
                for (btVector3& position : positions)
                {
                    const btTransform from(btQuaternion::getIdentity(), position);
                    const btTransform to(btQuaternion::getIdentity(), position + move);
                    btCollisionWorld::ClosestConvexResultCallback hit(from.getOrigin(), to.getOrigin());
                    direct.world.convexSweepTest(&capsule, from, to, hit);
                    // A hit cuts the whole move, sideways part included, with no sliding along the
                    // ground: a fraction of 0.25 advances x by 0.0125 instead of 0.05.
                    position += move * (hit.hasHit() ? hit.m_closestHitFraction : btScalar(1));
                }
            directSeconds += SecondsSince(start);
            // The object is declared after the world and so destroyed before it; it has to be
            // taken out first.
            direct.world.removeCollisionObject(&groundObject);
        }
    }
    const double runs = double(state.iterations());
    state.counters["controllers"] = count;
    // Averages over iterations and frames: 2 iterations of 20 frames divide the total by 40.
    state.counters["engine_ms_per_frame"] = engineSeconds * 1e3 / runs / kFrames;
    state.counters["direct_ms_per_frame"] = directSeconds * 1e3 / runs / kFrames;
    state.counters["ratio"] = directSeconds / engineSeconds;
}
BENCHMARK(BM_ControllerMovesAgainstSweeps)->Unit(benchmark::kMillisecond)->Iterations(2);
} // namespace

BENCHMARK_MAIN();
