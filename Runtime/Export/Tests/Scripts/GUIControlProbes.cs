// A behaviour whose OnGUI holds immediate-mode controls, tracing what they answer.
using System;
using TavixEngine;

namespace Probes
{
    public static partial class Probe
    {
        public static void ReleaseGUIControls()
        {
            GUIUtility.hotControl = 0;
            GUIUtility.keyboardControl = 0;
        }
    }

    public class ControlPanel : MonoBehaviour
    {
        public int clicks;
        public bool toggled;

        void OnGUI()
        {
            GUI.Box(new Rect(0, 0, 200, 100), "Panel");
            GUI.BeginGroup(new Rect(10, 10, 180, 80));
            // In the group: the button's screen rectangle is (20, 20, 80, 20), the toggle's (20, 50, 80, 20).
            if (GUI.Button(new Rect(10, 10, 80, 20), "Go"))
            {
                ++clicks;
                Trace.Add("click");
            }
            bool was = toggled;
            toggled = GUI.Toggle(new Rect(10, 40, 80, 20), toggled, "On");
            if (toggled != was)
                Trace.Add("toggle:" + toggled);
            GUI.EndGroup();
            Trace.Add(Event.current.type + ":" + GUIUtility.hotControl.ToString());
        }
    }
}

namespace Probes
{
    // One button in a style of its own: a background texture over its rectangle and the label in the text colour.
    public class PixelButton : MonoBehaviour
    {
        GUIStyle m_Style;

        public void Setup(Texture2D background, Font font)
        {
            m_Style = new GUIStyle();
            m_Style.normal.background = background;
            m_Style.normal.textColor = new Color(0, 1, 0, 1);
            m_Style.font = font;
            m_Style.alignment = TextAnchor.MiddleCenter;
        }

        // The label's size in the style.
        public float[] LabelSize(string text)
        {
            Vector2 size = m_Style.CalcSize(new GUIContent(text));
            return new float[] { size.x, size.y };
        }

        void OnGUI()
        {
            if (GUI.Button(new Rect(4, 6, 24, 20), "I", m_Style))
                Trace.Add("click");
        }
    }
}

namespace Probes
{
    // A text field and a slider, tracing their values after every event they use.
    public class FieldPanel : MonoBehaviour
    {
        public string text = "";
        public float value = 25;

        void OnGUI()
        {
            text = GUI.TextField(new Rect(10, 10, 100, 20), text, 4);
            value = GUI.HorizontalSlider(new Rect(10, 40, 110, 10), value, 0, 100);
            if (Event.current.type == EventType.Used)
                Trace.Add(text + "|" + value);
        }
    }
}

namespace Probes
{
    // A repeat button and a vertical slider, tracing what they answer for every event.
    public class HoldPanel : MonoBehaviour
    {
        public float level = 0;

        void OnGUI()
        {
            EventType type = Event.current.type;
            // No label: this fixture draws without fonts.
            bool held = GUI.RepeatButton(new Rect(10, 10, 40, 20), "");
            level = GUI.VerticalSlider(new Rect(60, 10, 10, 110), level, 10, 0);
            Trace.Add(type + ":" + (held ? "held" : "-") + ":" + level);
        }
    }
}

namespace Probes
{
    // A 100 x 100 scroll view at (0, 0) over a view four times as tall, with a button 150 pixels down the view;
    // traces the scroll position after every event and the button's clicks.
    public class ScrollPanel : MonoBehaviour
    {
        public Vector2 scroll;

        void OnGUI()
        {
            scroll = GUI.BeginScrollView(new Rect(0, 0, 100, 100), scroll, new Rect(0, 0, 80, 400));
            if (GUI.Button(new Rect(10, 150, 50, 20), "In"))
                Trace.Add("click");
            GUI.EndScrollView();
            Trace.Add(scroll.x + "," + scroll.y);
        }
    }
}
