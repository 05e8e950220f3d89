// Color32: the ordinary members of the four-byte colour record (fields generated from
// Runtime/Export/ValueRecords.bindings). Its conversions to and from Color are the engine's: a channel is its byte
// over 255, and a float channel becomes the byte of its value clamped to [0, 1], times 255, rounded half up.
using System.Globalization;

namespace TavixEngine
{
    public partial struct Color32
    {
        public Color32(byte r, byte g, byte b, byte a)
        {
            this.r = r;
            this.g = g;
            this.b = b;
            this.a = a;
        }

        // a + (b - a) t per channel, t clamped to [0, 1], truncated to a byte.
        public static Color32 Lerp(Color32 a, Color32 b, float t)
        {
            t = Mathf.Clamp01(t);
            return new Color32((byte)(a.r + (b.r - a.r) * t), (byte)(a.g + (b.g - a.g) * t),
                               (byte)(a.b + (b.b - a.b) * t), (byte)(a.a + (b.a - a.a) * t));
        }

        public static implicit operator Color(Color32 c) { return new Color(c.r / 255f, c.g / 255f, c.b / 255f, c.a / 255f); }
        public static implicit operator Color32(Color c)
        {
            return new Color32(ToByte(c.r), ToByte(c.g), ToByte(c.b), ToByte(c.a));
        }
        static byte ToByte(float channel) { return (byte)(Mathf.Clamp01(channel) * 255f + 0.5f); }

        public override bool Equals(object other)
        {
            if (!(other is Color32))
                return false;
            Color32 c = (Color32)other;
            return r == c.r && g == c.g && b == c.b && a == c.a;
        }
        public override int GetHashCode() { return r | (g << 8) | (b << 16) | (a << 24); }

        public override string ToString() { return ToString("D"); }
        public string ToString(string format)
        {
            return "RGBA(" + Channel(r, format) + ", " + Channel(g, format) + ", " + Channel(b, format) + ", " +
                   Channel(a, format) + ")";
        }
        static string Channel(byte value, string format) { return value.ToString(format, CultureInfo.InvariantCulture); }
    }
}
