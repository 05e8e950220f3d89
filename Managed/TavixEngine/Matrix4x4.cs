// Matrix4x4: the ordinary members of the matrix record (sixteen floats column after column, mNM the element of row N
// and column M, generated from Runtime/Export/ValueRecords.bindings; inversion, transposition, TRS and projections
// call the engine from Runtime/Export/Math.bindings). Products and point transforms add their terms in the engine's
// order, so they give the engine's bits.
using System;
using System.Globalization;
using System.Text;

namespace TavixEngine
{
    public partial struct Matrix4x4
    {
        // Element i of the sixteen, column after column (i = row + column * 4).
        public float this[int index]
        {
            get
            {
                switch (index)
                {
                case 0: return m00;
                case 1: return m10;
                case 2: return m20;
                case 3: return m30;
                case 4: return m01;
                case 5: return m11;
                case 6: return m21;
                case 7: return m31;
                case 8: return m02;
                case 9: return m12;
                case 10: return m22;
                case 11: return m32;
                case 12: return m03;
                case 13: return m13;
                case 14: return m23;
                case 15: return m33;
                default: throw new IndexOutOfRangeException("Invalid matrix index!");
                }
            }
            set
            {
                switch (index)
                {
                case 0: m00 = value; break;
                case 1: m10 = value; break;
                case 2: m20 = value; break;
                case 3: m30 = value; break;
                case 4: m01 = value; break;
                case 5: m11 = value; break;
                case 6: m21 = value; break;
                case 7: m31 = value; break;
                case 8: m02 = value; break;
                case 9: m12 = value; break;
                case 10: m22 = value; break;
                case 11: m32 = value; break;
                case 12: m03 = value; break;
                case 13: m13 = value; break;
                case 14: m23 = value; break;
                case 15: m33 = value; break;
                default: throw new IndexOutOfRangeException("Invalid matrix index!");
                }
            }
        }
        public float this[int row, int column]
        {
            get { return this[row + column * 4]; }
            set { this[row + column * 4] = value; }
        }

        public static Matrix4x4 zero { get { return new Matrix4x4(); } }
        public static Matrix4x4 identity
        {
            get
            {
                Matrix4x4 m = new Matrix4x4();
                m.m00 = m.m11 = m.m22 = m.m33 = 1f;
                return m;
            }
        }
        // The matrix that scales by the vector.
        public static Matrix4x4 Scale(Vector3 v)
        {
            Matrix4x4 m = new Matrix4x4();
            m.m00 = v.x;
            m.m11 = v.y;
            m.m22 = v.z;
            m.m33 = 1f;
            return m;
        }

        public Matrix4x4 inverse { get { return Inverse(this); } }
        public Matrix4x4 transpose { get { return Transpose(this); } }

        public Vector4 GetColumn(int i) { return new Vector4(this[0, i], this[1, i], this[2, i], this[3, i]); }
        public Vector4 GetRow(int i) { return new Vector4(this[i, 0], this[i, 1], this[i, 2], this[i, 3]); }
        public void SetColumn(int i, Vector4 v)
        {
            this[0, i] = v.x;
            this[1, i] = v.y;
            this[2, i] = v.z;
            this[3, i] = v.w;
        }
        public void SetRow(int i, Vector4 v)
        {
            this[i, 0] = v.x;
            this[i, 1] = v.y;
            this[i, 2] = v.z;
            this[i, 3] = v.w;
        }

        // The point through the full matrix, divided by the w it gets; the zero point when that w is within 1e-7 of
        // zero, where the division would give infinities.
        public Vector3 MultiplyPoint(Vector3 v)
        {
            float pw = m30 * v.x + m31 * v.y + m32 * v.z + m33;
            if (Mathf.Abs(pw) > 1e-7f)
                return MultiplyPoint3x4(v) / pw;
            return Vector3.zero;
        }
        // The point through the upper three rows: fast, for matrices without projection.
        public Vector3 MultiplyPoint3x4(Vector3 v)
        {
            return new Vector3(m00 * v.x + m01 * v.y + m02 * v.z + m03, m10 * v.x + m11 * v.y + m12 * v.z + m13,
                               m20 * v.x + m21 * v.y + m22 * v.z + m23);
        }
        // The direction through the upper 3 x 3 (no translation).
        public Vector3 MultiplyVector(Vector3 v)
        {
            return new Vector3(m00 * v.x + m01 * v.y + m02 * v.z, m10 * v.x + m11 * v.y + m12 * v.z,
                               m20 * v.x + m21 * v.y + m22 * v.z);
        }

        // The transform b, then a.
        public static Matrix4x4 operator *(Matrix4x4 a, Matrix4x4 b)
        {
            Matrix4x4 product = new Matrix4x4();
            for (int column = 0; column < 4; ++column)
                for (int row = 0; row < 4; ++row)
                    product[row, column] = a[row, 0] * b[0, column] + a[row, 1] * b[1, column] +
                                           a[row, 2] * b[2, column] + a[row, 3] * b[3, column];
            return product;
        }
        public static Vector4 operator *(Matrix4x4 m, Vector4 v)
        {
            return new Vector4(m.m00 * v.x + m.m01 * v.y + m.m02 * v.z + m.m03 * v.w,
                               m.m10 * v.x + m.m11 * v.y + m.m12 * v.z + m.m13 * v.w,
                               m.m20 * v.x + m.m21 * v.y + m.m22 * v.z + m.m23 * v.w,
                               m.m30 * v.x + m.m31 * v.y + m.m32 * v.z + m.m33 * v.w);
        }
        // Equal when every column is equal as a vector.
        public static bool operator ==(Matrix4x4 a, Matrix4x4 b)
        {
            return a.GetColumn(0) == b.GetColumn(0) && a.GetColumn(1) == b.GetColumn(1) &&
                   a.GetColumn(2) == b.GetColumn(2) && a.GetColumn(3) == b.GetColumn(3);
        }
        public static bool operator !=(Matrix4x4 a, Matrix4x4 b) { return !(a == b); }

        // Exact, unlike ==, so that equal values hash alike.
        public override bool Equals(object other)
        {
            if (!(other is Matrix4x4))
                return false;
            Matrix4x4 m = (Matrix4x4)other;
            for (int i = 0; i < 16; ++i)
                if (!this[i].Equals(m[i]))
                    return false;
            return true;
        }
        public override int GetHashCode()
        {
            return GetColumn(0).GetHashCode() ^ (GetColumn(1).GetHashCode() << 2) ^ (GetColumn(2).GetHashCode() >> 2) ^
                   (GetColumn(3).GetHashCode() >> 1);
        }

        // Row by row, tab-separated, one line per row.
        public override string ToString() { return ToString("F5"); }
        public string ToString(string format)
        {
            StringBuilder text = new StringBuilder();
            for (int row = 0; row < 4; ++row)
                for (int column = 0; column < 4; ++column)
                    text.Append(this[row, column].ToString(format, CultureInfo.InvariantCulture))
                        .Append(column < 3 ? '\t' : '\n');
            return text.ToString();
        }
    }
}
