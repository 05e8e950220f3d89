// The records that meshes are combined from.
using System.Runtime.InteropServices;

namespace TavixEngine
{
    // One source of Mesh.CombineMeshes: a submesh of a mesh (a null mesh is skipped), placed by the transform.
    [StructLayout(LayoutKind.Sequential)]
    public struct CombineInstance
    {
        public Mesh mesh;
        public int subMeshIndex;
        public Matrix4x4 transform;
    }
}
