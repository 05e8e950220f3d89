/*
 * Tests plane collisions and the emission of sub-emitters at birth, death and impact. The
 * collision tests drive CollisionModule directly through GroundCollision, with particles laid out
 * by hand, while the sub-emitter tests build whole systems with StillSystem, link them with
 * SetSubEmitter and step them with Frame. Particles of those systems start with speed 0 and,
 * unless a test sets a rate, come only from Emit, SetParticles or bursts, so positions and counts
 * can be worked out beforehand. The remaining tests cover reference cycles, duplicate references
 * and stored data.
 */
#include "Runtime/Graphics/ParticleSystem/Tests/ParticleSystemTestSupport.h"

#include "Runtime/Graphics/ParticleSystem/ParticleArrays.h"
#include "Runtime/Math/Quaternion.h"
#include "Testing/Serialize/TransferRoundTrip.h"

#include <vector>

namespace
{
void ExpectNear(const Vector3f& want, const Vector3f& got)
{
    EXPECT_NEAR(want.x, got.x, 1e-5f);
    EXPECT_NEAR(want.y, got.y, 1e-5f);
    EXPECT_NEAR(want.z, got.z, 1e-5f);
}

// A particle at x moving at velocity v, at rest in its life's middle.
struct Moving
{
    Vector3f x, v;
    float lifetime = 0.5f;
};

void SetParticles(ParticleArrays& p, const std::vector<Moving>& particles)
{
    ASSERT_TRUE(p.Resize(std::uint32_t(particles.size())));
    for (std::uint32_t i = 0; i < particles.size(); ++i)
    {
        p.position[i] = particles[i].x;
        p.velocity[i] = particles[i].v;
        // With no animated velocity, the velocity given in the table is the whole motion of the
        // particle.
        p.animatedVelocity[i] = Vector3f::zero;
        p.lifetime[i] = particles[i].lifetime;
        p.startLifetime[i] = 1.0f;
        p.randomValue[i] = 0.5f;
    }
}

// n bursts of count at time 0 and no rate.
void SetBurst(ParticleSystem& system, int count)
{
    ParticleSystemEmissionData& emission = system.GetEmissionModule().GetEmissionData();
    // Without a rate, each event yields exactly the burst, so the tests can multiply events by
    // count.
    emission.rate.scalar = 0.0f;
    emission.burstCount = 1;
    emission.burstTime[0] = 0.0f;
    emission.burstParticleCount[0] = UInt16(count);
}

void SetSubEmitter(ParticleSystem& parent, int kind, ParticleSystem* child)
{
    parent.GetSubModule().SetEnabled(true);
    parent.GetSubModule().SetSubEmitter(kind, PPtr<ParticleSystem>(child));
}

// The transform has no parent, so its local pose is its world pose. With the identity rotation the
// plane faces up along y, which is how every caller here uses it.
Transform* PlaneAt(const Vector3f& position, const Quaternionf& rotation = Quaternionf::identity())
{
    GameObject* gameObject = NewTestGameObject("Plane", false);
    Transform* transform = NewResetObject<Transform>();
    gameObject->AttachComponent(*transform);
    transform->SetLocalPosition(position);
    transform->SetLocalRotation(rotation);
    gameObject->MakeActive();
    return transform;
}
} // namespace

class SubEmitterTest : public ParticleSystemTest
{
protected:
    // A system whose particles stay where they are born and live for the given time, emitting nothing by rate.
    static ParticleSystem* StillSystem(const Vector3f& position, float lifetime, bool worldSpace)
    {
        ParticleSystem* system = NewSystem(false, position);
        // With moveWithTransform set, particle positions are relative to the emitter; world-space
        // systems hold them in world coordinates, which lets tests compare positions directly.
        system->GetSettings().moveWithTransform = !worldSpace;
        system->GetInitialModule().GetSpeedCurve().scalar = 0.0f;
        system->GetInitialModule().GetLifeTimeCurve().scalar = lifetime;
        // Set far above what the tests expect, so that a missing particle points at the events and
        // not at the particle limit.
        system->GetInitialModule().SetMaxNumParticles(100000);
        system->GetEmissionModule().GetEmissionData().rate.scalar = 0.0f;
        return system;
    }
};

