// The world particle collider against colliders in the rigid-body kit's scene: reflection, placement at the contact,
// energy loss, kill speed, the query length, the two messages and their order (also when a handler clears the
// particles or destroys the emitter), local-space emitters; and the bounds of what a game object draws.

#include "Runtime/Graphics/ParticleSystem/EllipsoidParticleEmitter.h"
#include "Runtime/Graphics/ParticleSystem/WorldParticleCollider.h"

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/Bullet/BulletPhysKit.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/PhysicsSimulation.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Renderer/MeshRenderer.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/NamedObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Testing/ObjectTestCleanup.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/StandInClasses.h"
#include "Testing/TestClassRegistry.h"
#include "Testing/TestGameObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Records "OnParticleCollision" with the other game object's name; on request clears the emitter's particles or
// destroys its game object from inside the message.
class CollisionListener : public StandIn<Component, 1260, "CollisionListener", kConcreteClass, CollisionListener>
{
public:
    using StandIn::StandIn;
    // One list is shared by all listeners and outlives each test, so SetUp, TearDown and the
    // message cases empty it. The order of its entries is the order in which the messages arrived.
    static std::vector<std::string>& Heard()
    {
        static std::vector<std::string> heard;
        return heard;
    }
    // Both flags start false, so a listener that is left alone just records. The one on the ground
    // relies on this.
    bool m_ClearParticles = false;
    bool m_DestroyGameObject = false;

    // Handed to StartTestMessageHandling in SetUp. Registering with the GameObject class ID as
    // argument type is what lets OnCollision cast its argument without a check.
    static void RegisterHandlers()
    {
        AddClassMessageHandler(kClassID, kOnParticleCollision, &OnCollision, kClassIDGameObject);
    }

private:
    static void OnCollision(Object* receiver, int, MessageArgument* argument)
    {
        auto* listener = static_cast<CollisionListener*>(receiver);
        auto* other = static_cast<GameObject*>(argument->GetReference());
        // Recorded before anything is cleared or destroyed, because both names are read from live
        // objects.
        Heard().push_back(std::string(listener->GetGameObject().GetName()) + " <- " + other->GetName());
        if (listener->m_ClearParticles)
            if (auto* emitter = listener->GetGameObject().FindComponent<ParticleEmitter>())
                emitter->ClearParticles();
        // This has to stay the last step: the listener is a component of the game object destroyed
        // here, so neither may be used afterwards.
        if (listener->m_DestroyGameObject)
            DestroyObjectImmediately(&listener->GetGameObject());
    }
};

// Compares each component with an absolute tolerance. A NaN in either vector makes the result
// false, so it fails the expectation.
bool Near(const Vector3f& a, const Vector3f& b, float epsilon = 1e-4f)
{
    return std::fabs(a.x - b.x) < epsilon && std::fabs(a.y - b.y) < epsilon && std::fabs(a.z - b.z) < epsilon;
}

ScriptParticle Moving(const Vector3f& position, const Vector3f& velocity, float size = 0.2f)
{
    return {position, velocity, size, 0.0f, 0.0f, 5.0f, 5.0f, ColorRGBA(1, 1, 1, 1)};
}

