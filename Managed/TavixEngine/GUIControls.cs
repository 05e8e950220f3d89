// The immediate-mode controls scripts call from OnGUI. Each control takes a control ID from the calling behaviour's
// ID list, reacts to the current event (a press makes it the hot control, the release over it is the click) and
// draws itself with its style on repaint. Groups clip and move what is drawn inside them.
using System;
using System.Collections.Generic;

namespace TavixEngine
{
    public enum FocusType { Native = 0, Keyboard = 1, Passive = 2 }

    public sealed partial class Event
    {
        public bool isMouse
        {
            get
            {
                return m_Type == EventType.MouseDown || m_Type == EventType.MouseUp || m_Type == EventType.MouseMove ||
                       m_Type == EventType.MouseDrag;
            }
        }
        public bool isKey { get { return m_Type == EventType.KeyDown || m_Type == EventType.KeyUp; } }
        public bool shift { get { return (m_Modifiers & EventModifiers.Shift) != 0; } }
        public bool control { get { return (m_Modifiers & EventModifiers.Control) != 0; } }
        public bool alt { get { return (m_Modifiers & EventModifiers.Alt) != 0; } }

        // While another control holds the mouse, mouse events are not this control's.
        public EventType GetTypeForControl(int controlID)
        {
            if (GUIUtility.hotControl == 0 || GUIUtility.hotControl == controlID || !isMouse)
                return m_Type;
            return EventType.Ignore;
        }
    }

    // A set of styles for the controls, and the font they fall back to.
    public sealed partial class GUISkin : ScriptableObject
    {
        [SerializeField] Font m_Font;
        [SerializeField] GUIStyle m_box = new GUIStyle();
        [SerializeField] GUIStyle m_button = new GUIStyle();
        [SerializeField] GUIStyle m_toggle = new GUIStyle();
        [SerializeField] GUIStyle m_label = new GUIStyle();
        [SerializeField] GUIStyle m_textField = new GUIStyle();
        [SerializeField] GUIStyle m_horizontalSlider = new GUIStyle();
        [SerializeField] GUIStyle m_horizontalSliderThumb = new GUIStyle();
        [SerializeField] GUIStyle m_verticalSlider = new GUIStyle();
        [SerializeField] GUIStyle m_verticalSliderThumb = new GUIStyle();
        [SerializeField] GUIStyle m_window = new GUIStyle();

        public Font font { get { return m_Font; } set { m_Font = value; } }
        public GUIStyle box { get { return m_box; } set { m_box = value; } }
        public GUIStyle button { get { return m_button; } set { m_button = value; } }
        public GUIStyle toggle { get { return m_toggle; } set { m_toggle = value; } }
        public GUIStyle label { get { return m_label; } set { m_label = value; } }
        public GUIStyle textField { get { return m_textField; } set { m_textField = value; } }
        public GUIStyle horizontalSlider { get { return m_horizontalSlider; } set { m_horizontalSlider = value; } }
        public GUIStyle horizontalSliderThumb { get { return m_horizontalSliderThumb; } set { m_horizontalSliderThumb = value; } }
        public GUIStyle verticalSlider { get { return m_verticalSlider; } set { m_verticalSlider = value; } }
        public GUIStyle verticalSliderThumb { get { return m_verticalSliderThumb; } set { m_verticalSliderThumb = value; } }
        public GUIStyle window { get { return m_window; } set { m_window = value; } }
    }

    public partial class GUIUtility
    {
        static int s_HotControl;
        static IDList s_IDList;
        static int s_SkinMode;

        public static int hotControl { get { return s_HotControl; } set { s_HotControl = value; } }
        public static int keyboardControl { get { return Internal_GetKeyboardControl(); } set { Internal_SetKeyboardControl(value); } }

        // The next control ID of the running behaviour: the same one for the same hint at the same place in every
        // event's pass.
        public static int GetControlID(int hint, FocusType focus)
        {
            EnsurePass();
            if (s_IDList == null)
                return 0;
            return IDList.CalculateNextFromHintList(s_IDList, hint);
        }
        public static int GetControlID(FocusType focus) { return GetControlID(0, focus); }

        internal static GUISkin LoadDefaultSkin() { return Internal_LoadSkin(s_SkinMode) as GUISkin; }

