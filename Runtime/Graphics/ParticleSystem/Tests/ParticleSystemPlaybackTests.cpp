/*
 * Puts particle systems through playback calls such as Play, Pause, Stop, Clear and Emit, mixed
 * with simulated frames, and checks the flags, times and particle counts that result. The flag
 * table keeps one system through a chain of operations and compares a snapshot of four flags after
 * each. The other tests cover module defaults, restarting, start delay and prewarm, a refused
 * renderer, and copying particle records in and out. Emit queues its particles, so a frame has to
 * run before they can be counted.
 */
#include "Runtime/Graphics/ParticleSystem/Tests/ParticleSystemTestSupport.h"

#include "Runtime/GameCode/AddComponent.h"
#include "Testing/LogCapture.h"

#include <string>

namespace
{
struct Flags
{
    bool playing, stopped, stopEmitting, listed;
    bool operator==(const Flags&) const = default;
};

Flags FlagsOf(ParticleSystem& system)
{
    return {system.IsPlaying(), system.IsStopped(), system.GetState().stopEmitting, system.IsInUpdateList()};
}

// The test framework finds this by argument-dependent lookup, so it has to stay in the namespace
// of Flags; without it a failed comparison would print raw bytes.
std::ostream& operator<<(std::ostream& out, const Flags& f)
{
    return out << "playing " << f.playing << " stopped " << f.stopped << " stopEmitting " << f.stopEmitting
               << " listed " << f.listed;
}
} // namespace

TEST_F(ParticleSystemTest, PlayFlagTable)
{
    ParticleSystem* system = NewSystem();
    // With rate emission off, no particle exists when the table reaches Stop, so a single frame is
    // enough to finish the system.
    system->GetEmissionModule().SetEnabled(false);
    EXPECT_EQ((Flags{false, true, false, true}), FlagsOf(*system)); // awoken on an active game object

    struct Step
    {
        const char* operation;
        Flags after;
    };
    const Step steps[] = {
        {"Clear", {false, true, false, false}}, // nothing left to do: leaves the list
        {"Play", {true, true, false, true}},    // a fresh cycle
        {"Pause", {false, false, false, true}}, // paused systems stay listed
        {"Play", {true, false, false, true}},   // resumed
        {"Clear", {true, false, false, true}},  // still emitting: keeps playing and its place in the list
        {"Stop", {true, true, true, true}},     // finishing
        {"Frame", {false, true, true, false}},  // the last particle is gone: stopped and unlisted
        {"Emit", {true, true, true, true}},     // Emit on a stopped system plays it without rate emission
        {"Frame", {true, true, true, true}},    // its particle lives
        {"Clear", {false, true, true, false}},
    };
    // One system runs through the whole table, so a row starts from the flags the row above left;
    // moving or inserting a row changes what the later ones test.
    for (const Step& step : steps)
    {
        const std::string operation = step.operation;
        if (operation == "Clear")
            system->Clear();
        else if (operation == "Play")
            system->Play();
        else if (operation == "Pause")
            system->Pause();
        else if (operation == "Stop")
            system->Stop();
        else if (operation == "Emit")
            system->Emit(1);
        else
            Frame(0.02f);
        EXPECT_EQ(step.after, FlagsOf(*system)) << "after " << operation;
    }
}

TEST_F(ParticleSystemTest, FreshSystemEnablesInitialShapeAndEmissionOnly)
{
    ParticleSystem* system = NewResetObject<ParticleSystem>();
    const char* const names[] = {
        "InitialModule",      "ShapeModule",         "EmissionModule",    "SizeModule",
        "RotationModule",     "ColorModule",         "UVModule",          "VelocityModule",
        "ForceModule",        "ClampVelocityModule", "SizeBySpeedModule", "RotationBySpeedModule",
        "ColorBySpeedModule", "CollisionModule",     "SubModule"};
    // The index is the module's slot, so names must follow the slot order and hold kModuleCount
    // entries, or the loop reads past its end. Slots 0 to 2 (initial, shape, emission) start
    // enabled.
    for (int i = 0; i < ParticleSystem::kModuleCount; ++i)
    {
        EXPECT_STREQ(names[i], system->GetModule(i)->GetName());
        EXPECT_EQ(i < 3, system->GetModule(i)->GetEnabled()) << names[i];
    }
}