// A ground box whose top is at y = 0, in the kit's scene.
class WorldColliderTest : public ::testing::Test
{
protected:
    // Builds the scene from the bottom up: kit, classes, message handlers, managers, then the
    // ground. The classes have to be registered before NewResetObject makes objects of them.
    void SetUp() override
    {
        m_Kit.reset(CreateBulletPhysKit());
        // A fatal failure here ends SetUp and skips the test body, but TearDown still runs.
        ASSERT_NE(m_Kit, nullptr);
        StartTestClassRegistry({&RegisterClass_EditorExtension,
                                &RegisterClass_NamedObject,
                                &RegisterClass_GameObject,
                                &RegisterClass_Component,
                                &RegisterClass_Transform,
                                &RegisterClass_GameManager,
                                &RegisterClass_GlobalGameManager,
                                &RegisterClass_TimeManager,
                                &RegisterClass_PhysicsManager,
                                &RegisterClass_PhysicMaterial,
                                &RegisterClass_Collider,
                                &RegisterClass_BoxCollider,
                                &RegisterClass_Mesh,
                                &RegisterClass_MeshFilter,
                                &RegisterClass_Renderer,
                                &RegisterClass_MeshRenderer,
                                &RegisterClass_Material,
                                &RegisterClass_Shader,
                                &RegisterClass_ParticleEmitter,
                                &RegisterClass_EllipsoidParticleEmitter,
                                &RegisterClass_WorldParticleCollider,
                                &CollisionListener::Register});
        SetPhysKit(m_Kit.get());
        StartTestMessageHandling(&CollisionListener::RegisterHandlers);
        m_Time = NewResetObject<TimeManager>();
        SetManagerSlot(kTimeManagerSlot, m_Time);
        // WorldParticleCollider::Update returns at once when PhysicsManager::Instance() is null,
        // so without a manager no particle in these tests would hit anything.
        m_Physics = NewResetObject<PhysicsManager>();
        SetManagerSlot(kPhysicsManagerSlot, m_Physics);
        m_Physics->AwakeObject(kAwakeFromCode);
        // The centre at y -0.5 and the height of 1 set below put the top at -0.5 + 0.5 = 0. The 40
        // by 40 footprint reaches 20 to each side, well past the particles at x -5 to 5.
        m_Ground = &NewObject("Ground", Vector3f(0, -0.5f, 0));
        BoxCollider* box = NewResetObject<BoxCollider>();
        m_Ground->AttachComponent(*box);
        box->AwakeObject(AwakeMode(kAwakeFromCode | kAwakeActivation));
        box->SetSize(Vector3f(40, 1, 40));
        CollisionListener::Heard().clear();
    }
    // Takes the scene down before the kit is unset. The kit itself is freed later, with the
    // fixture, so it is still alive while the colliders and the simulation state go away.
    void TearDown() override
    {
        CollisionListener::Heard().clear();
        DestroyGameObjectsForTests();
        DestroyObjectsOfClassForTests(Object::kClassID);
        ClearPhysicsSimulationState();
        CleanupAllClassRecords();
        SetPhysKit(nullptr);
    }

    // The Transform is attached and placed before MakeActive, so the object is already at its
    // position when it becomes active.
    static GameObject& NewObject(const char* name, const Vector3f& position)
    {
        GameObject* gameObject = NewTestGameObject(name, false);
        Transform* transform = NewResetObject<Transform>();
        gameObject->AttachComponent(*transform);
        transform->SetPosition(position);
        gameObject->MakeActive();
        return *gameObject;
    }

    // An emitter that emits nothing itself, with a world collider, holding the particles.
    static EllipsoidParticleEmitter& NewEmitter(const std::vector<ScriptParticle>& particles,
                                                const Vector3f& position = Vector3f::zero)
    {
        GameObject& gameObject = NewObject("Sparks", position);
        auto* emitter = NewResetObject<EllipsoidParticleEmitter>();
        // With emission off, the particle counts in the tests depend on the particles passed in
        // and on those the collider removes.
        emitter->SetEmit(false);
        gameObject.AttachComponent(*emitter);
        gameObject.AttachComponent(*NewResetObject<WorldParticleCollider>());
        emitter->SetParticles(particles.data(), int(particles.size()));
        return *emitter;
    }
    // Dereferences the lookup without a check, so it is meant for emitters from NewEmitter, which
    // attaches the collider.
    static WorldParticleCollider& ColliderOf(ParticleEmitter& emitter)
    {
        return *emitter.GetGameObject().FindComponent<WorldParticleCollider>();
    }

    // The fixture owns the kit. The pointers below are plain references to objects that TearDown
    // destroys, and they must not be used after it.
    std::unique_ptr<PhysKit> m_Kit;
    TimeManager* m_Time = nullptr;
    PhysicsManager* m_Physics = nullptr;
    GameObject* m_Ground = nullptr;
};
} // namespace

