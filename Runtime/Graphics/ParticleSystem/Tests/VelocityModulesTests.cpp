/*
 * Tests the modules that act on particle velocity: the velocity module, the force module and the
 * speed limit. The first writes an animated velocity that moves a particle for one step, the
 * second adds to the particle's own velocity, and the limit looks at the sum of both but changes
 * only the own one. Most tests call Update directly on a few resting particles, so the expected
 * results can be worked out by hand. The last one covers the stored form and the range of the
 * dampen value.
 */
#include "Runtime/Graphics/ParticleSystem/Tests/ParticleSystemTestSupport.h"

#include "Runtime/Graphics/ParticleSystem/ParticleArrays.h"
#include "Runtime/Graphics/ParticleSystem/ParticleRandom.h"
#include "Runtime/Graphics/ParticleSystem/VelocityModules.h"
#include "Testing/Serialize/TransferRoundTrip.h"

#include <cstring>
#include <limits>
#include <utility>

namespace
{
// Particles at rest, half-way through a two-second life, with distinct random values.
void RestingParticles(ParticleArrays& p, std::uint32_t n)
{
    ASSERT_TRUE(p.Resize(n));
    for (std::uint32_t i = 0; i < n; ++i)
    {
        p.position[i] = p.velocity[i] = p.animatedVelocity[i] = Vector3f::zero;
        p.lifetime[i] = 1.0f;
        p.startLifetime[i] = 2.0f;
        // Gives 0.125, 0.375, 0.625 and 0.875 for the first four particles. A fifth would go past
        // 1.
        p.randomValue[i] = 0.125f + 0.25f * float(i);
    }
}

void SetConstants(MinMaxCurve& curve, float x)
{
    curve.minMaxState = kMMCScalar;
    curve.scalar = x;
}

// A curve whose value is the random value it is evaluated with: between the constants 0 and 1.
void SetRandomBetweenZeroAndOne(MinMaxCurve& curve)
{
    // The value is picked between the two constants and multiplied by the scalar, so the scalar
    // has to be 1 for the random value to come out unchanged.
    curve.minMaxState = kMMCTwoConstants;
    curve.scalar = 1.0f;
    // A constant is set in the curve and in its polynomial form together, so that the two agree.
    MinMaxCurve::SetConstantCurve(curve.minCurve, curve.minPolynomial, 0.0f);
    MinMaxCurve::SetConstantCurve(curve.maxCurve, curve.maxPolynomial, 1.0f);
}

void ExpectNear(const Vector3f& want, const Vector3f& got)
{
    EXPECT_NEAR(want.x, got.x, 1e-5f);
    EXPECT_NEAR(want.y, got.y, 1e-5f);
    EXPECT_NEAR(want.z, got.z, 1e-5f);
}
} // namespace

TEST_F(ParticleSystemTest, VelocityModuleMovesForTheStepOnlyAndLeavesTheVelocity)
{
    ParticleSystem* system = NewSystem();
    // With no start speed, the movement measured below comes from the velocity module alone.
    system->GetInitialModule().GetSpeedCurve().scalar = 0.0f;
    VelocityModule& velocity = system->GetVelocityModule();
    velocity.SetEnabled(true);
    SetConstants(velocity.GetX(), 1.0f);
    SetConstants(velocity.GetY(), 0.0f);
    SetConstants(velocity.GetZ(), 0.0f);
    system->Emit(1);
    Frame(0.02f); // born at the end of this step
    ASSERT_EQ(1, system->GetParticleCount());
    const ParticleArrays& p = system->GetParticleArrays();
    for (int step = 1; step <= 3; ++step)
    {
        Frame(0.02f);
        // At 1 unit per second a step of 0.02 adds 0.02, so x is 0.02, 0.04 and 0.06 after the
        // three steps.
        EXPECT_NEAR(0.02f * float(step), p.position[0].x, 1e-6f);
        EXPECT_EQ(Vector3f::zero, p.velocity[0]) << "the added velocity never accumulates";
    }
}

