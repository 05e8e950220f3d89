// 1,000 boxes falling onto a ground slab for 300 fixed steps of 0.02 s, twice over: through the engine (game objects
// with Transforms, box colliders, rigid bodies and a component that hears "OnCollisionEnter", stepped by the fixed
// step with its contact queue, message delivery and pose write-back) and in the rigid-body library directly (the
// same world: dynamic tree broadphase, sequential-impulse solver, the same shapes, masses, friction, solver
// iterations, sleep thresholds and sleep delay, and the same step). "ratio" is the
// direct run's time over the engine's: 1 means the engine adds nothing, 0.7 that it costs 1/0.7 of the direct time.

#include "Benchmarks/PhysicsBenchmarkSupport.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace
{
constexpr int kBoxesPerSide = 10; // 10 x 10 x 10 boxes
constexpr int kSteps = 300;
constexpr float kStep = 0.02f;
constexpr float kSpacing = 1.5f;
constexpr float kLowest = 2.0f;
const Vector3f kGroundSize(40, 1, 40);

using Clock = std::chrono::steady_clock;

Vector3f BoxPosition(int i, int j, int k)
{
    const float offset = -0.5f * kSpacing * float(kBoxesPerSide - 1);
    return Vector3f(offset + kSpacing * float(i), kLowest + kSpacing * float(j), offset + kSpacing * float(k));
}

// Hears the boxes' landings, as a game's script would.
class LandingCounter : public Component
{
    TAVIX_DECLARE_OBJECT_CLASS(LandingCounter, Component, 1221)
public:
    LandingCounter(MemLabel label, SInt32 creationMode) : Component(label, creationMode) {}
    SInt32 MessageMask() override { return 2; }
    static void InitializeClass()
    {
        AddClassMessageHandler(
            kClassID, kOnCollisionEnter, [](Object*, int, MessageArgument*) { ++s_Landings; },
            MessageIdentifier::kCollisionParameter);
    }
    static inline long s_Landings = 0;

protected:
    ~LandingCounter() override = default;
};
TAVIX_IMPLEMENT_OBJECT_CLASS_WITH_HOOKS(LandingCounter, kConcreteClass, &LandingCounter::InitializeClass, nullptr)

GameObject& NewBodyObject(const char* name, const Vector3f& position)
{
    GameObject* gameObject = NewTestGameObject(name, false);
    Transform* transform = NewResetObject<Transform>();
    gameObject->AttachComponent(*transform);
    transform->SetPosition(position);
    gameObject->MakeActive();
    return *gameObject;
}

// The engine's scene: the classes, the kit with its scenes, the ground and the boxes.
struct EngineScene : PhysicsBenchmarkScene
{
    EngineScene() : PhysicsBenchmarkScene({&RegisterClass_LandingCounter})
    {
        time->ChangeFixedTimestep(kStep);

        GameObject& ground = NewBodyObject("Ground", Vector3f(0, -0.5f, 0));
        AddTo<BoxCollider>(ground).SetSize(kGroundSize);
        objects.push_back(&ground);
        for (int i = 0; i < kBoxesPerSide; ++i)
            for (int j = 0; j < kBoxesPerSide; ++j)
                for (int k = 0; k < kBoxesPerSide; ++k)
                {
                    GameObject& box = NewBodyObject("Box", BoxPosition(i, j, k));
                    AddTo<BoxCollider>(box);
                    AddTo<Rigidbody>(box);
                    AddTo<LandingCounter>(box);
                    objects.push_back(&box);
                }
    }
};

// The same world in the library directly.
struct DirectScene : DirectBulletWorld
{
    btBoxShape groundShape{btVector3(0.5f * kGroundSize.x, 0.5f * kGroundSize.y, 0.5f * kGroundSize.z)};
    btBoxShape boxShape{btVector3(0.5f, 0.5f, 0.5f)};
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<btDefaultMotionState>> motions;

    DirectScene()
    {
        world.setGravity(btVector3(0, -9.81f, 0));
        // As the engine's defaults have it: six solver iterations, sleep below 0.15 units/s and 0.14 rad/s after
        // 0.4 s (20 steps of 0.02 s), friction 0.6 and no bounce.
        world.getSolverInfo().m_numIterations = 6;
        gDeactivationTime = 0.4f;
        Add(groundShape, 0.0f, btVector3(0, -0.5f, 0));
        for (int i = 0; i < kBoxesPerSide; ++i)
            for (int j = 0; j < kBoxesPerSide; ++j)
                for (int k = 0; k < kBoxesPerSide; ++k)
                {
                    const Vector3f p = BoxPosition(i, j, k);
                    Add(boxShape, 1.0f, btVector3(p.x, p.y, p.z));
                }
    }
    ~DirectScene()
    {
        for (auto& body : bodies)
            world.removeRigidBody(body.get());
    }
    void Add(btCollisionShape& shape, float mass, const btVector3& position)
    {
        btVector3 inertia(0, 0, 0);
        if (mass > 0)
            shape.calculateLocalInertia(mass, inertia);
        motions.push_back(std::make_unique<btDefaultMotionState>(btTransform(btQuaternion::getIdentity(), position)));
        btRigidBody::btRigidBodyConstructionInfo info(mass, motions.back().get(), &shape, inertia);
        info.m_friction = 0.6f;
        info.m_restitution = 0.0f;
        info.m_linearSleepingThreshold = 0.15f;
        info.m_angularSleepingThreshold = 0.14f;
        bodies.push_back(std::make_unique<btRigidBody>(info));
        world.addRigidBody(bodies.back().get());
    }
};

void BM_FallingBoxesEngineAgainstDirect(benchmark::State& state)
{
    double engineSeconds = 0, directSeconds = 0;
    long landings = 0;
    float engineRest = 0, directRest = 0;
    for (auto _ : state)
    {
        {
            EngineScene scene;
            LandingCounter::s_Landings = 0;
            const Clock::time_point start = Clock::now();
            for (int step = 0; step < kSteps; ++step)
                PhysicsSimulate();
            engineSeconds += std::chrono::duration<double>(Clock::now() - start).count();
            landings += LandingCounter::s_Landings;
            engineRest = scene.objects[1]->FindComponent<Transform>()->GetPosition().y;
        }
        {
            DirectScene scene;
            const Clock::time_point start = Clock::now();
            for (int step = 0; step < kSteps; ++step)
                scene.world.stepSimulation(kStep, 0);
            directSeconds += std::chrono::duration<double>(Clock::now() - start).count();
            directRest = float(scene.bodies[1]->getWorldTransform().getOrigin().y());
        }
    }
    const double runs = double(state.iterations());
    state.counters["engine_ms"] = engineSeconds * 1e3 / runs;
    state.counters["direct_ms"] = directSeconds * 1e3 / runs;
    state.counters["ratio"] = directSeconds / engineSeconds;
    state.counters["landings"] = double(landings) / runs;
    // Where the first box came to rest in each run (both near 0.5 when the two worlds agree).
    state.counters["engine_rest_y"] = engineRest;
    state.counters["direct_rest_y"] = directRest;
}
BENCHMARK(BM_FallingBoxesEngineAgainstDirect)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace

BENCHMARK_MAIN();