// Positions are the ends of the step, since the collider casts back from them by velocity * 0.1.
// The first particle's centre stops at y 0.05, so the ray meets the ground just because it is
// lengthened by the radius of 0.1.
TEST_F(WorldColliderTest, HitsReflectPlaceAndLoseEnergy)
{
    // Falling at 10 per second: the 0.1 s step from y 1.05 down to 0.05 reaches the ground top at 0.
    EllipsoidParticleEmitter& emitter = NewEmitter({Moving(Vector3f(0, 0.05f, 0), Vector3f(3, -10, 0)),
                                                    // Above the ground by more than its radius at the end: no hit.
                                                    Moving(Vector3f(5, 0.2f, 0), Vector3f(0, -10, 0)),
                                                    // Ends just short of the ground, within its radius: a hit.
                                                    Moving(Vector3f(-5, 0.09f, 0), Vector3f(0, -10, 0))});
    WorldParticleCollider& collider = ColliderOf(emitter);
    // Bounce 0.5 turns (3, -10, 0) into (1.5, -5, 0). Its dot product with the normal (0, 1, 0) is
    // -5, so reflection adds 10 to y and gives (1.5, 5, 0).
    collider.m_BounceFactor = 0.5f;
    collider.m_CollisionEnergyLoss = 1.5f;
    emitter.UpdateParticleSystem(0.1f);
    const ParticleArray& p = emitter.GetParticles();
    // Stops the test when a particle was lost, as the lines below index all three.
    ASSERT_EQ(p.size(), 3u);
    // Reflected about the normal after the bounce factor; placed at the contact plus 0.51 sizes along the normal.
    EXPECT_TRUE(Near(p[0].velocity, Vector3f(1.5f, 5, 0)));
    // The step ran from (-0.3, 1.05) towards (0, 0.05): it meets y 0 at x 0.015.
    EXPECT_TRUE(Near(p[0].position, Vector3f(0.015f, 0.2f * 0.51f, 0)));
    // 5 - 1.5 = 3.5: the expected value has no room for the 0.1 s of the step, so the loss is the
    // sole change to the energy here.
    EXPECT_FLOAT_EQ(p[0].energy, 3.5f);
    // The ray starts at y 1.2 and is 1 + 0.1 long, so it ends at y 0.1 above the ground. The
    // unchanged position also shows that this update does not move the particles itself.
    EXPECT_TRUE(Near(p[1].position, Vector3f(5, 0.2f, 0)));
    EXPECT_TRUE(Near(p[1].velocity, Vector3f(0, -10, 0)));
    // This ray starts at y 1.09 and reaches 1.09 - 1.1 = -0.01, just through the surface.
    EXPECT_TRUE(Near(p[2].velocity, Vector3f(0, 5, 0)));
    EXPECT_NEAR(p[2].position.y, 0.102f, 1e-4f);
    // The hit particles' positions join the particle box.
    EXPECT_NEAR(emitter.GetInfo().particleBox.m_Min.x, -5.0f, 1e-4f);
}

// Runs one falling particle per case and checks whether it survives. The cases separate the two
// reasons for removal, speed and energy, from the early exit for tiny steps.
TEST_F(WorldColliderTest, KillSpeedEnergyAndTinySteps)
{
    struct Case
    {
        const char* what;
        float bounce, killVelocity, energyLoss;
        Vector3f velocity;
        std::size_t left;
    };
    // Speeds are compared as squares with a strict less-than. Bounce 0 leaves speed 0: 0 < 0.01
    // removes the particle, 0 < 0 does not. Bounce 0.5 leaves speed 5, and 25 < 36 removes it. An
    // energy of 5 - 5 = 0 counts as used up. In the last case the step is 0.00009 * 0.1 =
    // 0.000009, below the 0.00001 limit, so the particle stays although its kill speed and energy
    // loss would both remove it.
    const Case cases[] = {
        {"bounce 0 stops at the contact and dies with a kill speed", 0.0f, 0.1f, 0.0f, Vector3f(0, -10, 0), 0},
        {"bounce 0 without a kill speed stays, at rest", 0.0f, 0.0f, 0.0f, Vector3f(0, -10, 0), 1},
        {"slower than the kill speed after the bounce", 0.5f, 6.0f, 0.0f, Vector3f(0, -10, 0), 0},
        {"energy used up by the collision", 0.5f, 0.0f, 5.0f, Vector3f(0, -10, 0), 0},
        {"a step of 0.000009 is not tested", 0.5f, 100.0f, 100.0f, Vector3f(0, -0.00009f, 0), 1},
    };
    for (const Case& c : cases)
    {
        // A new emitter for each case keeps the settings apart. Earlier ones stay in the scene
        // until TearDown but are not updated again.
        EllipsoidParticleEmitter& emitter = NewEmitter({Moving(Vector3f(0, 0.05f, 0), c.velocity)});
        WorldParticleCollider& collider = ColliderOf(emitter);
        collider.m_BounceFactor = c.bounce;
        collider.m_MinKillVelocity = c.killVelocity;
        collider.m_CollisionEnergyLoss = c.energyLoss;
        emitter.UpdateParticleSystem(0.1f);
        EXPECT_EQ(emitter.GetParticles().size(), c.left) << c.what;
        // Narrows the check to the case that leaves a resting particle. The count comes first in
        // the condition, so index 0 is not read from an empty array.
        if (c.left == 1 && c.bounce == 0.0f)
        {
            EXPECT_TRUE(Near(emitter.GetParticles()[0].velocity, Vector3f::zero)) << c.what;
        }
    }
}

