// Behaviours with in-game windows and GUI depths, for the tests that feed them events through the engine's queue.
using System;
using TavixEngine;

namespace Probes
{
    // A window with a button, draggable by its title strip, described by its script in every GUI event.
    public class WindowPanel : MonoBehaviour
    {
        public Rect windowRect = new Rect(20, 20, 100, 60);

        void OnGUI()
        {
            windowRect = GUI.Window(3, windowRect, DoWindow, "Demo");
        }

        void DoWindow(int id)
        {
            if (GUI.Button(new Rect(10, 30, 40, 20), "Go"))
                Trace.Add("window-click");
            GUI.DragWindow(new Rect(0, 0, 100, 20));
        }

        public float[] Position() { return new float[] { windowRect.x, windowRect.y }; }
    }

    // A button over the top-left 100 x 100 pixels at a GUI depth of its own, tracing paints and clicks by label.
    public class DepthButton : MonoBehaviour
    {
        public string label = "";
        public int depth;

        void OnGUI()
        {
            GUI.depth = depth;
            if (Event.current.type == EventType.Repaint)
                Trace.Add("paint:" + label);
            if (GUI.Button(new Rect(0, 0, 100, 100), label))
                Trace.Add("click:" + label);
        }
    }

    // Two overlapping windows, (0, 0) to (60, 60) and (40, 40) to (100, 100), each a button over all of it that
    // traces the window's ID; focus names a window to bring to the front in the next GUI call.
    public class TwoWindows : MonoBehaviour
    {
        public int focus = -1;

        void OnGUI()
        {
            GUI.Window(1, new Rect(0, 0, 60, 60), DoWindow, "");
            GUI.Window(2, new Rect(40, 40, 60, 60), DoWindow, "");
            if (focus >= 0)
                GUI.FocusWindow(focus);
            focus = -1;
        }

        void DoWindow(int id)
        {
            if (GUI.Button(new Rect(0, 0, 60, 60), ""))
                Trace.Add("window" + id);
        }
    }
}

namespace Probes
{
    // A window in the game skin at (2, 2, 28, 29), with nothing in it.
    public class SkinWindow : MonoBehaviour
    {
        void OnGUI()
        {
            GUI.Window(1, new Rect(2, 2, 28, 29), DoWindow, "");
        }

        void DoWindow(int id) {}

        // Whether the game skin loaded, and its window style's name.
        public string SkinWindowStyle() { return GUI.skin != null ? GUI.skin.window.name : "no skin"; }
    }
}
