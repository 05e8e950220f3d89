// A behaviour whose OnGUI holds immediate-mode controls, tracing what they answer.
using System;
using TavixEngine;

namespace Probes
{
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
