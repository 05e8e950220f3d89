// The script side of the behaviour update benchmark: an Update that only counts, so what is timed is the call.
using TavixEngine;

namespace CountingScripts
{
    public class CountingScript : MonoBehaviour
    {
        static long s_Calls;

        void Update() { ++s_Calls; }

        public static long TakeCalls()
        {
            long calls = s_Calls;
            s_Calls = 0;
            return calls;
        }
    }
}
