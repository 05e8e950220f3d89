// The value types of rigid bodies and the collision record scripts receive in "OnCollisionEnter", "OnCollisionStay"
// and "OnCollisionExit". The engine fills a Collision from the point of view of the receiving side.
namespace TavixEngine
{
    public enum ForceMode
    {
        Force = 0,
        Acceleration = 5,
        Impulse = 1,
        VelocityChange = 2
    }

    public enum RigidbodyConstraints
    {
        None = 0,
        FreezePositionX = 2,
        FreezePositionY = 4,
        FreezePositionZ = 8,
        FreezeRotationX = 16,
        FreezeRotationY = 32,
        FreezeRotationZ = 64,
        FreezePosition = 14,
        FreezeRotation = 112,
        FreezeAll = 126
    }

    public enum RigidbodyInterpolation
    {
        None = 0,
        Interpolate = 1,
        Extrapolate = 2
    }

    public enum CollisionDetectionMode
    {
        Discrete = 0,
        Continuous = 1,
        ContinuousDynamic = 2
    }

    public partial class BoxCollider : Collider {}
    public partial class SphereCollider : Collider {}
    public partial class CapsuleCollider : Collider {}

    // One point of a contact, seen from the receiving side: thisCollider is the receiver's, the normal points
    // towards it.
    public struct ContactPoint
    {
        internal Vector3 m_Point;
        internal Vector3 m_Normal;
        internal Collider m_ThisCollider;
        internal Collider m_OtherCollider;

        public Vector3 point { get { return m_Point; } }
        public Vector3 normal { get { return m_Normal; } }
        public Collider thisCollider { get { return m_ThisCollider; } }
        public Collider otherCollider { get { return m_OtherCollider; } }
    }

    // A contact between two colliders. The engine sets the fields; the contact points are assembled on first use.
    public class Collision
    {
        internal Vector3 m_RelativeVelocity;
        internal Rigidbody m_Rigidbody;
        internal Collider m_Collider;
        internal Vector3[] m_Points;
        internal Vector3[] m_Normals;
        internal Collider[] m_ThisColliders;
        internal Collider[] m_OtherColliders;
        private ContactPoint[] m_Contacts;

        // The other side's velocity relative to the receiver.
        public Vector3 relativeVelocity { get { return m_RelativeVelocity; } }
        // The other side's body, or null when it has none.
        public Rigidbody rigidbody { get { return m_Rigidbody; } }
        // The other side's collider.
        public Collider collider { get { return m_Collider; } }
        public Transform transform
        {
            get { return m_Rigidbody != null ? m_Rigidbody.transform : (m_Collider != null ? m_Collider.transform : null); }
        }
        public GameObject gameObject
        {
            get { return m_Rigidbody != null ? m_Rigidbody.gameObject : (m_Collider != null ? m_Collider.gameObject : null); }
        }
        public ContactPoint[] contacts
        {
            get
            {
                if (m_Contacts != null)
                    return m_Contacts;
                int count = m_Points != null ? m_Points.Length : 0;
                m_Contacts = new ContactPoint[count];
                for (int i = 0; i < count; ++i)
                {
                    m_Contacts[i].m_Point = m_Points[i];
                    m_Contacts[i].m_Normal = m_Normals[i];
                    m_Contacts[i].m_ThisCollider = m_ThisColliders[i];
                    m_Contacts[i].m_OtherCollider = m_OtherColliders[i];
                }
                return m_Contacts;
            }
        }
    }
}
