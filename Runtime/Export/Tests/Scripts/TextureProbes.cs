// Probes of the texture bindings: each answers as numbers, with a refused call answered by its exception's class
// and message (through the fixture), so the test reads the pixels it computes itself.
using System;
using System.Reflection;
using TavixEngine;

namespace Probes
{
    public static partial class Probe
    {
        public static Texture2D NewTexture(int width, int height, int format, bool mipmap)
        {
            return new Texture2D(width, height, format, mipmap);
        }

        static float[] Channels(params Color[] colors)
        {
            float[] values = new float[colors.Length * 4];
            for (int i = 0; i < colors.Length; ++i)
            {
                values[i * 4] = colors[i].r;
                values[i * 4 + 1] = colors[i].g;
                values[i * 4 + 2] = colors[i].b;
                values[i * 4 + 3] = colors[i].a;
            }
            return values;
        }

        // Sizes and settings as a script reads them.
        public static float[] TextureFacts(Texture2D t)
        {
            return new float[] { t.width, t.height, t.format, t.mipmapCount, t.texelSize.x, t.texelSize.y };
        }

        public static float[] SetAndGetPixel(Texture2D t, int x, int y, float r, float g, float b, float a)
        {
            t.SetPixel(x, y, new Color { r = r, g = g, b = b, a = a });
            return Channels(t.GetPixel(x, y));
        }

        public static float[] GetPixelBilinear(Texture2D t, float u, float v)
        {
            return Channels(t.GetPixelBilinear(u, v));
        }

        // Fills the level with a gradient through SetPixels32 and reads it back.
        public static byte[] Pixels32RoundTrip(Texture2D t, int count, int miplevel)
        {
            Color32[] colors = new Color32[count];
            for (int i = 0; i < count; ++i)
                colors[i] = new Color32 { r = (byte)(i * 10), g = (byte)(200 - i), b = (byte)i, a = 255 };
            t.SetPixels32(colors, miplevel);
            return Bytes32(t.GetPixels32(miplevel));
        }

        public static byte[] GetPixels32(Texture2D t, int miplevel) { return Bytes32(t.GetPixels32(miplevel)); }

        static byte[] Bytes32(Color32[] colors)
        {
            byte[] bytes = new byte[colors.Length * 4];
            for (int i = 0; i < colors.Length; ++i)
            {
                bytes[i * 4] = colors[i].r;
                bytes[i * 4 + 1] = colors[i].g;
                bytes[i * 4 + 2] = colors[i].b;
                bytes[i * 4 + 3] = colors[i].a;
            }
            return bytes;
        }

        // A block written with SetPixels (count colours of value/255 grey) and read back with GetPixels.
        public static float[] PixelsBlock(Texture2D t, int x, int y, int w, int h, int count)
        {
            Color[] colors = new Color[count];
            for (int i = 0; i < count; ++i)
                colors[i] = new Color { r = i / 255f, g = i / 255f, b = i / 255f, a = 1 };
            t.SetPixels(x, y, w, h, colors, 0);
            return Channels(t.GetPixels(0, 0, t.width, t.height, 0));
        }

        // -1 for null, else the array's length.
        public static int GetPixelsLength(Texture2D t, int w, int h, int miplevel)
        {
            Color[] colors = t.GetPixels(0, 0, w, h, miplevel);
            return colors == null ? -1 : colors.Length;
        }

        public static void Apply(Texture2D t, bool updateMipmaps, bool makeNoLongerReadable)
        {
            t.Apply(updateMipmaps, makeNoLongerReadable);
        }

        public static byte[] EncodeToPNG(Texture2D t) { return t.EncodeToPNG(); }

        public static bool LoadImage(Texture2D t, byte[] bytes) { return t.LoadImage(bytes); }

        public static bool Resize(Texture2D t, int w, int h) { return t.Resize(w, h); }

        public static int Width(Texture t) { return t.width; }

        public static float[] FilterSettings(Texture t, int filter, int aniso, int wrap, float bias)
        {
            t.filterMode = filter;
            t.anisoLevel = aniso;
            t.wrapMode = wrap;
            t.mipMapBias = bias;
            return new float[] { t.filterMode, t.anisoLevel, t.wrapMode, t.mipMapBias };
        }

        public static Cubemap NewCubemap(int size, int format, bool mipmap) { return new Cubemap(size, format, mipmap); }

        // Writes face 3 with SetPixels (grey value i/255 per pixel) and one pixel of face 1; reads both back.
        public static float[] CubemapFaces(Cubemap c)
        {
            int size = c.width;
            Color[] colors = new Color[size * size];
            for (int i = 0; i < colors.Length; ++i)
                colors[i] = new Color { r = i / 255f, g = 0, b = 1, a = 1 };
            c.SetPixels(colors, 3, 0);
            c.SetPixel(1, 0, 0, new Color { r = 0, g = 1, b = 0, a = 1 });
            Color[] face3 = c.GetPixels(3, 0);
            Color[] all = new Color[face3.Length + 2];
            face3.CopyTo(all, 0);
            all[face3.Length] = c.GetPixel(1, 0, 0);
            all[face3.Length + 1] = c.GetPixel(0, 0, 0);
            return Channels(all);
        }