        static bool s_PassStarted;

        // The start of a behaviour's GUI pass. The engine's side (a fresh clip stack, the GUI state, the ID list from
        // its start) is set up by the first GUI call, so an OnGUI that draws nothing costs nothing.
        internal static void StartPass(IDList idList)
        {
            s_IDList = idList;
            s_PassStarted = false;
            GUI.ResetManagedState();
        }

        internal static void EnsurePass()
        {
            if (s_PassStarted || s_CurrentEvent == null)
                return;
            s_PassStarted = true;
            if (s_IDList != null)
                IDList.ResetIdx(s_IDList);
            GUI.ApplyState();
            GUIClip.Begin(s_CurrentEvent);
        }

        internal static void EndPass()
        {
            if (s_PassStarted && s_CurrentEvent != null)
                GUIClip.End((int)s_CurrentEvent.type);
            s_PassStarted = false;
            s_IDList = null;
        }
    }

    public partial class GUI
    {
        static GUISkin s_Skin;
        static Color s_Color = Color.white;
        static Color s_BackgroundColor = Color.white;
        static Color s_ContentColor = Color.white;
        static bool s_Enabled = true;
        static bool s_Changed;
        static readonly int s_ButtonHint = "Button".GetHashCode();
        static readonly int s_ToggleHint = "Toggle".GetHashCode();
        static readonly int s_BoxHint = "Box".GetHashCode();

        internal static void ResetManagedState()
        {
            s_Skin = null;
            s_Color = s_BackgroundColor = s_ContentColor = Color.white;
            s_Enabled = true;
            s_Changed = false;
            // A scroll view left open by the last pass is not this pass's.
            s_ScrollViews.Clear();
        }

        internal static void ApplyState()
        {
            UpdateColors();
            Internal_SetEnabled(s_Enabled);
        }

        // The behaviour's skin, the game skin unless a script set another; null when the game has none.
        public static GUISkin skin
        {
            get
            {
                if (s_Skin == null)
                    s_Skin = GUIUtility.LoadDefaultSkin();
                return s_Skin;
            }
            set { s_Skin = value; }
        }

        public static Color color { get { return s_Color; } set { s_Color = value; GUIUtility.EnsurePass(); UpdateColors(); } }
        public static Color backgroundColor { get { return s_BackgroundColor; } set { s_BackgroundColor = value; GUIUtility.EnsurePass(); UpdateColors(); } }
        public static Color contentColor { get { return s_ContentColor; } set { s_ContentColor = value; GUIUtility.EnsurePass(); UpdateColors(); } }
        public static bool enabled { get { return s_Enabled; } set { s_Enabled = value; GUIUtility.EnsurePass(); Internal_SetEnabled(value); } }
        public static bool changed { get { return s_Changed; } set { s_Changed = value; } }

        public static Matrix4x4 matrix
        {
            get { GUIUtility.EnsurePass(); return GUIClip.GetMatrix(); }
            set { GUIUtility.EnsurePass(); GUIClip.INTERNAL_CALL_SetMatrix(Event.current, ref value); }
        }

        static void UpdateColors()
        {
            INTERNAL_CALL_Internal_UpdateColors(ref s_Color, ref s_BackgroundColor, ref s_ContentColor);
        }

        // A skin style, or a plain one when the game has no skin.
        internal static GUIStyle SkinStyle(Func<GUISkin, GUIStyle> pick)
        {
            GUISkin current = skin;
            GUIStyle style = current != null ? pick(current) : null;
            return style ?? s_Plain ?? (s_Plain = new GUIStyle());
        }
        static GUIStyle s_Plain;

        static void DrawStyle(GUIStyle style, Rect position, GUIContent content, int id, bool on)
        {
            Event e = Event.current;
            int hot = GUIUtility.hotControl;
            bool over = position.Contains(e.mousePosition) && GUIClip.enabled;
            // A control under the mouse tells the game that the GUI, not the scene, has the mouse.
            if (over && id != 0)
                GUIUtility.SetMouseUsed(true);
            bool hover = over && (hot == 0 || hot == id);
            style.Draw(position, content, hover, hot == id && id != 0, on, id != 0 && GUIUtility.keyboardControl == id);
        }

