// Probes of the Graphics class: one-frame meshes, meshes drawn at once, render targets and vertex lights. A refused
// call answers its exception's class and message.
using System;
using System.Reflection;
using TavixEngine;

namespace Probes
{
    public static partial class Probe
    {
        static string Refused(Action call)
        {
            try
            {
                call();
                return "";
            }
            catch (Exception e)
            {
                return e.GetType().Name + ": " + e.Message;
            }
        }

        public static void DrawMeshAt(Mesh mesh, Material material, Camera camera, int layer, int submesh,
                                      MaterialPropertyBlock properties, int shadows)
        {
            Quaternion turn = new Quaternion { x = 0, y = 0, z = 0.70710678f, w = 0.70710678f };
            Graphics.DrawMesh(mesh, new Vector3 { x = 1, y = 2, z = 3 }, turn, material, layer, camera, submesh,
                              properties, (shadows & 1) != 0, (shadows & 2) != 0);
        }

        public static void DrawMeshScaled(Mesh mesh, Material material, float scale)
        {
            Matrix4x4 matrix = new Matrix4x4 { m00 = scale, m11 = scale, m22 = scale, m33 = 1, m03 = 4 };
            Graphics.DrawMesh(mesh, matrix, material, 0);
        }

        public static MaterialPropertyBlock BlockWithFloat(string name, float value)
        {
            MaterialPropertyBlock block = new MaterialPropertyBlock();
            block.AddFloat(name, value);
            return block;
        }

        public static string DrawMeshNowAt(Mesh mesh, int matrixForm)
        {
            return Refused(() =>
            {
                if (matrixForm != 0)
                    Graphics.DrawMeshNow(mesh, new Matrix4x4 { m00 = 1, m11 = 1, m22 = 1, m33 = 1 }, 0);
                else
                    Graphics.DrawMeshNow(mesh, new Vector3(), new Quaternion { w = 1 });
            });
        }

        public static bool ApplyPass(Material material) { return material.SetPass(0); }

        public static string SetTargets(RenderTexture color, RenderTexture depth, int colorCount)
        {
            // The screen's buffers are empty records.
            RenderBuffer colorBuffer = color != null ? color.colorBuffer : new RenderBuffer();
            RenderBuffer depthBuffer = depth != null ? depth.depthBuffer : new RenderBuffer();
            return Refused(() =>
            {
                if (colorCount < 0)
                    Graphics.SetRenderTarget(colorBuffer, depthBuffer);
                else
                {
                    RenderBuffer[] colors = new RenderBuffer[colorCount];
                    for (int i = 0; i < colorCount; ++i)
                        colors[i] = colorBuffer;
                    Graphics.SetRenderTarget(colors, depthBuffer);
                }
            });
        }

        // A colour buffer record whose surface is not its texture's: the one of another texture.
        public static string SetForgedTarget(RenderTexture color, RenderTexture other)
        {
            object forged = color.colorBuffer;
            FieldInfo surface = typeof(RenderBuffer).GetField("m_BufferPtr", BindingFlags.NonPublic | BindingFlags.Instance);
            surface.SetValue(forged, surface.GetValue(other.colorBuffer));
            return Refused(() => Graphics.SetRenderTarget((RenderBuffer)forged, color.depthBuffer));
        }

        public static void SetTarget(RenderTexture target) { Graphics.SetRenderTarget(target); }

        // The active colour and depth records: whether each names the texture, and whether each has a surface.
        public static int[] ActiveBuffers(RenderTexture expected)
        {
            RenderBuffer color = Graphics.activeColorBuffer, depth = Graphics.activeDepthBuffer;
            return new int[] { BufferField(color, "m_RenderTexture") == (object)expected ? 1 : 0,
                               (long)BufferField(color, "m_BufferPtr") != 0 ? 1 : 0,
                               BufferField(depth, "m_RenderTexture") == (object)expected ? 1 : 0,
                               (long)BufferField(depth, "m_BufferPtr") != 0 ? 1 : 0 };
        }

        static object BufferField(RenderBuffer buffer, string name)
        {
            return typeof(RenderBuffer).GetField(name, BindingFlags.NonPublic | BindingFlags.Instance).GetValue(buffer);
        }

        // The two lights with a null between them; no lights at all: a null array.
        public static void VertexLights(Light first, Light second)
        {
            Graphics.SetupVertexLights(first != null ? new Light[] { first, null, second } : null);
        }

        public static void PlainBlit() { Graphics.Blit(null, (RenderTexture)null); }

        public static string BlitWithMaterial(Material material, int multiTap)
        {
            return Refused(() =>
            {
                if (multiTap != 0)
                    Graphics.BlitMultiTap(null, null, material, new Vector2(), new Vector2());
                else
                    Graphics.Blit(null, null, material, 0);
            });
        }
    }
}