TEST_F(WorldColliderTest, MessagesGoOutAfterThePassInOrder)
{
    // Both particles hit the ground in the same step, which gives two collisions and up to four
    // messages.
    const std::vector<ScriptParticle> two = {Moving(Vector3f(0, 0.05f, 0), Vector3f(0, -10, 0)),
                                             Moving(Vector3f(2, 0.05f, 0), Vector3f(0, -10, 0))};
    // Attached once for all cases and left with its default flags, so the ground's end records and
    // changes nothing.
    m_Ground->AttachComponent(*NewResetObject<CollisionListener>());
    struct Case
    {
        const char* what;
        bool clear, destroy;
        std::vector<std::string> heard;
    };
    // Clearing the particles does not shorten the list, because the collisions were gathered
    // before the first message went out. Destroying the emitter's game object cuts it to one
    // entry: its ID no longer resolves, so the later messages are dropped, including those to the
    // ground, which would have named it as the other object.
    const Case cases[] = {
        {"both ends hear of each collision, the particles' game object first",
         false,
         false,
         {"Sparks <- Ground", "Ground <- Sparks", "Sparks <- Ground", "Ground <- Sparks"}},
        {"a handler that clears the particles",
         true,
         false,
         {"Sparks <- Ground", "Ground <- Sparks", "Sparks <- Ground", "Ground <- Sparks"}},
        {"a handler that destroys the emitter's game object", false, true, {"Sparks <- Ground"}},
    };
    for (const Case& c : cases)
    {
        CollisionListener::Heard().clear();
        EllipsoidParticleEmitter& emitter = NewEmitter(two);
        ColliderOf(emitter).m_SendCollisionMessage = true;
        auto* listener = NewResetObject<CollisionListener>();
        listener->m_ClearParticles = c.clear;
        listener->m_DestroyGameObject = c.destroy;
        emitter.GetGameObject().AttachComponent(*listener);
        // The ID is taken before the update because the reference may no longer be valid after it.
        // In the destroy case it is the one way left to ask about the emitter.
        const SInt32 id = emitter.GetInstanceID();
        emitter.UpdateParticleSystem(0.1f);
        EXPECT_EQ(CollisionListener::Heard(), c.heard) << c.what;
        // The emitter is gone in this case, so the loop must move on before the lines below use
        // the reference.
        if (c.destroy)
        {
            EXPECT_EQ(Object::FindByInstanceID(id), nullptr) << c.what;
            continue;
        }
        // A count of 0 shows that particles cleared from inside a message stay cleared once the
        // update has returned.
        EXPECT_EQ(emitter.GetParticleCount(), c.clear ? 0 : 2) << c.what;
        DestroyObjectImmediately(&emitter.GetGameObject());
    }
}