        public static void Label(Rect position, string text) { Label(position, new GUIContent(text), SkinStyle(s => s.label)); }
        public static void Label(Rect position, Texture image) { Label(position, new GUIContent(image), SkinStyle(s => s.label)); }
        public static void Label(Rect position, GUIContent content) { Label(position, content, SkinStyle(s => s.label)); }
        public static void Label(Rect position, string text, GUIStyle style) { Label(position, new GUIContent(text), style); }
        public static void Label(Rect position, GUIContent content, GUIStyle style)
        {
            GUIUtility.EnsurePass();
            if (Event.current.type == EventType.Repaint)
                DrawStyle(style, position, content, 0, false);
        }

        public static void Box(Rect position, string text) { Box(position, new GUIContent(text), SkinStyle(s => s.box)); }
        public static void Box(Rect position, GUIContent content) { Box(position, content, SkinStyle(s => s.box)); }
        public static void Box(Rect position, string text, GUIStyle style) { Box(position, new GUIContent(text), style); }
        public static void Box(Rect position, GUIContent content, GUIStyle style)
        {
            int id = GUIUtility.GetControlID(s_BoxHint, FocusType.Passive);
            if (Event.current.type == EventType.Repaint)
                DrawStyle(style, position, content, id, false);
        }

        public static bool Button(Rect position, string text) { return Button(position, new GUIContent(text), SkinStyle(s => s.button)); }
        public static bool Button(Rect position, Texture image) { return Button(position, new GUIContent(image), SkinStyle(s => s.button)); }
        public static bool Button(Rect position, GUIContent content) { return Button(position, content, SkinStyle(s => s.button)); }
        public static bool Button(Rect position, string text, GUIStyle style) { return Button(position, new GUIContent(text), style); }
        public static bool Button(Rect position, GUIContent content, GUIStyle style)
        {
            int id = GUIUtility.GetControlID(s_ButtonHint, FocusType.Native);
            return DoButton(position, content, style, id, false);
        }

        // A release ends the hold of the control that has the mouse; true when that was this control.
        static bool ReleaseMouse(int id, Event e)
        {
            if (GUIUtility.hotControl != id)
                return false;
            GUIUtility.hotControl = 0;
            e.Use();
            return true;
        }

        // Pressed inside makes it the hot control; released over it while hot is the click, reported once.
        static bool DoButton(Rect position, GUIContent content, GUIStyle style, int id, bool on)
        {
            Event e = Event.current;
            switch (e.GetTypeForControl(id))
            {
            case EventType.MouseDown:
                if (s_Enabled && position.Contains(e.mousePosition) && GUIClip.enabled)
                {
                    GUIUtility.hotControl = id;
                    e.Use();
                }
                break;
            case EventType.MouseDrag:
                if (GUIUtility.hotControl == id)
                    e.Use();
                break;
            case EventType.MouseUp:
                if (ReleaseMouse(id, e))
                    return position.Contains(e.mousePosition);
                break;
            case EventType.Repaint:
                DrawStyle(style, position, content, id, on);
                break;
            }
            return false;
        }

        public static bool Toggle(Rect position, bool value, string text) { return Toggle(position, value, new GUIContent(text), SkinStyle(s => s.toggle)); }
        public static bool Toggle(Rect position, bool value, GUIContent content) { return Toggle(position, value, content, SkinStyle(s => s.toggle)); }
        public static bool Toggle(Rect position, bool value, string text, GUIStyle style) { return Toggle(position, value, new GUIContent(text), style); }
        public static bool Toggle(Rect position, bool value, GUIContent content, GUIStyle style)
        {
            int id = GUIUtility.GetControlID(s_ToggleHint, FocusType.Native);
            if (DoButton(position, content, style, id, value))
            {
                s_Changed = true;
                return !value;
            }
            return value;
        }

        static readonly int s_TextFieldHint = "TextField".GetHashCode();
        static readonly int s_SliderHint = "Slider".GetHashCode();
        static readonly int s_RepeatButtonHint = "RepeatButton".GetHashCode();
        // The caret of the text field that has keyboard control: its place in the text.
        static int s_CaretOwner;
        static int s_Caret;
        static readonly Color s_CaretColor = new Color(1, 1, 1, 1);
        static readonly Color s_SelectionColor = new Color(0.5f, 0.5f, 1, 0.5f);

