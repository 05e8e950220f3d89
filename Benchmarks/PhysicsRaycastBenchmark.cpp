// 100,000 closest-hit ray casts into 1,000 mixed colliders (boxes, spheres and capsules on eight layers, some with
// bodies), twice over: through the engine (the physics manager's Raycast with a layer mask, as a script's
// Physics.Raycast reaches it, into the kit's scene of game objects with colliders) and in the rigid-body library
// directly (a world of the same shapes at the same places, each object's filter group its layer, the library's
// closest-hit callback with the same mask). "ratio" is the direct run's time over the engine's: 1 means the engine
// adds nothing, 0.8 that it costs 1/0.8 of the direct time. "engine_hits" and "direct_hits" count the rays that hit
// something: equal when both worlds agree.

#include "Benchmarks/PhysicsBenchmarkSupport.h"
#include "Runtime/Dynamics/RaycastHit.h"
#include "Runtime/Geometry/Ray.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr int kCollidersPerSide = 10; // 10 x 10 x 10 colliders
constexpr int kRays = 100000;
constexpr float kSpacing = 3.0f;
constexpr float kRayLength = 100.0f;
constexpr int kLayers = 8;
// Every layer but the last: the mask test is part of every query.
constexpr UInt32 kLayerMask = (1u << (kLayers - 1)) - 1u;

using Clock = std::chrono::steady_clock;

enum ColliderKind
{
    kBox,
    kSphere,
    kCapsule
};

// One collider of the grid: its kind, place, layer, and whether a (still) body carries it.
struct Placement
{
    ColliderKind kind;
    Vector3f position;
    int layer;
    bool body;
};

// A small deterministic generator, so both runs cast the same rays into the same scene.
struct Random
{
    UInt32 state = 12345u;
    float Next() // 0..1
    {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1u << 24);
    }
};

std::vector<Placement> MakePlacements()
{
    std::vector<Placement> placements;
    Random random;
    const float offset = -0.5f * kSpacing * float(kCollidersPerSide - 1);
    int n = 0;
    for (int i = 0; i < kCollidersPerSide; ++i)
        for (int j = 0; j < kCollidersPerSide; ++j)
            for (int k = 0; k < kCollidersPerSide; ++k, ++n)
            {
                const Vector3f jitter(random.Next() - 0.5f, random.Next() - 0.5f, random.Next() - 0.5f);
                placements.push_back({ColliderKind(n % 3),
                                      Vector3f(offset + kSpacing * float(i), offset + kSpacing * float(j),
                                               offset + kSpacing * float(k)) +
                                          jitter,
                                      n % kLayers, n % 5 == 0});
            }
    return placements;
}

// Rays from a shell around the grid towards points inside it.
std::vector<Ray> MakeRays()
{
    std::vector<Ray> rays;
    Random random;
    random.state = 777u;
    const float extent = 0.5f * kSpacing * float(kCollidersPerSide);
    for (int i = 0; i < kRays; ++i)
    {
        Vector3f origin(random.Next() * 2 - 1, random.Next() * 2 - 1, random.Next() * 2 - 1);
        origin = origin * (extent * 1.5f);
        const Vector3f target((random.Next() * 2 - 1) * extent, (random.Next() * 2 - 1) * extent,
                              (random.Next() * 2 - 1) * extent);
        Vector3f direction = target - origin;
        direction = direction * (1.0f / Magnitude(direction));
        rays.push_back(Ray(origin, direction));
    }
    return rays;
}

GameObject& NewColliderObject(const Placement& placement)
{
    GameObject* gameObject = NewTestGameObject("Collider", false);
    Transform* transform = NewResetObject<Transform>();
    gameObject->AttachComponent(*transform);
    transform->SetPosition(placement.position);
    gameObject->SetLayer(placement.layer);
    switch (placement.kind)
    {
    case kBox:
        AddTo<BoxCollider>(*gameObject);
        break;
    case kSphere:
        AddTo<SphereCollider>(*gameObject).SetRadius(0.5f);
        break;
    case kCapsule:
    {
        CapsuleCollider& capsule = AddTo<CapsuleCollider>(*gameObject);
        capsule.SetRadius(0.5f);
        capsule.SetHeight(2.0f);
        break;
    }
    }
    if (placement.body)
        AddTo<Rigidbody>(*gameObject).SetIsKinematic(true);
    gameObject->MakeActive();
    return *gameObject;
}