// A collision module of a world-space system with one plane, the ground y = 0.
struct GroundCollision
{
    ParticleSystemMainSettings settings;
    ParticleSystemState state;
    CollisionModule collision;

    GroundCollision()
    {
        // Positions are then world positions, in the same space as the plane.
        settings.moveWithTransform = false;
        collision.SetPlane(0, PPtr<Transform>(PlaneAt(Vector3f::zero)));
    }
    // The pass over every particle for a step of dt; the count left.
    std::uint32_t Run(ParticleArrays& p, float dt)
    {
        // The planes have to be gathered from their transforms before Update can test particles
        // against them.
        collision.UpdatePlanes(settings, state);
        EXPECT_EQ(1, collision.GetPlaneCount());
        // Both numbers start at the full count and Update lowers both on a kill. As the range
        // reaches the last particle, they must still agree afterwards. The storage itself is not
        // resized here; SetParticles does that before the next run.
        std::uint32_t end = p.GetParticleCount(), count = end;
        collision.Update(settings, state, p, 0, end, count, dt);
        EXPECT_EQ(count, end);
        return count;
    }
};

TEST_F(ParticleSystemTest, CollisionBouncesOffAPlaneAsTheTableSays)
{
    // One particle crosses the ground in a step of 1 s: from (-1, 0.5) to (0, -0.5), hitting (-0.5, 0).
    GroundCollision ground;
    // Each row follows from the hit half-way through the step, with 0.5 s left to travel at the
    // new velocity. In the last row the mirrored (1, 1) is halved to (0.5, 0.5), so the particle
    // ends at (-0.5, 0) + 0.5 × (0.5, 0.5) = (-0.25, 0.25).
    struct Case
    {
        float bounce, dampen;
        Vector3f position, velocity;
    } const cases[] = {
        {1.0f, 0.0f, {0, 0.5f, 0}, {1, 1, 0}},             // a mirror
        {0.0f, 0.0f, {0, 0, 0}, {1, 0, 0}},                // slides along the plane
        {2.0f, 0.0f, {0, 1, 0}, {1, 2, 0}},                // the normal part doubled on the way out
        {1.0f, 0.5f, {-0.25f, 0.25f, 0}, {0.5f, 0.5f, 0}}, // half the speed lost
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.bounce << " " << c.dampen);
        ground.collision.SetBounce(c.bounce);
        ground.collision.SetDampen(c.dampen);
        ParticleArrays p;
        // The position is the one after the move; the module has to find the start of the step by
        // going back along the velocity: (0, -0.5) - (1, -1) = (-1, 0.5).
        SetParticles(p, {{Vector3f(0, -0.5f, 0), Vector3f(1, -1, 0)}});
        ASSERT_EQ(1u, ground.Run(p, 1.0f));
        ExpectNear(c.position, p.position[0]);
        ExpectNear(c.velocity, p.velocity[0]);
    }

    // On the plane counts as above it: leaving it upward is no impact, leaving it downward is one.
    ground.collision.SetBounce(1.0f);
    ground.collision.SetDampen(0.0f);
    ParticleArrays p;
    // Going back one second puts both particles at y = 0 when the step starts. The second one hits
    // at once and has the whole second left, so it ends at y = 1.
    SetParticles(p, {{Vector3f(0, 1, 0), Vector3f(0, 1, 0)}, {Vector3f(0, -1, 0), Vector3f(0, -1, 0)}});
    ground.Run(p, 1.0f);
    ExpectNear(Vector3f(0, 1, 0), p.velocity[0]);
    ExpectNear(Vector3f(0, 1, 0), p.position[1]);
    ExpectNear(Vector3f(0, 1, 0), p.velocity[1]);

    // Any other kind than planes changes nothing.
    ground.collision.SetType(1);
    SetParticles(p, {{Vector3f(0, -0.5f, 0), Vector3f(1, -1, 0)}});
    // Run still expects one plane, so the plane is gathered for this kind too and only the
    // collision pass leaves the particle alone.
    ground.Run(p, 1.0f);
    ExpectNear(Vector3f(0, -0.5f, 0), p.position[0]);
}

