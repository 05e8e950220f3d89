/*
 * Checks the particle random generator and the draws built on it: integer ranges, points on and in
 * circles and spheres, and triangle weights. A seed fixes the whole sequence, so two generators
 * with equal seeds can stand side by side, one predicting what a helper does with the other. For
 * that reason the number and order of draws matter as much as the values.
 */
#include "Runtime/Graphics/ParticleSystem/ParticleRandom.h"

#include <gtest/gtest.h>

#include <cstring>

#include <cmath>
#include <set>

TEST(ParticleRandomTest, SeedZeroStateWords)
{
    // A generator in the seed-0 state steps exactly as xorshift128 from the words 0, 1, 0x6c078966, 0x714acb3f.
    UInt32 x = 0, y = 1, z = 0x6c078966u, w = 0x714acb3fu;
    RandomGenerator generator(0);
    for (int i = 0; i < 8; ++i)
    {
        // The mix must be taken from x before the words move down. The new w is both the last
        // state word and the value Get returns.
        const UInt32 t = x ^ (x << 11);
        x = y;
        y = z;
        z = w;
        w = w ^ (w >> 19) ^ t ^ (t >> 8);
        EXPECT_EQ(w, generator.Get()) << i;
    }
}

TEST(ParticleRandomTest, RangeIntTable)
{
    struct Case
    {
        int a, b;
        std::set<int> allowed;
    };
    // The second bound is excluded in either direction: 3 to 1 counts down and gives 3 and 2.
    // Equal bounds give that value.
    const Case cases[] = {{0, 2, {0, 1}}, {5, 5, {5}}, {3, 1, {3, 2}}, {0, 3, {0, 1, 2}}};
    for (const Case& c : cases)
    {
        RandomGenerator generator(12345);
        std::set<int> seen;
        for (int i = 0; i < 200; ++i)
            seen.insert(RandomRangeInt(generator, c.a, c.b));
        // Comparing whole sets catches a value outside the range as well as one that never turns
        // up in 200 draws.
        EXPECT_EQ(c.allowed, seen) << c.a << ", " << c.b;
    }
}

TEST(ParticleRandomTest, CircleSphereAndTriangleDraws)
{
    RandomGenerator generator(7);
    for (int i = 0; i < 500; ++i)
    {
        const Vector2f on = RandomOnUnitCircle(generator);
        EXPECT_NEAR(1.0f, std::sqrt(on.x * on.x + on.y * on.y), 1e-5f);
        const Vector2f inside = RandomInsideUnitCircle(generator);
        EXPECT_LE(inside.x * inside.x + inside.y * inside.y, 1.0f + 1e-5f);
        EXPECT_LE(Magnitude(ParticleRandomInsideUnitSphere(generator)), 1.0f + 1e-5f);
        const Vector3f b = RandomBarycentric(generator);
        EXPECT_GE(b.z, -1e-6f);
        EXPECT_NEAR(1.0f, b.x + b.y + b.z, 1e-5f);
        const Vector3f e = RandomBarycentricOnEdge(generator);
        // Exact zero is meant here: a point on an edge has no weight at the opposite corner.
        EXPECT_TRUE(e.x == 0.0f || e.y == 0.0f || e.z == 0.0f);
        EXPECT_NEAR(1.0f, e.x + e.y + e.z, 1e-5f);
    }

    // The circle's angle is the one draw of the generator: (1 - u) * 2 pi for unit value u.
    RandomGenerator a(99), b(99);
    const float u = b.GetFloat();
    // For u = 0.25 the angle is 1.5 pi. The cosine and sine are compared exactly, so the angle
    // must round as it does in the helper.
    const float angle = (1.0f - u) * 6.2831855f + u * 0.0f;
    const Vector2f on = RandomOnUnitCircle(a);
    EXPECT_EQ(std::cos(angle), on.x);
    EXPECT_EQ(std::sin(angle), on.y);
}

TEST(ParticleRandomTest, RandomTripleDependsOnTheValueOnly)
{
    const Vector3f first = GetParticleRandomTriple(0.375f);
    EXPECT_EQ(first, GetParticleRandomTriple(0.375f));
    EXPECT_EQ(0.375f, first.x);
    RandomGenerator reference(0x3EC00000u); // the bit pattern of 0.375
    EXPECT_EQ(reference.GetFloat(), first.y);
    EXPECT_EQ(reference.GetFloat(), first.z);
    // The same two draws as a generator seeded with the value's bits, for any value.
    for (const float r : {0.0f, 1.0f, 0.123456f, 0.99999994f, 1e-30f})
    {
        UInt32 bits;
        // The seed is the float's bit pattern, not its converted value, which would be 0 for
        // 0.123456 and 1e-30 alike.
        std::memcpy(&bits, &r, 4);
        RandomGenerator generator(bits);
        const Vector3f triple = GetParticleRandomTriple(r);
        EXPECT_EQ(generator.GetFloat(), triple.y) << r;
        EXPECT_EQ(generator.GetFloat(), triple.z) << r;
    }
}
