// Script classes of engine components whose own bindings come with their subsystems; the component accessors of
// Component and GameObject already return them.
namespace TavixEngine
{
    public partial class Rigidbody : Component {}
    public partial class Light : Behaviour {}
    public partial class Animation : Behaviour {}
    public partial class ConstantForce : Behaviour {}
    public partial class Renderer : Component {}
    public partial class AudioSource : Behaviour {}
    public partial class GUIElement : Behaviour {}
    public partial class GUIText : GUIElement {}
    public partial class GUITexture : GUIElement {}
    public partial class NetworkView : Behaviour {}
    public partial class Collider : Component {}
    public partial class ParticleEmitter : Component {}
    public partial class ParticleSystem : Component {}
    public partial class AnimationClip : Object {}

    // Whether a message sent by name to scripts must find a receiver (the engine calls every receiver either way).
    public enum SendMessageOptions
    {
        RequireReceiver = 0,
        DontRequireReceiver = 1
    }

    // The ready-made shapes of GameObject.CreatePrimitive.
    public enum PrimitiveType
    {
        Sphere = 0,
        Capsule = 1,
        Cylinder = 2,
        Cube = 3,
        Plane = 4
    }

    // Bits of Object.hideFlags.
    public enum HideFlags
    {
        None = 0,
        HideInHierarchy = 1,
        HideInInspector = 2,
        DontSave = 4,
        NotEditable = 8,
        HideAndDontSave = 13,
    }
}