// The engine's scene: the classes, the kit with its scenes, the manager and the colliders.
struct EngineScene : PhysicsBenchmarkScene
{
    PhysicsManager* manager = nullptr;

    explicit EngineScene(const std::vector<Placement>& placements)
    {
        manager = NewResetObject<PhysicsManager>();
        SetManagerSlot(kPhysicsManagerSlot, manager);
        manager->AwakeObject(kAwakeFromCode);
        for (const Placement& placement : placements)
            objects.push_back(&NewColliderObject(placement));
    }
    ~EngineScene()
    {
        DestroyObjects();
        SetManagerSlot(kPhysicsManagerSlot, nullptr);
        DestroyObjectInstance(manager);
    }
};

// The same colliders in the library directly.
struct DirectScene : DirectBulletWorld
{
    btBoxShape boxShape{btVector3(0.5f, 0.5f, 0.5f)};
    btSphereShape sphereShape{0.5f};
    btCapsuleShape capsuleShape{0.5f, 1.0f};
    std::vector<std::unique_ptr<btCollisionObject>> objects;

    explicit DirectScene(const std::vector<Placement>& placements)
    {
        for (const Placement& placement : placements)
        {
            auto object = std::make_unique<btCollisionObject>();
            btCollisionShape* shape = placement.kind == kBox      ? static_cast<btCollisionShape*>(&boxShape)
                                      : placement.kind == kSphere ? static_cast<btCollisionShape*>(&sphereShape)
                                                                  : static_cast<btCollisionShape*>(&capsuleShape);
            object->setCollisionShape(shape);
            object->setWorldTransform(
                btTransform(btQuaternion::getIdentity(),
                            btVector3(placement.position.x, placement.position.y, placement.position.z)));
            world.addCollisionObject(object.get(), int(1u << placement.layer), -1);
            objects.push_back(std::move(object));
        }
    }
    ~DirectScene()
    {
        for (auto& object : objects)
            world.removeCollisionObject(object.get());
    }
};

void BM_RaycastEngineAgainstDirect(benchmark::State& state)
{
    const std::vector<Placement> placements = MakePlacements();
    const std::vector<Ray> rays = MakeRays();
    double engineSeconds = 0, directSeconds = 0;
    long engineHits = 0, directHits = 0;
    double engineDistance = 0, directDistance = 0;
    for (auto _ : state)
    {
        {
            EngineScene scene(placements);
            const Clock::time_point start = Clock::now();
            for (const Ray& ray : rays)
            {
                RaycastHit hit;
                if (scene.manager->Raycast(ray, kRayLength, hit, kLayerMask))
                {
                    ++engineHits;
                    engineDistance += hit.distance;
                }
            }
            engineSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        }
        {
            DirectScene scene(placements);
            const Clock::time_point start = Clock::now();
            for (const Ray& ray : rays)
            {
                const btVector3 from(ray.GetOrigin().x, ray.GetOrigin().y, ray.GetOrigin().z);
                const btVector3 to =
                    from + btVector3(ray.GetDirection().x, ray.GetDirection().y, ray.GetDirection().z) * kRayLength;
                btCollisionWorld::ClosestRayResultCallback result(from, to);
                result.m_collisionFilterMask = int(kLayerMask);
                scene.world.rayTest(from, to, result);
                if (result.hasHit())
                {
                    ++directHits;
                    directDistance += result.m_closestHitFraction * kRayLength;
                }
            }
            directSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        }
    }
    const double runs = double(state.iterations());
    state.counters["engine_ms"] = engineSeconds * 1e3 / runs;
    state.counters["direct_ms"] = directSeconds * 1e3 / runs;
    state.counters["ratio"] = directSeconds / engineSeconds;
    state.counters["engine_hits"] = double(engineHits) / runs;
    state.counters["direct_hits"] = double(directHits) / runs;
    // The mean distance of a hit in each run (equal when the two worlds agree).
    state.counters["engine_mean_distance"] = engineHits > 0 ? engineDistance / double(engineHits) : 0.0;
    state.counters["direct_mean_distance"] = directHits > 0 ? directDistance / double(directHits) : 0.0;
}
BENCHMARK(BM_RaycastEngineAgainstDirect)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace

BENCHMARK_MAIN();
