// The enumerations of joints and character controllers, and the hit record that "OnControllerColliderHit" hands to
// scripts.
namespace TavixEngine
{
    // How a configurable joint treats one motion along or about its frame.
    public enum ConfigurableJointMotion
    {
        Locked = 0,
        Limited = 1,
        Free = 2
    }

    // Which drives turn a configurable joint: the twist and swing drives, or the slerp drive.
    public enum RotationDriveMode
    {
        XYAndZ = 0,
        Slerp = 1
    }

    // What a joint drive pulls towards (bits).
    public enum JointDriveMode
    {
        None = 0,
        Position = 1,
        Velocity = 2,
        PositionAndVelocity = 3
    }

    public enum JointProjectionMode
    {
        None = 0,
        PositionOnly = 1,
        PositionAndRotation = 2
    }

    // Which sides of a character controller touched something in its last move (bits).
    public enum CollisionFlags
    {
        None = 0,
        Sides = 1,
        Above = 2,
        Below = 4
    }

    // One shape a character controller touched while it moved; the record is filled by the engine.
    public class ControllerColliderHit
    {
        internal CharacterController m_Controller;
        internal Collider m_Collider;
        internal Vector3 m_Point;
        internal Vector3 m_Normal;
        internal Vector3 m_MoveDirection;
        internal float m_MoveLength;
        internal int m_Push;

        public CharacterController controller { get { return m_Controller; } }
        public Collider collider { get { return m_Collider; } }
        public Rigidbody rigidbody { get { return m_Collider != null ? m_Collider.attachedRigidbody : null; } }
        public GameObject gameObject { get { return m_Collider != null ? m_Collider.gameObject : null; } }
        public Transform transform { get { return m_Collider != null ? m_Collider.transform : null; } }
        public Vector3 point { get { return m_Point; } }
        public Vector3 normal { get { return m_Normal; } }
        public Vector3 moveDirection { get { return m_MoveDirection; } }
        public float moveLength { get { return m_MoveLength; } }
    }
}