TEST_F(WorldColliderTest, LocalSpaceParticlesAreTestedInWorldSpaceWithoutScale)
{
    // The emitter sits at y 2 under a parent scaled by 3; its particles live in its rigid frame.
    GameObject& parent = NewObject("Parent", Vector3f::zero);
    // The scale is there to be ignored. If it were applied, the particle at local y -1.95 would be
    // at 2 - 5.85 = -3.85, below the ground, instead of at 0.05.
    parent.FindComponent<Transform>()->SetLocalScale(Vector3f(3, 3, 3));
    EllipsoidParticleEmitter& emitter = NewEmitter({Moving(Vector3f(0, -1.95f, 0), Vector3f(0, -10, 0))});
    emitter.m_UseWorldSpace = false;
    Transform& transform = *emitter.GetGameObject().FindComponent<Transform>();
    transform.SetParent(parent.FindComponent<Transform>());
    // Set after parenting, so the emitter ends up at y 2 whatever SetParent does with its earlier
    // position.
    transform.SetPosition(Vector3f(0, 2, 0));
    emitter.UpdateParticleSystem(0.1f);
    ASSERT_EQ(emitter.GetParticleCount(), 1);
    // Placed at the world contact plus 0.51 sizes, back in the emitter's rigid frame.
    EXPECT_TRUE(Near(emitter.GetParticles()[0].position, Vector3f(0, 0.102f - 2.0f, 0)));
    // The emitter is not rotated and a translation does not affect directions, so the bounced
    // velocity is the same in both spaces.
    EXPECT_TRUE(Near(emitter.GetParticles()[0].velocity, Vector3f(0, 5, 0)));
}

// Takes one game object through three states: nothing to draw, a mesh with a disabled renderer,
// and an enabled renderer. The offset of 10 and the scale of 2 make local and world results
// differ.
TEST_F(WorldColliderTest, BoundsOfWhatAGameObjectDraws)
{
    GameObject& drawn = NewObject("Drawn", Vector3f(10, 0, 0));
    drawn.FindComponent<Transform>()->SetLocalScale(Vector3f(2, 2, 2));
    AABB bounds;
    // With neither renderer nor mesh filter the function returns false but still writes an empty
    // box.
    EXPECT_FALSE(ComputeLocalAABBFromRenderer(drawn, bounds));
    EXPECT_TRUE(Near(bounds.m_Extent, Vector3f::zero));
    Mesh* mesh = NewResetObject<Mesh>();
    mesh->ResizeVertices(2, 1u << kVertexChannelPosition);
    // The two corners give a box with centre (0, 1, 0) and extent (1, 1, 0). They are written
    // straight into the vertex data, so the bounds have to be recalculated afterwards.
    mesh->GetVertexBegin()[0] = Vector3f(-1, 0, 0);
    mesh->GetVertexBegin()[1] = Vector3f(1, 2, 0);
    mesh->RecalculateBoundsInternal();
    auto* filter = NewResetObject<MeshFilter>();
    drawn.AttachComponent(*filter);
    // The filter supplies the mesh when the renderer is disabled, and the renderer needs its own
    // reference for its bounds.
    filter->SetSharedMesh(PPtr<Mesh>(mesh));
    auto* renderer = NewResetObject<MeshRenderer>();
    drawn.AttachComponent(*renderer);
    renderer->SetSharedMesh(PPtr<Mesh>(mesh));
    // A disabled renderer: the mesh's own box.
    renderer->SetEnabled(false);
    EXPECT_TRUE(ComputeLocalAABBFromRenderer(drawn, bounds));
    EXPECT_TRUE(Near(bounds.m_Center, Vector3f(0, 1, 0)));
    // Scale 2 and offset 10 take the centre (0, 1, 0) to (10, 2, 0) and double the extent to (2,
    // 2, 0).
    EXPECT_TRUE(Near(GetGameObjectWorldBounds(drawn).m_Center, Vector3f(10, 2, 0)));
    EXPECT_TRUE(Near(GetGameObjectWorldBounds(drawn).m_Extent, Vector3f(2, 2, 0)));
    // An enabled one: its own bounds, in the game object's space.
    renderer->SetEnabled(true);
    EXPECT_TRUE(ComputeLocalAABBFromRenderer(drawn, bounds));
    // The renderer's box goes out to world space and back through the Transform, so it has to come
    // out equal to the mesh's box.
    EXPECT_TRUE(Near(bounds.m_Center, Vector3f(0, 1, 0)));
    EXPECT_TRUE(Near(bounds.m_Extent, Vector3f(1, 1, 0)));
    EXPECT_TRUE(Near(GetGameObjectWorldBounds(drawn).m_Center, Vector3f(10, 2, 0)));
}
