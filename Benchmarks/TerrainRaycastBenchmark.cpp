// 100,000 downward closest-hit ray casts onto a 513 x 513 terrain of rolling hills, twice over: through the engine
// (the physics manager's Raycast into the kit's scene, where a terrain collider holds the height-field shape) and
// in the rigid-body library directly (its height field of the same samples, scales and diagonal split, and the
// library's closest-hit callback). "ratio" is the direct run's time over the engine's: 1 means the engine adds
// nothing. "engine_mean_height" and "direct_mean_height" are the mean heights hit: equal when both agree.

#include "Benchmarks/PhysicsBenchmarkSupport.h"
#include "Runtime/Dynamics/RaycastHit.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Terrain/TerrainCollider.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Tools/DataForge/ForgeTerrain.h"

#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace
{
// Rays cast per side in each iteration; both sides use the same origins.
constexpr int kRays = 100000;
// Horizontal extent on x and z. 513 samples a side leave 512 intervals, so neighbouring samples
// lie one unit apart.
constexpr float kSide = 512.0f;
constexpr float kHeight = 60.0f;

using Clock = std::chrono::steady_clock;

// A fixed-seed linear congruential generator, so the origins repeat from run to run.
struct Random
{
    UInt32 state = 4242u;
    float Next() // 0..1
    {
        // Unsigned overflow is the modulus here. Dropping the low 8 bits leaves 24, which a float
        // holds exactly, so the result can reach 0 but stays below 1.
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1u << 24);
    }
};

struct EngineScene : PhysicsBenchmarkScene
{
    PhysicsManager* manager = nullptr;
    TerrainData* data = nullptr;

    EngineScene()
        : PhysicsBenchmarkScene({&RegisterClass_Texture2D, &RegisterClass_TerrainData, &RegisterClass_TerrainCollider})
    {
        // The manager goes into its slot and is awakened before the terrain object is made.
        manager = NewResetObject<PhysicsManager>();
        SetManagerSlot(kPhysicsManagerSlot, manager);
        manager->AwakeObject(kAwakeFromCode);
        TerrainForge hills;
        hills.resolution = 513;
        hills.size = Vector3f(kSide, kHeight, kSide);
        hills.noisePeriod = 96.0f;
        hills.octaves = 4;
        data = ForgeTerrainData(hills);
        GameObject* terrain = NewTestGameObject("Terrain", false);
        terrain->AttachComponent(*NewResetObject<Transform>());
        // The collider receives its height data before MakeActive, so it is complete when the
        // object becomes active.
        AddTo<TerrainCollider>(*terrain).SetTerrainData(data);
        terrain->MakeActive();
        objects.push_back(terrain);
    }
    // Teardown runs from user to used: the objects go before the terrain data their collider
    // refers to, and the slot is cleared before the manager is destroyed so that it never holds a
    // dead pointer.
    ~EngineScene()
    {
        DestroyObjects();
        DestroyObjectImmediately(data);
        SetManagerSlot(kPhysicsManagerSlot, nullptr);
        DestroyObjectInstance(manager);
    }
};

// The same samples in the library's own height field.
struct DirectScene : DirectBulletWorld
{
    // The shape keeps a pointer into this buffer instead of copying it. Declared before the shape,
    // the buffer is destroyed after it; it must not be resized once the shape exists.
    std::vector<short> heights;
    std::unique_ptr<btHeightfieldTerrainShape> shape;
    btCollisionObject object;