        public static string TextField(Rect position, string text) { return TextField(position, text, -1, SkinStyle(s => s.textField)); }
        public static string TextField(Rect position, string text, int maxLength) { return TextField(position, text, maxLength, SkinStyle(s => s.textField)); }
        public static string TextField(Rect position, string text, GUIStyle style) { return TextField(position, text, -1, style); }

        // Clicking the field gives it keyboard control with the caret at the end; typed characters go in at the caret
        // (up to maxLength when that is not negative), Backspace and Delete remove one, the arrows move the caret.
        public static string TextField(Rect position, string text, int maxLength, GUIStyle style)
        {
            int id = GUIUtility.GetControlID(s_TextFieldHint, FocusType.Keyboard);
            if (text == null)
                text = "";
            Event e = Event.current;
            bool focused = GUIUtility.keyboardControl == id;
            if (focused && s_CaretOwner != id)
            {
                s_CaretOwner = id;
                s_Caret = text.Length;
            }
            s_Caret = Mathf.Clamp(s_Caret, 0, text.Length);
            switch (e.GetTypeForControl(id))
            {
            case EventType.MouseDown:
                if (s_Enabled && position.Contains(e.mousePosition) && GUIClip.enabled)
                {
                    GUIUtility.keyboardControl = id;
                    GUIUtility.hotControl = id;
                    s_CaretOwner = id;
                    s_Caret = text.Length;
                    e.Use();
                }
                break;
            case EventType.MouseUp:
                ReleaseMouse(id, e);
                break;
            case EventType.KeyDown:
                if (!focused || !s_Enabled)
                    break;
                string edited = EditText(e, text, maxLength);
                if (edited != null)
                {
                    if (edited != text)
                        s_Changed = true;
                    text = edited;
                    e.Use();
                }
                break;
            case EventType.Repaint:
                GUIContent content = new GUIContent(text);
                if (focused && CaretVisible())
                {
                    if (position.Contains(e.mousePosition) && GUIClip.enabled)
                        GUIUtility.SetMouseUsed(true);
                    style.DrawWithTextSelection(position, content, true, s_Caret, s_Caret, s_CaretColor, s_SelectionColor);
                }
                else
                    DrawStyle(style, position, content, id, false);
                break;
            }
            return text;
        }

        // The text after one key, or null when the key is not the field's.
        static string EditText(Event e, string text, int maxLength)
        {
            switch (e.keyCode)
            {
            case KeyCode.Backspace:
                if (s_Caret > 0)
                {
                    --s_Caret;
                    return text.Remove(s_Caret, 1);
                }
                return text;
            case KeyCode.Delete:
                return s_Caret < text.Length ? text.Remove(s_Caret, 1) : text;
            case KeyCode.Left:
                s_Caret = Mathf.Max(0, s_Caret - 1);
                return text;
            case KeyCode.Right:
                s_Caret = Mathf.Min(text.Length, s_Caret + 1);
                return text;
            }
            char c = e.character;
            if (c < ' ' || c == (char)127)
                return null;
            if (maxLength >= 0 && text.Length >= maxLength)
                return text;
            text = text.Insert(s_Caret, c.ToString());
            ++s_Caret;
            return text;
        }

        // The caret blinks: shown for the first half of each period since the last key or click.
        static bool CaretVisible()
        {
            float speed = new GUISettings().cursorFlashSpeed;
            if (speed <= 0)
                return true;
            float phase = (Time.realtimeSinceStartup - GUIStyle.Internal_GetCursorFlashOffset()) * speed;
            return phase - 2 * (float)Math.Floor(phase / 2) < 1;
        }

        public static float HorizontalSlider(Rect position, float value, float leftValue, float rightValue)
        {
            return HorizontalSlider(position, value, leftValue, rightValue, SkinStyle(s => s.horizontalSlider),
                                    SkinStyle(s => s.horizontalSliderThumb));
        }

        // Pressing the track or the thumb puts the thumb's centre under the mouse and follows it while dragged; the
        // value runs from leftValue at the left end to rightValue at the right end.
        public static float HorizontalSlider(Rect position, float value, float leftValue, float rightValue,
                                             GUIStyle slider, GUIStyle thumb)
        {
            return DoSlider(position, value, leftValue, rightValue, slider, thumb, true);
        }

