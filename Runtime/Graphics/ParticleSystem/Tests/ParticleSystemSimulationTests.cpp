/*
 * Checks the numbers the particle simulation produces: how many particles are emitted, how a frame
 * is cut into steps, how particles move and die, and where long simulations are cut short.
 * Emission counting and step size are called directly with tables; the rest builds a system, sets
 * its curves and settings, starts it and usually runs frames. Two tests compare ways of reaching
 * the same result: one long Simulate against many frames, and updates on worker threads against
 * inline ones. Many expected values allow a particle or a step of slack where rounding can shift a
 * boundary.
 */
#include "Runtime/Graphics/ParticleSystem/Tests/ParticleSystemTestSupport.h"

#include "Runtime/Threads/JobScheduler.h"

#include <algorithm>
#include <cstring>
#include <vector>

TEST_F(ParticleSystemTest, ComputeCountTable)
{
    struct Case
    {
        const char* what;
        float rate;
        int type;
        Vector3f velocity;
        float t0, t1, dt;
        int bursts; // burst 0 at time 0 (10 particles), burst 1 at time 5 (20 particles)
        int expected;
    };
    // The rate count follows dt, not the difference of the times: from 4.5 to 0.5 with dt 1 and
    // rate 10 is 10. Going from 4.9 to 0.1 on a 5 s cycle passes the burst at 5 and the one at 0,
    // so 20 + 10. By distance, speed 5 for 0.1 s covers 0.5 units, times 10 is 5, and the burst
    // adds nothing.
    const Case cases[] = {
        {"wrap past the end", 10, kEmissionTypeTime, Vector3f::zero, 4.5f, 0.5f, 1.0f, 0, 10},
        {"zero rate", 0, kEmissionTypeTime, Vector3f::zero, 0.0f, 1.0f, 1.0f, 0, 0},
        {"negative rate", -5, kEmissionTypeTime, Vector3f::zero, 0.0f, 1.0f, 1.0f, 0, 0},
        {"burst at the start", 0, kEmissionTypeTime, Vector3f::zero, 0.0f, 0.1f, 0.1f, 1, 10},
        {"burst unused", 0, kEmissionTypeTime, Vector3f::zero, 0.0f, 0.1f, 0.1f, 0, 0},
        {"burst at the duration fires on the wrap", 0, kEmissionTypeTime, Vector3f::zero, 4.9f, 0.1f, 0.2f, 2, 30},
        {"distance at rest", 10, kEmissionTypeDistance, Vector3f::zero, 0.0f, 1.0f, 1.0f, 1, 0},
        {"distance moving", 10, kEmissionTypeDistance, Vector3f(0, 3, 4), 0.0f, 0.1f, 0.1f, 1, 5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ParticleSystemEmissionData data;
        data.type = c.type;
        data.rate.scalar = c.rate;
        data.burstCount = UInt8(c.bursts);
        data.burstTime[0] = 0.0f;
        data.burstParticleCount[0] = 10;
        data.burstTime[1] = 5.0f;
        data.burstParticleCount[1] = 20;
        EmissionAccumulator accumulator;
        int rateCount = -1;
        EXPECT_EQ(c.expected,
                  EmissionModule::ComputeCount(accumulator, data, c.velocity, c.t0, c.t1, c.dt, 5.0f, rateCount));
        // A rate of zero or less has no usable time between particles, so the interval must come
        // out as 1.
        if (c.rate <= 0.0f)
            EXPECT_EQ(1.0f, accumulator.interval);
    }

    // The fraction carries: 2.5 per second in steps of one second emits 2, 3, 2, 3.
    ParticleSystemEmissionData data;
    data.rate.scalar = 2.5f;
    // Shared by the four calls: 2.5 emits 2 and keeps 0.5, which with the next 2.5 makes 3 and
    // keeps nothing.
    EmissionAccumulator accumulator;
    int counts[4], rateCount;
    for (int i = 0; i < 4; ++i)
        counts[i] = EmissionModule::ComputeCount(accumulator, data, Vector3f::zero, float(i), float(i + 1), 1.0f, 10.0f,
                                                 rateCount);
    EXPECT_EQ((std::vector<int>{2, 3, 2, 3}), std::vector<int>(counts, counts + 4));

    // A burst count read from a file beyond the four bursts is cut to four.
    EmissionModule module;
    module.GetEmissionData().burstCount = 200;
    module.Validate();
    EXPECT_EQ(4, module.GetEmissionData().burstCount);
}

TEST_F(ParticleSystemTest, StepSizeTable)
{
    struct Case
    {
        float frame, speed, step;
        int steps;
    };
    // Steps are at most 0.03 s here and equal in size: 0.1 s becomes four of 0.025 s, while 0.03 s
    // runs whole. The speed scales the frame first, so 0.1 s at half speed is 0.05 s, or two
    // steps.
    const Case cases[] = {
        {0.1f, 1.0f, 0.025f, 4}, {0.03f, 1.0f, 0.03f, 1}, {0.01f, 1.0f, 0.01f, 1}, {0.1f, 0.5f, 0.025f, 2}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.frame);
        EXPECT_FLOAT_EQ(c.step, ParticleSystem::GetStepSize(c.frame * c.speed, false));
        ParticleSystem* system = NewSystem();
        system->GetSettings().speed = c.speed;
        system->Play();
        Frame(c.frame);
        EXPECT_NEAR(c.step * float(c.steps), system->GetTime(), 1e-6f);
        EXPECT_NEAR(0.0f, system->GetState().accumulatedTime, 1e-6f);
        // Clear drops the particles and Stop ends emission, so this system leaves the update list
        // during the next frame.
        system->Clear();
        system->Stop();
    }

    // The part of a frame after the start delay that is shorter than a step waits for the next frame.
    ParticleSystem* delayed = NewSystem();
    delayed->GetSettings().startDelay = 0.09f;
    delayed->Play();
    Frame(0.1f);
    EXPECT_EQ(0.0f, delayed->GetTime());
    // 0.1 s less the delay of 0.09 s leaves 0.01 s, under the 0.025 s step of this frame, so it is
    // kept in accumulatedTime and nothing is simulated.
    EXPECT_NEAR(0.01f, delayed->GetState().accumulatedTime, 1e-6f);
    EXPECT_EQ(0, delayed->GetParticleCount());

    // A speed of 0 leaves the system untouched.
    ParticleSystem* frozen = NewSystem();
    frozen->GetSettings().speed = 0.0f;
    frozen->Play();
    Frame(0.1f);
    EXPECT_EQ(0.0f, frozen->GetTime());
}

