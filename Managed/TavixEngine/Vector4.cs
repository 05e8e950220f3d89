// Vector4: the ordinary members of the four-float record (fields generated from Runtime/Export/ValueRecords.bindings),
// in single precision, term for term as the engine's Vector4f.
using System;
using System.Runtime.CompilerServices;

namespace TavixEngine
{
    public partial struct Vector4
    {
        // Lengths below this count as zero.
        public const float kEpsilon = 0.00001f;

        [MethodImpl(MethodImplOptions.AggressiveInlining)]
        public Vector4(float x, float y, float z, float w)
        {
            this.x = x;
            this.y = y;
            this.z = z;
            this.w = w;
        }
        public Vector4(float x, float y, float z)
        {
            this.x = x;
            this.y = y;
            this.z = z;
            w = 0f;
        }
        public Vector4(float x, float y)
        {
            this.x = x;
            this.y = y;
            z = 0f;
            w = 0f;
        }

        public float this[int index]
        {
            get
            {
                switch (index)
                {
                case 0: return x;
                case 1: return y;
                case 2: return z;
                case 3: return w;
                default: throw new IndexOutOfRangeException("Invalid Vector4 index!");
                }
            }
            set
            {
                switch (index)
                {
                case 0: x = value; break;
                case 1: y = value; break;
                case 2: z = value; break;
                case 3: w = value; break;
                default: throw new IndexOutOfRangeException("Invalid Vector4 index!");
                }
            }
        }

        public static Vector4 zero { get { return new Vector4(0f, 0f, 0f, 0f); } }
        public static Vector4 one { get { return new Vector4(1f, 1f, 1f, 1f); } }

        public void Set(float newX, float newY, float newZ, float newW)
        {
            x = newX;
            y = newY;
            z = newZ;
            w = newW;
        }

        public float magnitude { get { return Mathf.Sqrt(Dot(this, this)); } }
        public float sqrMagnitude { get { return Dot(this, this); } }
        // The unit vector of this direction, or zero for a vector shorter than kEpsilon.
        public Vector4 normalized { get { return Normalize(this); } }
        public void Normalize() { this = Normalize(this); }
        public static Vector4 Normalize(Vector4 value)
        {
            float length = value.magnitude;
            return length > kEpsilon ? value / length : zero;
        }

        public static float Dot(Vector4 a, Vector4 b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
        public static float Distance(Vector4 a, Vector4 b) { return (a - b).magnitude; }
        // a (1 - t) + b t with t clamped to [0, 1].
        public static Vector4 Lerp(Vector4 a, Vector4 b, float t)
        {
            t = Mathf.Clamp01(t);
            return a * (1f - t) + b * t;
        }
        // current moved towards target by at most maxDistanceDelta.
        public static Vector4 MoveTowards(Vector4 current, Vector4 target, float maxDistanceDelta)
        {
            Vector4 delta = target - current;
            float sqrDelta = delta.sqrMagnitude;
            if (sqrDelta <= maxDistanceDelta * maxDistanceDelta)
                return target;
            float length = Mathf.Sqrt(sqrDelta);
            return length > kEpsilon ? current + delta / length * maxDistanceDelta : current;
        }
        // The part of a along b (of any length); zero for a zero b.
        public static Vector4 Project(Vector4 a, Vector4 b)
        {
            float sqrLength = Dot(b, b);
            if (sqrLength < Mathf.Epsilon)
                return zero;
            return b * Dot(a, b) / sqrLength;
        }
        public static Vector4 Scale(Vector4 a, Vector4 b)
        {
            return new Vector4(a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w);
        }
        public void Scale(Vector4 scale)
        {
            x *= scale.x;
            y *= scale.y;
            z *= scale.z;
            w *= scale.w;
        }
        public static Vector4 Min(Vector4 a, Vector4 b)
        {
            return new Vector4(a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z,
                               a.w < b.w ? a.w : b.w);
        }
        public static Vector4 Max(Vector4 a, Vector4 b)
        {
            return new Vector4(a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z,
                               a.w > b.w ? a.w : b.w);
        }

        // The arithmetic is inlined and works on the copy of its first argument, which keeps the runtime's compiled
        // vector code close to the same code written on floats.
        [MethodImpl(MethodImplOptions.AggressiveInlining)]
        public static Vector4 operator +(Vector4 a, Vector4 b)
        {
            a.x += b.x;
            a.y += b.y;
            a.z += b.z;
            a.w += b.w;
            return a;
        }
        [MethodImpl(MethodImplOptions.AggressiveInlining)]
        public static Vector4 operator -(Vector4 a, Vector4 b)
        {
            a.x -= b.x;
            a.y -= b.y;
            a.z -= b.z;
            a.w -= b.w;
            return a;
        }
        [MethodImpl(MethodImplOptions.AggressiveInlining)]
        public static Vector4 operator -(Vector4 a)
        {
            a.x = -a.x;
            a.y = -a.y;
            a.z = -a.z;
            a.w = -a.w;
            return a;
        }
        [MethodImpl(MethodImplOptions.AggressiveInlining)]
        public static Vector4 operator *(Vector4 a, float d)
        {
            a.x *= d;
            a.y *= d;
            a.z *= d;
            a.w *= d;
            return a;
        }
        [MethodImpl(MethodImplOptions.AggressiveInlining)]
        public static Vector4 operator *(float d, Vector4 a)
        {
            a.x *= d;
            a.y *= d;
            a.z *= d;
            a.w *= d;
            return a;
        }
        [MethodImpl(MethodImplOptions.AggressiveInlining)]
        public static Vector4 operator /(Vector4 a, float d)
        {
            a.x /= d;
            a.y /= d;
            a.z /= d;
            a.w /= d;
            return a;
        }
        // Equal when closer than kEpsilon.
        public static bool operator ==(Vector4 a, Vector4 b) { return (a - b).sqrMagnitude < kEpsilon * kEpsilon; }
        public static bool operator !=(Vector4 a, Vector4 b) { return !(a == b); }

        public static implicit operator Vector4(Vector3 v) { return new Vector4(v.x, v.y, v.z, 0f); }
        public static implicit operator Vector3(Vector4 v) { return new Vector3(v.x, v.y, v.z); }
        public static implicit operator Vector4(Vector2 v) { return new Vector4(v.x, v.y, 0f, 0f); }
        public static implicit operator Vector2(Vector4 v) { return new Vector2(v.x, v.y); }

        // Exact, unlike ==, so that equal values hash alike.
        public override bool Equals(object other)
        {
            if (!(other is Vector4))
                return false;
            Vector4 v = (Vector4)other;
            return x.Equals(v.x) && y.Equals(v.y) && z.Equals(v.z) && w.Equals(v.w);
        }
        public override int GetHashCode()
        {
            return x.GetHashCode() ^ (y.GetHashCode() << 2) ^ (z.GetHashCode() >> 2) ^ (w.GetHashCode() >> 1);
        }

        public override string ToString() { return ToString("F1"); }
        public string ToString(string format) { return ValueFormat.Components(format, x, y, z, w); }
    }
}
