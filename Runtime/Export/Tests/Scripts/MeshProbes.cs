// Probes of mesh channels, strips, skin, mesh filters and the mesh calls this player refuses.
using System;
using System.Reflection;
using TavixEngine;

namespace Probes
{
    public static partial class Probe
    {
        // A unit quad in the xy plane: two triangles, counter-clockwise seen from +z.
        static Mesh Quad()
        {
            Mesh mesh = new Mesh();
            mesh.vertices = new Vector3[] { new Vector3(0, 0, 0), new Vector3(1, 0, 0), new Vector3(1, 1, 0),
                                            new Vector3(0, 1, 0) };
            mesh.triangles = new int[] { 0, 1, 2, 0, 2, 3 };
            return mesh;
        }

        public static Mesh NewQuad() { return Quad(); }

        // Sets the channel with count elements whose components are (i + 1) * 10 + component and reads every
        // component back: channel 0 tangents, 1 uv2, 2 colours.
        public static float[] ChannelRoundTrip(Mesh mesh, int channel, int count)
        {
            Func<int, int, float> value = (i, c) => (i + 1) * 10 + c;
            if (channel == 0)
            {
                Vector4[] tangents = new Vector4[count];
                for (int i = 0; i < count; ++i)
                    tangents[i] = new Vector4 { x = value(i, 0), y = value(i, 1), z = value(i, 2), w = value(i, 3) };
                mesh.tangents = tangents;
                Vector4[] read = mesh.tangents;
                float[] values = new float[read.Length * 4];
                for (int i = 0; i < read.Length; ++i)
                    Array.Copy(new float[] { read[i].x, read[i].y, read[i].z, read[i].w }, 0, values, i * 4, 4);
                return values;
            }
            if (channel == 1)
            {
                Vector2[] uvs = new Vector2[count];
                for (int i = 0; i < count; ++i)
                    uvs[i] = new Vector2 { x = value(i, 0), y = value(i, 1) };
                mesh.uv2 = uvs;
                Vector2[] read = mesh.uv2;
                float[] values = new float[read.Length * 2];
                for (int i = 0; i < read.Length; ++i)
                    Array.Copy(new float[] { read[i].x, read[i].y }, 0, values, i * 2, 2);
                return values;
            }
            // Colours that bytes hold exactly.
            Color[] colors = new Color[count];
            for (int i = 0; i < count; ++i)
                colors[i] = new Color { r = i / 255f, g = 51 / 255f, b = 1f, a = 0f };
            mesh.colors = colors;
            Color[] readColors = mesh.colors;
            float[] result = new float[readColors.Length * 4];
            for (int i = 0; i < readColors.Length; ++i)
                Array.Copy(new float[] { readColors[i].r * 255f, readColors[i].g * 255f, readColors[i].b * 255f,
                                         readColors[i].a * 255f }, 0, result, i * 4, 4);
            return result;
        }

        // Centre and extents after setting them, after RecalculateBounds, and after Clear (vertex count appended).
        public static float[] BoundsSteps(Mesh mesh)
        {
            Bounds set = new Bounds { center = new Vector3(5, 6, 7), extents = new Vector3(1, 2, 3) };
            mesh.bounds = set;
            Bounds kept = mesh.bounds;
            mesh.RecalculateBounds();
            Bounds recalculated = mesh.bounds;
            mesh.Clear();
            float[] values = Flat(kept.center, kept.extents, recalculated.center, recalculated.extents);
            float[] withCount = new float[values.Length + 1];
            values.CopyTo(withCount, 0);
            withCount[values.Length] = mesh.vertexCount;
            return withCount;
        }

        public static float[] RecalculatedNormals(Mesh mesh)
        {
            mesh.RecalculateNormals();
            return Flat(mesh.normals);
        }

        // The strip of submesh 0 after Optimize, then the triangles the mesh still gives.
        public static int[] OptimizedStrip(Mesh mesh)
        {
            mesh.Optimize();
            int[] strip = mesh.GetTriangleStrip(0);
            int[] triangles = mesh.triangles;
            int[] both = new int[strip.Length + 1 + triangles.Length];
            strip.CopyTo(both, 0);
            both[strip.Length] = -1;
            triangles.CopyTo(both, strip.Length + 1);
            return both;
        }

        public static void SetTriangleStrip(Mesh mesh, int[] strip, int submesh) { mesh.SetTriangleStrip(strip, submesh); }
        public static int[] GetTriangleStrip(Mesh mesh, int submesh) { return mesh.GetTriangleStrip(submesh); }
        public static void SetTrianglesDirect(Mesh mesh, int[] indices, bool strip, int submesh)
        {
            mesh.SetTrianglesDontRebuildCollisionTriangles(indices, strip, submesh);
        }
        public static int[] MeshTriangles(Mesh mesh) { return mesh.triangles; }
        public static void SetSubMeshCount(Mesh mesh, int count) { mesh.subMeshCount = count; }

        // count weights whose fields are i + 0.25 * field and i * 4 + bone, then what the mesh gives back, as floats.
        public static float[] BoneWeightRoundTrip(Mesh mesh, int count)
        {
            BoneWeight[] weights = new BoneWeight[count];
            for (int i = 0; i < count; ++i)
                weights[i] = new BoneWeight { weight0 = i, weight1 = i + 0.25f, weight2 = i + 0.5f, weight3 = i + 0.75f,
                                              boneIndex0 = i * 4, boneIndex1 = i * 4 + 1, boneIndex2 = i * 4 + 2,
                                              boneIndex3 = i * 4 + 3 };
            mesh.boneWeights = weights;
            BoneWeight[] read = mesh.boneWeights;
            float[] values = new float[read.Length * 8];
            for (int i = 0; i < read.Length; ++i)
                Array.Copy(new float[] { read[i].weight0, read[i].weight1, read[i].weight2, read[i].weight3,
                                         read[i].boneIndex0, read[i].boneIndex1, read[i].boneIndex2,
                                         read[i].boneIndex3 }, 0, values, i * 8, 8);
            return values;
        }

