// In-game windows: a script describes each window in every GUI event with GUI.Window, and the engine runs the
// windows at their own turn. Input reaches the windows, front first, before the scripts drawn under them; a press
// goes only to the front-most window under the mouse, brings it to the front and is eaten by it. The windows paint
// back to front at the turn the engine hands to the end of one script's GUI.
using System;
using System.Collections.Generic;

namespace TavixEngine
{
    public partial class GUI
    {
        public delegate void WindowFunction(int id);

        // One window as its script last described it.
        sealed class InGameWindow
        {
            public int owner; // the describing behaviour's instance ID: window IDs are per script
            public int id;
            public Rect rect;
            public bool moved; // dragged since the script last handed in its rectangle
            public bool described; // described since the last layout pass
            public WindowFunction func;
            public GUIContent title;
            public GUIStyle style;
            public GUISkin skin;
            public Color color, backgroundColor, contentColor;
            public bool enabled;
            public IDList ids;
            // A GUILayout window's entries, the options of its column and the size it was asked to be at least;
            // null for a window that places its controls itself.
            public GUILayoutCache layout;
            public GUILayoutOption[] options;
            public Vector2 minSize;
            public Vector2 laidOut;
        }

        // Front first.
        static readonly List<InGameWindow> s_Windows = new List<InGameWindow>();
        // The engine's window list; a new one (an assembly reload) starts without windows.
        static IDList s_WindowList;
        static InGameWindow s_CurrentWindow;
        static Vector2 s_DragStartMouse;
        static Vector2 s_DragStartPosition;
        static readonly int s_DragWindowHint = "DragWindow".GetHashCode();

        public static Rect Window(int id, Rect clientRect, WindowFunction func, string text)
        {
            return Window(id, clientRect, func, new GUIContent(text), SkinStyle(s => s.window));
        }
        public static Rect Window(int id, Rect clientRect, WindowFunction func, GUIContent content)
        {
            return Window(id, clientRect, func, content, SkinStyle(s => s.window));
        }
        public static Rect Window(int id, Rect clientRect, WindowFunction func, string text, GUIStyle style)
        {
            return Window(id, clientRect, func, new GUIContent(text), style);
        }

        // Describes the window for this event: the script's rectangle, unless the window was dragged since, and
        // the function that fills it. Answers where the window is, to be handed in again next time.
        public static Rect Window(int id, Rect clientRect, WindowFunction func, GUIContent content, GUIStyle style)
        {
            return DoWindow(id, clientRect, func, content, style, null, false);
        }

        internal static Rect DoWindow(int id, Rect clientRect, WindowFunction func, GUIContent content, GUIStyle style,
                                      GUILayoutOption[] options, bool layout)
        {
            if (func == null)
                throw new ArgumentNullException("func");
            InGameWindow window = FindWindow(GUIUtility.s_OwnerInstanceID, id);
            bool dragged = false;
            if (window == null)
            {
                window = new InGameWindow();
                window.owner = GUIUtility.s_OwnerInstanceID;
                window.id = id;
                window.ids = NewWindowIDList();
                // A new window opens in front.
                s_Windows.Insert(0, window);
            }
            else if (window.moved)
            {
                window.moved = false;
                dragged = true;
            }
            if (layout && window.layout == null)
                window.layout = new GUILayoutCache();
            else if (!layout)
                window.layout = null;
            if (!dragged)
            {
                window.rect = clientRect;
                window.minSize = new Vector2(clientRect.width, clientRect.height);
                // Until its next run, a GUILayout window keeps the size its entries last gave it.
                if (window.layout != null)
                {
                    window.rect.width = Mathf.Max(clientRect.width, window.laidOut.x);
                    window.rect.height = Mathf.Max(clientRect.height, window.laidOut.y);
                }
            }
            window.options = options;
            window.func = func;
            window.title = content;
            window.style = style;
            window.skin = skin;
            window.color = s_Color;
            window.backgroundColor = s_BackgroundColor;
            window.contentColor = s_ContentColor;
            window.enabled = s_Enabled;
            window.described = true;
            return window.rect;
        }

        // Inside a window's function: pressing in the rectangle (window coordinates) and dragging moves the window.
        public static void DragWindow(Rect position)
        {
            InGameWindow window = s_CurrentWindow;
            if (window == null)
            {
                Debug.LogError("GUI.DragWindow can only be called within a window function");
                return;
            }
            int id = GUIUtility.GetControlID(s_DragWindowHint, FocusType.Passive);
            Event e = Event.current;
            switch (e.GetTypeForControl(id))
            {
            case EventType.MouseDown:
                if (position.Contains(e.mousePosition) && GUIClip.enabled)
                {
                    GUIUtility.hotControl = id;
                    // On screen: the window moves under the mouse while dragged.
                    s_DragStartMouse = GUIClip.Unclip(e.mousePosition);
                    s_DragStartPosition = new Vector2(window.rect.x, window.rect.y);
                    e.Use();
                }
                break;
            case EventType.MouseDrag:
                if (GUIUtility.hotControl == id)
                {
                    Vector2 mouse = GUIClip.Unclip(e.mousePosition);
                    window.rect.x = s_DragStartPosition.x + mouse.x - s_DragStartMouse.x;
                    window.rect.y = s_DragStartPosition.y + mouse.y - s_DragStartMouse.y;
                    window.moved = true;
                    e.Use();
                }
                break;
            case EventType.MouseUp:
                ReleaseMouse(id, e);
                break;
            }
        }
        public static void DragWindow() { DragWindow(new Rect(0, 0, 10000, 10000)); }