TEST_F(ParticleSystemTest, CollisionKillsByEnergyAndSpeedWithoutSkippingTheParticleMovedIn)
{
    GroundCollision ground;
    // A loss of 1 takes the first particle from 0.5 to below zero and the third from 1.5 to 0.5.
    // Bounce and dampen are not set, so the mirrored result below also depends on the module's
    // defaults.
    ground.collision.SetEnergyLossOnCollision(1.0f);
    // The first crosses and dies of its lost lifetime; the second does not cross; the third crosses, moves into
    // slot 0 and must still bounce.
    ParticleArrays p;
    SetParticles(p, {{Vector3f(0, -0.5f, 0), Vector3f(0, -1, 0), 0.5f},
                     {Vector3f(0, 2, 0), Vector3f(0, 1, 0), 0.5f},
                     {Vector3f(3, -0.5f, 0), Vector3f(0, -1, 0), 1.5f}});
    ASSERT_EQ(2u, ground.Run(p, 1.0f));
    // The x of 3 identifies the third particle. Had slot 0 been skipped after the swap, it would
    // still be at y = -0.5 and moving down.
    ExpectNear(Vector3f(3, 0.5f, 0), p.position[0]);
    ExpectNear(Vector3f(0, 1, 0), p.velocity[0]);
    EXPECT_FLOAT_EQ(0.5f, p.lifetime[0]);

    // No energy loss, but a speed below the kill speed after the impact; a kill speed of 0 never kills.
    ground.collision.SetEnergyLossOnCollision(0.0f);
    // The mirrored particle leaves at speed 1, which is below 2.
    ground.collision.SetMinKillSpeed(2.0f);
    SetParticles(p, {{Vector3f(0, -0.5f, 0), Vector3f(0, -1, 0)}});
    EXPECT_EQ(0u, ground.Run(p, 1.0f));
    ground.collision.SetMinKillSpeed(0.0f);
    // At this speed it takes a step of 500,000 s to cover half a unit, so the particle starts at
    // about y = 0 and ends below the ground with hardly any speed.
    SetParticles(p, {{Vector3f(0, -0.5f, 0), Vector3f(0, -1e-6f, 0)}});
    EXPECT_EQ(1u, ground.Run(p, 0.5f / 1e-6f));
}

TEST_F(SubEmitterTest, FallingParticlesStayAboveTheGroundAndSetOffTheirCollisionSubEmitter)
{
    // Local-space sparks two units above the ground, falling under gravity, dying at their first impact.
    ParticleSystem* sparks = StillSystem(Vector3f(0, 2, 0), 5.0f, false);
    sparks->GetInitialModule().SetGravityModifier(1.0f);
    CollisionModule& collision = sparks->GetCollisionModule();
    collision.SetEnabled(true);
    // Slot 3 is filled while the slots before it stay empty, so planes need not be set from the
    // first slot on. The offset along x does not matter, as the plane has no edges.
    collision.SetPlane(3, PPtr<Transform>(PlaneAt(Vector3f(5, 0, 0))));
    // A fall of two units under ordinary gravity ends at about 6 units a second, far below 100, so
    // the first impact kills.
    collision.SetMinKillSpeed(100.0f);
    ParticleSystem* splash = StillSystem(Vector3f::zero, 10.0f, true);
    SetBurst(*splash, 5);
    SetSubEmitter(*sparks, kSubEmitterCollision, splash);
    sparks->Emit(3);
    float lowest = 2.0f;
    // The frames add up to 2 s against a lifetime of 5 s, so sparks that are gone died on the
    // ground and not of age. Three sparks with a burst of 5 each make the 15 particles expected
    // below.
    for (int frame = 0; frame < 100; ++frame)
    {
        Frame(0.02f);
        for (std::uint32_t i = 0; i < std::uint32_t(sparks->GetParticleCount()); ++i)
            lowest = std::min(lowest, sparks->GetParticleArrays().position[i].y);
    }
    EXPECT_GE(lowest, -2.0f) << "a local-space particle never passes below the ground (local y -2)";
    EXPECT_EQ(0, sparks->GetParticleCount());
    ASSERT_EQ(15, splash->GetParticleCount());
    // Born where the spark was at the end of its step: bounced off the ground by what was left of the step.
    for (std::uint32_t i = 0; i < 15; ++i)
    {
        EXPECT_GE(splash->GetParticleArrays().position[i].y, -1e-4f);
        // At about 6 units a second a step of 0.02 s covers roughly 0.13 units, so a spark cannot
        // have bounced higher than this by the end of its step.
        EXPECT_LE(splash->GetParticleArrays().position[i].y, 0.2f);
    }
}

