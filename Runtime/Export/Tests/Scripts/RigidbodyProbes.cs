// Probes of the rigid body bindings: forces, velocities, settings and what a destroyed body answers.
using System;
using System.Globalization;
using TavixEngine;

namespace Probes
{
    public static partial class Probe
    {
        static string Num(float value)
        {
            return value.ToString("0.###", CultureInfo.InvariantCulture);
        }

        static string Vec(Vector3 v)
        {
            return "(" + Num(v.x) + "," + Num(v.y) + "," + Num(v.z) + ")";
        }

        // What the action did: its text, or the class and message of the exception it raised.
        static string Outcome(Func<string> action)
        {
            try
            {
                return action();
            }
            catch (Exception e)
            {
                return e.GetType().Name + "(" + e.Message + ")";
            }
        }

        // A weightless 2 kg body moving along x gets a velocity change along z, an impulse along y and a spin.
        public static void PushBody(Rigidbody body)
        {
            body.mass = 2;
            body.useGravity = false;
            body.drag = 0;
            body.angularDrag = 0;
            body.velocity = new Vector3(1, 0, 0);
            body.AddForce(new Vector3(0, 0, 2), ForceMode.VelocityChange);
            body.AddForce(new Vector3(0, 4, 0), ForceMode.Impulse);
            body.AddTorque(new Vector3(0, 3, 0), ForceMode.VelocityChange);
        }

        public static string BodyMotion(Rigidbody body)
        {
            return Vec(body.velocity) + " " + Vec(body.angularVelocity) + " " + Vec(body.position);
        }

        // Each setting set through the bindings and read back.
        public static string BodySettings(Rigidbody body)
        {
            body.isKinematic = true;
            body.constraints = RigidbodyConstraints.FreezePositionX | RigidbodyConstraints.FreezeRotationZ;
            body.interpolation = RigidbodyInterpolation.Interpolate;
            body.collisionDetectionMode = CollisionDetectionMode.Continuous;
            body.solverIterationCount = 12;
            body.centerOfMass = new Vector3(0, 0.25f, 0);
            body.sleepVelocity = 0.5f;
            body.maxAngularVelocity = 20;
            body.detectCollisions = false;
            string text = body.isKinematic + " " + (int)body.constraints + " " + (int)body.interpolation + " " +
                          (int)body.collisionDetectionMode + " " + body.solverIterationCount + " " +
                          Vec(body.centerOfMass) + " " + Num(body.sleepVelocity) + " " + Num(body.maxAngularVelocity) +
                          " " + body.detectCollisions;
            body.detectCollisions = true;
            body.isKinematic = false;
            body.SetDensity(2);
            text += " " + Num(body.mass);
            body.Sleep();
            text += " " + body.IsSleeping();
            body.WakeUp();
            return text + " " + body.IsSleeping();
        }

        // A destroyed body: a zero-direction sweep answers "no hit" without looking at the body; the rest raises.
        public static string DeadBody(Rigidbody body)
        {
            RaycastHit hit;
            return Outcome(() => Vec(body.velocity)) + " " +
                   Outcome(() => { body.AddForce(new Vector3(0, 1, 0)); return "pushed"; }) + " " +
                   Outcome(() => body.SweepTest(new Vector3(0, 0, 0), out hit).ToString()) + " " +
                   Outcome(() => body.SweepTest(new Vector3(0, -1, 0), out hit).ToString()) + " " +
                   Outcome(() => body.SweepTestAll(new Vector3(0, 0, 0)).Length.ToString()) + " " +
                   Outcome(() => body.SweepTestAll(new Vector3(0, -1, 0)).Length.ToString());
        }

        // A collision as its receiver sees it: the other collider and body, the relative velocity, then each contact's
        // this and other collider and its normal.
        public static string CollisionText(Collision collision)
        {
            string text = collision.collider.gameObject.name + "," +
                          (collision.rigidbody != null ? collision.rigidbody.gameObject.name : "none") + "," +
                          Vec(collision.relativeVelocity);
            foreach (ContactPoint contact in collision.contacts)
                text += "," + contact.thisCollider.gameObject.name + ">" + contact.otherCollider.gameObject.name + " " +
                        Vec(contact.normal);
            return text;
        }

        // Every hit of the body swept straight down (direction not of unit length) for the distance.
        public static RaycastHit[] SweepAllDown(Rigidbody body, float distance)
        {
            return body.SweepTestAll(new Vector3(0, -3, 0), distance);
        }
    }
}
