// Value types that the engine exchanges with scripts field by field; their layouts match the engine's own. The
// records that cross internal calls by pointer (vectors, quaternion, colours, rectangle, matrix, bounds, ray) are
// generated from Runtime/Export/ValueRecords.bindings, and their members are in the files named after them.
using System.Runtime.InteropServices;

namespace TavixEngine
{
    [StructLayout(LayoutKind.Sequential)]
    public struct Particle
    {
        public Vector3 position, velocity;
        public float size, rotation, angularVelocity, energy, startEnergy;
        public Color color;
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct BoneWeight
    {
        public float weight0, weight1, weight2, weight3;
        public int boneIndex0, boneIndex1, boneIndex2, boneIndex3;
    }
}