TEST_F(SubEmitterTest, DeathSubEmitterBurstsAtTheDyingParticlesWorldPosition)
{
    // In the local-space round the dying particles sit at the local origin, so a burst at (10, 2,
    // 0) shows that the event was converted to world space.
    for (const bool parentInWorld : {false, true})
    {
        SCOPED_TRACE(parentInWorld);
        ParticleSystem* parent = StillSystem(Vector3f(10, 2, 0), 0.05f, parentInWorld);
        ParticleSystem* burst = StillSystem(Vector3f::zero, 10.0f, true);
        SetBurst(*burst, 10);
        ParticleSystem* rateOnly = StillSystem(Vector3f::zero, 10.0f, true);
        // Each death owes 100 × 0.0001 = 0.01 particle. Deaths do not share an accumulator, so the
        // two fractions never add up.
        rateOnly->GetEmissionModule().GetEmissionData().rate.scalar = 100.0f;
        ParticleSystem* grandParent = StillSystem(Vector3f::zero, 0.05f, true);
        SetSubEmitter(*parent, kSubEmitterDeath, burst);
        SetSubEmitter(*grandParent, kSubEmitterDeath, rateOnly);
        parent->Emit(2);
        grandParent->Emit(2);
        for (int frame = 0; frame < 10; ++frame)
            Frame(0.02f);
        EXPECT_EQ(0, parent->GetParticleCount());
        ASSERT_EQ(20, burst->GetParticleCount());
        for (std::uint32_t i = 0; i < 20; ++i)
            ExpectNear(Vector3f(10, 2, 0), burst->GetParticleArrays().position[i]);
        // Nothing in this test calls Play on the burst system, yet it must be playing once it has
        // emitted for its parent.
        EXPECT_TRUE(burst->IsPlaying());
        EXPECT_EQ(0, rateOnly->GetParticleCount()) << "a rate over a ten-thousandth second rounds to nothing";
        // Takes this round's systems off the list so that the frames of the next round do not step
        // them as well.
        ParticleSystem::GetUpdateList().Clear();
    }
}

TEST_F(SubEmitterTest, BirthSubEmitterStartsAfterItsDelayAndStopsAfterItsDuration)
{
    ParticleSystem* parent = StillSystem(Vector3f(0, 0, 3), 5.0f, true);
    ParticleSystem* trail = StillSystem(Vector3f::zero, 10.0f, true);
    trail->GetSettings().startDelay = 1.0f;
    trail->GetSettings().looping = false;
    trail->GetSettings().lengthInSec = 1.0f;
    trail->GetEmissionModule().GetEmissionData().rate.scalar = 10.0f;
    SetSubEmitter(*parent, kSubEmitterBirth, trail);
    parent->Emit(1);
    // 45 frames make 0.9 s, just short of the delay of 1 s.
    for (int frame = 0; frame < 45; ++frame)
        Frame(0.02f);
    EXPECT_EQ(0, trail->GetParticleCount()) << "the parent particle is younger than the delay";
    // The total is now 3.9 s. The parent particle lives 5 s, so the trail ended because its window
    // from age 1 to 2 closed; its particles live 10 s, so none of them has expired. The tolerance
    // of 1 covers steps that straddle the ends of the window.
    for (int frame = 0; frame < 150; ++frame)
        Frame(0.02f);
    EXPECT_NEAR(10, trail->GetParticleCount(), 1) << "one second at ten a second, then the duration is over";
    ExpectNear(Vector3f(0, 0, 3), trail->GetParticleArrays().position[0]);
}

