// Probes of the collider and physic material bindings, answered as numbers.
using TavixEngine;

namespace Probes
{
    public static partial class Probe
    {
        // Sets every primitive's sizes through its properties and the box's shared material.
        public static void ShapeColliders(BoxCollider box, SphereCollider sphere, CapsuleCollider capsule,
                                          PhysicMaterial material)
        {
            box.size = new Vector3(1, 2, 3);
            box.center = new Vector3(0, 1, 0);
            sphere.radius = 2.5f;
            capsule.radius = 0.25f;
            capsule.height = 3;
            capsule.direction = 0;
            box.sharedMaterial = material;
            material.bounciness = 0.75f;
            material.frictionCombine = 2;
        }

        // box size (3), box centre y, sphere radius, capsule radius, height, direction, material bounciness,
        // friction combine, whether the box's shared material is the one given, the closest point of the box's
        // bounds to (0, 10, 0) (3).
        public static float[] ColliderSettings(BoxCollider box, SphereCollider sphere, CapsuleCollider capsule,
                                               PhysicMaterial material)
        {
            Vector3 size = box.size;
            Vector3 closest = box.ClosestPointOnBounds(new Vector3(0, 10, 0));
            return new float[] { size.x, size.y, size.z, box.center.y, sphere.radius, capsule.radius, capsule.height,
                                 capsule.direction, material.bounciness, material.frictionCombine,
                                 box.sharedMaterial == material ? 1 : 0, closest.x, closest.y, closest.z };
        }

        // hit (1 or 0), distance, point z, normal z, whether the hit names the box, the box's bounds centre z and
        // extents z: a ray from the origin along +z, its direction not of unit length.
        public static float[] RaycastBox(BoxCollider box, float maxDistance)
        {
            Ray ray = new Ray();
            ray.origin = new Vector3(0, 0, 0);
            ray.direction = new Vector3(0, 0, 2);
            RaycastHit hit;
            bool hitSomething = box.Raycast(ray, out hit, maxDistance);
            Bounds bounds = box.bounds;
            return new float[] { hitSomething ? 1 : 0, hit.distance, hit.point.z, hit.normal.z,
                                 hit.collider == box ? 1 : 0, bounds.center.z, bounds.extents.z };
        }

        // Sets the physics settings, then reads them back with a script-made material's name and bounciness:
        // gravity y, bounce threshold, sleep velocity, max angular velocity, solver iterations, penetration penalty.
        public static float[] PhysicsSettings(float gravityY, int solverIterations)
        {
            Physics.gravity = new Vector3(0, gravityY, 0);
            Physics.bounceThreshold = 3;
            Physics.sleepVelocity = 0.2f;
            Physics.maxAngularVelocity = 9;
            Physics.solverIterationCount = solverIterations;
            Physics.penetrationPenaltyForce = 5;
            return new float[] { Physics.gravity.y, Physics.bounceThreshold, Physics.sleepVelocity,
                                 Physics.maxAngularVelocity, Physics.solverIterationCount,
                                 Physics.penetrationPenaltyForce };
        }

        public static PhysicMaterial NewMaterial(string name, float bounciness)
        {
            PhysicMaterial material = new PhysicMaterial(name);
            material.bounciness = bounciness;
            return material;
        }

        // The name of the box's own material instance, made on first use.
        public static string OwnMaterialName(BoxCollider box) { return box.material.name; }
    }
}
