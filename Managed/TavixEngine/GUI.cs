// The immediate-mode GUI's managed state as far as the engine drives it.
using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;

namespace TavixEngine
{
    [StructLayout(LayoutKind.Sequential)]
    public sealed class Event
    {
        internal IntPtr m_Ptr;
    }

    // The control IDs handed out during one GUI pass, kept by the engine.
    [StructLayout(LayoutKind.Sequential)]
    internal sealed class IDList
    {
        internal IntPtr m_Ptr;
    }

    public class GUIUtility
    {
        static int s_KeyboardControl;

        static void SetBeginGUIArguments(int skinMode, int instanceID) {}
        static void BeginGUI(int skinMode, int instanceID, int useGUILayout) {}
        static void EndGUI(int layoutType) {}
        static void BeginTabControlSearch() {}
        static void EndTabControlSearch() {}
        static int Internal_GetKeyboardControl() { return s_KeyboardControl; }
        static void Internal_SetKeyboardControl(int value) { s_KeyboardControl = value; }
    }

    public class GUI
    {
        static void BeginWindows(int skinMode, int editorWindowInstanceID) {}
        static void EndWindows() {}
    }
}
