// Probes of the joint and character controller bindings: every property set and read back, what a destroyed joint
// answers, and a walker's hits.
using System;
using System.Globalization;
using TavixEngine;

namespace Probes
{
    public static partial class Probe
    {
        static string JF(float value)
        {
            return value.ToString("0.###", CultureInfo.InvariantCulture);
        }

        static string JV(Vector3 v)
        {
            return "(" + JF(v.x) + "," + JF(v.y) + "," + JF(v.z) + ")";
        }

        static string Limit(SoftJointLimit l)
        {
            return JF(l.limit) + "/" + JF(l.bounciness) + "/" + JF(l.spring) + "/" + JF(l.damper);
        }

        static string Drive(JointDrive d)
        {
            return d.mode + "/" + JF(d.positionSpring) + "/" + JF(d.positionDamper) + "/" + JF(d.maximumForce);
        }

        static SoftJointLimit MakeLimit(float limit)
        {
            SoftJointLimit l = new SoftJointLimit();
            l.limit = limit;
            l.bounciness = 0.5f;
            l.spring = 2;
            l.damper = 3;
            return l;
        }

        static JointDrive MakeDrive(JointDriveMode mode, float force)
        {
            JointDrive d = new JointDrive();
            d.mode = mode;
            d.positionSpring = 4;
            d.positionDamper = 5;
            d.maximumForce = force;
            return d;
        }

        // The shared joint members and the hinge's, set and read back.
        public static string HingeRoundTrip(HingeJoint hinge, Rigidbody other)
        {
            hinge.connectedBody = other;
            hinge.axis = new Vector3(0, 0, 1);
            hinge.anchor = new Vector3(0, 2, 0);
            hinge.breakForce = 50;
            hinge.breakTorque = 60;
            JointMotor motor = new JointMotor();
            motor.targetVelocity = 90;
            motor.force = 7;
            motor.freeSpin = true;
            hinge.motor = motor;
            JointLimits limits = new JointLimits();
            limits.min = 30;
            limits.max = -30;
            limits.minBounce = 0.25f;
            hinge.limits = limits;
            JointSpring spring = new JointSpring();
            spring.spring = 8;
            spring.damper = 9;
            spring.targetPosition = 10;
            hinge.spring = spring;
            hinge.useMotor = true;
            hinge.useLimits = true;
            hinge.useSpring = false;
            string text = (hinge.connectedBody == other ? "other" : "?") + " " + JV(hinge.axis) + " " + JV(hinge.anchor) + " " +
                          JF(hinge.breakForce) + " " + JF(hinge.breakTorque) + " " + JF(hinge.motor.targetVelocity) + "/" +
                          JF(hinge.motor.force) + "/" + hinge.motor.freeSpin + " " + JF(hinge.limits.min) + "/" +
                          JF(hinge.limits.max) + "/" + JF(hinge.limits.minBounce) + " " + JF(hinge.spring.damper) + " " +
                          hinge.useMotor + hinge.useLimits + hinge.useSpring;
            hinge.connectedBody = null;
            return text + " " + (hinge.connectedBody == null ? "none" : "?");
        }

        public static string SpringRoundTrip(SpringJoint joint)
        {
            joint.spring = 11;
            joint.damper = 12;
            joint.minDistance = 3;
            joint.maxDistance = 1;
            return JF(joint.spring) + " " + JF(joint.damper) + " " + JF(joint.minDistance) + " " + JF(joint.maxDistance);
        }

        public static string CharacterRoundTrip(CharacterJoint joint)
        {
            joint.swingAxis = new Vector3(0, 0, 1);
            joint.lowTwistLimit = MakeLimit(-10);
            joint.highTwistLimit = MakeLimit(20);
            joint.swing1Limit = MakeLimit(30);
            joint.swing2Limit = MakeLimit(40);
            joint.targetRotation = new Quaternion(0, 0, 0, 0);
            joint.targetAngularVelocity = new Vector3(1, 2, 3);
            joint.rotationDrive = MakeDrive(JointDriveMode.PositionAndVelocity, 6);
            Quaternion q = joint.targetRotation;
            return JV(joint.swingAxis) + " " + Limit(joint.lowTwistLimit) + " " + Limit(joint.highTwistLimit) + " " +
                   Limit(joint.swing1Limit) + " " + Limit(joint.swing2Limit) + " " + JF(q.w) + " " +
                   JV(joint.targetAngularVelocity) + " " + Drive(joint.rotationDrive);
        }

