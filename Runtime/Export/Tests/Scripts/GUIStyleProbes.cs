// Probes of the immediate-mode GUI bindings: styles and their native record, the default font, the caret's blink
// rate and event copies, answered as objects, numbers and strings.
using System;
using System.Reflection;
using TavixEngine;

namespace Probes
{
    public static partial class Probe
    {
        // A style whose every field differs from its default, measured once so that its record is refreshed.
        public static GUIStyle FilledStyle(Texture2D background, Font font)
        {
            GUIStyle style = new GUIStyle();
            style.hover.background = background;
            style.hover.textColor = new Color(0.25f, 0.5f, 0.75f, 1);
            style.border = new RectOffset(1, 2, 3, 4);
            style.padding = new RectOffset(5, 6, 7, 8);
            style.margin = new RectOffset(9, 10, 11, 12);
            style.overflow = new RectOffset(13, 14, 15, 16);
            style.font = font;
            style.imagePosition = ImagePosition.TextOnly;
            style.alignment = TextAnchor.LowerRight;
            style.wordWrap = true;
            style.clipping = TextClipping.Clip;
            style.contentOffset = new Vector2(1.5f, -2.5f);
            style.fixedWidth = 40;
            style.fixedHeight = 30;
            style.fontSize = 12;
            style.fontStyle = FontStyle.Bold;
            style.CalcSize(new GUIContent("ab"));
            return style;
        }

        public static float[] StyleSize(GUIStyle style, string text)
        {
            Vector2 size = style.CalcSize(new GUIContent(text));
            return new float[] { size.x, size.y };
        }

        // Cleans the style up twice, as a finalizer might after an explicit clean-up, then uses it: the answer is
        // the exception's type name.
        public static string StyleUsedAfterCleanup()
        {
            GUIStyle style = new GUIStyle();
            MethodInfo cleanup = typeof(GUIStyle).GetMethod("Cleanup", BindingFlags.NonPublic | BindingFlags.Instance);
            cleanup.Invoke(style, null);
            cleanup.Invoke(style, null);
            try
            {
                style.CalcSize(new GUIContent("a"));
            }
            catch (Exception e)
            {
                return e.GetType().Name;
            }
            return "none";
        }

        public static void SetDefaultGUIFont(Font font) { GUIStyle.SetDefaultFont(font); }

        public static float CursorFlashSpeed() { return new GUISettings().cursorFlashSpeed; }

        // Copies an event, then changes the original: the copy's type, key and command name, and the original's.
        public static string CopiedEvent()
        {
            Event original = new Event();
            original.type = EventType.KeyDown;
            original.keyCode = KeyCode.A;
            original.character = 'a';
            original.mousePosition = new Vector2(3, 4);
            original.commandName = "Copy";
            Event copy = new Event(original);
            original.commandName = "Paste";
            original.type = EventType.Used;
            return copy.type + " " + copy.keyCode + " " + copy.character + " " + copy.mousePosition.x + " " +
                   copy.mousePosition.y + " " + copy.commandName + " " + original.commandName;
        }
    }
}
