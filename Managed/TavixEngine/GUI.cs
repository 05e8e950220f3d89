// The immediate-mode GUI's managed state as far as the engine drives it.
using System;
using System.Collections.Generic;
using System.Reflection;
using System.Runtime.InteropServices;

namespace TavixEngine
{
    // One GUI event: the engine fills a new one from its event record for every GUI call and reads it back after.
    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class Event
    {
        internal IntPtr m_Ptr;
        internal EventType m_Type;
        internal Vector2 m_MousePosition;
        internal Vector2 m_Delta;
        internal int m_Button;
        internal EventModifiers m_Modifiers;
        internal float m_Pressure;
        internal int m_ClickCount;
        internal char m_Character;
        internal int m_KeyCode;
        internal string m_CommandName;

        public EventType type { get { return m_Type; } set { m_Type = value; } }
        public Vector2 mousePosition { get { return m_MousePosition; } set { m_MousePosition = value; } }
        public Vector2 delta { get { return m_Delta; } set { m_Delta = value; } }
        public int button { get { return m_Button; } set { m_Button = value; } }
        public EventModifiers modifiers { get { return m_Modifiers; } set { m_Modifiers = value; } }
        public float pressure { get { return m_Pressure; } set { m_Pressure = value; } }
        public int clickCount { get { return m_ClickCount; } set { m_ClickCount = value; } }
        public char character { get { return m_Character; } set { m_Character = value; } }
        public KeyCode keyCode { get { return (KeyCode)m_KeyCode; } set { m_KeyCode = (int)value; } }
        public string commandName { get { return m_CommandName; } set { m_CommandName = value; } }

        // The event of the GUI pass that is running; null outside one.
        public static Event current { get { return GUIUtility.s_CurrentEvent; } }

        // Marks the event as handled, so later GUI code ignores it.
        public void Use() { m_Type = EventType.Used; }
    }

    public enum EventType
    {
        MouseDown = 0, MouseUp = 1, MouseMove = 2, MouseDrag = 3, KeyDown = 4, KeyUp = 5, ScrollWheel = 6,
        Repaint = 7, Layout = 8, DragUpdated = 9, DragPerform = 10, DragExited = 15, Ignore = 11, Used = 12,
        ValidateCommand = 13, ExecuteCommand = 14, ContextClick = 16
    }

    [Flags]
    public enum EventModifiers
    {
        None = 0, Shift = 1, Control = 2, Alt = 4, Command = 8, Numeric = 16, CapsLock = 32, FunctionKey = 64
    }

    // Thrown by GUI code to leave the current GUI pass at once; the engine ends the pass without reporting it.
    public sealed class ExitGUIException : Exception {}

    // The control IDs handed out during one GUI pass, kept by the engine.
    [StructLayout(LayoutKind.Sequential)]
    internal sealed partial class IDList
    {
        // The owner, kept by the engine (the behaviour); 0 once the owner is gone.
        internal IntPtr m_Ptr;
        // The native list of (hint, control ID) pairs this object made for itself.
        internal IntPtr m_List;

        // The engine makes the native list on first use.
        ~IDList()
        {
            if (m_List != IntPtr.Zero)
                Cleanup();
        }
    }

    public partial class GUIUtility
    {
        static int s_KeyboardControl;

        internal static Event s_CurrentEvent;
        static IDList s_PassIDList;
        internal static int s_OwnerInstanceID;

        // What the engine hands over before a behaviour's OnGUI: the event, the skin mode, the behaviour, whether
        // it uses layout, and the behaviour's control IDs.
        static void SetBeginGUIArguments(Event evt, int skinMode, int instanceID, int useGUILayout, IDList idList)
        {
            s_CurrentEvent = evt;
            s_OwnerInstanceID = instanceID;
            s_SkinMode = skinMode;
            s_PassIDList = idList;
        }
        static void BeginGUI()
        {
            StartPass(s_PassIDList);
            GUILayoutUtility.BeginScriptPass(s_PassIDList, s_CurrentEvent);
        }
        // windowsType: 1 when the in-game windows paint after this behaviour's GUI.
        static void EndGUI(int layoutType, int windowsType, IDList idList)
        {
            if (layoutType != 0 && s_CurrentEvent != null && s_CurrentEvent.type == EventType.Layout)
                GUILayoutUtility.EndScriptLayout();
            GUILayoutUtility.EndPass();
            EndPass();
            if (windowsType != 0 && s_CurrentEvent != null && s_CurrentEvent.type == EventType.Repaint)
                GUI.RepaintWindows(s_CurrentEvent);
            s_CurrentEvent = null;
        }

        // Ends the pass after OnGUI threw; true when the exception only meant to leave the pass.
        static bool EndGUIFromException(Exception exception)
        {
            if (s_PassStarted)
                GUIClip.EndThroughException();
            s_PassStarted = false;
            s_IDList = null;
            s_CurrentEvent = null;
            GUILayoutUtility.EndPass();
            while (exception is TargetInvocationException && exception.InnerException != null)
                exception = exception.InnerException;
            return exception is ExitGUIException;
        }
        static void BeginTabControlSearch() {}
        // direction: 1 for Tab, -1 for Shift+Tab.
        static void EndTabControlSearch(int direction) {}
        static int Internal_GetKeyboardControl() { return s_KeyboardControl; }
        static void Internal_SetKeyboardControl(int value) { s_KeyboardControl = value; }
    }
}