TEST_F(ParticleSystemTest, NonLoopingSystemRunsOutAndReportsNotAlive)
{
    ParticleSystem* system = NewSystem();
    system->GetSettings().looping = false;
    system->GetSettings().lengthInSec = 1.0f;
    system->GetInitialModule().GetLifeTimeCurve().scalar = 0.5f;
    system->GetEmissionModule().GetEmissionData().rate.scalar = 20.0f;
    system->Play();
    float elapsed = 0.0f;
    int countAtEnd = -1;
    // The 5 s limit ends the loop if the system never dies, which is why IsAlive is checked again
    // below.
    while (system->IsAlive() && elapsed < 5.0f)
    {
        Frame(0.05f);
        elapsed += 0.05f;
        if (system->GetTime() >= 1.0f && countAtEnd < 0)
        {
            EXPECT_TRUE(system->GetState().stopEmitting);
            countAtEnd = system->GetParticleCount();
        }
        if (countAtEnd >= 0)
            EXPECT_LE(system->GetParticleCount(), countAtEnd); // no emission once the cycle ended
    }
    EXPECT_FALSE(system->IsAlive());
    // Particles born near 1 s live 0.5 s, so the last go at about 1.5 s; the slack covers one
    // frame of 0.05 s.
    EXPECT_NEAR(1.5f, elapsed, 0.06f);
    EXPECT_FALSE(system->IsInUpdateList());
}

TEST_F(ParticleSystemTest, EmitOnAStoppedSystemCreatesJustThoseParticles)
{
    ParticleSystem* system = NewSystem();
    system->GetInitialModule().GetLifeTimeCurve().scalar = 0.1f;
    system->Emit(5);
    EXPECT_EQ(0, system->GetParticleCount());
    Frame(0.02f);
    EXPECT_EQ(5, system->GetParticleCount());
    Frame(0.02f);
    EXPECT_EQ(5, system->GetParticleCount()); // no rate emission
    // Born at the end of the first step, they have aged 0.02 s by now; five more frames make 0.12
    // s, past their lifetime of 0.1 s.
    for (int i = 0; i < 5; ++i)
        Frame(0.02f);
    EXPECT_EQ(0, system->GetParticleCount());
    EXPECT_FALSE(system->IsPlaying());
    EXPECT_FALSE(system->IsAlive());
}

