// Probes of meshes, materials and renderers: each calls the script API as a game script would.
using TavixEngine;

namespace Probes
{
    public static partial class Probe
    {
        static Vector2 V2(float x, float y) { return new Vector2 { x = x, y = y }; }

        // --- Mesh ---
        public static Mesh NewMesh() { return new Mesh(); }

        // The vertex count after setting count positions.
        public static int SetVertexCount(Mesh mesh, int count)
        {
            mesh.vertices = new Vector3[count];
            return mesh.vertexCount;
        }

        public static float[] QuadVertices(Mesh mesh)
        {
            mesh.vertices = new Vector3[] { new Vector3(0, 0, 0), new Vector3(1, 0, 0), new Vector3(1, 1, 0),
                                            new Vector3(0, 1, 0) };
            mesh.uv = new Vector2[] { V2(0, 0), V2(1, 0), V2(1, 1), V2(0, 1) };
            mesh.triangles = new int[] { 0, 1, 2, 0, 2, 3 };
            return Flat(mesh.vertices);
        }

        public static int VertexArrayLength(Mesh mesh) { return mesh.vertices.Length; }

        public static float[] SetUv(Mesh mesh, int count)
        {
            mesh.uv = new Vector2[count];
            Vector2[] read = mesh.uv;
            float[] values = new float[read.Length * 2];
            for (int i = 0; i < read.Length; ++i)
            {
                values[i * 2] = read[i].x;
                values[i * 2 + 1] = read[i].y;
            }
            return values;
        }

        public static int[] Triangles(Mesh mesh) { return mesh.triangles; }
        public static void SetTriangles(Mesh mesh, int[] triangles, int submesh) { mesh.SetTriangles(triangles, submesh); }
        public static int TriangleCountOf(Mesh mesh, int submesh) { return mesh.GetTriangles(submesh).Length; }

        // --- Material and Shader ---
        public static Material NewMaterial(Shader shader) { return new Material(shader); }
        public static Shader FindShader(string name) { return Shader.Find(name); }

        public static float[] ColorRoundTrip(Material material, float r, float g, float b, float a)
        {
            material.SetColor("_Color", new Color { r = r, g = g, b = b, a = a });
            Color color = material.color;
            return new float[] { color.r, color.g, color.b, color.a };
        }

        public static int RenderQueueRoundTrip(Material material, int queue)
        {
            material.renderQueue = queue;
            return material.renderQueue;
        }

        public static bool SetPass(Material material, int pass) { return material.SetPass(pass); }
        public static int PassCount(Material material) { return material.passCount; }

        public static float[] Normals(Mesh mesh, int count)
        {
            Vector3[] normals = new Vector3[count];
            for (int i = 0; i < count; ++i)
                normals[i] = new Vector3(0, 0, 1);
            mesh.normals = normals;
            return Flat(mesh.normals);
        }

        // --- Renderer ---
        public static Material SharedMaterial(Renderer renderer) { return renderer.sharedMaterial; }
        public static void SetSharedMaterial(Renderer renderer, Material material) { renderer.sharedMaterial = material; }
        public static Material[] SharedMaterials(Renderer renderer) { return renderer.sharedMaterials; }
        public static void SetMaterials(Renderer renderer, Material[] materials) { renderer.materials = materials; }
        public static Material OwnMaterial(Renderer renderer) { return renderer.material; }
        // A block with one colour set on the renderer, then cleared and set again when clearAfter.
        public static void SetBlock(Renderer renderer, bool clearAfter)
        {
            MaterialPropertyBlock block = new MaterialPropertyBlock();
            block.AddColor("_Color", new Color { r = 1f, g = 0f, b = 0f, a = 1f });
            renderer.SetPropertyBlock(block);
            if (clearAfter)
                renderer.SetPropertyBlock(null);
        }

        public static void SetSubsetIndex(Renderer renderer, int index, int subset) { renderer.SetSubsetIndex(index, subset); }
    }
}