        public static float VerticalSlider(Rect position, float value, float topValue, float bottomValue)
        {
            return VerticalSlider(position, value, topValue, bottomValue, SkinStyle(s => s.verticalSlider),
                                  SkinStyle(s => s.verticalSliderThumb));
        }

        // As the horizontal slider, from topValue at the top to bottomValue at the bottom.
        public static float VerticalSlider(Rect position, float value, float topValue, float bottomValue,
                                           GUIStyle slider, GUIStyle thumb)
        {
            return DoSlider(position, value, topValue, bottomValue, slider, thumb, false);
        }

        static float DoSlider(Rect position, float value, float startValue, float endValue, GUIStyle slider,
                              GUIStyle thumb, bool horizontal)
        {
            int id = GUIUtility.GetControlID(s_SliderHint, FocusType.Native);
            Event e = Event.current;
            float thumbSize = horizontal ? thumb.fixedWidth : thumb.fixedHeight;
            if (thumbSize == 0)
                thumbSize = 10;
            float start = horizontal ? position.x : position.y;
            float track = (horizontal ? position.width : position.height) - thumbSize;
            switch (e.GetTypeForControl(id))
            {
            case EventType.MouseDown:
            case EventType.MouseDrag:
                bool press = e.type == EventType.MouseDown;
                if (press ? s_Enabled && position.Contains(e.mousePosition) && GUIClip.enabled
                          : GUIUtility.hotControl == id)
                {
                    if (press)
                        GUIUtility.hotControl = id;
                    float at = horizontal ? e.mousePosition.x : e.mousePosition.y;
                    float t = track > 0 ? Mathf.Clamp01((at - start - thumbSize / 2) / track) : 0;
                    value = startValue + t * (endValue - startValue);
                    s_Changed = true;
                    e.Use();
                }
                break;
            case EventType.MouseUp:
                ReleaseMouse(id, e);
                break;
            case EventType.Repaint:
                DrawStyle(slider, position, GUIContent.none, id, false);
                float shown = endValue != startValue ? Mathf.Clamp01((value - startValue) / (endValue - startValue)) : 0;
                Rect thumbRect = horizontal
                                     ? new Rect(position.x + shown * track, position.y, thumbSize, position.height)
                                     : new Rect(position.x, position.y + shown * track, position.width, thumbSize);
                DrawStyle(thumb, thumbRect, GUIContent.none, id, false);
                break;
            }
            return value;
        }

        public static bool RepeatButton(Rect position, string text) { return RepeatButton(position, new GUIContent(text), SkinStyle(s => s.button)); }
        public static bool RepeatButton(Rect position, GUIContent content) { return RepeatButton(position, content, SkinStyle(s => s.button)); }
        public static bool RepeatButton(Rect position, string text, GUIStyle style) { return RepeatButton(position, new GUIContent(text), style); }

        // True for the press and for every repaint while it is held with the mouse over it.
        public static bool RepeatButton(Rect position, GUIContent content, GUIStyle style)
        {
            int id = GUIUtility.GetControlID(s_RepeatButtonHint, FocusType.Native);
            Event e = Event.current;
            EventType type = e.GetTypeForControl(id);
            DoButton(position, content, style, id, false);
            if (type == EventType.MouseDown)
                return GUIUtility.hotControl == id;
            if (type == EventType.Repaint)
                return GUIUtility.hotControl == id && position.Contains(e.mousePosition);
            return false;
        }

        // The texture stretched over the rectangle in the GUI colour, blended by its alpha.
        public static void DrawTexture(Rect position, Texture image)
        {
            GUIUtility.EnsurePass();
            if (Event.current.type != EventType.Repaint || image == null)
                return;
            Graphics.DrawTexture(position, image, new Rect(0, 0, 1, 1), 0, 0, 0, 0, (Color32)s_Color, blendMaterial);
        }

        // Everything until EndGroup is placed relative to the group's corner and clipped to it.
        public static void BeginGroup(Rect position)
        {
            GUIUtility.EnsurePass();
            GUIClip.INTERNAL_CALL_Push(Event.current, ref position, ref s_Zero, ref s_Zero, false);
        }
        public static void EndGroup() { GUIClip.Pop(Event.current); }
        static Vector2 s_Zero;
    }
}
