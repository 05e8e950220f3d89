#pragma once
// The random draws particle modules make, all from a RandomGenerator of the system's own, so that a seeded system
// replays exactly whatever thread runs it. One draw is the generator's unit value (low 23 bits / 8388607).

#include "Runtime/Math/RandomGenerator.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"

#include <cstring>

// (cos a, sin a) with a = Range(0, 2 pi).
Vector2f RandomOnUnitCircle(RandomGenerator& generator);
// A point of RandomOnUnitCircle scaled by the square root of Range(0, 1).
Vector2f RandomInsideUnitCircle(RandomGenerator& generator);
// A point of RandomOnUnitSphere scaled by one further draw to the power 1/3 (the float 1/3, widened): the particle
// modules' sequences depend on this exact radius, which the cube root of the core's helper does not give.
Vector3f ParticleRandomInsideUnitSphere(RandomGenerator& generator);
// Two draws u, v reflected into the triangle when u + v > 1: (u, v, 1 - u - v).
Vector3f RandomBarycentric(RandomGenerator& generator);
// RandomBarycentric moved onto one of the three edges, chosen by RandomRangeInt(0, 3).
Vector3f RandomBarycentricOnEdge(RandomGenerator& generator);
// Three random values of a particle that are not stored: r itself, then the first two draws of a generator seeded
// with r's bit pattern. The same r gives the same triple in every step. Written out here, seeding and both draws,
// because the motion modules ask for it once per particle per step.
inline Vector3f GetParticleRandomTriple(float r)
{
    UInt32 x;
    std::memcpy(&x, &r, sizeof x);
    const UInt32 y = x * 1812433253u + 1u;
    const UInt32 z = y * 1812433253u + 1u;
    const UInt32 w = z * 1812433253u + 1u;
    const UInt32 t1 = x ^ (x << 11);
    const UInt32 w1 = w ^ (w >> 19) ^ t1 ^ (t1 >> 8);
    const UInt32 t2 = y ^ (y << 11);
    const UInt32 w2 = w1 ^ (w1 >> 19) ^ t2 ^ (t2 >> 8);
    return Vector3f(r, float(w1 & 0x7FFFFFu) / 8388607.0f, float(w2 & 0x7FFFFFu) / 8388607.0f);
}