        public static string ConfigurableRoundTrip(ConfigurableJoint joint)
        {
            joint.secondaryAxis = new Vector3(1, 0, 0);
            joint.xMotion = ConfigurableJointMotion.Locked;
            joint.yMotion = ConfigurableJointMotion.Limited;
            joint.zMotion = ConfigurableJointMotion.Free;
            joint.angularXMotion = ConfigurableJointMotion.Limited;
            joint.angularYMotion = ConfigurableJointMotion.Locked;
            joint.angularZMotion = ConfigurableJointMotion.Locked;
            joint.linearLimit = MakeLimit(1);
            joint.lowAngularXLimit = MakeLimit(40);
            joint.highAngularXLimit = MakeLimit(-40);
            joint.angularYLimit = MakeLimit(5);
            joint.angularZLimit = MakeLimit(6);
            joint.xDrive = MakeDrive(JointDriveMode.Position, 1);
            joint.yDrive = MakeDrive(JointDriveMode.Velocity, 2);
            joint.zDrive = MakeDrive(JointDriveMode.None, 3);
            joint.angularXDrive = MakeDrive(JointDriveMode.Position, 4);
            joint.angularYZDrive = MakeDrive(JointDriveMode.Position, 5);
            joint.slerpDrive = MakeDrive(JointDriveMode.Velocity, 6);
            joint.targetPosition = new Vector3(1, 1, 1);
            joint.targetVelocity = new Vector3(2, 2, 2);
            joint.targetRotation = new Quaternion(0, 1, 0, 0);
            joint.targetAngularVelocity = new Vector3(3, 3, 3);
            joint.rotationDriveMode = RotationDriveMode.Slerp;
            joint.projectionMode = JointProjectionMode.PositionOnly;
            joint.projectionDistance = 0.5f;
            joint.projectionAngle = 7;
            joint.configuredInWorldSpace = true;
            joint.swapBodies = true;
            return JV(joint.secondaryAxis) + " " + joint.xMotion + joint.yMotion + joint.zMotion + joint.angularXMotion +
                   joint.angularYMotion + joint.angularZMotion + " " + Limit(joint.linearLimit) + " " +
                   Limit(joint.lowAngularXLimit) + " " + Limit(joint.highAngularXLimit) + " " + Limit(joint.angularYLimit) +
                   " " + Limit(joint.angularZLimit) + " " + Drive(joint.xDrive) + " " + Drive(joint.yDrive) + " " +
                   Drive(joint.zDrive) + " " + Drive(joint.angularXDrive) + " " + Drive(joint.angularYZDrive) + " " +
                   Drive(joint.slerpDrive) + " " + JV(joint.targetPosition) + " " + JV(joint.targetVelocity) + " " +
                   JF(joint.targetRotation.y) + " " + JV(joint.targetAngularVelocity) + " " + joint.rotationDriveMode + " " +
                   joint.projectionMode + " " + JF(joint.projectionDistance) + " " + JF(joint.projectionAngle) + " " +
                   joint.configuredInWorldSpace + joint.swapBodies;
        }

        // Reading or writing any member of a destroyed joint raises.
        public static string DestroyedJoint(HingeJoint hinge)
        {
            return Outcome(() => JF(hinge.breakForce)) + " " + Outcome(() => { hinge.anchor = Vector3.zero; return "set"; }) +
                   " " + Outcome(() => JF(hinge.motor.force)) + " " + Outcome(() => JF(hinge.angle));
        }

        // The controller's settings set and read back, then a move into the wall and onto the floor.
        public static string WalkController(CharacterController controller)
        {
            controller.radius = 0.4f;
            controller.height = 1.8f;
            controller.center = new Vector3(0, 0.9f, 0);
            controller.slopeLimit = 50;
            controller.stepOffset = 0.25f;
            controller.detectCollisions = true;
            string settings = JF(controller.radius) + " " + JF(controller.height) + " " + JV(controller.center) + " " +
                              JF(controller.slopeLimit) + " " + JF(controller.stepOffset) + " " + controller.detectCollisions;
            CollisionFlags flags = controller.Move(new Vector3(3, -0.5f, 0));
            return settings + " " + flags + " " + controller.isGrounded + " " + controller.collisionFlags;
        }
    }

    // Traces the hits its character controller reports.
    public class HitEars : MonoBehaviour
    {
        void OnControllerColliderHit(ControllerColliderHit hit)
        {
            Trace.Add(name + ".Hit(" + hit.gameObject.name + "," + (hit.controller != null ? hit.controller.name : "none") +
                      ",n" + hit.normal.x.ToString("0.0", CultureInfo.InvariantCulture) + ")");
        }
    }
}
