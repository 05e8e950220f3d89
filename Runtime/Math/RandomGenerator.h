#pragma once
// RandomGenerator: a xorshift128 generator (four 32-bit words). Seeding fills the words from the seed through the
// multiplier 1812433253, so equal seeds give equal sequences on every machine. Each user keeps a state of its own.

#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/Types.h"

class RandomGenerator
{
public:
    explicit RandomGenerator(UInt32 seed = 0) { SetSeed(seed); }

    // x = seed, y = x * 1812433253 + 1, z and w the same way from the word before (all modulo 2^32).
    void SetSeed(UInt32 seed);
    // The x word: the seed last set, until the generator steps.
    UInt32 GetSeed() const { return m_X; }

    // One step; its output is the new w word.
    UInt32 Get();
    // One step's unit value (w & 0x7FFFFF) / 8388607: both 0 and 1 are reachable.
    float GetFloat();
    // One step with unit value u: (1 - u) * b + u * a, for a and b in any order.
    float Range(float a, float b);

private:
    UInt32 m_X, m_Y, m_Z, m_W;
};

// a for a == b; a + (output mod (b - a)) for a < b (b itself never); a - (output mod (a - b)) for a > b.
SInt32 RandomRangeInt(RandomGenerator& generator, SInt32 a, SInt32 b);
// A point on the unit sphere: z = Range(-1, 1), angle = Range(0, 2 pi), (cos r, sin r, z) with r = sqrt(1 - z z).
Vector3f RandomOnUnitSphere(RandomGenerator& generator);
// A point of RandomOnUnitSphere scaled by a radius drawn so that points fill the ball evenly.
Vector3f RandomInsideUnitSphere(RandomGenerator& generator);