TEST_F(ParticleSystemTest, PlayRestartsAndPrewarmWithoutLoopingSkipsDelayAndPrewarm)
{
    ParticleSystem* system = NewSystem();
    system->GetSettings().startDelay = 0.5f;
    system->GetEmissionModule().GetEmissionData().rate.scalar = 50.0f;
    system->Play();
    EXPECT_EQ(0.5f, system->GetState().delayLeft);
    // The frame outlasts the 0.5 s delay by 0.1 s, which at 50 particles per second leaves about
    // five.
    Frame(0.6f);
    const int particles = system->GetParticleCount();
    EXPECT_GT(particles, 0);
    EXPECT_GT(system->GetTime(), 0.0f);

    // Play on a playing system restarts the cycle and the delay; the particles stay.
    system->Play();
    EXPECT_EQ(0.0f, system->GetTime());
    EXPECT_EQ(0.5f, system->GetState().delayLeft);
    EXPECT_EQ(particles, system->GetParticleCount());

    // After Pause, Play resumes where it was.
    Frame(0.6f);
    // Sampled after the restarted delay has run out again, so the time is above zero and a Play
    // that restarted the cycle would show.
    const float time = system->GetTime();
    system->Pause();
    system->Play();
    EXPECT_EQ(time, system->GetTime());

    ParticleSystem* other = NewSystem();
    // Play treats prewarm without looping specially: it drops the delay from 0.5 to 0 and creates
    // no particles in advance.
    other->GetSettings().prewarm = true;
    other->GetSettings().looping = false;
    other->GetSettings().startDelay = 0.5f;
    other->Play();
    EXPECT_EQ(0.0f, other->GetState().delayLeft);
    EXPECT_EQ(0, other->GetParticleCount());
    EXPECT_EQ(0.0f, other->GetTime());
}

TEST_F(ParticleSystemTest, PrewarmStartsALoopingSystemFull)
{
    ParticleSystem* system = NewSystem();
    system->GetSettings().prewarm = true;
    system->GetInitialModule().GetLifeTimeCurve().scalar = 2.0f;
    system->GetEmissionModule().GetEmissionData().rate.scalar = 10.0f;
    // No frame runs in this test, so the particles come from the simulation Play does itself, and
    // the time still reads 0 afterwards.
    system->Play();
    EXPECT_TRUE(system->IsPlaying());
    EXPECT_EQ(0.0f, system->GetTime());
    EXPECT_NEAR(20, system->GetParticleCount(), 1); // two seconds of a rate of 10
}

TEST_F(ParticleSystemTest, EnsureRendererLogsTheRefusalAndTheSystemStillSimulates)
{
    // No particle renderer class in this registry: the component service refuses to add one.
    GameObject* gameObject = NewTestGameObject("Particles", true);
    gameObject->AttachComponent(*NewResetObject<Transform>());
    // Has to exist before the component is added, since the refusal is logged during that call.
    LogCapture log;
    EngineString message;
    auto* system = static_cast<ParticleSystem*>(
        AddComponentWithRequirements(*gameObject, kClassIDParticleSystem, nullptr, &message));
    ASSERT_NE(nullptr, system);
    system->GetEmissionModule().GetEmissionData().rate.scalar = 50.0f;
    EXPECT_EQ(nullptr, gameObject->FindComponentDerived(kClassIDParticleSystemRenderer));
    EngineString refusal;
    GameObject* other = NewTestGameObject("Other", true);
    // Asking for a renderer directly on another object yields the same refusal text, so the log
    // can be searched for it without spelling it out here.
    EXPECT_EQ(nullptr, AddComponentWithRequirements(*other, kClassIDParticleSystemRenderer, nullptr, &refusal));
    ASSERT_FALSE(refusal.empty());
    EXPECT_EQ(1u, log.Count(refusal.c_str(), "Runtime/Graphics/ParticleSystem/ParticleSystem"));
    system->Play();
    Frame(0.5f);
    EXPECT_GT(system->GetParticleCount(), 0);
}

TEST_F(ParticleSystemTest, SetParticlesRemovesTheDeadAndGetParticlesMakesOptionalArrays)
{
    ParticleSystem* system = NewSystem();
    ParticleSystemParticle records[3] = {};
    const float lifetimes[] = {1.0f, -1.0f, 2.0f};
    for (int i = 0; i < 3; ++i)
    {
        records[i].lifetime = lifetimes[i];
        // The size serves as a tag: after the removal it tells which record ended up in which
        // slot.
        records[i].size = float(i);
    }
    system->SetParticles(records, 3);
    ASSERT_EQ(2, system->GetParticleCount());
    EXPECT_EQ(0.0f, system->GetParticleArrays().size[0]);
    EXPECT_EQ(2.0f, system->GetParticleArrays().size[1]); // the third, moved into the freed slot

    ParticleSystemParticle out[4] = {};
    EXPECT_EQ(2, system->GetParticles(out, 4));
    EXPECT_EQ(2.0f, out[1].lifetime);

    // Both optional arrays now follow the storage; new particles get their start values in them.
    ParticleArrays& arrays = system->GetParticleArrays();
    EXPECT_TRUE(arrays.usesAxisOfRotation && arrays.usesEmitAccumulator);
    // The system was stopped, so Emit adds one particle and no rate emission follows; index 2 is
    // therefore the new one.
    system->Emit(1);
    Frame(0.02f);
    ASSERT_EQ(3, system->GetParticleCount());
    EXPECT_EQ(Vector3f(0, 0, 1), arrays.axisOfRotation[2]);
    EXPECT_EQ(0.0f, arrays.emitAccumulator[2]);
}
