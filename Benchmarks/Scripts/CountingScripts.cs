// The script side of the behaviour update benchmark: an Update that only counts, so what is timed is the call. Each
// behaviour also joins a list in Awake, from which the managed baseline calls the same Update through an array of
// delegates.
using System;
using System.Collections.Generic;
using TavixEngine;

namespace CountingScripts
{
    public class CountingScript : MonoBehaviour
    {
        static long s_Calls;
        static readonly List<CountingScript> s_Behaviours = new List<CountingScript>();
        static Action[] s_Updates = new Action[0];

        void Awake() { s_Behaviours.Add(this); }

        void Update() { ++s_Calls; }

        public static long TakeCalls()
        {
            long calls = s_Calls;
            s_Calls = 0;
            return calls;
        }

        // One delegate per behaviour that ran Awake, in joining order.
        public static void MakeUpdateDelegates()
        {
            s_Updates = new Action[s_Behaviours.Count];
            for (int i = 0; i < s_Updates.Length; ++i)
                s_Updates[i] = s_Behaviours[i].Update;
        }

        // The managed baseline: every behaviour's Update through its delegate.
        public static void RunUpdateDelegates()
        {
            Action[] updates = s_Updates;
            for (int i = 0; i < updates.Length; ++i)
                updates[i]();
        }
    }
}
