#include "Runtime/Graphics/ParticleSystem/ParticleArrays.h"

#include "Runtime/Math/Matrix4x4.h"

#include "Runtime/Utilities/Types.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Particle i carries i in every attribute, so a permutation shows in each array.
void FillNumbered(ParticleArrays& p, std::uint32_t n)
{
    p.EnsureRotationAxes();
    p.EnsureEmitAccumulators();
    ASSERT_TRUE(p.Resize(n));
    for (std::uint32_t i = 0; i < n; ++i)
    {
        const float f = float(i);
        p.position[i] = p.velocity[i] = p.animatedVelocity[i] = p.axisOfRotation[i] = Vector3f(f, f, f);
        p.rotation[i] = p.rotationalSpeed[i] = p.size[i] = p.randomValue[i] = f;
        p.lifetime[i] = p.startLifetime[i] = p.emitAccumulator[i] = f;
        p.color[i] = ColorRGBA32(UInt8(i), UInt8(i), UInt8(i), UInt8(i));
    }
}

// Every array of particle slot holds the number of the same original particle.
void ExpectConsistent(const ParticleArrays& p, std::uint32_t slot, float number)
{
    EXPECT_EQ(number, p.position[slot].x);
    EXPECT_EQ(number, p.velocity[slot].y);
    EXPECT_EQ(number, p.animatedVelocity[slot].z);
    EXPECT_EQ(number, p.axisOfRotation[slot].x);
    EXPECT_EQ(number, p.rotation[slot]);
    EXPECT_EQ(number, p.rotationalSpeed[slot]);
    EXPECT_EQ(number, p.size[slot]);
    EXPECT_EQ(number, p.randomValue[slot]);
    EXPECT_EQ(number, p.startLifetime[slot]);
    EXPECT_EQ(number, p.emitAccumulator[slot]);
    // The colour holds the number's low byte, as FillNumbered wrapped it; a float past 255 has no byte of its own.
    EXPECT_EQ(UInt8(std::uint32_t(number)), p.color[slot].a);
}
} // namespace

TEST(ParticleArraysTest, OptionalArraysFollowResizeOnceMadePresent)
{
    ParticleArrays p;
    ASSERT_TRUE(p.Resize(3));
    EXPECT_EQ(0u, p.axisOfRotation.size());
    p.EnsureRotationAxes();
    p.EnsureEmitAccumulators();
    EXPECT_EQ(Vector3f(0, 1, 0), p.axisOfRotation[2]);
    EXPECT_EQ(0.0f, p.emitAccumulator[2]);
    ASSERT_TRUE(p.Resize(10));
    EXPECT_EQ(10u, p.axisOfRotation.size());
    EXPECT_EQ(10u, p.emitAccumulator.size());
    EXPECT_EQ(10u, p.color.capacity()); // grows to exactly the count
    ASSERT_TRUE(p.Resize(2));
    EXPECT_EQ(10u, p.color.capacity()); // shrinking keeps it
}

TEST(ParticleArraysTest, RecordsRoundTripAndRemoveSwapMovesTheLast)
{
    ParticleArrays p;
    FillNumbered(p, 4);
    ParticleSystemParticle records[4];
    p.CopyToRecords(records, 4);
    EXPECT_EQ(3.0f, records[3].emitAccumulator);
    p.RemoveSwap(1, 3);
    ExpectConsistent(p, 1, 3.0f);
    ParticleArrays q;
    q.EnsureRotationAxes();
    q.EnsureEmitAccumulators();
    ASSERT_TRUE(q.Resize(4));
    q.CopyFromRecords(records, 4);
    for (std::uint32_t i = 0; i < 4; ++i)
        ExpectConsistent(q, i, float(i));
}

TEST(ParticleArraysTest, WrappedStorageAppendsAndNeverGrows)
{
    ParticleArrays a, b;
    FillNumbered(a, 3);
    FillNumbered(b, 2);
    std::vector<unsigned char> block(ParticleArrays::GetWrapBytes(5, false));
    ParticleArrays gathered;
    gathered.WrapMemory(block.data(), 5, false);
    EXPECT_FALSE(gathered.position.owns_data());
    gathered.AppendFrom(a, 0);
    gathered.AppendFrom(b, 3);
    EXPECT_EQ(2.0f, gathered.lifetime[2]);
    EXPECT_EQ(1.0f, gathered.lifetime[4]);
    EXPECT_EQ(static_cast<void*>(block.data()), static_cast<void*>(gathered.position.data()));
    EXPECT_FALSE(gathered.Resize(6));
    EXPECT_EQ(5u, gathered.GetParticleCount());

    // A gathered set with axes gets (0, 0, 1) for a source that never made its own.
    ParticleArrays plain;
    ASSERT_TRUE(plain.Resize(1));
    std::vector<unsigned char> withAxes(ParticleArrays::GetWrapBytes(1, true));
    ParticleArrays gatheredAxes;
    gatheredAxes.WrapMemory(withAxes.data(), 1, true);
    plain.position[0] = Vector3f(1, 2, 3);
    gatheredAxes.AppendFrom(plain, 0);
    EXPECT_EQ(Vector3f(0, 0, 1), gatheredAxes.axisOfRotation[0]);
}

TEST(ParticleArraysTest, SortModesPermuteEveryArray)
{
    // Lifetimes 0.5, 2.0, 1.0 (particles 0, 1, 2); depths along the view's z axis -1, -3, -2.
    struct Case
    {
        int mode;
        float expected[3]; // original particle numbers in sorted order
    };
    const Case cases[] = {
        {kParticleSortYoungestFirst, {1, 2, 0}},
        {kParticleSortOldestFirst, {0, 2, 1}},
        {kParticleSortByDistance, {1, 2, 0}}, // the farthest in front of the camera first
        {kParticleSortNone, {0, 1, 2}},
        {7, {0, 1, 2}}, // a mode read from a file with no key sorts nothing
        {-1, {0, 1, 2}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        ParticleArrays p;
        FillNumbered(p, 3);
        const float lifetimes[] = {0.5f, 2.0f, 1.0f};
        const float depths[] = {-1.0f, -3.0f, -2.0f};
        for (std::uint32_t i = 0; i < 3; ++i)
        {
            p.lifetime[i] = lifetimes[i];
            p.position[i] = Vector3f(float(i), float(i), depths[i]);
        }
        SortParticles(Matrix4x4f::identity, p, c.mode);
        for (std::uint32_t slot = 0; slot < 3; ++slot)
        {
            EXPECT_EQ(c.expected[slot], p.position[slot].x);
            EXPECT_EQ(lifetimes[int(c.expected[slot])], p.lifetime[slot]);
            EXPECT_EQ(c.expected[slot], p.emitAccumulator[slot]);
            EXPECT_EQ(c.expected[slot], p.axisOfRotation[slot].y);
        }
    }
}

TEST(ParticleArraysTest, SortFollowsLongPermutationCycles)
{
    ParticleArrays p;
    const std::uint32_t n = 257;
    FillNumbered(p, n);
    for (std::uint32_t i = 0; i < n; ++i)
        p.lifetime[i] = float((i * 97) % n); // a permutation with long cycles
    SortParticles(Matrix4x4f::identity, p, kParticleSortOldestFirst);
    for (std::uint32_t slot = 0; slot < n; ++slot)
    {
        EXPECT_EQ(float(slot), p.lifetime[slot]);
        const float original = p.size[slot];
        EXPECT_EQ(float((std::uint32_t(original) * 97) % n), p.lifetime[slot]);
        ExpectConsistent(p, slot, original);
    }
}
