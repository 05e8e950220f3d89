// Value types that the engine exchanges with scripts field by field; their layouts match the engine's own.
using System.Runtime.InteropServices;

namespace TavixEngine
{
    [StructLayout(LayoutKind.Sequential)]
    public struct Vector2 { public float x, y; }

    [StructLayout(LayoutKind.Sequential)]
    public struct Vector3 { public float x, y, z; }

    [StructLayout(LayoutKind.Sequential)]
    public struct Vector4 { public float x, y, z, w; }

    [StructLayout(LayoutKind.Sequential)]
    public struct Quaternion { public float x, y, z, w; }

    [StructLayout(LayoutKind.Sequential)]
    public struct Rect { public float x, y, width, height; }

    [StructLayout(LayoutKind.Sequential)]
    public struct Matrix4x4
    {
        public float m00, m10, m20, m30, m01, m11, m21, m31, m02, m12, m22, m32, m03, m13, m23, m33;
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct Bounds { public Vector3 center, extents; }

    [StructLayout(LayoutKind.Sequential)]
    public struct Color { public float r, g, b, a; }

    [StructLayout(LayoutKind.Sequential)]
    public struct Color32 { public byte r, g, b, a; }

    [StructLayout(LayoutKind.Sequential)]
    public struct Resolution { public int width, height, refreshRate, reserved; }

    [StructLayout(LayoutKind.Sequential)]
    public struct Particle
    {
        public Vector3 position, velocity;
        public float size, rotation, angularVelocity, energy, startEnergy;
        public Color color;
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct LayerMask { public int value; }

    [StructLayout(LayoutKind.Sequential)]
    public struct Keyframe { public float time, value, inTangent, outTangent; public int tangentMode; }

    [StructLayout(LayoutKind.Sequential)]
    public struct BoneWeight
    {
        public float weight0, weight1, weight2, weight3;
        public int boneIndex0, boneIndex1, boneIndex2, boneIndex3;
    }
}
