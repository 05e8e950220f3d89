// The demo's in-game window "Demo", laid out by GUILayout in the game skin: a label with the Planet's orbit speed, a
// slider that sets it, and a button "Drop" that lifts the Crate back to where it started, so it falls and lands
// again. The window drags by its title strip.
using System.Globalization;
using TavixEngine;

namespace Demo
{
    public class DemoPanel : MonoBehaviour
    {
        // Set by the scene.
        public Orbit orbit;
        public Rigidbody crate;
        public Rect windowRect = new Rect(10, 40, 180, 60);

        // The fastest orbit the slider offers, radians per second.
        const float kMaxOrbitSpeed = 3;
        // The title strip's height, where the window drags.
        const float kTitleHeight = 20;
        Vector3 m_DropPosition;
        Quaternion m_DropRotation;
        // Where the last repaint put the slider and the button, in the window, for the demo's test.
        Rect m_Slider;
        Rect m_DropButton;
        int m_Repaints;

        void Start()
        {
            if (crate != null)
            {
                m_DropPosition = crate.position;
                m_DropRotation = crate.rotation;
            }
        }

        void OnGUI()
        {
            windowRect = GUILayout.Window(1, windowRect, DoWindow, "Demo");
            // The window has its size from the first repaint on: say where it opened, once.
            if (Event.current.type == EventType.Repaint && ++m_Repaints == 2)
                Debug.Log("Demo: the window opens at " + Describe(windowRect));
        }

        static string Describe(Rect r)
        {
            CultureInfo c = CultureInfo.InvariantCulture;
            return r.x.ToString(c) + " " + r.y.ToString(c) + " " + r.width.ToString(c) + " " + r.height.ToString(c);
        }

        void DoWindow(int id)
        {
            float speed = orbit != null ? orbit.orbitSpeed : 0;
            GUILayout.Label("Orbit speed: " + speed.ToString("0.00", CultureInfo.InvariantCulture) + " rad/s");
            float set = GUILayout.HorizontalSlider(speed, 0, kMaxOrbitSpeed);
            if (Event.current.type == EventType.Repaint)
                m_Slider = GUILayoutUtility.GetLastRect();
            if (orbit != null && set != speed)
                orbit.orbitSpeed = set;
            if (GUILayout.Button("Drop"))
                Drop();
            if (Event.current.type == EventType.Repaint)
                m_DropButton = GUILayoutUtility.GetLastRect();
            GUI.DragWindow(new Rect(0, 0, 10000, kTitleHeight));
        }

        // The Crate back at its start, at rest, to fall again.
        public void Drop()
        {
            if (crate == null)
                return;
            crate.position = m_DropPosition;
            crate.rotation = m_DropRotation;
            crate.velocity = Vector3.zero;
            crate.angularVelocity = Vector3.zero;
            crate.WakeUp();
            Debug.Log("Drop: the Crate is lifted to fall again");
        }

        // On the screen, for the demo's test: the button's centre, then the slider's right end at its middle.
        public float[] ControlPoints()
        {
            return new float[] { windowRect.x + m_DropButton.center.x, windowRect.y + m_DropButton.center.y,
                                 windowRect.x + m_Slider.xMax - 1, windowRect.y + m_Slider.center.y };
        }
    }
}
