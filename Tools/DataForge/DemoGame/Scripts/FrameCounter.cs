// The title in the corner: the game's name and how many frames it has shown, rewritten every frame.
using TavixEngine;

namespace Demo
{
    public class FrameCounter : MonoBehaviour
    {
        public string title = "Tavix Demo";
        int frames;
        GUIText label;

        void Start()
        {
            label = (GUIText)GetComponent(typeof(GUIText));
        }

        void Update()
        {
            ++frames;
            if (label != null)
                label.text = title + "   frame " + frames;
        }
    }
}