        // Brings the calling script's window to the front.
        public static void FocusWindow(int windowID)
        {
            InGameWindow window = FindWindow(GUIUtility.s_OwnerInstanceID, windowID);
            if (window != null)
                BringToFront(window);
        }

        static InGameWindow FindWindow(int owner, int id)
        {
            foreach (InGameWindow window in s_Windows)
                if (window.owner == owner && window.id == id)
                    return window;
            return null;
        }

        static void BringToFront(InGameWindow window)
        {
            s_Windows.Remove(window);
            s_Windows.Insert(0, window);
        }

        // A window's own control IDs, in a list the engine's window list owns; none without the engine's list.
        static IDList NewWindowIDList()
        {
            IDList owner = GUIUtility.GetInGameWindowsIDList() as IDList;
            if (owner == null)
                return null;
            IDList ids = new IDList();
            ids.m_Ptr = owner.m_Ptr;
            return ids;
        }

        // The engine's turn of the windows for an event other than a repaint (see the file comment).
        static void BeginWindows(int skinMode, IDList windowList, int editorWindowInstanceID)
        {
            Event e = Event.current;
            try
            {
                if (windowList != s_WindowList)
                {
                    s_WindowList = windowList;
                    s_Windows.Clear();
                }
                if (e == null || e.type == EventType.Repaint)
                    return;
                if (e.type == EventType.Layout)
                {
                    // A window no script described in a whole frame is closed.
                    s_Windows.RemoveAll(w => !w.described);
                    foreach (InGameWindow window in s_Windows)
                        window.described = false;
                    return;
                }
                if (e.type == EventType.MouseDown)
                {
                    InGameWindow pressed = null;
                    foreach (InGameWindow window in s_Windows)
                        if (window.rect.Contains(e.mousePosition))
                        {
                            pressed = window;
                            break;
                        }
                    if (pressed == null)
                        return;
                    BringToFront(pressed);
                    RunWindow(pressed, e);
                    e.Use();
                }
                else
                {
                    foreach (InGameWindow window in s_Windows.ToArray())
                    {
                        RunWindow(window, e);
                        if (e.type == EventType.Used)
                            break;
                    }
                }
                if (e.type == EventType.Used)
                    GUIUtility.SetDidGUIWindowsEatLastEvent(true);
            }
            finally
            {
                GUIUtility.EndPass();
            }
        }

        static void EndWindows() {}

        // The windows' paint, back to front, at the end of the script whose GUI the engine gave the windows' turn.
        internal static void RepaintWindows(Event e)
        {
            for (int i = s_Windows.Count - 1; i >= 0; --i)
                RunWindow(s_Windows[i], e);
        }

        // A GUILayout window first lays out its entries in a layout pass of its own, which sizes the window.
        static void RunWindow(InGameWindow window, Event e)
        {
            if (window.layout != null)
            {
                Event layoutEvent = new Event();
                layoutEvent.m_Type = EventType.Layout;
                layoutEvent.m_MousePosition = e.m_MousePosition;
                layoutEvent.m_Modifiers = e.m_Modifiers;
                GUIUtility.s_CurrentEvent = layoutEvent;
                try
                {
                    RunWindowPass(window, layoutEvent);
                }
                finally
                {
                    GUIUtility.s_CurrentEvent = e;
                }
                window.laidOut = GUILayoutUtility.LayoutWindow(window.layout, window.minSize);
                window.rect.width = window.laidOut.x;
                window.rect.height = window.laidOut.y;
            }
            RunWindowPass(window, e);
        }

        // One window's function in a group at the window, with the GUI state its script had when it described it.
        static void RunWindowPass(InGameWindow window, Event e)
        {
            GUIUtility.StartPass(window.ids);
            if (window.layout != null)
                GUILayoutUtility.BeginPass(window.layout, e, new GUILayoutGroup(true, window.style, window.options));
            s_Skin = window.skin;
            s_Color = window.color;
            s_BackgroundColor = window.backgroundColor;
            s_ContentColor = window.contentColor;
            s_Enabled = window.enabled;
            GUIUtility.EnsurePass();
            s_CurrentWindow = window;
            bool finished = false;
            try
            {
                BeginGroup(window.rect);
                if (e.type == EventType.Repaint)
                {
                    Rect frame = new Rect(0, 0, window.rect.width, window.rect.height);
                    bool over = frame.Contains(e.mousePosition) && GUIClip.enabled;
                    if (over)
                        GUIUtility.SetMouseUsed(true);
                    bool front = s_Windows.Count > 0 && s_Windows[0] == window;
                    window.style.Draw(frame, window.title, over, false, front, false);
                }
                window.func(window.id);
                EndGroup();
                finished = true;
            }
            catch (ExitGUIException)
            {
            }
            finally
            {
                s_CurrentWindow = null;
                if (window.layout != null)
                    GUILayoutUtility.EndPass();
                if (finished)
                    GUIUtility.EndPass();
                else
                    GUIUtility.AbandonPass();
            }
        }
    }

    public partial class GUIUtility
    {
        // Leaves a pass that an exception cut short, without the balance messages of its open groups.
        internal static void AbandonPass()
        {
            if (s_PassStarted)
                GUIClip.EndThroughException();
            s_PassStarted = false;
            s_IDList = null;
        }
    }
}