        // count bind poses, pose i a translation by (i, 2i, 3i); what the mesh gives back.
        public static float[] BindposeRoundTrip(Mesh mesh, int count)
        {
            Matrix4x4[] poses = count < 0 ? null : new Matrix4x4[count];
            for (int i = 0; i < count; ++i)
                poses[i] = new Matrix4x4 { m00 = 1, m11 = 1, m22 = 1, m33 = 1, m03 = i, m13 = 2 * i, m23 = 3 * i };
            mesh.bindposes = poses;
            Matrix4x4[] read = mesh.bindposes;
            float[] values = new float[read.Length * 16];
            for (int i = 0; i < read.Length; ++i)
                Flat(read[i]).CopyTo(values, i * 16);
            return values;
        }

        public static int TangentCount(Mesh mesh) { return mesh.tangents.Length; }

        public static void CombineInto(Mesh target, Mesh source)
        {
            target.CombineMeshes(new CombineInstance[] { new CombineInstance { mesh = source } });
        }

        // Two copies of the source, the second moved 10 along x, and a null mesh between them; unmerged.
        public static void CombineMoved(Mesh target, Mesh source)
        {
            Matrix4x4 moved = Matrix4x4.identity;
            moved[12] = 10;
            target.CombineMeshes(new CombineInstance[] {
                new CombineInstance { mesh = source, transform = Matrix4x4.identity },
                new CombineInstance { mesh = null },
                new CombineInstance { mesh = source, subMeshIndex = 0, transform = moved } }, false);
        }

        // --- MeshFilter ---
        public static Mesh FilterSharedMesh(MeshFilter filter) { return filter.sharedMesh; }
        public static void SetFilterSharedMesh(MeshFilter filter, Mesh mesh) { filter.sharedMesh = mesh; }
        public static Mesh FilterMesh(MeshFilter filter) { return filter.mesh; }
        public static void SetFilterMesh(MeshFilter filter, Mesh mesh) { filter.mesh = mesh; }

        // --- SkinnedMeshRenderer ---
        // A script-made wrapper names no engine object.
        public static int SkinnedQuality() { return (int)new SkinnedMeshRenderer().quality; }
        public static void SetSkinnedBones() { new SkinnedMeshRenderer().bones = new Transform[0]; }

        // Sets every property and reads it back: mesh, quality, bones (a null among them), bounds.
        public static float[] SkinnedRoundTrip(SkinnedMeshRenderer renderer, Mesh mesh, Transform a, Transform b)
        {
            renderer.sharedMesh = mesh;
            renderer.quality = SkinQuality.Bone2;
            renderer.bones = new Transform[] { a, null, b };
            Transform[] bones = renderer.bones;
            renderer.updateWhenOffscreen = true;
            bool offscreen = renderer.updateWhenOffscreen;
            renderer.updateWhenOffscreen = false;
            renderer.localBounds = new Bounds(new Vector3(1, 2, 3), new Vector3(2, 4, 6));
            Bounds box = renderer.localBounds;
            return new float[] { renderer.sharedMesh == mesh ? 1 : 0, (float)renderer.quality, bones.Length,
                                 bones[0] == a ? 1 : 0, bones[1] == null ? 1 : 0, bones[2] == b ? 1 : 0,
                                 offscreen ? 1 : 0, box.center.y, box.extents.z };
        }

        // Runs both internal static-batching steps by reflection, as the engine's own utility code would: the
        // source placed 10 along x, its one submesh flipped. The exception a step raised, unwrapped.
        public static Mesh StaticBatch(Mesh source)
        {
            Assembly engine = typeof(Mesh).Assembly;
            Type utility = engine.GetType("TavixEngine.StaticBatchingUtility");
            Type meshInstance = engine.GetType("TavixEngine.MeshSubsetCombineUtility+MeshInstance");
            Type subMeshInstance = engine.GetType("TavixEngine.MeshSubsetCombineUtility+SubMeshInstance");
            Array meshes = Array.CreateInstance(meshInstance, 1);
            object instance = Activator.CreateInstance(meshInstance);
            Matrix4x4 moved = Matrix4x4.identity;
            moved[12] = 10;
            meshInstance.GetField("mesh").SetValue(instance, source);
            meshInstance.GetField("transform").SetValue(instance, moved);
            meshInstance.GetField("lightmapTilingOffset").SetValue(instance, new Vector4(1, 1, 0, 0));
            meshes.SetValue(instance, 0);
            Array submeshes = Array.CreateInstance(subMeshInstance, 1);
            object sub = Activator.CreateInstance(subMeshInstance);
            subMeshInstance.GetField("mesh").SetValue(sub, source);
            subMeshInstance.GetField("invertWinding").SetValue(sub, true);
            submeshes.SetValue(sub, 0);
            try
            {
                Mesh combined = (Mesh)utility.GetMethod("InternalCombineVertices", BindingFlags.Static | BindingFlags.NonPublic)
                    .Invoke(null, new object[] { meshes, "Combined Mesh" });
                utility.GetMethod("InternalCombineIndices", BindingFlags.Static | BindingFlags.NonPublic)
                    .Invoke(null, new object[] { submeshes, false, combined });
                return combined;
            }
            catch (TargetInvocationException e)
            {
                throw e.InnerException;
            }
        }
    }
}
