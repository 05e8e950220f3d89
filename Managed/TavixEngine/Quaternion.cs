// Quaternion: the ordinary members of the rotation record (fields generated from Runtime/Export/ValueRecords.bindings;
// Euler angles, slerp, look and axis rotations call the engine from Runtime/Export/Math.bindings). The products are
// the engine's Quaternionf products term for term, so a script rotates a vector to the same bits as the engine.
using System;
using System.Runtime.CompilerServices;

namespace TavixEngine
{
    public partial struct Quaternion
    {
        // Rotations whose dot product exceeds 1 - kEpsilon are equal.
        public const float kEpsilon = 0.000001f;

        public Quaternion(float x, float y, float z, float w)
        {
            this.x = x;
            this.y = y;
            this.z = z;
            this.w = w;
        }

        public static Quaternion identity { get { return new Quaternion(0f, 0f, 0f, 1f); } }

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
                default: throw new IndexOutOfRangeException("Invalid Quaternion index!");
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
                default: throw new IndexOutOfRangeException("Invalid Quaternion index!");
                }
            }
        }

        public void Set(float newX, float newY, float newZ, float newW)
        {
            x = newX;
            y = newY;
            z = newZ;
            w = newW;
        }

        public static float Dot(Quaternion a, Quaternion b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
        // The angle of the turn from a to b, in degrees; 0 for rotations that compare equal, where the arc cosine
        // of a dot product rounded just below 1 would still report a few hundredths of a degree.
        public static float Angle(Quaternion a, Quaternion b)
        {
            float dot = Mathf.Min(Mathf.Abs(Dot(a, b)), 1f);
            return dot > 1f - kEpsilon ? 0f : Mathf.Acos(dot) * 2f * Mathf.Rad2Deg;
        }
        // from turned towards to by at most maxDegreesDelta, along the shorter arc.
        public static Quaternion RotateTowards(Quaternion from, Quaternion to, float maxDegreesDelta)
        {
            float angle = Angle(from, to);
            if (angle == 0f)
                return to;
            return UnclampedSlerp(from, to, Mathf.Min(1f, maxDegreesDelta / angle));
        }

        // The products are inlined and fill their result field by field, which keeps the runtime's compiled code
        // close to the same code written on floats.
        // The rotation b, then a.
        [MethodImpl(MethodImplOptions.AggressiveInlining)]
        public static Quaternion operator *(Quaternion a, Quaternion b)
        {
            Quaternion result;
            result.x = a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y;
            result.y = a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z;
            result.z = a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x;
            result.w = a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z;
            return result;
        }
        // The point rotated by the unit rotation, through its rotation matrix.
        [MethodImpl(MethodImplOptions.AggressiveInlining)]
        public static Vector3 operator *(Quaternion rotation, Vector3 point)
        {
            float x2 = rotation.x * 2f, y2 = rotation.y * 2f, z2 = rotation.z * 2f;
            float xx = rotation.x * x2, yy = rotation.y * y2, zz = rotation.z * z2;
            float xy = rotation.x * y2, xz = rotation.x * z2, yz = rotation.y * z2;
            float wx = rotation.w * x2, wy = rotation.w * y2, wz = rotation.w * z2;
            Vector3 result;
            result.x = (1f - (yy + zz)) * point.x + (xy - wz) * point.y + (xz + wy) * point.z;
            result.y = (xy + wz) * point.x + (1f - (xx + zz)) * point.y + (yz - wx) * point.z;
            result.z = (xz - wy) * point.x + (yz + wx) * point.y + (1f - (xx + yy)) * point.z;
            return result;
        }
        // Equal when they are (almost) the same quaternion; q and -q, the same rotation, are not.
        public static bool operator ==(Quaternion a, Quaternion b) { return Dot(a, b) > 1f - kEpsilon; }
        public static bool operator !=(Quaternion a, Quaternion b) { return !(a == b); }

        // Exact, unlike ==, so that equal values hash alike.
        public override bool Equals(object other)
        {
            if (!(other is Quaternion))
                return false;
            Quaternion q = (Quaternion)other;
            return x.Equals(q.x) && y.Equals(q.y) && z.Equals(q.z) && w.Equals(q.w);
        }
        public override int GetHashCode()
        {
            return x.GetHashCode() ^ (y.GetHashCode() << 2) ^ (z.GetHashCode() >> 2) ^ (w.GetHashCode() >> 1);
        }

        public override string ToString() { return ToString("F1"); }
        public string ToString(string format) { return ValueFormat.Components(format, x, y, z, w); }
    }
}
