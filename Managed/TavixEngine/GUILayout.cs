// The controls of GUI with their rectangles from the automatic layout (GUILayoutUtility): each takes the room its
// style and content need, in the row or column that is open, and the options may fix or bound its size.
using System;

namespace TavixEngine
{
    public class GUILayout
    {
        public static GUILayoutOption Width(float width) { return new GUILayoutOption(GUILayoutOption.Type.FixedWidth, width); }
        public static GUILayoutOption Height(float height) { return new GUILayoutOption(GUILayoutOption.Type.FixedHeight, height); }
        public static GUILayoutOption MinWidth(float minWidth) { return new GUILayoutOption(GUILayoutOption.Type.MinWidth, minWidth); }
        public static GUILayoutOption MaxWidth(float maxWidth) { return new GUILayoutOption(GUILayoutOption.Type.MaxWidth, maxWidth); }
        public static GUILayoutOption MinHeight(float minHeight) { return new GUILayoutOption(GUILayoutOption.Type.MinHeight, minHeight); }
        public static GUILayoutOption MaxHeight(float maxHeight) { return new GUILayoutOption(GUILayoutOption.Type.MaxHeight, maxHeight); }
        public static GUILayoutOption ExpandWidth(bool expand) { return new GUILayoutOption(GUILayoutOption.Type.StretchWidth, expand ? 1 : 0); }
        public static GUILayoutOption ExpandHeight(bool expand) { return new GUILayoutOption(GUILayoutOption.Type.StretchHeight, expand ? 1 : 0); }

        static GUIStyle Skin(Func<GUISkin, GUIStyle> pick) { return GUI.SkinStyle(pick); }

        public static void Label(string text, params GUILayoutOption[] options) { Label(new GUIContent(text), Skin(s => s.label), options); }
        public static void Label(Texture image, params GUILayoutOption[] options) { Label(new GUIContent(image), Skin(s => s.label), options); }
        public static void Label(GUIContent content, params GUILayoutOption[] options) { Label(content, Skin(s => s.label), options); }
        public static void Label(string text, GUIStyle style, params GUILayoutOption[] options) { Label(new GUIContent(text), style, options); }
        public static void Label(GUIContent content, GUIStyle style, params GUILayoutOption[] options)
        {
            GUI.Label(GUILayoutUtility.GetRect(content, style, options), content, style);
        }

        public static void Box(string text, params GUILayoutOption[] options) { Box(new GUIContent(text), Skin(s => s.box), options); }
        public static void Box(GUIContent content, params GUILayoutOption[] options) { Box(content, Skin(s => s.box), options); }
        public static void Box(string text, GUIStyle style, params GUILayoutOption[] options) { Box(new GUIContent(text), style, options); }
        public static void Box(GUIContent content, GUIStyle style, params GUILayoutOption[] options)
        {
            GUI.Box(GUILayoutUtility.GetRect(content, style, options), content, style);
        }

        public static bool Button(string text, params GUILayoutOption[] options) { return Button(new GUIContent(text), Skin(s => s.button), options); }
        public static bool Button(Texture image, params GUILayoutOption[] options) { return Button(new GUIContent(image), Skin(s => s.button), options); }
        public static bool Button(GUIContent content, params GUILayoutOption[] options) { return Button(content, Skin(s => s.button), options); }
        public static bool Button(string text, GUIStyle style, params GUILayoutOption[] options) { return Button(new GUIContent(text), style, options); }
        public static bool Button(GUIContent content, GUIStyle style, params GUILayoutOption[] options)
        {
            return GUI.Button(GUILayoutUtility.GetRect(content, style, options), content, style);
        }

