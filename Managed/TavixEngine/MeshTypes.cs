// The records that meshes are combined from and the skin quality of skinned renderers.
using System.Runtime.InteropServices;

namespace TavixEngine
{
    // Bones per vertex; Auto follows the quality settings' blend weights.
    public enum SkinQuality { Auto = 0, Bone1 = 1, Bone2 = 2, Bone4 = 4 }

    // One source of Mesh.CombineMeshes: a submesh of a mesh (a null mesh is skipped), placed by the transform.
    [StructLayout(LayoutKind.Sequential)]
    public struct CombineInstance
    {
        public Mesh mesh;
        public int subMeshIndex;
        public Matrix4x4 transform;
    }

    // The sources of the two static-batching steps.
    internal sealed class MeshSubsetCombineUtility
    {
        [StructLayout(LayoutKind.Sequential)]
        public struct MeshInstance
        {
            public Mesh mesh;
            public Renderer renderer;
            public Matrix4x4 transform;
            public Vector4 lightmapTilingOffset;
        }

        [StructLayout(LayoutKind.Sequential)]
        public struct SubMeshInstance
        {
            public Mesh mesh;
            public int subMeshIndex;
            public GameObject gameObject;
            public int vertexOffset;
            public bool invertWinding;
        }
    }
}