        public static void CubemapSetPixels(Cubemap c, int count, int face)
        {
            c.SetPixels(new Color[count], face, 0);
        }

        public static RenderTexture NewRenderTexture(int width, int height, int depth) { return new RenderTexture(width, height, depth); }

        // The depth read back after setting each value in turn.
        public static int[] DepthRoundTrip(RenderTexture rt, int[] bits)
        {
            int[] read = new int[bits.Length];
            for (int i = 0; i < bits.Length; ++i)
            {
                rt.depth = bits[i];
                read[i] = rt.depth;
            }
            return read;
        }

        // isPowerOfTwo before and after setting it to true, then whether the texture was created, and its size.
        public static int[] RenderTextureFacts(RenderTexture rt)
        {
            bool before = rt.isPowerOfTwo;
            rt.isPowerOfTwo = true;
            return new int[] { before ? 1 : 0, rt.isPowerOfTwo ? 1 : 0, rt.IsCreated() ? 1 : 0, rt.width, rt.height };
        }

        // Whether the colour and depth buffers have surfaces, then whether the texture is created.
        public static int[] Buffers(RenderTexture rt)
        {
            RenderBuffer color = rt.colorBuffer;
            RenderBuffer depth = rt.depthBuffer;
            return new int[] { (long)Field(color, "m_BufferPtr") != 0 ? 1 : 0, (long)Field(depth, "m_BufferPtr") != 0 ? 1 : 0,
                               rt.IsCreated() ? 1 : 0, Field(color, "m_RenderTexture") == (object)rt ? 1 : 0 };
        }

        // The buffer record's fields are the engine's own: read them as the runtime sees them.
        static object Field(RenderBuffer buffer, string name)
        {
            return typeof(RenderBuffer).GetField(name, BindingFlags.NonPublic | BindingFlags.Instance).GetValue(buffer);
        }

        public static void SetRenderTextureWidth(RenderTexture rt, int width) { rt.width = width; }

        public static bool CreateRenderTexture(RenderTexture rt) { return rt.Create(); }

        public static float[] TexelOffset(RenderTexture rt)
        {
            // Through the internal call itself, which a null texture reaches only this way.
            object[] arguments = new object[] { rt, null };
            typeof(RenderTexture).GetMethod("Internal_GetTexelOffset", BindingFlags.NonPublic | BindingFlags.Static)
                .Invoke(null, arguments);
            Vector2 offset = (Vector2)arguments[1];
            return new float[] { offset.x, offset.y };
        }

        // A temporary texture's size and depth, and whether the same one comes back after its release.
        public static int[] Temporary(int width, int height, int depth)
        {
            RenderTexture first = RenderTexture.GetTemporary(width, height, depth);
            int[] facts = new int[] { first.width, first.height, first.depth, 0 };
            RenderTexture.ReleaseTemporary(first);
            RenderTexture second = RenderTexture.GetTemporary(width, height, depth);
            facts[3] = second == first ? 1 : 0;
            RenderTexture.ReleaseTemporary(second);
            RenderTexture.ReleaseTemporary(null);
            return facts;
        }

        public static RenderTexture ActiveRoundTrip(RenderTexture rt)
        {
            RenderTexture.active = rt;
            RenderTexture read = RenderTexture.active;
            RenderTexture.active = null;
            return read;
        }

        // Packs two 8 x 8 textures (the first listed twice), a null and the given unreadable texture into a new atlas;
        // answers the atlas size, then the five rectangles.
        public static float[] PackFive(Texture2D unreadable)
        {
            Texture2D a = new Texture2D(8, 8), b = new Texture2D(8, 8);
            Texture2D atlas = new Texture2D(2, 2);
            Rect[] rects = atlas.PackTextures(new Texture2D[] { a, b, null, a, unreadable }, 0);
            if (rects == null)
                return null;
            float[] values = new float[2 + rects.Length * 4];
            values[0] = atlas.width;
            values[1] = atlas.height;
            for (int i = 0; i < rects.Length; ++i)
            {
                values[2 + i * 4] = rects[i].x;
                values[3 + i * 4] = rects[i].y;
                values[4 + i * 4] = rects[i].width;
                values[5 + i * 4] = rects[i].height;
            }
            return values;
        }

        public static void PackNull() { new Texture2D(2, 2).PackTextures(null, 0); }

        // --- MovieTexture, which this player has no movies for ---
        public static bool MovieIsPlaying() { return new MovieTexture().isPlaying; }
        public static void PlayMovie() { new MovieTexture().Play(); }
    }
}
