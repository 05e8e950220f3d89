// A 64 x 64 cloth pinned at two corners, 300 fixed steps of 0.02 s, through the engine (an interactive cloth made from
// a grid mesh, attached to two small box colliders, stepped by the fixed step) next to the rigid-body library's own
// soft body of the same grid, anchored at the same corners and run with the same number of solver iterations.
// "ratio" is the soft body's time over the engine's: 1 or more means the engine's cloth is at least as fast.

#include "Benchmarks/PhysicsBenchmarkSupport.h"
#include "Runtime/Dynamics/Cloth.h"
#include "Runtime/Dynamics/InteractiveCloth.h"
#include "Runtime/Filters/Mesh/Mesh.h"

#include <BulletSoftBody/btDefaultSoftBodySolver.h>
#include <BulletSoftBody/btSoftBodyHelpers.h>
#include <BulletSoftBody/btSoftBodyRigidBodyCollisionConfiguration.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>
#include <benchmark/benchmark.h>

#include <vector>

namespace
{
constexpr int kGrid = 64;
constexpr float kSize = 6.0f;
constexpr float kHeight = 8.0f;
constexpr int kSteps = 300;
constexpr float kStep = 0.02f;
constexpr int kIterations = 5; // the kit cloth's default solver iterations

struct ClothEngineScene : PhysicsBenchmarkScene
{
    ClothEngineScene()
        : PhysicsBenchmarkScene({&RegisterClass_Mesh, &RegisterClass_Cloth, &RegisterClass_InteractiveCloth})
    {
        std::vector<Vector3f> positions, normals;
        std::vector<UInt16> indices;
        for (int z = 0; z < kGrid; z++)
            for (int x = 0; x < kGrid; x++)
            {
                positions.push_back(Vector3f(kSize * x / (kGrid - 1), 0.0f, kSize * z / (kGrid - 1)));
                normals.push_back(Vector3f(0, 1, 0));
            }
        for (int z = 0; z + 1 < kGrid; z++)
            for (int x = 0; x + 1 < kGrid; x++)
            {
                const UInt16 a = UInt16(z * kGrid + x), b = UInt16(a + 1), c = UInt16(a + kGrid), d = UInt16(c + 1);
                indices.insert(indices.end(), {a, c, b, b, c, d});
            }
        mesh = NewResetObject<Mesh>();
        mesh->SetVertices(positions.data(), int(positions.size()));
        mesh->SetNormals(normals.data(), int(normals.size()));
        mesh->SetIndices(indices.data(), int(indices.size()), 0, kMeshIndices16Bit);
        mesh->AwakeObject(kAwakeFromCode);

        GameObject& holder = NewObject("Cloth", Vector3f(0, kHeight, 0));
        InteractiveCloth& cloth = AddTo<InteractiveCloth>(holder);
        cloth.SetMesh(PPtr<Mesh>(mesh));
        for (float x : {0.0f, kSize})
        {
            GameObject& post = NewObject("Post", Vector3f(x, kHeight, 0));
            BoxCollider& box = AddTo<BoxCollider>(post);
            box.SetSize(Vector3f(0.05f, 0.05f, 0.05f));
            cloth.AttachToCollider(&box, false, false);
        }
    }
    ~ClothEngineScene()
    {
        DestroyObjects();
        DestroyObjectInstance(mesh);
    }
    GameObject& NewObject(const char* name, const Vector3f& position)
    {
        GameObject* gameObject = NewTestGameObject(name, false);
        Transform* transform = NewResetObject<Transform>();
        gameObject->AttachComponent(*transform);
        transform->SetPosition(position);
        gameObject->MakeActive();
        objects.push_back(gameObject);
        return *gameObject;
    }

    Mesh* mesh = nullptr;
};

// The library's soft body of the same grid: links of full stiffness, pinned (zero mass) at the same two corners.
struct ClothDirectScene
{
    btSoftBodyRigidBodyCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDefaultSoftBodySolver softSolver;
    btSoftRigidDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration, &softSolver};
    btSoftBody* cloth = nullptr;

    ClothDirectScene()
    {
        world.setGravity(btVector3(0, -9.81f, 0));
        world.getWorldInfo().m_gravity = btVector3(0, -9.81f, 0);
        world.getWorldInfo().m_sparsesdf.Initialize();
        // Corners 1 and 2 of the patch are pinned; the patch spans x 0..kSize, z 0..kSize at the height.
        cloth = btSoftBodyHelpers::CreatePatch(world.getWorldInfo(), btVector3(0, kHeight, 0),
                                               btVector3(kSize, kHeight, 0), btVector3(0, kHeight, kSize),
                                               btVector3(kSize, kHeight, kSize), kGrid, kGrid, 1 + 2, true);
        cloth->m_cfg.piterations = kIterations;
        cloth->m_materials[0]->m_kLST = 1.0f;
        cloth->setTotalMass(kSize * kSize);
        world.addSoftBody(cloth);
    }
    ~ClothDirectScene()
    {
        world.removeSoftBody(cloth);
        delete cloth;
    }
};

void BM_ClothEngineAgainstSoftBody(benchmark::State& state)
{
    TimeEngineStepsAgainstDirect<ClothEngineScene, ClothDirectScene>(state, kSteps, kStep);
}
BENCHMARK(BM_ClothEngineAgainstSoftBody)->Unit(benchmark::kMillisecond)->Iterations(2);
} // namespace

BENCHMARK_MAIN();