        public static bool RepeatButton(string text, params GUILayoutOption[] options) { return RepeatButton(new GUIContent(text), Skin(s => s.button), options); }
        public static bool RepeatButton(GUIContent content, params GUILayoutOption[] options) { return RepeatButton(content, Skin(s => s.button), options); }
        public static bool RepeatButton(string text, GUIStyle style, params GUILayoutOption[] options) { return RepeatButton(new GUIContent(text), style, options); }
        public static bool RepeatButton(GUIContent content, GUIStyle style, params GUILayoutOption[] options)
        {
            return GUI.RepeatButton(GUILayoutUtility.GetRect(content, style, options), content, style);
        }

        public static bool Toggle(bool value, string text, params GUILayoutOption[] options) { return Toggle(value, new GUIContent(text), Skin(s => s.toggle), options); }
        public static bool Toggle(bool value, GUIContent content, params GUILayoutOption[] options) { return Toggle(value, content, Skin(s => s.toggle), options); }
        public static bool Toggle(bool value, string text, GUIStyle style, params GUILayoutOption[] options) { return Toggle(value, new GUIContent(text), style, options); }
        public static bool Toggle(bool value, GUIContent content, GUIStyle style, params GUILayoutOption[] options)
        {
            return GUI.Toggle(GUILayoutUtility.GetRect(content, style, options), value, content, style);
        }

        public static string TextField(string text, params GUILayoutOption[] options) { return TextField(text, -1, Skin(s => s.textField), options); }
        public static string TextField(string text, int maxLength, params GUILayoutOption[] options) { return TextField(text, maxLength, Skin(s => s.textField), options); }
        public static string TextField(string text, GUIStyle style, params GUILayoutOption[] options) { return TextField(text, -1, style, options); }
        // Sized for the text it holds in the layout event.
        public static string TextField(string text, int maxLength, GUIStyle style, params GUILayoutOption[] options)
        {
            Rect position = GUILayoutUtility.GetRect(new GUIContent(text ?? ""), style, options);
            return GUI.TextField(position, text, maxLength, style);
        }

        public static float HorizontalSlider(float value, float leftValue, float rightValue, params GUILayoutOption[] options)
        {
            return HorizontalSlider(value, leftValue, rightValue, Skin(s => s.horizontalSlider), Skin(s => s.horizontalSliderThumb), options);
        }
        // As wide as its row lets it be; as high as its track or thumb style fixes (or its padding).
        public static float HorizontalSlider(float value, float leftValue, float rightValue, GUIStyle slider,
                                             GUIStyle thumb, params GUILayoutOption[] options)
        {
            Rect position = SliderRect(slider, thumb, true, options);
            return GUI.HorizontalSlider(position, value, leftValue, rightValue, slider, thumb);
        }

        public static float VerticalSlider(float value, float topValue, float bottomValue, params GUILayoutOption[] options)
        {
            return VerticalSlider(value, topValue, bottomValue, Skin(s => s.verticalSlider), Skin(s => s.verticalSliderThumb), options);
        }
        public static float VerticalSlider(float value, float topValue, float bottomValue, GUIStyle slider,
                                           GUIStyle thumb, params GUILayoutOption[] options)
        {
            Rect position = SliderRect(slider, thumb, false, options);
            return GUI.VerticalSlider(position, value, topValue, bottomValue, slider, thumb);
        }

        static Rect SliderRect(GUIStyle slider, GUIStyle thumb, bool horizontal, GUILayoutOption[] options)
        {
            // The track's own size across, or else the thumb's.
            Vector2 size = slider.CalcSize(GUIContent.none);
            float across = horizontal ? (slider.fixedHeight > 0 ? slider.fixedHeight : Mathf.Max(size.y, thumb.fixedHeight))
                                      : (slider.fixedWidth > 0 ? slider.fixedWidth : Mathf.Max(size.x, thumb.fixedWidth));
            GUILayoutOption stretch = horizontal ? ExpandWidth(true) : ExpandHeight(true);
            GUILayoutOption[] all = new GUILayoutOption[(options != null ? options.Length : 0) + 1];
            all[0] = stretch;
            if (options != null)
                options.CopyTo(all, 1);
            return horizontal ? GUILayoutUtility.GetRect(size.x, across, slider, all)
                              : GUILayoutUtility.GetRect(across, size.y, slider, all);
        }