TEST_F(ParticleSystemTest, ParticlesMoveUnderStartSpeedAndGravity)
{
    ParticleSystem* system = NewSystem(false, Vector3f(1, 2, 3));
    system->GetSettings().moveWithTransform = false; // world space: particles start at the emitter
    system->GetInitialModule().SetGravityModifier(1.0f);
    system->GetInitialModule().GetSpeedCurve().scalar = 4.0f;
    system->Emit(1);
    Frame(0.03f);
    ASSERT_EQ(1, system->GetParticleCount());
    // Born at the end of the step; one more step of 0.03 s: v = (0, 0, 4) + g dt, then x += v dt.
    Frame(0.03f);
    const ParticleArrays& p = system->GetParticleArrays();
    const Vector3f g(0.0f, -9.81f, 0.0f);
    const Vector3f v = Vector3f(0, 0, 4) + g * 0.03f;
    // Velocity is updated before position: v.y = -9.81 * 0.03 = -0.2943, and y = 2 - 0.2943 *
    // 0.03, about 1.9912. Moving with the old velocity would leave y at 2.
    EXPECT_NEAR(v.y, p.velocity[0].y, 1e-5f);
    EXPECT_NEAR(2.0f + v.y * 0.03f, p.position[0].y, 1e-5f);
    EXPECT_NEAR(3.0f + v.z * 0.03f, p.position[0].z, 1e-5f);
    // The step in which the particle was born didn't age it, so only 0.03 s is gone.
    EXPECT_NEAR(1.0f - 0.03f, p.lifetime[0], 1e-6f);
}

TEST_F(ParticleSystemTest, SimulateOnAFinishedNonLoopingSystemOnlyStartsIt)
{
    ParticleSystem* system = NewSystem();
    system->GetSettings().looping = false;
    // The time asked for lies beyond the single cycle, so no particles are left to show; the
    // system ends up playing, whereas the looping one in the next test is left paused by Simulate.
    system->Simulate(100.0f);
    EXPECT_TRUE(system->IsPlaying());
    EXPECT_EQ(0, system->GetParticleCount());
}

TEST_F(ParticleSystemTest, SimulateMatchesSteppingTheLastLifetime)
{
    // Constant start values, so the live particles depend on their age alone: simulating 10 s at once keeps the
    // particles of the last 2 s, the same as stepping the whole 10 s by the fixed timestep.
    auto configure = [](ParticleSystem& system)
    {
        system.GetInitialModule().GetLifeTimeCurve().scalar = 2.0f;
        system.GetInitialModule().GetSpeedCurve().scalar = 3.0f;
        system.GetEmissionModule().GetEmissionData().rate.scalar = 10.0f;
    };
    ParticleSystem* simulated = NewSystem();
    configure(*simulated);
    simulated->Simulate(10.0f);
    // Neither playing nor stopped means paused, so the frames run for the other system below do
    // not move this one on.
    EXPECT_FALSE(simulated->IsPlaying());
    EXPECT_FALSE(simulated->IsStopped());

    ParticleSystem* stepped = NewSystem();
    configure(*stepped);
    stepped->Play();
    for (int i = 0; i < 500; ++i)
        Frame(0.02f);

    ASSERT_NEAR(stepped->GetParticleCount(), simulated->GetParticleCount(), 1);
    std::vector<float> a(simulated->GetParticleArrays().lifetime.begin(),
                         simulated->GetParticleArrays().lifetime.end());
    std::vector<float> b(stepped->GetParticleArrays().lifetime.begin(), stepped->GetParticleArrays().lifetime.end());
    // Removing a dead particle moves the last one into its slot, so the storage order can differ
    // between the systems; sorting pairs particles by age.
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    const std::size_t n = std::min(a.size(), b.size());
    // Pairs from the youngest down, so one extra old particle doesn't shift the rest: with 20
    // stepped and 19 simulated, b[1] meets a[0].
    for (std::size_t i = 0; i < n; ++i)
        EXPECT_NEAR(b[b.size() - n + i], a[a.size() - n + i], 0.021f) << i;
    EXPECT_NEAR(stepped->GetTime(), simulated->GetTime(), 0.021f);
}

