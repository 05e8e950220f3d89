// Probes of the value types' members that have an engine twin: each input row is worked through the script members,
// and the test works the same row through the engine's functions and compares the bits.
using TavixEngine;

namespace Probes
{
    public static partial class Probe
    {
        // Floats of one input row: Euler degrees (3), a (3), b (3), rotations q (4) and r (4), t, d, colours c1 (4)
        // and c2 (4).
        public const int kAgreementInputs = 27;

        public static float[] EngineAgreement(float[] inputs)
        {
            int rows = inputs.Length / kAgreementInputs;
            float[] results = null;
            int at = 0;
            for (int row = 0; row < rows; ++row)
            {
                int i = row * kAgreementInputs;
                Vector3 euler = new Vector3(inputs[i], inputs[i + 1], inputs[i + 2]);
                Vector3 a = new Vector3(inputs[i + 3], inputs[i + 4], inputs[i + 5]);
                Vector3 b = new Vector3(inputs[i + 6], inputs[i + 7], inputs[i + 8]);
                Quaternion q = new Quaternion(inputs[i + 9], inputs[i + 10], inputs[i + 11], inputs[i + 12]);
                Quaternion r = new Quaternion(inputs[i + 13], inputs[i + 14], inputs[i + 15], inputs[i + 16]);
                float t = inputs[i + 17], d = inputs[i + 18];
                Color c1 = new Color(inputs[i + 19], inputs[i + 20], inputs[i + 21], inputs[i + 22]);
                Color c2 = new Color(inputs[i + 23], inputs[i + 24], inputs[i + 25], inputs[i + 26]);

                Matrix4x4 m = Matrix4x4.TRS(a, q, b) * Matrix4x4.TRS(b, r, a);
                Matrix4x4 projection = Matrix4x4.Perspective(60f, 1.5f, 0.3f, 100f);
                Color32 c32 = c1;
                Bounds box = new Bounds();
                box.center = a;
                box.extents = new Vector3(Mathf.Abs(b.x), Mathf.Abs(b.y), Mathf.Abs(b.z));
                Bounds other = new Bounds();
                other.center = b;
                other.extents = new Vector3(Mathf.Abs(a.x), Mathf.Abs(a.y), Mathf.Abs(a.z));
                bool intersects = box.Intersects(other);
                box.Encapsulate(euler);

                object[] values = {
                    Quaternion.Euler(euler), q.eulerAngles, q * a, q * r, a.normalized, Vector3.Dot(a, b),
                    Vector3.Cross(a, b), a.magnitude, Vector3.Lerp(a, b, t), Vector3.MoveTowards(a, b, d), m,
                    m.MultiplyPoint3x4(a), m.MultiplyVector(b), projection.MultiplyPoint(a), c32, (Color)c32,
                    Color.Lerp(c1, c2, t), box.center, box.extents, intersects ? 1f : 0f,
                    new Ray(a, b).GetPoint(d), Mathf.Sin(d), Mathf.Cos(d), Mathf.Sqrt(Mathf.Abs(d)), Mathf.Acos(t),
                    Mathf.Atan2(a.x, a.y), Mathf.Lerp(a.x, b.x, t), Mathf.MoveTowards(a.x, b.x, d),
                    Mathf.Repeat(euler.x, 7f), Mathf.PingPong(euler.x, 7f),
                };
                if (results == null)
                    results = new float[rows * Count(values)];
                foreach (object value in values)
                    at = Put(value, results, at);
            }
            return results ?? new float[0];
        }

        static int Count(object[] values)
        {
            int count = 0;
            foreach (object value in values)
                count = Put(value, null, count);
            return count;
        }

        // Writes the value's floats at the index (only counts them when into is null); the index after them.
        static int Put(object value, float[] into, int at)
        {
            float[] floats;
            if (value is float) floats = new float[] { (float)value };
            else if (value is Vector3) { Vector3 v = (Vector3)value; floats = new float[] { v.x, v.y, v.z }; }
            else if (value is Quaternion) { Quaternion q = (Quaternion)value; floats = new float[] { q.x, q.y, q.z, q.w }; }
            else if (value is Color) { Color c = (Color)value; floats = new float[] { c.r, c.g, c.b, c.a }; }
            else if (value is Color32) { Color32 c = (Color32)value; floats = new float[] { c.r, c.g, c.b, c.a }; }
            else
            {
                Matrix4x4 m = (Matrix4x4)value;
                floats = new float[16];
                for (int i = 0; i < 16; ++i)
                    floats[i] = m[i];
            }
            if (into != null)
                floats.CopyTo(into, at);
            return at + floats.Length;
        }
    }
}
