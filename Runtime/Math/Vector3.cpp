/*
 * Implements the vector operations that need branches for degenerate input. Directions are
 * normalised first, and when a length falls to the kEpsilonLength threshold or two directions are
 * almost parallel or opposite, a fixed axis, a computed perpendicular or a linear step takes over.
 * OrthoNormalVectorFast is the shared source of perpendiculars for the basis builders and for
 * turns between opposite vectors.
 */
#include "Runtime/Math/Vector3.h"

#include "Runtime/Math/Matrix3x3.h"

void NormalizeRobust(const Vector3f& v, Vector3f& n, float& invMagnitude)
{
    Vector3f c = v;
    for (int i = 0; i < 3; ++i)
    {
        // Small components are dropped one by one, so a vector with only such components reaches
        // the fallback below.
        if (Abs(c[i]) < kEpsilonLength)
            c[i] = 0.0f;
    }

    // The largest absolute component; ties go to the earlier axis.
    int largest = 0;
    if (Abs(c.y) > Abs(c[largest]))
        largest = 1;
    if (Abs(c.z) > Abs(c[largest]))
        largest = 2;
    float m = Abs(c[largest]);
    if (m == 0.0f)
    {
        n = Vector3f(0.0f, 1.0f, 0.0f);
        invMagnitude = 0.0f;
        return;
    }

    // The other two axes, wrapping round: for largest = 2 they are 0 and 1.
    int i1 = (largest + 1) % 3;
    int i2 = (largest + 2) % 3;
    float a = c[i1] / m;
    float b = c[i2] / m;
    // The ratios a and b lie within -1 and 1, so the squares cannot overflow. For (3e30, 4e30, 0),
    // m is 4e30, b is 0.75 and k is 0.8, which gives (0.6, 0.8, 0) and an inverse length of 2e-31.
    float k = 1.0f / Sqrt(a * a + b * b + 1.0f);
    n[largest] = c[largest] < 0.0f ? -k : k;
    n[i1] = k * a;
    n[i2] = k * b;
    invMagnitude = k / m;
}

Vector3f OrthoNormalVectorFast(const Vector3f& n)
{
    const float kOneOverSqrt2 = 0.70710677f;
    // Picks the plane in which a unit n has a squared length of at least about 0.5, which keeps
    // the root well away from zero in both branches.
    if (Abs(n.z) > kOneOverSqrt2)
    {
        float k = 1.0f / Sqrt(n.y * n.y + n.z * n.z);
        return Vector3f(0.0f, -n.z * k, n.y * k);
    }
    float k = 1.0f / Sqrt(n.x * n.x + n.y * n.y);
    return Vector3f(-n.y * k, n.x * k, 0.0f);
}

namespace
{
// u / |u| when |u| exceeds 0.00001, else the x axis.
Vector3f NormalizeFirstAxis(const Vector3f& u)
{
    float mag = Magnitude(u);
    if (mag > kEpsilonLength)
        return u / mag;
    return Vector3f::xAxis;
}

// v without its part along the unit u, normalised; a vector perpendicular to u when nothing is left.
Vector3f OrthoNormalizeAgainst(const Vector3f& u, const Vector3f& v)
{
    // Removing the projection this way is correct only when u has unit length, so u is normalised
    // before this is called.
    Vector3f r = v - Dot(u, v) * u;
    float mag = Magnitude(r);
    if (mag > kEpsilonLength)
        return r / mag;
    return OrthoNormalVectorFast(u);
}
} // namespace

void OrthoNormalize(Vector3f* u, Vector3f* v)
{
    *u = NormalizeFirstAxis(*u);
    *v = OrthoNormalizeAgainst(*u, *v);
}