    explicit DirectScene(const Heightmap& heightmap)
    {
        const int side = heightmap.GetWidth();
        heights.resize(std::size_t(side) * side);
        // Samples are stored row by row with x running fastest, the layout the library reads for a
        // height field whose up axis is y.
        for (int x = 0; x < side; ++x)
            for (int y = 0; y < side; ++y)
                heights[std::size_t(y) * side + x] = heightmap.GetRawHeight(x, y);
        // The library centres the shape on the middle of its height range. The symmetric limits
        // put that middle at 0, so no vertical offset is needed. The final true picks the quad
        // diagonal, which decides the height hit inside a quad that is not flat.
        shape = std::make_unique<btHeightfieldTerrainShape>(side, side, heights.data(), btScalar(1), btScalar(-32767),
                                                            btScalar(32767), 1, true);
        const Vector3f scale = heightmap.GetScale();
        // Raw heights are whole numbers, so the vertical scale is divided down: a raw 32766
        // becomes scale.y, and 16383 half of it.
        shape->setLocalScaling(btVector3(scale.x, scale.y / 32766.0f, scale.z));
        object.setCollisionShape(shape.get());
        // The shape is centred on its origin, spanning -256 to 256, so moving it by 256 on x and z
        // makes it cover 0 to 512 like the ray origins.
        object.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(kSide / 2, 0, kSide / 2)));
        // Adding the object computes its bounding box for the broad phase, so scaling, shape and
        // transform must be set by now.
        world.addCollisionObject(&object);
    }
    // Runs before the members are destroyed, so the world lets go of the object while it and its
    // shape still exist.
    ~DirectScene() { world.removeCollisionObject(&object); }
};

void BM_TerrainRaycastEngineAgainstDirect(benchmark::State& state)
{
    std::vector<Vector3f> origins;
    Random random;
    // Origins are made once, outside the timed spans. They start at height 70, above the 60-unit
    // terrain, and 200 units downward reach -130, well below its base.
    for (int i = 0; i < kRays; ++i)
        origins.push_back(Vector3f(random.Next() * kSide, kHeight + 10.0f, random.Next() * kSide));
    double engineSeconds = 0, directSeconds = 0, engineSum = 0, directSum = 0;
    long engineHits = 0, directHits = 0;
    for (auto _ : state)
    {
        // Each iteration builds both scenes afresh, but the clocks start only after construction,
        // so the counters leave out setup that the benchmark's own reported time includes.
        EngineScene scene;
        {
            const Clock::time_point start = Clock::now();
            for (const Vector3f& origin : origins)
            {
                RaycastHit hit;
                if (scene.manager->Raycast(Ray(origin, Vector3f(0, -1, 0)), 200.0f, hit, 0xFFFFFFFFu))
                {
                    ++engineHits;
                    engineSum += hit.point.y;
                }
            }
            engineSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        }
        {
            // Copies its samples from the engine scene's height map, so both sides hold the same
            // surface.
            DirectScene direct(scene.data->GetHeightmap());
            const Clock::time_point start = Clock::now();
            for (const Vector3f& origin : origins)
            {
                const btVector3 from(origin.x, origin.y, origin.z);
                const btVector3 to = from + btVector3(0, -200.0f, 0);
                // The callback interpolates the hit point between its own end points, so these
                // must be the same two that are passed to rayTest.
                btCollisionWorld::ClosestRayResultCallback result(from, to);
                direct.world.rayTest(from, to, result);
                if (result.hasHit())
                {
                    ++directHits;
                    directSum += result.m_hitPointWorld.y();
                }
            }
            directSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        }
    }
    const double runs = double(state.iterations());
    state.counters["engine_ms"] = engineSeconds * 1e3 / runs;
    state.counters["direct_ms"] = directSeconds * 1e3 / runs;
    // For example, 20 ms direct against 25 ms through the engine gives 0.8.
    state.counters["ratio"] = directSeconds / engineSeconds;
    // Hits and heights add up over all iterations, so the mean needs no division by runs; without
    // a hit it reports 0 instead of dividing by zero.
    state.counters["engine_mean_height"] = engineHits > 0 ? engineSum / double(engineHits) : 0.0;
    state.counters["direct_mean_height"] = directHits > 0 ? directSum / double(directHits) : 0.0;
}
// The fixed count of 3 bounds the costly scene building and gives 300,000 rays per side.
BENCHMARK(BM_TerrainRaycastEngineAgainstDirect)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace

BENCHMARK_MAIN();
