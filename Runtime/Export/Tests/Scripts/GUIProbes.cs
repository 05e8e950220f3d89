// Probes of the GUI element, text, font, text mesh and skybox bindings, answered as numbers and strings.
using System;
using TavixEngine;

namespace Probes
{
    public static partial class Probe
    {
        public static Material GUITextMaterial(GUIText t) { return t.material; }
        public static void SetGUITextMaterial(GUIText t, Material m) { t.material = m; }

        public static bool ElementHit(GUIElement e, float x, float y, Camera c) { return e.HitTest(new Vector3(x, y, 0), c); }
        public static float[] ElementRect(GUIElement e, Camera c)
        {
            Rect r = e.GetScreenRect(c);
            return new float[] { r.x, r.y, r.width, r.height };
        }
        public static GUIElement LayerHit(GUILayer l, float x, float y) { return l.HitTest(new Vector3(x, y, 0)); }

        // text length, alignment, anchor, pixel offset (2), line spacing, tab size, font size, font style.
        public static float[] SetGUITextSettings(GUIText t, string text)
        {
            t.text = text; t.alignment = TextAlignment.Right; t.anchor = TextAnchor.MiddleCenter;
            t.pixelOffset = new Vector2(3, -4); t.lineSpacing = 1.5f; t.tabSize = 2; t.fontSize = 12;
            t.fontStyle = FontStyle.Italic;
            return new float[] { t.text.Length, (int)t.alignment, (int)t.anchor, t.pixelOffset.x, t.pixelOffset.y,
                                 t.lineSpacing, t.tabSize, t.fontSize, (int)t.fontStyle };
        }

        // color (4), inset (4) after setting them.
        public static float[] SetGUITextureSettings(GUITexture t)
        {
            Color c = new Color(); c.r = 1; c.g = 0.5f; c.b = 0.25f; c.a = 1;
            t.color = c;
            Rect inset = new Rect { x = -8, y = -8, width = 16, height = 16 };
            t.pixelInset = inset;
            return new float[] { t.color.r, t.color.g, t.color.b, t.color.a, t.pixelInset.x, t.pixelInset.y,
                                 t.pixelInset.width, t.pixelInset.height };
        }

        public static string[] FontNames(Font f) { return f.fontNames; }
        public static void SetFontNames(Font f, string[] names) { f.fontNames = names; }
        public static bool FontHas(Font f, int c) { return f.HasCharacter((char)c); }

        // text, then font size, style, offset z, alignment, anchor, character size, line spacing, tab size.
        public static float[] SetTextMeshSettings(TextMesh m, string text)
        {
            m.text = text; m.fontSize = 20; m.fontStyle = FontStyle.Bold; m.offsetZ = 0.5f;
            m.alignment = TextAlignment.Center; m.anchor = TextAnchor.LowerRight; m.characterSize = 2;
            m.lineSpacing = 1.25f; m.tabSize = 8;
            return new float[] { m.text == text ? 1 : 0, m.fontSize, (int)m.fontStyle, m.offsetZ, (int)m.alignment,
                                 (int)m.anchor, m.characterSize, m.lineSpacing, m.tabSize };
        }
        public static Font TextMeshFont(TextMesh m) { return m.font; }
        public static void SetTextMeshFont(TextMesh m, Font f) { m.font = f; }

        public static Material SkyboxMaterial(Skybox s) { return s.material; }
        public static void SetSkyboxMaterial(Skybox s, Material m) { s.material = m; }
    }
}
