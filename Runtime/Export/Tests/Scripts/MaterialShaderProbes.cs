// Probes of shaders, materials, property blocks and renderer settings: each calls the script API as a game script
// would and answers as numbers, so the test compares with values it computes itself.
using TavixEngine;

namespace Probes
{
    public static partial class Probe
    {
        // --- Shader ---
        public static void SetGlobals(float value)
        {
            Shader.SetGlobalFloat("_ProbeFloat", value);
            Shader.SetGlobalColor("_ProbeColor", new Color { r = value, g = 0.5f, b = 0.25f, a = 1f });
            Matrix4x4 matrix = new Matrix4x4();
            matrix.m03 = value;
            matrix.m33 = 1f;
            Shader.SetGlobalMatrix("_ProbeMatrix", matrix);
        }

        public static void SetGlobalTexture(string name, Texture texture) { Shader.SetGlobalTexture(name, texture); }
        public static void SetGlobalTexGen(string name, int mode)
        {
            Shader.SetGlobalTexGenMode(name, (TexGenMode)mode);
        }
        public static void SetGlobalTextureMatrix(string name, string matrixName)
        {
            Shader.SetGlobalTextureMatrixName(name, matrixName);
        }

        public static void SetKeyword(string keyword, bool enable)
        {
            if (enable)
                Shader.EnableKeyword(keyword);
            else
                Shader.DisableKeyword(keyword);
        }

        // Shader LOD, global LOD (set then read) and queue.
        public static int[] ShaderFacts(Shader shader, int lod, int globalLod)
        {
            shader.maximumLOD = lod;
            Shader.globalMaximumLOD = globalLod;
            return new int[] { shader.maximumLOD, Shader.globalMaximumLOD, shader.renderQueue,
                               shader.isSupported ? 1 : 0 };
        }

        public static Shader FindBuiltinShader(string name) { return Shader.FindBuiltin(name); }
        public static void Warmup() { Shader.WarmupAllShaders(); }

        // --- Material ---
        public static Material NewMaterialFromText(string contents) { return new Material(contents); }
        public static Material CopyMaterial(Material source) { return new Material(source); }

        public static Texture MainTextureRoundTrip(Material material, Texture texture)
        {
            material.mainTexture = texture;
            return material.mainTexture;
        }

        // Offset and scale as set, then those of a name the material does not have.
        public static float[] TextureTransform(Material material, float x, float y)
        {
            material.mainTextureOffset = new Vector2 { x = x, y = y };
            material.SetTextureScale("_MainTex", new Vector2 { x = y, y = x });
            Vector2 offset = material.GetTextureOffset("_MainTex");
            Vector2 scale = material.mainTextureScale;
            Vector2 missingScale = material.GetTextureScale("_Missing");
            return new float[] { offset.x, offset.y, scale.x, scale.y, missingScale.x, missingScale.y };
        }

        // The matrix set under the name, then the one of a name never set.
        public static float[] MatrixRoundTrip(Material material, float value)
        {
            Matrix4x4 matrix = new Matrix4x4();
            matrix.m00 = value;
            matrix.m12 = 2f;
            matrix.m33 = 1f;
            material.SetMatrix("_ProbeMatrix", matrix);
            float[] set = Flat(material.GetMatrix("_ProbeMatrix"));
            float[] missing = Flat(material.GetMatrix("_NeverSet"));
            float[] both = new float[32];
            set.CopyTo(both, 0);
            missing.CopyTo(both, 16);
            return both;
        }

        public static string Tag(Material material, string tag, bool searchFallbacks)
        {
            return material.GetTag(tag, searchFallbacks, "none");
        }

        public static float[] LerpColors(Material target, Material start, Material end, float t)
        {
            target.Lerp(start, end, t);
            return Channels(target.color);
        }

        public static float[] CopyProperties(Material target, Material source)
        {
            target.CopyPropertiesFromMaterial(source);
            return Channels(target.color);
        }

        // --- MaterialPropertyBlock ---
        public static void SetVectorAndMatrixBlock(Renderer renderer, float value)
        {
            MaterialPropertyBlock block = new MaterialPropertyBlock();
            block.AddVector("_ProbeVector", new Vector4 { x = value, y = 2f, z = 3f, w = 4f });
            Matrix4x4 matrix = new Matrix4x4();
            matrix.m01 = value;
            block.AddMatrix(Shader.PropertyToID("_ProbeMatrix"), matrix);
            block.AddFloat(Shader.PropertyToID("_ProbeFloat"), value);
            renderer.SetPropertyBlock(block);
        }

        // --- Renderer ---
        // The shadow and light-probe flags after setting each to the given value.
        public static int[] RendererFlags(Renderer renderer, bool value)
        {
            renderer.castShadows = value;
            renderer.receiveShadows = value;
            renderer.useLightProbes = value;
            return new int[] { renderer.castShadows ? 1 : 0, renderer.receiveShadows ? 1 : 0,
                               renderer.useLightProbes ? 1 : 0 };
        }

        public static Transform[] RendererTransforms(Renderer renderer, Transform anchor, Transform root)
        {
            renderer.lightProbeAnchor = anchor;
            renderer.staticBatchRootTransform = root;
            return new Transform[] { renderer.lightProbeAnchor, renderer.staticBatchRootTransform };
        }

        // Lightmap index and tiling after setting them; then static batch and visibility facts.
        public static float[] RendererLightmap(Renderer renderer, int index, float tiling)
        {
            renderer.lightmapIndex = index;
            renderer.lightmapTilingOffset = new Vector4 { x = tiling, y = tiling, z = 0.5f, w = 0.25f };
            Vector4 read = renderer.lightmapTilingOffset;
            return new float[] { renderer.lightmapIndex, read.x, read.y, read.z, read.w, renderer.staticBatchIndex,
                                 renderer.isPartOfStaticBatch ? 1 : 0, renderer.isVisible ? 1 : 0 };
        }

        // Applies the pass first unless it is negative.
        public static void RenderSubset(Renderer renderer, Material material, int pass, int subset)
        {
            if (pass >= 0)
                material.SetPass(pass);
            renderer.Render(subset);
        }

        // World bounds (centre, extents), then the translation of both matrices.
        public static float[] RendererPlacement(Renderer renderer)
        {
            Bounds bounds = renderer.bounds;
            Matrix4x4 toWorld = renderer.localToWorldMatrix;
            Matrix4x4 toLocal = renderer.worldToLocalMatrix;
            return new float[] { bounds.center.x, bounds.center.y, bounds.center.z, bounds.extents.x,
                                 bounds.extents.y, bounds.extents.z, toWorld.m03, toWorld.m13, toWorld.m23,
                                 toLocal.m03, toLocal.m13, toLocal.m23 };
        }
    }
}
