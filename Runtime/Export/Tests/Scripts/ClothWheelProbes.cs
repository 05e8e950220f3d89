// Probes of the raycast collider, wheel collider and cloth bindings, answered as numbers.
using TavixEngine;

namespace Probes
{
    public static partial class Probe
    {
        // Sets the raycast collider's and the wheel's stored settings and its kit state, then reads them back:
        // raycast centre y and length; wheel centre z, radius, travel, spring, damper, target, mass, forward
        // extremum slip and stiffness, sideways asymptote value, motor torque, brake torque, steer angle.
        public static float[] WheelSettings(RaycastCollider ray, WheelCollider wheel)
        {
            ray.center = new Vector3(0, 0.5f, 0);
            ray.length = 2.5f;
            wheel.center = new Vector3(0, 0, 0.25f);
            wheel.radius = 0.4f;
            wheel.suspensionDistance = 0.2f;
            JointSpring spring = new JointSpring();
            spring.spring = 3000;
            spring.damper = 50;
            spring.targetPosition = 0.5f;
            wheel.suspensionSpring = spring;
            wheel.mass = 2;
            WheelFrictionCurve forward = wheel.forwardFriction;
            forward.extremumSlip = 0.75f;
            forward.stiffness = 0.5f;
            wheel.forwardFriction = forward;
            WheelFrictionCurve sideways = wheel.sidewaysFriction;
            sideways.asymptoteValue = 5000;
            wheel.sidewaysFriction = sideways;
            wheel.motorTorque = 30;
            wheel.brakeTorque = 5;
            wheel.steerAngle = 15;
            return new float[] { ray.center.y, ray.length, wheel.center.z, wheel.radius, wheel.suspensionDistance,
                                 wheel.suspensionSpring.spring, wheel.suspensionSpring.damper,
                                 wheel.suspensionSpring.targetPosition, wheel.mass,
                                 wheel.forwardFriction.extremumSlip, wheel.forwardFriction.stiffness,
                                 wheel.sidewaysFriction.asymptoteValue, wheel.motorTorque, wheel.brakeTorque,
                                 wheel.steerAngle };
        }

        // found (1 or 0), grounded, rpm, then the hit: force, point y, normal y, forward direction z, sideways
        // direction x, whether it names the collider given; a record the wheel did not fill keeps force -1.
        public static float[] WheelGround(WheelCollider wheel, Collider ground)
        {
            WheelHit hit = new WheelHit();
            hit.force = -1;
            bool found = wheel.GetGroundHit(out hit);
            return new float[] { found ? 1 : 0, wheel.isGrounded ? 1 : 0, wheel.rpm, hit.force, hit.point.y,
                                 hit.normal.y, hit.forwardDir.z, hit.sidewaysDir.x,
                                 hit.collider == ground && ground != null ? 1 : 0 };
        }

        // Sets the cloth's settings through both classes and its renderer's pause flag, then reads them back:
        // bending, stretching, damping, thickness, external acceleration y, random acceleration x, gravity, self
        // collision, enabled, friction, density, pressure, collision response, tear factor, attachment tear
        // factor, attachment response, torn, pause when not visible, whether the mesh is the one given.
        public static float[] ClothSettings(InteractiveCloth cloth, ClothRenderer renderer, Mesh mesh)
        {
            cloth.bendingStiffness = 0.5f;
            cloth.stretchingStiffness = 0.75f;
            cloth.damping = 0.25f;
            cloth.thickness = 0.1f;
            cloth.externalAcceleration = new Vector3(0, 2, 0);
            cloth.randomAcceleration = new Vector3(3, 0, 0);
            cloth.useGravity = false;
            cloth.selfCollision = true;
            cloth.friction = 0.125f;
            cloth.density = 2;
            cloth.pressure = 1.5f;
            cloth.collisionResponse = 0.375f;
            cloth.tearFactor = 4;
            cloth.attachmentTearFactor = 0.625f;
            cloth.attachmentResponse = 0.875f;
            renderer.pauseWhenNotVisible = false;
            return new float[] { cloth.bendingStiffness, cloth.stretchingStiffness, cloth.damping, cloth.thickness,
                                 cloth.externalAcceleration.y, cloth.randomAcceleration.x, cloth.useGravity ? 1 : 0,
                                 cloth.selfCollision ? 1 : 0, cloth.enabled ? 1 : 0, cloth.friction, cloth.density,
                                 cloth.pressure, cloth.collisionResponse, cloth.tearFactor,
                                 cloth.attachmentTearFactor, cloth.attachmentResponse, cloth.isTeared ? 1 : 0,
                                 renderer.pauseWhenNotVisible ? 1 : 0, cloth.mesh == mesh ? 1 : 0 };
        }

        // The particle positions as x, y, z triples, then the number of normals.
        public static float[] ClothParticles(Cloth cloth)
        {
            Vector3[] vertices = cloth.vertices;
            float[] values = new float[vertices.Length * 3 + 1];
            for (int i = 0; i < vertices.Length; i++)
            {
                values[i * 3] = vertices[i].x;
                values[i * 3 + 1] = vertices[i].y;
                values[i * 3 + 2] = vertices[i].z;
            }
            values[vertices.Length * 3] = cloth.normals.Length;
            return values;
        }

        public static void PushCloth(InteractiveCloth cloth, Vector3 force, Vector3 position, float radius)
        {
            cloth.AddForceAtPosition(force, position, radius, ForceMode.VelocityChange);
        }

        public static void AttachCloth(InteractiveCloth cloth, Collider collider)
        {
            cloth.AttachToCollider(collider, false, true);
        }

        public static void DetachCloth(InteractiveCloth cloth, Collider collider) { cloth.DetachFromCollider(collider); }

        public static void DisableCloth(Cloth cloth) { cloth.enabled = false; }

        // Sets the coefficients read back with each max distance doubled and one element more or less than read
        // when extra is not 0; answers the max distances then read, then the velocity and acceleration scales.
        public static float[] SkinnedCoefficients(SkinnedCloth cloth, int extra)
        {
            ClothSkinningCoefficient[] read = cloth.coefficients;
            ClothSkinningCoefficient[] written = new ClothSkinningCoefficient[read.Length + extra];
            for (int i = 0; i < written.Length; i++)
            {
                if (i < read.Length)
                    written[i] = read[i];
                written[i].maxDistance = (i + 1) * 0.5f;
                written[i].collisionSphereRadius = 0.25f;
            }
            cloth.coefficients = written;
            cloth.worldVelocityScale = 0.125f;
            cloth.worldAccelerationScale = 0.25f;
            ClothSkinningCoefficient[] after = cloth.coefficients;
            float[] values = new float[after.Length + 2];
            for (int i = 0; i < after.Length; i++)
                values[i] = after[i].maxDistance;
            values[after.Length] = cloth.worldVelocityScale;
            values[after.Length + 1] = cloth.worldAccelerationScale;
            return values;
        }

        public static void FadeSkinnedCloth(SkinnedCloth cloth, bool enabled, float time)
        {
            cloth.SetEnabledFading(enabled, time);
        }
    }
}
