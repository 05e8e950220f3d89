// Vector2: the ordinary members of the two-float record (its fields are generated from
// Runtime/Export/ValueRecords.bindings). Arithmetic is single precision, term for term as the engine's Vector2f.
using System;
using System.Runtime.CompilerServices;

namespace TavixEngine
{
    public partial struct Vector2
    {
        // Lengths below this count as zero.
        public const float kEpsilon = 0.00001f;

        [MethodImpl(MethodImplOptions.AggressiveInlining)]
        public Vector2(float x, float y)
        {
            this.x = x;
            this.y = y;
        }

        public float this[int index]
        {
            get
            {
                switch (index)
                {
                case 0: return x;
                case 1: return y;
                default: throw new IndexOutOfRangeException("Invalid Vector2 index!");
                }
            }
            set
            {
                switch (index)
                {
                case 0: x = value; break;
                case 1: y = value; break;
                default: throw new IndexOutOfRangeException("Invalid Vector2 index!");
                }
            }
        }

        public static Vector2 zero { get { return new Vector2(0f, 0f); } }
        public static Vector2 one { get { return new Vector2(1f, 1f); } }
        public static Vector2 up { get { return new Vector2(0f, 1f); } }
        public static Vector2 down { get { return new Vector2(0f, -1f); } }
        public static Vector2 left { get { return new Vector2(-1f, 0f); } }
        public static Vector2 right { get { return new Vector2(1f, 0f); } }

        public void Set(float newX, float newY)
        {
            x = newX;
            y = newY;
        }

        public float magnitude { get { return Mathf.Sqrt(x * x + y * y); } }
        public float sqrMagnitude { get { return x * x + y * y; } }
        // The unit vector of this direction, or zero for a vector shorter than kEpsilon.
        public Vector2 normalized
        {
            get
            {
                Vector2 v = this;
                v.Normalize();
                return v;
            }
        }
        public void Normalize()
        {
            float length = magnitude;
            this = length > kEpsilon ? this / length : zero;
        }

        public static float Dot(Vector2 a, Vector2 b) { return a.x * b.x + a.y * b.y; }
        public static float Distance(Vector2 a, Vector2 b) { return (a - b).magnitude; }
        public static float SqrMagnitude(Vector2 a) { return a.x * a.x + a.y * a.y; }
        // The unsigned angle between the two directions, in degrees.
        public static float Angle(Vector2 from, Vector2 to)
        {
            return Mathf.Acos(Mathf.Clamp(Dot(from.normalized, to.normalized), -1f, 1f)) * Mathf.Rad2Deg;
        }
        // a (1 - t) + b t with t clamped to [0, 1].
        public static Vector2 Lerp(Vector2 a, Vector2 b, float t)
        {
            t = Mathf.Clamp01(t);
            return a * (1f - t) + b * t;
        }
        // current moved towards target by at most maxDistanceDelta.
        public static Vector2 MoveTowards(Vector2 current, Vector2 target, float maxDistanceDelta)
        {
            Vector2 delta = target - current;
            float sqrDelta = delta.sqrMagnitude;
            if (sqrDelta <= maxDistanceDelta * maxDistanceDelta)
                return target;
            float length = Mathf.Sqrt(sqrDelta);
            return length > kEpsilon ? current + delta / length * maxDistanceDelta : current;
        }
        // inDirection mirrored by the plane of the unit normal.
        public static Vector2 Reflect(Vector2 inDirection, Vector2 inNormal)
        {
            return -2f * Dot(inNormal, inDirection) * inNormal + inDirection;
        }
        public static Vector2 Scale(Vector2 a, Vector2 b) { return new Vector2(a.x * b.x, a.y * b.y); }
        public void Scale(Vector2 scale)
        {
            x *= scale.x;
            y *= scale.y;
        }
        // The vector shortened to maxLength when it is longer.
        public static Vector2 ClampMagnitude(Vector2 vector, float maxLength)
        {
            if (vector.sqrMagnitude > maxLength * maxLength)
                return vector.normalized * maxLength;
            return vector;
        }
        public static Vector2 Min(Vector2 a, Vector2 b)
        {
            return new Vector2(a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y);
        }
        public static Vector2 Max(Vector2 a, Vector2 b)
        {
            return new Vector2(a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y);
        }

        // The arithmetic is inlined and works on the copy of its first argument, which keeps the runtime's compiled
        // vector code close to the same code written on floats.
        [MethodImpl(MethodImplOptions.AggressiveInlining)]
        public static Vector2 operator +(Vector2 a, Vector2 b)
        {
            a.x += b.x;
            a.y += b.y;
            return a;
        }
        [MethodImpl(MethodImplOptions.AggressiveInlining)]
        public static Vector2 operator -(Vector2 a, Vector2 b)
        {
            a.x -= b.x;
            a.y -= b.y;
            return a;
        }
        [MethodImpl(MethodImplOptions.AggressiveInlining)]
        public static Vector2 operator -(Vector2 a)
        {
            a.x = -a.x;
            a.y = -a.y;
            return a;
        }
        [MethodImpl(MethodImplOptions.AggressiveInlining)]
        public static Vector2 operator *(Vector2 a, float d)
        {
            a.x *= d;
            a.y *= d;
            return a;
        }
        [MethodImpl(MethodImplOptions.AggressiveInlining)]
        public static Vector2 operator *(float d, Vector2 a)
        {
            a.x *= d;
            a.y *= d;
            return a;
        }
        [MethodImpl(MethodImplOptions.AggressiveInlining)]
        public static Vector2 operator /(Vector2 a, float d)
        {
            a.x /= d;
            a.y /= d;
            return a;
        }
        // Equal when closer than kEpsilon: positions that went different ways through the arithmetic still compare.
        public static bool operator ==(Vector2 a, Vector2 b) { return (a - b).sqrMagnitude < kEpsilon * kEpsilon; }
        public static bool operator !=(Vector2 a, Vector2 b) { return !(a == b); }

        // Exact, unlike ==, so that equal values hash alike.
        public override bool Equals(object other)
        {
            if (!(other is Vector2))
                return false;
            Vector2 v = (Vector2)other;
            return x.Equals(v.x) && y.Equals(v.y);
        }
        public override int GetHashCode() { return x.GetHashCode() ^ (y.GetHashCode() << 2); }

        public override string ToString() { return ToString("F1"); }
        public string ToString(string format) { return ValueFormat.Components(format, x, y); }
    }
}