TEST_F(ParticleSystemTest, OneUpdateRunsAtMostTenThousandSteps)
{
    // Particles that live for days, one every two seconds: a prewarm over their whole lifetime would run some
    // thirteen million fixed steps of 0.02 s; it runs the last ten thousand (200 s, a hundred particles). A frame at a
    // huge playback speed runs ten thousand steps of 0.03 s (300 s) too.
    auto configure = [](ParticleSystem& system)
    {
        system.GetInitialModule().GetLifeTimeCurve().scalar = 262144.0f;
        system.GetInitialModule().SetMaxNumParticles(1000000);
        system.GetEmissionModule().GetEmissionData().rate.scalar = 0.5f;
    };
    ParticleSystem* prewarmed = NewSystem();
    configure(*prewarmed);
    prewarmed->GetSettings().prewarm = true;
    prewarmed->Play();
    EXPECT_NEAR(100, prewarmed->GetParticleCount(), 1);

    ParticleSystem* fast = NewSystem();
    configure(*fast);
    // Asks for 0.05 * 1e6 = 50000 s in one frame; at 0.03 s a step the limit lets 300 s through,
    // which at 0.5 per second is 150 particles.
    fast->GetSettings().speed = 1e6f;
    fast->Play();
    Frame(0.05f);
    EXPECT_NEAR(150, fast->GetParticleCount(), 1);
}

TEST_F(ParticleSystemTest, SeededSystemsReplayAlikeInlineAndOnWorkerThreads)
{
    auto run = [&](int workers)
    {
        if (workers > 0)
            CreateJobScheduler(workers);
        std::vector<ParticleSystem*> systems;
        for (int i = 0; i < 8; ++i)
        {
            ParticleSystem* system = NewSystem(false, Vector3f(float(i), 0, 0), UInt32(100 + i));
            MinMaxCurve& lifetime = system->GetInitialModule().GetLifeTimeCurve();
            lifetime.minMaxState = kMMCTwoConstants;
            lifetime.minCurve.GetKey(0).value = 0.5f;
            lifetime.maxCurve.GetKey(0).value = 1.5f;
            system->GetInitialModule().SetGravityModifier(0.5f);
            system->GetEmissionModule().GetEmissionData().rate.scalar = 200.0f;
            system->GetSettings().moveWithTransform = i % 2 == 0;
            system->AwakeObject(kAwakeFromCode); // re-seeds the generators from the seed
            system->Play();
            // Odd systems depend on the even one before, 1 on 0 up to 7 on 6, through its
            // transform and as the target of their sub-emission, so updating a pair in another
            // order could change the bytes. At i = 1 the list already holds system 0.
            if (i % 2 == 1)
            {
                // Particles that bounce off the plane of the previous system's transform and die into that system.
                ParticleSystem* previous = systems.back();
                system->GetSubModule().SetEnabled(true);
                system->GetSubModule().SetSubEmitter(kSubEmitterDeath, PPtr<ParticleSystem>(previous));
                system->GetCollisionModule().SetEnabled(true);
                system->GetCollisionModule().SetPlane(
                    0, PPtr<Transform>(previous->GetGameObject().FindComponent<Transform>()));
                system->GetRotationModule().SetEnabled(true);
            }
            systems.push_back(system);
        }
        for (int frame = 0; frame < 40; ++frame)
            Frame(0.033f);
        std::vector<unsigned char> bytes;
        for (ParticleSystem* system : systems)
        {
            ParticleArrays& p = system->GetParticleArrays();
            // Raw bytes make the comparison exact; a rounding difference in one float is enough to
            // fail.
            auto append = [&](const auto& array)
            {
                const auto* first = reinterpret_cast<const unsigned char*>(array.data());
                bytes.insert(bytes.end(), first, first + array.size() * sizeof(array[0]));
            };
            append(p.position);
            append(p.velocity);
            append(p.lifetime);
            append(p.randomValue);
            append(p.color);
            DestroyObjectImmediately(&system->GetGameObject());
        }
        if (workers > 0)
            DestroyJobScheduler();
        return bytes;
    };
    const std::vector<unsigned char> inline0 = run(0);
    const std::vector<unsigned char> workers4 = run(4);
    // Guards against two runs that agree by having no particles.
    EXPECT_GT(inline0.size(), 1000u);
    EXPECT_TRUE(inline0 == workers4);
}

TEST_F(ParticleSystemTest, MaxParticlesCapsEmission)
{
    ParticleSystem* system = NewSystem();
    system->GetInitialModule().SetMaxNumParticles(7);
    system->Emit(100);
    Frame(0.02f);
    EXPECT_EQ(7, system->GetParticleCount());
    // The 93 over the limit are dropped, not kept for a later frame.
    EXPECT_EQ(0, system->GetState().pendingEmitCount);
}