void OrthoNormalize3(Vector3f* u, Vector3f* v, Vector3f* w)
{
    *u = NormalizeFirstAxis(*u);
    *v = OrthoNormalizeAgainst(*u, *v);

    // Both projections are taken from the incoming w.
    float dotUW = Dot(*u, *w);
    float dotVW = Dot(*v, *w);
    // Needs u and v already unit and perpendicular. With w = (3, 4, 0) in the xy plane nothing
    // remains, and the cross product gives (0, 0, 1).
    Vector3f r = *w - dotUW * *u - dotVW * *v;
    float mag = Magnitude(r);
    if (mag > kEpsilonLength)
        *w = r / mag;
    else
        *w = Cross(*u, *v);
}

float MoveTowardsFloat(float current, float target, float maxDelta)
{
    float diff = target - current;
    // From 1 to 5 with a step of 2 the gap is 4 and the result 3; a step of 10 is cut to 4 and
    // lands on 5.
    if (diff > 0.0f)
        return current + (maxDelta < diff ? maxDelta : diff);
    return current - (-diff < maxDelta ? -diff : maxDelta);
}

Vector3f MoveTowards(const Vector3f& current, const Vector3f& target, float maxDistanceDelta)
{
    Vector3f delta = target - current;
    float sqrDelta = SqrMagnitude(delta);
    // Comparing squares avoids the root and returns the target exactly.
    if (sqrDelta <= maxDistanceDelta * maxDistanceDelta)
        return target;
    float mag = Sqrt(sqrDelta);
    if (mag > kEpsilonLength)
        return current + delta / mag * maxDistanceDelta;
    return current;
}

namespace
{
Vector3f RotateByAxisAngle(const Vector3f& axis, float angle, const Vector3f& v)
{
    Matrix3x3 m;
    m.SetAxisAngle(axis, angle);
    return m.MultiplyVector3(v);
}
} // namespace

Vector3f RotateTowards(const Vector3f& current, const Vector3f& target, float maxRadiansDelta, float maxMagnitudeDelta)
{
    float lc = Magnitude(current);
    float lt = Magnitude(target);
    // Written as a negation so that a NaN length also takes this path.
    if (!(lc > kEpsilonLength && lt > kEpsilonLength))
        return MoveTowards(current, target, maxMagnitudeDelta);

    Vector3f cn = current / lc;
    Vector3f tn = target / lt;
    float dot = Dot(cn, tn);
    // The cross product of nearly parallel directions is too short to give a reliable axis.
    if (dot > 0.99999f)
        return MoveTowards(current, target, maxMagnitudeDelta);

    Vector3f axis;
    float angle;
    if (dot < -0.99999f)
    {
        axis = OrthoNormalVectorFast(cn);
        angle = maxRadiansDelta;
    }
    else
    {
        axis = Normalize(Cross(cn, tn));
        float full = Acos(dot);
        angle = full < maxRadiansDelta ? full : maxRadiansDelta;
    }
    // Turns the unit direction first, then applies the stepped length, so the two limits act
    // independently.
    return RotateByAxisAngle(axis, angle, cn) * MoveTowardsFloat(lc, lt, maxMagnitudeDelta);
}

Vector3f SlerpVector3(const Vector3f& a, const Vector3f& b, float t)
{
    float la = Magnitude(a);
    float lb = Magnitude(b);
    if (!(la >= kEpsilonLength && lb >= kEpsilonLength))
        return LerpVector3(a, b, t);

    float length = lb * t + (1.0f - t) * la;
    float dot = Dot(a, b) / (la * lb);
    if (dot > 0.99999f)
        return LerpVector3(a, b, t);

    Vector3f an = a / la;
    Vector3f axis;
    float angle;
    // Opposite directions have no unique plane of rotation, so a perpendicular is chosen and t
    // covers a half turn.
    if (dot < -0.99999f)
    {
        axis = OrthoNormalVectorFast(an);
        angle = t * kPI;
    }
    else
    {
        axis = Normalize(Cross(a, b));
        angle = Acos(dot) * t;
    }
    return RotateByAxisAngle(axis, angle, an) * length;
}
