// The demo game's script: it counts the frames it runs and says so on the player's output.
using System;
using TavixEngine;

namespace Demo
{
    public class Orbit : MonoBehaviour
    {
        // Read by the demo's test: Start ran, and how many Updates followed.
        static bool s_Started;
        static int s_Updates;

        void Start()
        {
            s_Started = true;
            Console.WriteLine("Orbit: started");
        }

        void Update()
        {
            ++s_Updates;
            if (s_Updates == 1 || s_Updates % 600 == 0)
                Console.WriteLine("Orbit: frame " + s_Updates);
        }
    }
}
