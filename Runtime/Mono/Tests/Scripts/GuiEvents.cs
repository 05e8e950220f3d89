// Scripts for the tests of the GUI event queue. GuiRecorder behaviours write every GUI call they get into Trace;
// GuiFixture stands in for the engine assembly's GUIUtility and GUI entry points (the tests point the engine at its
// methods), writing the windows' turns, the end-of-GUI windows placement, tab searches and keyboard-control changes
// into the same trace.
using System;
using System.Runtime.CompilerServices;
using TavixEngine;

namespace Behaviours
{
    public static class GuiFixture
    {
        internal static Event s_Current;
        // Bit t set: the in-game windows use events of type t.
        static int s_WindowsUse;

        public static Event current { get { return s_Current; } }

        // The GUI state setters of the script bindings, registered by the tests.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SetDepth(int depth);
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SetMouseUsed(bool used);

        static void SetWindowsUse(int mask) { s_WindowsUse = mask; }

        static void SetBeginGUIArguments(Event evt, int skinMode, int instanceID, int useGUILayout, object idList)
        {
            s_Current = evt;
        }
        static void BeginGUI() {}
        static void EndGUI(int layoutType, int windowsType, object idList)
        {
            if (windowsType != 0)
                Trace.Add("turn");
            s_Current = null;
        }
        static void BeginWindows(int skinMode, object windowList, int editorWindowInstanceID)
        {
            Trace.Add("windows:" + s_Current.type);
            if (((s_WindowsUse >> (int)s_Current.type) & 1) != 0)
                s_Current.Use();
            s_Current = null;
        }
        static void BeginTabControlSearch() { Trace.Add("tab"); }
        static void EndTabControlSearch(int direction) { Trace.Add("tabend:" + direction); }
        static void Internal_SetKeyboardControl(int id) { Trace.Add("keyboard:" + id); }
    }

    public class GuiRecorder : MonoBehaviour
    {
        public string label = "";
        public int depth;
        public bool setsDepth = true;
        // Bit t set: this script uses events of type t.
        public int useTypes;
        public bool tracePosition;
        public bool claimMouseInRepaint;

        void OnGUI()
        {
            Event evt = GuiFixture.current;
            string entry = label + ":" + evt.type;
            if (tracePosition)
                entry += "@" + evt.mousePosition.x + "," + evt.mousePosition.y;
            Trace.Add(entry);
            if (setsDepth)
                GuiFixture.SetDepth(depth);
            if (claimMouseInRepaint && evt.type == EventType.Repaint)
                GuiFixture.SetMouseUsed(true);
            // What else happens is the test's (destroying or disabling other behaviours).
            Trace.Hook(label + ":" + evt.type, this);
            if (((useTypes >> (int)evt.type) & 1) != 0)
                evt.Use();
        }
    }
}