        public static void Space(float pixels) { GUILayoutUtility.Space(pixels, false); }
        public static void FlexibleSpace() { GUILayoutUtility.Space(0, true); }

        // Groups without a style of their own share this one, which has no margins, padding or background.
        static GUIStyle s_NoStyle;
        static GUIStyle NoStyle { get { return s_NoStyle ?? (s_NoStyle = new GUIStyle()); } }

        public static void BeginHorizontal(params GUILayoutOption[] options) { BeginHorizontal(NoStyle, options); }
        public static void BeginHorizontal(GUIStyle style, params GUILayoutOption[] options) { BeginGroup(false, style, options); }
        public static void EndHorizontal() { GUILayoutUtility.EndGroup(); }

        public static void BeginVertical(params GUILayoutOption[] options) { BeginVertical(NoStyle, options); }
        public static void BeginVertical(GUIStyle style, params GUILayoutOption[] options) { BeginGroup(true, style, options); }
        public static void EndVertical() { GUILayoutUtility.EndGroup(); }

        // A group with a style draws the style's background behind its entries.
        static void BeginGroup(bool vertical, GUIStyle style, GUILayoutOption[] options)
        {
            GUILayoutGroup group = GUILayoutUtility.BeginGroup(new GUILayoutGroup(vertical, style, options));
            if (group != null && style != null && Event.current.type == EventType.Repaint &&
                (style.normal.background != null || style.hover.background != null))
                style.Draw(group.rect, GUIContent.none, false, false, false, false);
        }

        public static Vector2 BeginScrollView(Vector2 scrollPosition, params GUILayoutOption[] options)
        {
            return BeginScrollView(scrollPosition, false, false, options);
        }
        // Everything until EndScrollView is laid out in the view, which scrolls when it is larger than the room
        // the scroll view has.
        public static Vector2 BeginScrollView(Vector2 scrollPosition, bool alwaysShowHorizontal,
                                              bool alwaysShowVertical, params GUILayoutOption[] options)
        {
            GUIStyle vertical = Skin(s => s.verticalScrollbar);
            float barWidth = vertical.fixedWidth > 0 ? vertical.fixedWidth : GUI.kDefaultScrollbarThickness;
            GUILayoutScrollGroup group =
                GUILayoutUtility.BeginGroup(new GUILayoutScrollGroup(barWidth, options)) as GUILayoutScrollGroup;
            // In the layout event (or on a mismatch) there is no scroll view yet, and the position stays as it is.
            if (group == null || group.rect.width <= 0 && group.rect.height <= 0)
                return scrollPosition;
            group.began = true;
            return GUI.BeginScrollView(group.rect, scrollPosition, new Rect(0, 0, group.content[0], group.content[1]),
                                       alwaysShowHorizontal, alwaysShowVertical);
        }
        public static void EndScrollView()
        {
            GUILayoutScrollGroup group = GUILayoutUtility.EndGroup() as GUILayoutScrollGroup;
            if (group != null && group.began)
            {
                group.began = false;
                GUI.EndScrollView();
            }
        }

        public static Rect Window(int id, Rect screenRect, GUI.WindowFunction func, string text, params GUILayoutOption[] options)
        {
            return GUI.DoWindow(id, screenRect, func, new GUIContent(text), Skin(s => s.window), options, true);
        }
        public static Rect Window(int id, Rect screenRect, GUI.WindowFunction func, GUIContent content, params GUILayoutOption[] options)
        {
            return GUI.DoWindow(id, screenRect, func, content, Skin(s => s.window), options, true);
        }
        // A window sized by its entries: at least screenRect's size, larger when they need it.
        public static Rect Window(int id, Rect screenRect, GUI.WindowFunction func, string text, GUIStyle style,
                                  params GUILayoutOption[] options)
        {
            return GUI.DoWindow(id, screenRect, func, new GUIContent(text), style, options, true);
        }
    }
}