TEST(VelocityModulesTest, SpaceConversionTable)
{
    // The emitter is turned a quarter about y and moved; only its rotation may reach the vectors.
    ParticleSystemState state;
    // The large translation would stand out in the results if it reached a vector.
    state.localToWorld.MakeTranslationRotation(Vector3f(10, 20, 30),
                                               AxisAngleToQuaternion(Vector3f(0, 1, 0), 1.5707964f));
    const Vector3f value(1, 2, 3);
    // The quarter turn takes (1, 2, 3) to (3, 2, -1) and its inverse to (-3, 2, 1). The three
    // vectors differ, so a conversion left out or done the wrong way round shows.
    const Vector3f toWorld = state.localToWorld.TransformVector(value);
    Matrix4x4f worldToLocal;
    InvertAffineMatrix4x4(state.localToWorld, worldToLocal);
    const Vector3f toLocal = worldToLocal.TransformVector(value);
    struct Case
    {
        bool systemInWorld, moduleInWorld;
        Vector3f want;
    };
    // Vectors are converted only when the system and the module use different spaces, and then
    // into the system's space.
    for (const Case& c :
         {Case{false, false, value}, Case{false, true, toLocal}, Case{true, false, toWorld}, Case{true, true, value}})
    {
        SCOPED_TRACE(testing::Message() << c.systemInWorld << c.moduleInWorld);
        ParticleSystemMainSettings settings;
        // A system that moves with its transform simulates in local space, so the flag is the
        // opposite of systemInWorld.
        settings.moveWithTransform = !c.systemInWorld;
        ParticleArrays p;
        RestingParticles(p, 1);

        VelocityModule velocity;
        SetConstants(velocity.GetX(), value.x);
        SetConstants(velocity.GetY(), value.y);
        SetConstants(velocity.GetZ(), value.z);
        velocity.SetInWorldSpace(c.moduleInWorld);
        velocity.Update(settings, state, p, 0, 1);
        ExpectNear(c.want, p.animatedVelocity[0]);

        ForceModule force;
        SetConstants(force.GetX(), value.x);
        SetConstants(force.GetY(), value.y);
        SetConstants(force.GetZ(), value.z);
        force.SetInWorldSpace(c.moduleInWorld);
        force.Update(settings, state, p, 0, 1, 0.5f);
        // The step is 0.5 long and the particle was at rest, so its velocity is half the force.
        // The velocity module above wrote only the animated velocity, so the same particle serves
        // both checks.
        ExpectNear(c.want * 0.5f, p.velocity[0]);
    }
}

TEST(VelocityModulesTest, ForceDrawsPerParticleOrFreshEveryStep)
{
    const ParticleSystemMainSettings settings;
    const ParticleSystemState state;
    ForceModule force;
    SetRandomBetweenZeroAndOne(force.GetX());
    SetRandomBetweenZeroAndOne(force.GetY());
    SetRandomBetweenZeroAndOne(force.GetZ());
    ParticleArrays p;
    RestingParticles(p, 3);

    // The particle's own triple, the same in every step.
    for (int step = 1; step <= 2; ++step)
    {
        force.Update(settings, state, p, 0, 3, 1.0f);
        // The particles are not reset between the steps, so the second step doubles the velocity.
        for (std::uint32_t i = 0; i < 3; ++i)
            ExpectNear(GetParticleRandomTriple(p.randomValue[i]) * float(step), p.velocity[i]);
    }

    // Fresh draws from the module's seed-0 generator, x, y, z for each particle in turn.
    force.SetRandomizePerFrame(true);
    // The replay lives outside the loop, as the module's generator also runs on from step to step,
    // with nine draws in each. The two agree only because the per-particle steps above took
    // nothing from the generator.
    RandomGenerator replay(0);
    for (int step = 1; step <= 2; ++step)
    {
        RestingParticles(p, 3);
        force.Update(settings, state, p, 0, 3, 1.0f);
        for (std::uint32_t i = 0; i < 3; ++i)
        {
            // Separate declarations fix the order x, y, z. As arguments of one constructor call,
            // the three draws could happen in a different order.
            const float x = replay.GetFloat(), y = replay.GetFloat(), z = replay.GetFloat();
            EXPECT_EQ(Vector3f(x, y, z), p.velocity[i]);
        }
    }
}

