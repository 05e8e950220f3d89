// The script half of the value type benchmark: the same arithmetic written with the engine assembly's value types
// and on plain floats, each as one loop.
using TavixEngine;

namespace ValueTypeScripts
{
    public static class Loops
    {
        // a = a + b * s, count times.
        public static float VectorMultiplyAdds(int count)
        {
            Vector3 a = new Vector3(1f, 2f, 3f);
            Vector3 b = new Vector3(0.5f, -0.25f, 0.125f);
            float s = 0.001f;
            for (int i = 0; i < count; ++i)
                a = a + b * s;
            return a.x + a.y + a.z;
        }

        public static float FloatMultiplyAdds(int count)
        {
            float ax = 1f, ay = 2f, az = 3f;
            float bx = 0.5f, by = -0.25f, bz = 0.125f;
            float s = 0.001f;
            for (int i = 0; i < count; ++i)
            {
                ax = ax + bx * s;
                ay = ay + by * s;
                az = az + bz * s;
            }
            return ax + ay + az;
        }

        // v = q * v, count times.
        public static float QuaternionRotations(int count)
        {
            Quaternion q = new Quaternion(0.0381346f, 0.1893079f, 0.2392983f, 0.9515485f);
            Vector3 v = new Vector3(1f, 0f, 0f);
            for (int i = 0; i < count; ++i)
                v = q * v;
            return v.x + v.y + v.z;
        }

        // The rotation of QuaternionRotations written out on floats.
        public static float FloatRotations(int count)
        {
            float qx = 0.0381346f, qy = 0.1893079f, qz = 0.2392983f, qw = 0.9515485f;
            float vx = 1f, vy = 0f, vz = 0f;
            for (int i = 0; i < count; ++i)
            {
                float x2 = qx * 2f, y2 = qy * 2f, z2 = qz * 2f;
                float xx = qx * x2, yy = qy * y2, zz = qz * z2;
                float xy = qx * y2, xz = qx * z2, yz = qy * z2;
                float wx = qw * x2, wy = qw * y2, wz = qw * z2;
                float rx = (1f - (yy + zz)) * vx + (xy - wz) * vy + (xz + wy) * vz;
                float ry = (xy + wz) * vx + (1f - (xx + zz)) * vy + (yz - wx) * vz;
                float rz = (xz - wy) * vx + (yz + wx) * vy + (1f - (xx + yy)) * vz;
                vx = rx;
                vy = ry;
                vz = rz;
            }
            return vx + vy + vz;
        }
    }
}
