// How a GUI control looks: backgrounds and text colours per interaction state, frame insets, font and text layout.
// The engine draws and measures from a native copy of these fields, which every drawing or measuring call refreshes.
using System;
using System.Runtime.InteropServices;

namespace TavixEngine
{
    public enum ImagePosition { ImageLeft = 0, ImageAbove = 1, ImageOnly = 2, TextOnly = 3 }

    public enum TextClipping { Overflow = 0, Clip = 1 }

    // The look of one interaction state.
    [Serializable]
    public sealed class GUIStyleState
    {
        [SerializeField] internal Texture2D m_Background;
        [SerializeField] internal Color m_TextColor = new Color(0, 0, 0, 1);

        public Texture2D background { get { return m_Background; } set { m_Background = value; } }
        public Color textColor { get { return m_TextColor; } set { m_TextColor = value; } }
    }

    // Widths of the four sides of a rectangle's frame.
    [Serializable]
    public sealed class RectOffset
    {
        [SerializeField] internal int m_Left;
        [SerializeField] internal int m_Right;
        [SerializeField] internal int m_Top;
        [SerializeField] internal int m_Bottom;

        public RectOffset() {}
        public RectOffset(int left, int right, int top, int bottom)
        {
            m_Left = left; m_Right = right; m_Top = top; m_Bottom = bottom;
        }

        public int left { get { return m_Left; } set { m_Left = value; } }
        public int right { get { return m_Right; } set { m_Right = value; } }
        public int top { get { return m_Top; } set { m_Top = value; } }
        public int bottom { get { return m_Bottom; } set { m_Bottom = value; } }
        public int horizontal { get { return m_Left + m_Right; } }
        public int vertical { get { return m_Top + m_Bottom; } }

        public Rect Add(Rect r) { return Rect.MinMaxRect(r.xMin - m_Left, r.yMin - m_Top, r.xMax + m_Right, r.yMax + m_Bottom); }
        public Rect Remove(Rect r) { return Rect.MinMaxRect(r.xMin + m_Left, r.yMin + m_Top, r.xMax - m_Right, r.yMax - m_Bottom); }
    }

