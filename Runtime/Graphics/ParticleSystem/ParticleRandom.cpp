/*
 * Turns draws of the caller's generator into points on circles, discs, balls and triangles; the
 * number and order of draws shape what follows from the same seed, so both must stay.
 */
#include "Runtime/Graphics/ParticleSystem/ParticleRandom.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr float kParticleTwoPI = 6.2831855f;
}

Vector2f RandomOnUnitCircle(RandomGenerator& generator)
{
    const float angle = generator.Range(0.0f, kParticleTwoPI);
    return Vector2f(std::cos(angle), std::sin(angle));
}

Vector2f RandomInsideUnitCircle(RandomGenerator& generator)
{
    const Vector2f onCircle = RandomOnUnitCircle(generator);
    // Area grows with the square of the radius, so the root spreads points evenly: 0.25 gives
    // radius 0.5.
    const float radius = float(std::pow(double(generator.Range(0.0f, 1.0f)), 0.5));
    return Vector2f(onCircle.x * radius, onCircle.y * radius);
}

Vector3f ParticleRandomInsideUnitSphere(RandomGenerator& generator)
{
    const Vector3f onSphere = RandomOnUnitSphere(generator);
    const float radius = float(std::pow(double(generator.GetFloat()), double(1.0f / 3.0f)));
    return onSphere * radius;
}

Vector3f RandomBarycentric(RandomGenerator& generator)
{
    float u = generator.GetFloat();
    float v = generator.GetFloat();
    if (u + v > 1.0f)
    {
        // Mirrors a point beyond the diagonal back inside: (0.75, 0.5) becomes (0.25, 0.5),
        // leaving 0.25 for the third weight.
        u = 1.0f - u;
        v = 1.0f - v;
    }
    return Vector3f(u, v, 1.0f - u - v);
}

Vector3f RandomBarycentricOnEdge(RandomGenerator& generator)
{
    const Vector3f b = RandomBarycentric(generator);
    const float u = b.x, v = b.y, w = b.z;
    // The dropped weight is halved between the other two, keeping the sum: case 0 turns (0.2, 0.3,
    // 0.5) into (0, 0.4, 0.6).
    switch (RandomRangeInt(generator, 0, 3))
    {
    case 0:
        return Vector3f(0.0f, v + u * 0.5f, w + u * 0.5f);
    case 1:
        return Vector3f(u + v * 0.5f, 0.0f, w + v * 0.5f);
    default:
        return Vector3f(u + w * 0.5f, v + w * 0.5f, 0.0f);
    }
}
