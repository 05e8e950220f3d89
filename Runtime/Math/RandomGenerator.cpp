/*
 * Steps a four-word xorshift state and shapes its output into floats, integers and points on or in
 * the unit sphere. Each draw goes through Get, so changing how many draws a function makes, or
 * their order, changes all later results for a seed.
 */
#include "Runtime/Math/RandomGenerator.h"

#include "Runtime/Math/FloatConversion.h"

#include <cmath>

void RandomGenerator::SetSeed(UInt32 seed)
{
    m_X = seed;
    // The + 1 keeps the state from being all zero, which xorshift could never leave: seed 0 gives
    // m_Y = 1.
    m_Y = m_X * 1812433253u + 1u;
    m_Z = m_Y * 1812433253u + 1u;
    m_W = m_Z * 1812433253u + 1u;
}

UInt32 RandomGenerator::Get()
{
    const UInt32 t = m_X ^ (m_X << 11);
    m_X = m_Y;
    m_Y = m_Z;
    m_Z = m_W;
    m_W = m_W ^ (m_W >> 19) ^ t ^ (t >> 8);
    return m_W;
}

float RandomGenerator::GetFloat()
{
    return static_cast<float>(Get() & 0x7FFFFFu) / 8388607.0f;
}

float RandomGenerator::Range(float a, float b)
{
    const float u = GetFloat();
    return (1.0f - u) * b + u * a;
}

SInt32 RandomRangeInt(RandomGenerator& generator, SInt32 a, SInt32 b)
{
    // Unsigned arithmetic: the span of two 32-bit integers needs all 32 bits (INT_MIN to INT_MAX).
    if (a == b)
        return a;
    // From -5 to 5 the span is 10, giving -5 to 4.
    if (a < b)
        return static_cast<SInt32>(static_cast<UInt32>(a) +
                                   generator.Get() % (static_cast<UInt32>(b) - static_cast<UInt32>(a)));
    return static_cast<SInt32>(static_cast<UInt32>(a) -
                               generator.Get() % (static_cast<UInt32>(a) - static_cast<UInt32>(b)));
}

Vector3f RandomOnUnitSphere(RandomGenerator& generator)
{
    const float z = generator.Range(-1.0f, 1.0f);
    const float angle = generator.Range(0.0f, kTwoPI);
    const float r = Sqrt(1.0f - z * z);
    return Vector3f(Cos(angle) * r, Sin(angle) * r, z);
}

Vector3f RandomInsideUnitSphere(RandomGenerator& generator)
{
    const Vector3f onSphere = RandomOnUnitSphere(generator);
    // Volume grows with the cube of the radius, hence the cube root: a draw of 0.125 gives radius
    // 0.5.
    const float radius = static_cast<float>(std::cbrt(static_cast<double>(generator.GetFloat())));
    return onSphere * radius;
}