    // The engine reads these fields in declaration order: keep the native pointer first.
    [Serializable]
    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class GUIStyle
    {
        [NonSerialized] internal IntPtr m_Ptr;
        [SerializeField] string m_Name = "";
        [SerializeField] GUIStyleState m_Normal = new GUIStyleState();
        [SerializeField] GUIStyleState m_Hover = new GUIStyleState();
        [SerializeField] GUIStyleState m_Active = new GUIStyleState();
        [SerializeField] GUIStyleState m_Focused = new GUIStyleState();
        [SerializeField] GUIStyleState m_OnNormal = new GUIStyleState();
        [SerializeField] GUIStyleState m_OnHover = new GUIStyleState();
        [SerializeField] GUIStyleState m_OnActive = new GUIStyleState();
        [SerializeField] GUIStyleState m_OnFocused = new GUIStyleState();
        [SerializeField] RectOffset m_Border = new RectOffset();
        [SerializeField] RectOffset m_Padding = new RectOffset();
        [SerializeField] RectOffset m_Margin = new RectOffset();
        [SerializeField] RectOffset m_Overflow = new RectOffset();
        [SerializeField] Font m_Font;
        [SerializeField] ImagePosition m_ImagePosition;
        [SerializeField] TextAnchor m_Alignment;
        [SerializeField] bool m_WordWrap;
        [SerializeField] TextClipping m_TextClipping;
        [SerializeField] Vector2 m_ContentOffset;
        [SerializeField] Vector2 m_ClipOffset;
        [SerializeField] float m_FixedWidth;
        [SerializeField] float m_FixedHeight;
        [SerializeField] int m_FontSize;
        [SerializeField] FontStyle m_FontStyle;
        [SerializeField] bool m_StretchWidth = true;
        [SerializeField] bool m_StretchHeight;

        public GUIStyle() { Init(); }
        public GUIStyle(GUIStyle other)
        {
            Init();
            if (other == null)
                return;
            m_Name = other.m_Name;
            m_Normal = Copy(other.m_Normal); m_Hover = Copy(other.m_Hover);
            m_Active = Copy(other.m_Active); m_Focused = Copy(other.m_Focused);
            m_OnNormal = Copy(other.m_OnNormal); m_OnHover = Copy(other.m_OnHover);
            m_OnActive = Copy(other.m_OnActive); m_OnFocused = Copy(other.m_OnFocused);
            m_Border = Copy(other.m_Border); m_Padding = Copy(other.m_Padding);
            m_Margin = Copy(other.m_Margin); m_Overflow = Copy(other.m_Overflow);
            m_Font = other.m_Font; m_ImagePosition = other.m_ImagePosition; m_Alignment = other.m_Alignment;
            m_WordWrap = other.m_WordWrap; m_TextClipping = other.m_TextClipping;
            m_ContentOffset = other.m_ContentOffset; m_ClipOffset = other.m_ClipOffset;
            m_FixedWidth = other.m_FixedWidth; m_FixedHeight = other.m_FixedHeight;
            m_FontSize = other.m_FontSize; m_FontStyle = other.m_FontStyle;
            m_StretchWidth = other.m_StretchWidth; m_StretchHeight = other.m_StretchHeight;
        }
        ~GUIStyle() { Cleanup(); }

        static GUIStyleState Copy(GUIStyleState s)
        {
            GUIStyleState c = new GUIStyleState();
            if (s != null) { c.m_Background = s.m_Background; c.m_TextColor = s.m_TextColor; }
            return c;
        }
        static RectOffset Copy(RectOffset o)
        {
            return o != null ? new RectOffset(o.m_Left, o.m_Right, o.m_Top, o.m_Bottom) : new RectOffset();
        }

        // Called by the engine after it read the fields from a stored skin, which may have made the object without
        // running its constructor.
        void Apply()
        {
            if (m_Ptr == IntPtr.Zero)
                Init();
            Internal_ApplyToCache();
        }

        public string name { get { return m_Name; } set { m_Name = value; } }
        public GUIStyleState normal { get { return m_Normal; } set { m_Normal = value; } }
        public GUIStyleState hover { get { return m_Hover; } set { m_Hover = value; } }
        public GUIStyleState active { get { return m_Active; } set { m_Active = value; } }
        public GUIStyleState focused { get { return m_Focused; } set { m_Focused = value; } }
        public GUIStyleState onNormal { get { return m_OnNormal; } set { m_OnNormal = value; } }
        public GUIStyleState onHover { get { return m_OnHover; } set { m_OnHover = value; } }
        public GUIStyleState onActive { get { return m_OnActive; } set { m_OnActive = value; } }
        public GUIStyleState onFocused { get { return m_OnFocused; } set { m_OnFocused = value; } }
        public RectOffset border { get { return m_Border; } set { m_Border = value; } }
        public RectOffset padding { get { return m_Padding; } set { m_Padding = value; } }
        public RectOffset margin { get { return m_Margin; } set { m_Margin = value; } }
        public RectOffset overflow { get { return m_Overflow; } set { m_Overflow = value; } }
        public Font font { get { return m_Font; } set { m_Font = value; } }
        public ImagePosition imagePosition { get { return m_ImagePosition; } set { m_ImagePosition = value; } }
        public TextAnchor alignment { get { return m_Alignment; } set { m_Alignment = value; } }
        public bool wordWrap { get { return m_WordWrap; } set { m_WordWrap = value; } }
        public TextClipping clipping { get { return m_TextClipping; } set { m_TextClipping = value; } }
        public Vector2 contentOffset { get { return m_ContentOffset; } set { m_ContentOffset = value; } }
        public float fixedWidth { get { return m_FixedWidth; } set { m_FixedWidth = value; } }
        public float fixedHeight { get { return m_FixedHeight; } set { m_FixedHeight = value; } }
        public int fontSize { get { return m_FontSize; } set { m_FontSize = value; } }
        public FontStyle fontStyle { get { return m_FontStyle; } set { m_FontStyle = value; } }
        public bool stretchWidth { get { return m_StretchWidth; } set { m_StretchWidth = value; } }
        public bool stretchHeight { get { return m_StretchHeight; } set { m_StretchHeight = value; } }

        public float lineHeight { get { Internal_ApplyToCache(); return Internal_GetLineHeight(); } }

        public void Draw(Rect position, GUIContent content, bool isHover, bool isActive, bool on, bool hasKeyboardFocus)
        {
            Internal_ApplyToCache();
            Internal_Draw(ref position, content.text, content.image, isHover, isActive, on, hasKeyboardFocus);
        }

        public void DrawWithTextSelection(Rect position, GUIContent content, bool hasKeyboardFocus, int firstSelectedCharacter,
                                          int lastSelectedCharacter, Color cursorColor, Color selectionColor)
        {
            Internal_ApplyToCache();
            Internal_DrawWithTextSelection(ref position, content.text, content.image, false, false, false,
                                           hasKeyboardFocus, false, firstSelectedCharacter, lastSelectedCharacter,
                                           ref cursorColor, ref selectionColor);
        }

        public void DrawCursor(Rect position, GUIContent content, int index, Color cursorColor)
        {
            Internal_ApplyToCache();
            INTERNAL_CALL_Internal_DrawCursor(ref position, content.text, content.image, index, ref cursorColor);
        }

        public Vector2 GetCursorPixelPosition(Rect position, GUIContent content, int cursorStringIndex)
        {
            Internal_ApplyToCache();
            Vector2 result;
            INTERNAL_CALL_Internal_GetCursorPixelPosition(ref position, content.text, content.image, cursorStringIndex,
                                                          out result);
            return result;
        }

        public int GetCursorStringIndex(Rect position, GUIContent content, Vector2 cursorPixelPosition)
        {
            Internal_ApplyToCache();
            return INTERNAL_CALL_Internal_GetCursorStringIndex(ref position, content.text, content.image,
                                                               ref cursorPixelPosition);
        }

        public Vector2 CalcSize(GUIContent content)
        {
            Internal_ApplyToCache();
            Vector2 result;
            Internal_CalcSize(content.text, content.image, out result);
            return result;
        }

        public float CalcHeight(GUIContent content, float width)
        {
            Internal_ApplyToCache();
            return Internal_CalcHeight(content.text, content.image, width);
        }

        public void CalcMinMaxWidth(GUIContent content, out float minWidth, out float maxWidth)
        {
            Internal_ApplyToCache();
            Internal_CalcMinMaxWidth(content.text, content.image, out minWidth, out maxWidth);
        }

        public static GUIStyle none { get { return new GUIStyle(); } }

        public override string ToString() { return "GUIStyle '" + m_Name + "'"; }
    }

    // What a control shows: a text, an image, or both, and a tooltip.
    public sealed class GUIContent
    {
        string m_Text = "";
        Texture m_Image;
        string m_Tooltip = "";

        public GUIContent() {}
        public GUIContent(string text) { m_Text = text; }
        public GUIContent(Texture image) { m_Image = image; }
        public GUIContent(string text, Texture image) { m_Text = text; m_Image = image; }
        public GUIContent(string text, string tooltip) { m_Text = text; m_Tooltip = tooltip; }
        public GUIContent(string text, Texture image, string tooltip) { m_Text = text; m_Image = image; m_Tooltip = tooltip; }
        public GUIContent(GUIContent src) { m_Text = src.m_Text; m_Image = src.m_Image; m_Tooltip = src.m_Tooltip; }

        public string text { get { return m_Text; } set { m_Text = value; } }
        public Texture image { get { return m_Image; } set { m_Image = value; } }
        public string tooltip { get { return m_Tooltip; } set { m_Tooltip = value; } }

        public static GUIContent none = new GUIContent("");
    }
}