TEST_F(SubEmitterTest, EventsBeyondAFramesCapacityAreDroppedWhileParticlesStillDie)
{
    ParticleSystem* parent = StillSystem(Vector3f::zero, 5.0f, true);
    ParticleSystem* child = StillSystem(Vector3f::zero, 10.0f, true);
    SetBurst(*child, 1);
    SetSubEmitter(*parent, kSubEmitterDeath, child);
    std::vector<ParticleSystemParticle> records(2000);
    for (ParticleSystemParticle& record : records)
    {
        record = {};
        // Shorter than one frame, so all 2000 particles die in the same step and compete for the
        // same event list.
        record.lifetime = 0.001f;
        record.startLifetime = 1.0f;
    }
    parent->SetParticles(records.data(), int(records.size()));
    parent->Play();
    Frame(0.02f);
    EXPECT_EQ(0, parent->GetParticleCount());
    // One particle per event makes the child's count the number of events that were kept; the
    // other 976 deaths still removed their particles.
    EXPECT_EQ(1024, child->GetParticleCount());
}

TEST_F(SubEmitterTest, SystemsThatAreTheirOwnSubEmittersEndEveryWalk)
{
    // A names itself; B and C name each other; all three die into their sub-emitters at once.
    ParticleSystem* a = StillSystem(Vector3f::zero, 0.05f, true);
    ParticleSystem* b = StillSystem(Vector3f::zero, 0.05f, true);
    ParticleSystem* c = StillSystem(Vector3f::zero, 0.5f, true);
    for (ParticleSystem* system : {a, b, c})
        SetBurst(*system, 2);
    // A names itself for both birth and death, an input for which RemoveDuplicates keeps only the
    // death entry.
    SetSubEmitter(*a, kSubEmitterDeath, a);
    SetSubEmitter(*a, kSubEmitterBirth, a);
    SetSubEmitter(*b, kSubEmitterDeath, c);
    SetSubEmitter(*c, kSubEmitterDeath, b);
    // Each death of A gives birth to two more, so its number would keep doubling without a limit.
    a->GetInitialModule().SetMaxNumParticles(2000);
    a->Emit(1);
    b->Emit(1);
    for (int frame = 0; frame < 20; ++frame)
        Frame(0.02f);
    // Every frame's list is bounded, so this ends; the chains keep going only as far as their capacity lets them.
    EXPECT_LE(a->GetParticleCount(), 2000);
    // C alone ensures this: B's first particle dies within the first few frames, and the two it
    // leaves in C live 0.5 s, beyond the 0.4 s of the run.
    EXPECT_GT(a->GetParticleCount() + b->GetParticleCount() + c->GetParticleCount(), 0);

    EXPECT_EQ(0.0f, a->GetMaxSubEmitterLifetime(0.3f)) << "A reaches nothing but itself";
    // The result is the time passed in plus C's lifetime of 0.5 s; coming back to B adds nothing.
    // For A, which reaches no other system, the time passed in is not returned either.
    EXPECT_FLOAT_EQ(1.0f + 0.5f, b->GetMaxSubEmitterLifetime(1.0f)) << "B reaches C, which leads back to B";
    dynamic_array<ParticleSystem*> drawn(kMemTempAlloc);
    b->CollectRendererlessSubEmitters(drawn);
    // The walk lists the system it starts from first, then C, and stops when C leads back to B.
    EXPECT_EQ((std::vector<ParticleSystem*>{b, c}), std::vector<ParticleSystem*>(drawn.begin(), drawn.end()));
    // Prewarming and simulating must also get through the cycle, and Simulate leaves the system
    // not playing.
    a->GetSettings().prewarm = true;
    a->Simulate(1.0f);
    EXPECT_FALSE(a->IsPlaying());
}

