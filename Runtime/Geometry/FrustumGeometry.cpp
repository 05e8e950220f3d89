/*
 * Turns a matrix into frustum corners, cuts slices out of them and fits a sphere around them. All
 * steps rely on one corner order, in which corner i + 4 lies behind corner i. The sphere fit tries
 * two cheap diameter spheres and falls back to a circumsphere solved with determinants.
 */
#include "Runtime/Geometry/FrustumGeometry.h"

#include "Runtime/Math/Matrix4x4.h"

namespace
{
const Vector3f kDeviceCubeCorners[8] = {
    Vector3f(-1, -1, -1), Vector3f(1, -1, -1), Vector3f(1, 1, -1), Vector3f(-1, 1, -1),
    Vector3f(-1, -1, 1),  Vector3f(1, -1, 1),  Vector3f(1, 1, 1),  Vector3f(-1, 1, 1),
};

// The sphere whose diameter runs from a to b, when it holds p and q.
bool DiameterSphereHolds(const Vector3f& a, const Vector3f& b, const Vector3f& p, const Vector3f& q, Vector3f& center,
                         float& sqrRadius)
{
    const Vector3f m = (a + b) * 0.5f;
    const float r2 = SqrMagnitude(a - m);
    // a and b lie on the sphere by construction, so only p and q need a test. The outputs stay
    // unwritten on failure, which lets the caller chain attempts.
    if (SqrMagnitude(p - m) > r2 || SqrMagnitude(q - m) > r2)
        return false;
    center = m;
    sqrRadius = r2;
    return true;
}
} // namespace

void GetFrustumCorners(const Matrix4x4f& m, Vector3f corners[8])
{
    for (int i = 0; i < 8; ++i)
        m.TransformPointProjective(kDeviceCubeCorners[i], corners[i]);
}

void GetFrustumSliceCorners(const Vector3f corners[8], float a, float b, Vector3f slice[8])
{
    for (int i = 0; i < 4; ++i)
    {
        // slice must not overlap corners: slice[i] is written before corners[i] is read again for
        // the second cut.
        slice[i] = LerpVector3(corners[i], corners[i + 4], a);
        slice[i + 4] = LerpVector3(corners[i], corners[i + 4], b);
    }
}

void FrustumBoundingSphere(const Vector3f corners[8], Vector3f& center, float& radius)
{
    float sqrRadius;
    if (DiameterSphereHolds(corners[5], corners[7], corners[0], corners[3], center, sqrRadius) ||
        DiameterSphereHolds(corners[0], corners[3], corners[5], corners[7], center, sqrRadius))
    {
        radius = Sqrt(sqrRadius);
        return;
    }
    // In a frustum symmetric about its axis, the sphere through these four corners passes through
    // the other four as well.
    TetrahedronCircumsphere(corners[0], corners[3], corners[5], corners[7], center, radius);
}

void TetrahedronCircumsphere(const Vector3f& p0, const Vector3f& p1, const Vector3f& p2, const Vector3f& p3,
                             Vector3f& center, float& radius)
{
    const Vector3f* p[4] = {&p0, &p1, &p2, &p3};
    // Row i of each matrix holds the listed values of point i; s is its squared length.
    Matrix4x4f a, dx, dy, dz, k;
    for (int i = 0; i < 4; ++i)
    {
        const float x = p[i]->x, y = p[i]->y, z = p[i]->z, s = SqrMagnitude(*p[i]);
        const float rows[5][4] = {{x, y, z, 1}, {s, y, z, 1}, {x, s, z, 1}, {x, y, s, 1}, {s, x, y, z}};
        Matrix4x4f* matrices[5] = {&a, &dx, &dy, &dz, &k};
        for (int m = 0; m < 5; ++m)
        {
            for (int column = 0; column < 4; ++column)
                matrices[m]->Get(i, column) = rows[m][column];
        }
    }
    // Each point satisfies 2 cx x + 2 cy y + 2 cz z + w = s with w = r^2 - |c|^2, and Cramer's
    // rule solves for the four unknowns. k has s in the first column instead of the last, which
    // flips the sign, so w = -det(k) / detA. The points (0,0,0), (2,0,0), (0,2,0), (0,0,2) give
    // center (1,1,1), w = 0 and radius sqrt(3).
    const double detA = a.GetDeterminant();
    const double cx = dx.GetDeterminant() * 0.5 / detA;
    const double cy = dy.GetDeterminant() * 0.5 / detA;
    const double cz = dz.GetDeterminant() * 0.5 / detA;
    center = Vector3f(float(cx), float(cy), float(cz));
    radius = float(std::sqrt(cx * cx + cy * cy + cz * cz - k.GetDeterminant() / detA));
}
