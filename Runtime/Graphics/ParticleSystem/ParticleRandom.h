#pragma once
// The random draws particle modules make, all from a RandomGenerator of the system's own, so that a seeded system
// replays exactly whatever thread runs it. One draw is the generator's unit value (low 23 bits / 8388607).

#include "Runtime/Math/RandomGenerator.h"
#include "Runtime/Math/Vector2.h"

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
// with r's bit pattern. The same r gives the same triple in every step.
Vector3f GetParticleRandomTriple(float r);