TEST(SubModuleTest, RemoveDuplicatesKeepsTheLastOccurrence)
{
    // These made-up addresses are only compared and never dereferenced, so no real systems are
    // needed.
    ParticleSystem* s = reinterpret_cast<ParticleSystem*>(std::uintptr_t(0x100));
    ParticleSystem* t = reinterpret_cast<ParticleSystem*>(std::uintptr_t(0x200));
    struct Case
    {
        ParticleSystem* in[3];
        ParticleSystem* want[3];
    } const cases[] = {{{s, s, t}, {nullptr, s, t}},
                       {{s, t, s}, {nullptr, t, s}},
                       {{s, s, s}, {nullptr, nullptr, s}},
                       {{s, t, nullptr}, {s, t, nullptr}}};
    for (const Case& c : cases)
    {
        // The function edits the array in place, so it works on a copy of the constant case.
        ParticleSystem* subs[3] = {c.in[0], c.in[1], c.in[2]};
        SubModule::RemoveDuplicates(subs);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(c.want[k], subs[k]) << k;
    }
}

TEST_F(SubEmitterTest, StoredCollisionAndSubModulesRoundTripAndAreValidated)
{
    ParticleSystem* source = StillSystem(Vector3f::zero, 1.0f, true);
    ParticleSystem* child = StillSystem(Vector3f::zero, 1.0f, true);
    Transform* plane = PlaneAt(Vector3f::zero);
    CollisionModule& collision = source->GetCollisionModule();
    collision.SetEnabled(true);
    collision.SetPlane(4, PPtr<Transform>(plane));
    // Dampen at 3 and the energy loss at -1 lie outside their ranges and must read back as 2 and
    // 0, while bounce and kill speed are in range and must come back unchanged.
    collision.SetDampen(3.0f);
    collision.SetBounce(0.75f);
    collision.SetEnergyLossOnCollision(-1.0f);
    collision.SetMinKillSpeed(0.5f);
    SetSubEmitter(*source, kSubEmitterCollision, child);
    transfertest::StoredForm stored = transfertest::Store(*source);
    for (transfertest::Reader reader : transfertest::kEveryReader)
    {
        SCOPED_TRACE(transfertest::NameOf(reader));
        // A new object for each reader keeps values read by one from hiding a field that the next
        // fails to read.
        ParticleSystem* copy = NewResetObject<ParticleSystem>();
        ASSERT_TRUE(transfertest::ReadThrough(reader, *copy, stored));
        const CollisionModule& read = copy->GetCollisionModule();
        EXPECT_TRUE(read.GetEnabled());
        // The plane comes back in slot 4 and slot 0 stays empty, so stored planes keep their slots
        // instead of closing up.
        EXPECT_EQ(plane, read.GetPlane(4).Get());
        EXPECT_EQ(nullptr, read.GetPlane(0).Get());
        EXPECT_EQ(2.0f, read.GetDampen());
        EXPECT_EQ(0.75f, read.GetBounce());
        EXPECT_EQ(0.0f, read.GetEnergyLossOnCollision());
        EXPECT_EQ(0.5f, read.GetMinKillSpeed());
        EXPECT_TRUE(copy->GetSubModule().GetEnabled());
        EXPECT_EQ(child, copy->GetSubModule().GetSubEmitter(kSubEmitterCollision).Get());
        EXPECT_FALSE(copy->GetSubModule().HasSubEmitter(kSubEmitterBirth));
    }
}
