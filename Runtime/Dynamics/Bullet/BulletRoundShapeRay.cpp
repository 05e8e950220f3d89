// Exact ray hits on the round primitives. The library casts rays at convex shapes with an iterative convex cast that
// stops within a tolerance of the surface: on a box that lands on the face, but on a sphere or capsule it reports a
// point short of the surface and a normal a few degrees off, varying with the iteration. Both ray queries of the kit
// replace its answer for these shapes with the closed-form one.

#include "Runtime/Dynamics/Bullet/BulletPhysKitTypes.h"

#include <btBulletCollisionCommon.h>

#include <algorithm>
#include <cmath>

namespace
{
// The first t in [0, 1] at which o + t d enters the sphere of the radius around center; false when the segment
// misses it or only leaves it.
bool EnterSphere(const btVector3& o, const btVector3& d, const btVector3& center, double radius, double& t)
{
    const btVector3 oc = o - center;
    const double a = double(d.dot(d));
    const double b = double(oc.dot(d));
    const double c = double(oc.dot(oc)) - radius * radius;
    const double discriminant = b * b - a * c;
    if (!(a > 0.0) || discriminant < 0.0)
        return false;
    t = (-b - std::sqrt(discriminant)) / a;
    return t >= 0.0 && t <= 1.0;
}

// The same for the side of the cylinder of the radius around the local Y axis.
bool EnterCylinder(const btVector3& o, const btVector3& d, double radius, double& t)
{
    const double a = double(d.x()) * d.x() + double(d.z()) * d.z();
    const double b = double(o.x()) * d.x() + double(o.z()) * d.z();
    const double c = double(o.x()) * o.x() + double(o.z()) * o.z() - radius * radius;
    const double discriminant = b * b - a * c;
    if (!(a > 0.0) || discriminant < 0.0)
        return false;
    t = (-b - std::sqrt(discriminant)) / a;
    return t >= 0.0 && t <= 1.0;
}
} // namespace

bool ExactRoundShapeRayHit(const BulletShape& shape, const btVector3& from, const btVector3& to, btScalar& fraction,
                           btVector3& normal)
{
    const btCollisionShape* library = shape.shape.get();
    double radius = 0.0;
    double halfAxis = 0.0; // half the distance between a capsule's cap centres, along its local Y
    if (library->getShapeType() == SPHERE_SHAPE_PROXYTYPE)
        radius = static_cast<const btSphereShape*>(library)->getRadius();
    else if (library->getShapeType() == CAPSULE_SHAPE_PROXYTYPE &&
             static_cast<const btCapsuleShape*>(library)->getUpAxis() == 1)
    {
        const btCapsuleShape* capsule = static_cast<const btCapsuleShape*>(library);
        radius = capsule->getRadius();
        halfAxis = capsule->getHalfHeight();
    }
    else
        return false;

    const btTransform pose = shape.actor->ActorPose() * shape.localPose;
    const btVector3 o = pose.invXform(from);
    const btVector3 d = pose.invXform(to) - o;
    const auto axisPointNear = [halfAxis](const btVector3& p)
    { return btVector3(0, btScalar(std::clamp(double(p.y()), -halfAxis, halfAxis)), 0); };
    // A ray that starts inside has no entry point: the library's answer stands.
    if ((o - axisPointNear(o)).length2() <= radius * radius)
        return false;

    double best = 2.0;
    double t = 0.0;
    if (halfAxis > 0.0 && EnterCylinder(o, d, radius, t) && std::abs(o.y() + t * d.y()) <= halfAxis)
        best = t;
    for (double capY : {halfAxis, -halfAxis})
        if (EnterSphere(o, d, btVector3(0, btScalar(capY), 0), radius, t) && t < best)
            best = t;
    if (best > 1.0)
        return false; // a graze the library saw and the closed form did not: its answer stands

    const btVector3 point = o + d * btScalar(best);
    btVector3 local = point - axisPointNear(point);
    if (local.length2() <= btScalar(0))
        return false;
    local.normalize();
    fraction = btScalar(best);
    normal = pose.getBasis() * local;
    return true;
}
