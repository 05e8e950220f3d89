#pragma once
// What the physics benchmarks share: on the engine's side, the classes of game objects with colliders and bodies, the
// rigid-body kit installed for them, message handling and a time manager in its slot, and the objects a benchmark
// builds, destroyed with the rest when it ends.

#include "Benchmarks/Support/BenchmarkClock.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/Bullet/BulletPhysKit.h"
#include "Runtime/Dynamics/CapsuleCollider.h"
#include "Runtime/Dynamics/ConstantForce.h"
#include "Runtime/Dynamics/PhysKit.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/PhysicsSimulation.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/NamedObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Testing/TestClassRegistry.h"
#include "Testing/TestGameObject.h"

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <initializer_list>
#include <memory>
#include <vector>

template <class T> T& AddTo(GameObject& gameObject)
{
    T* component = NewResetObject<T>();
    gameObject.AttachComponent(*component);
    return *component;
}

// A benchmark's scene derives from it, registering its own classes beside these and filling `objects`.
struct PhysicsBenchmarkScene
{
    std::unique_ptr<PhysKit> kit{CreateBulletPhysKit()};
    TimeManager* time = nullptr;
    std::vector<GameObject*> objects;

    explicit PhysicsBenchmarkScene(std::initializer_list<RegisterClassFunction> moreClasses = {})
    {
        StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_NamedObject, &RegisterClass_GameObject,
                                &RegisterClass_Component, &RegisterClass_Transform, &RegisterClass_Behaviour,
                                &RegisterClass_GameManager, &RegisterClass_GlobalGameManager,
                                &RegisterClass_TimeManager, &RegisterClass_PhysicsManager,
                                &RegisterClass_PhysicMaterial, &RegisterClass_Collider, &RegisterClass_BoxCollider,
                                &RegisterClass_SphereCollider, &RegisterClass_CapsuleCollider, &RegisterClass_Rigidbody,
                                &RegisterClass_ConstantForce},
                               [moreClasses]
                               {
                                   for (RegisterClassFunction registerClass : moreClasses)
                                       registerClass();
                               });
        SetPhysKit(kit.get());
        StartTestMessageHandling();
        time = NewResetObject<TimeManager>();
        SetManagerSlot(kTimeManagerSlot, time);
    }
    ~PhysicsBenchmarkScene()
    {
        DestroyObjects();
        SetManagerSlot(kTimeManagerSlot, nullptr);
        DestroyObjectInstance(time);
        ClearPhysicsSimulationState();
        CleanupAllClassRecords();
        UninstallPhysicsReports();
        SetPhysKit(nullptr);
    }
    // For a derived scene whose managers must outlive its objects.
    void DestroyObjects()
    {
        for (GameObject* object : objects)
            DestroyObjectImmediately(object);
        objects.clear();
    }
};

// The rigid-body library's world that the benchmarks compare the engine with: dynamic tree broadphase and the
// sequential-impulse solver, as the kit builds its scene.
struct DirectBulletWorld
{
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
};

// Per benchmark run: `steps` of the engine's physics step on a fresh EngineScene, then as many of the library's own
// steps of `step` seconds on a fresh DirectScene (which holds `world`), each timed apart from its scene's making.
// Reports both in milliseconds per run and "ratio", the direct time over the engine's.
template <class EngineScene, class DirectScene>
void TimeEngineStepsAgainstDirect(benchmark::State& state, int steps, float step)
{
    double engineSeconds = 0, directSeconds = 0;
    for (auto _ : state)
    {
        {
            EngineScene scene;
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < steps; ++i)
                PhysicsSimulate();
            engineSeconds += SecondsSince(start);
        }
        {
            DirectScene scene;
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < steps; ++i)
                scene.world.stepSimulation(step, 0);
            directSeconds += SecondsSince(start);
        }
    }
    const double runs = double(state.iterations());
    state.counters["engine_ms"] = engineSeconds * 1e3 / runs;
    state.counters["direct_ms"] = directSeconds * 1e3 / runs;
    state.counters["ratio"] = directSeconds / engineSeconds;
}
