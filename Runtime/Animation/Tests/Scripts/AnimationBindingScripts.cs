// Script behaviours whose fields animation curves drive: some animatable, some not.
using TavixEngine;

namespace AnimationBindingScripts
{
    public class Gauge : MonoBehaviour
    {
        public float speed;
        public int count;
        public bool lit;
        public byte level;
        public Vector3 offset;
        float hidden;

        public float Hidden { get { return hidden; } }
    }

    // Another script the behaviour may be switched to after binding.
    public class Dial : MonoBehaviour
    {
        public float speed;
    }
}