TEST(VelocityModulesTest, ClampLimitsTheTotalSpeedAndChangesOnlyTheOwnVelocity)
{
    // Dampen is the share of the excess that is removed: 4 is 2 over the limit, half of that goes,
    // and 3 remains. The sign is kept, a value under the limit stays as it is, 1 cuts to the limit
    // and 0 changes nothing.
    EXPECT_EQ(3.0f, DampedClamp(4.0f, 2.0f, 0.5f));
    EXPECT_EQ(-3.0f, DampedClamp(-4.0f, 2.0f, 0.5f));
    EXPECT_EQ(1.0f, DampedClamp(1.0f, 2.0f, 0.5f));
    EXPECT_EQ(2.0f, DampedClamp(4.0f, 2.0f, 1.0f));
    EXPECT_EQ(4.0f, DampedClamp(4.0f, 2.0f, 0.0f));

    const ParticleSystemMainSettings settings;
    const ParticleSystemState state;
    ClampVelocityModule clamp;
    SetConstants(clamp.GetMagnitude(), 2.0f);
    clamp.SetDampen(0.5f);
    ParticleArrays p;
    RestingParticles(p, 2);
    // A total speed of 4 along x, one of it animated; and a slow particle.
    p.velocity[0] = Vector3f(3, 0, 0);
    p.animatedVelocity[0] = Vector3f(1, 0, 0);
    p.velocity[1] = Vector3f(0, 0.6f, 0.8f);
    // The first total of 4 is damped to 3, and taking off the animated 1 leaves an own velocity of
    // 2. The second particle's speed is 1, under the limit of 2.
    clamp.Update(settings, state, p, 0, 2);
    ExpectNear(Vector3f(2, 0, 0), p.velocity[0]);
    EXPECT_EQ(Vector3f(1, 0, 0), p.animatedVelocity[0]);
    ExpectNear(Vector3f(0, 0.6f, 0.8f), p.velocity[1]);

    // Each axis against its own limit, with dampen 1: cut to the limit at once.
    clamp.SetSeparateAxis(true);
    clamp.SetDampen(1.0f);
    SetConstants(clamp.GetX(), 1.0f);
    SetConstants(clamp.GetY(), 10.0f);
    SetConstants(clamp.GetZ(), 0.5f);
    // On x, -3 is cut to -1, and on y, 5 is under its limit of 10. On z the total is 2 + 1 = 3,
    // cut to 0.5, and without the animated 1 that leaves -0.5. The overall limit of 2 no longer
    // applies.
    p.velocity[0] = Vector3f(-3, 5, 2);
    p.animatedVelocity[0] = Vector3f(0, 0, 1);
    clamp.Update(settings, state, p, 0, 1);
    ExpectNear(Vector3f(-1, 5, -0.5f), p.velocity[0]);
}

TEST_F(ParticleSystemTest, StoredMotionModulesRoundTripAndDampenIsValidated)
{
    ParticleSystem* source = NewSystem();
    VelocityModule& velocity = source->GetVelocityModule();
    velocity.SetEnabled(true);
    velocity.GetY().scalar = 1.5f;
    velocity.SetInWorldSpace(true);
    ForceModule& force = source->GetForceModule();
    // The force module stays disabled, but its values must be stored too.
    force.GetZ().scalar = -2.5f;
    force.SetRandomizePerFrame(true);
    ClampVelocityModule& clamp = source->GetClampVelocityModule();
    clamp.SetEnabled(true);
    clamp.GetMagnitude().scalar = 6.5f;
    clamp.SetSeparateAxis(true);
    clamp.SetDampen(0.25f);
    transfertest::StoredForm stored = transfertest::Store(*source);
    ParticleSystem* copy = NewResetObject<ParticleSystem>();
    ASSERT_TRUE(transfertest::SafeRead(*copy, stored.tree, stored.bytes));
    EXPECT_TRUE(copy->GetVelocityModule().GetEnabled());
    EXPECT_EQ(1.5f, copy->GetVelocityModule().GetY().scalar);
    EXPECT_TRUE(copy->GetVelocityModule().GetInWorldSpace());
    EXPECT_FALSE(copy->GetForceModule().GetEnabled());
    EXPECT_EQ(-2.5f, copy->GetForceModule().GetZ().scalar);
    EXPECT_FALSE(copy->GetForceModule().GetInWorldSpace());
    EXPECT_TRUE(copy->GetForceModule().GetRandomizePerFrame());
    EXPECT_TRUE(copy->GetClampVelocityModule().GetEnabled());
    EXPECT_EQ(6.5f, copy->GetClampVelocityModule().GetMagnitude().scalar);
    EXPECT_TRUE(copy->GetClampVelocityModule().GetSeparateAxis());
    EXPECT_EQ(0.25f, copy->GetClampVelocityModule().GetDampen());

    // Dampen out of range in a file (the velocity-limit node's last field) is brought back into [0, 1].
    const float quarter = 0.25f;
    // The search runs backwards from the end, because 0.25 may also occur in earlier fields. It
    // relies on the modules stored after the velocity limit not containing these four bytes.
    std::size_t dampenAt = stored.bytes.size() - 4;
    while (dampenAt > 0 && std::memcmp(&stored.bytes[dampenAt], &quarter, 4) != 0)
        --dampenAt;
    ASSERT_GT(dampenAt, 0u);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The first number of a pair goes into the file and the second is what the read must return.
    // NaN becomes 0.
    for (const auto& [inFile, read] : {std::pair{3.0f, 1.0f}, std::pair{-1.0f, 0.0f}, std::pair{nan, 0.0f}})
    {
        std::memcpy(&stored.bytes[dampenAt], &inFile, 4);
        ParticleSystem* damaged = NewResetObject<ParticleSystem>();
        ASSERT_TRUE(transfertest::SafeRead(*damaged, stored.tree, stored.bytes));
        EXPECT_EQ(read, damaged->GetClampVelocityModule().GetDampen());
    }
}
