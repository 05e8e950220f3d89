// A game that reports, once, when the player sees the K key held: the test presses the key into the player's window.
using TavixEngine;

namespace KeyWatch
{
    public class KeyWatch : MonoBehaviour
    {
        static int s_Frames;
        static bool s_Seen;

        void Update()
        {
            ++s_Frames;
            // Said again every hundred frames, so a test can tell that frames run before it presses the key.
            if (s_Frames % 100 == 1)
                Debug.Log("KeyWatch: frame " + s_Frames);
            if (!s_Seen && Input.GetKey(KeyCode.K))
            {
                s_Seen = true;
                Debug.Log("KeyWatch: K is held");
            }
        }
    }
}
