// Scripts that hear physics messages and write them into the trace: which side heard what, from whom, and how fast
// the other side came.
using System.Globalization;
using TavixEngine;

namespace Probes
{
    public static class PhysicsText
    {
        public static string Number(float value)
        {
            return value.ToString("0.0", CultureInfo.InvariantCulture);
        }

        public static string Describe(string receiver, string message, Collision collision)
        {
            string body = collision.rigidbody != null ? collision.rigidbody.gameObject.name : "none";
            string contact = "";
            ContactPoint[] contacts = collision.contacts;
            if (contacts.Length > 0)
                contact = "|" + contacts[0].thisCollider.gameObject.name + ">" + contacts[0].otherCollider.gameObject.name +
                          "|n" + Number(contacts[0].normal.y);
            return receiver + "." + message + "(" + collision.collider.gameObject.name + "," + body + ",v" +
                   Number(collision.relativeVelocity.y) + contact + ")";
        }
    }

    // Hears the start and end of a contact only: its object's actor reports no persisting contacts.
    public class ContactEars : MonoBehaviour
    {
        void OnCollisionEnter(Collision collision) { Trace.Add(PhysicsText.Describe(name, "Enter", collision)); }
        void OnCollisionExit(Collision collision) { Trace.Add(PhysicsText.Describe(name, "Exit", collision)); }
    }

    // Hears persisting contacts too, by name only.
    public class StayEars : MonoBehaviour
    {
        void OnCollisionStay(Collision collision) { Trace.Add(name + ".Stay(" + collision.collider.gameObject.name + ")"); }
    }

    public class TriggerEars : MonoBehaviour
    {
        void OnTriggerEnter(Collider other) { Trace.Add(name + ".TriggerEnter(" + other.gameObject.name + ")"); }
        void OnTriggerExit(Collider other) { Trace.Add(name + ".TriggerExit(" + other.gameObject.name + ")"); }
    }

    // Destroys what it hits: at once (refused during the step) and then deferred.
    public class Wrecker : MonoBehaviour
    {
        void OnCollisionEnter(Collision collision)
        {
            GameObject victim = collision.collider.gameObject;
            Object.DestroyImmediate(victim);
            Trace.Add(name + ".Wreck(" + (victim != null ? "alive" : "gone") + ")");
            Object.Destroy(victim);
        }
    }
}

namespace Probes
{
    // Sweeps its body straight down and describes what it meets.
    public class Sweeper : MonoBehaviour
    {
        public string Sweep()
        {
            RaycastHit hit;
            if (!rigidbody.SweepTest(new Vector3(0, -1, 0), out hit))
                return "none";
            return hit.collider.gameObject.name + ":" + PhysicsText.Number(hit.distance);
        }

        public string SweepShort()
        {
            RaycastHit hit;
            return rigidbody.SweepTest(new Vector3(0, -1, 0), out hit, 1.0f) ? "hit" : "none";
        }
    }
}
