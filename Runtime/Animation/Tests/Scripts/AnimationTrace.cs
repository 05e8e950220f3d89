// The trace the animation test scripts write what they receive into, as space-separated entries the tests take back.
// Compiled into each animation test assembly; a test loads one of them, so each has a trace of its own.
using System.Collections.Generic;

namespace AnimationScripts
{
    public static class Trace
    {
        static List<string> s_Entries = new List<string>();

        public static void Add(string entry) { s_Entries.Add(entry); }

        public static string Take()
        {
            string joined = string.Join(" ", s_Entries.ToArray());
            s_Entries.Clear();
            return joined;
        }
    }
}
