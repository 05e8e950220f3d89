// Scripts that keep the managed runtime's collector busy for as long as the player runs them. Each counts its
// frames where the test reads them.
using System;
using TavixEngine;

namespace Stress
{
    // Collects explicitly: once when it starts and every tenth frame.
    public class Collector : MonoBehaviour
    {
        static int s_Updates;

        void Start()
        {
            GC.Collect();
        }

        void Update()
        {
            ++s_Updates;
            if (s_Updates % 10 == 0)
                GC.Collect();
        }
    }

    // Allocates 64 KB every frame and leaves the collections to the runtime.
    public class Allocator : MonoBehaviour
    {
        static int s_Updates;
        static byte[] s_Latest;

        void Update()
        {
            ++s_Updates;
            s_Latest = new byte[64 * 1024];
        }
    }

    // Throws every frame; the player reports each exception and goes on.
    public class Thrower : MonoBehaviour
    {
        static int s_Updates;

        void Update()
        {
            ++s_Updates;
            throw new InvalidOperationException("Thrower: frame " + s_Updates);
        }
    }
}
