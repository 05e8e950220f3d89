// Probes of the Camera bindings, answered as numbers so the tests compare them with what they compute.
using System;
using TavixEngine;

namespace Probes
{
    public static partial class Probe
    {
        static Matrix4x4 Unflat(float[] values, int offset)
        {
            Matrix4x4 m = new Matrix4x4();
            m.m00 = values[offset + 0]; m.m10 = values[offset + 1]; m.m20 = values[offset + 2]; m.m30 = values[offset + 3];
            m.m01 = values[offset + 4]; m.m11 = values[offset + 5]; m.m21 = values[offset + 6]; m.m31 = values[offset + 7];
            m.m02 = values[offset + 8]; m.m12 = values[offset + 9]; m.m22 = values[offset + 10]; m.m32 = values[offset + 11];
            m.m03 = values[offset + 12]; m.m13 = values[offset + 13]; m.m23 = values[offset + 14]; m.m33 = values[offset + 15];
            return m;
        }

        public static Camera MainCamera() { return Camera.main; }
        public static Camera CurrentCamera() { return Camera.current; }
        public static Camera[] AllCameras() { return Camera.allCameras; }
        public static void SetupCurrent(Camera camera) { Camera.SetupCurrent(camera); }

        public static float[] ScreenFacts()
        {
            return new float[] { Camera.GetScreenWidth(), Camera.GetScreenHeight(), Camera.IsFiltered() ? 1 : 0 };
        }

        // The number settings in one order: fieldOfView, nearClipPlane, farClipPlane, orthographicSize, orthographic,
        // depth, aspect, cullingMask, renderingPath, clearFlags, hdr, useOcclusionCulling, layerCullSpherical,
        // depthTextureMode, then (read only) actualRenderingPath.
        public static float[] CameraSettings(Camera c)
        {
            return new float[] { c.fieldOfView, c.nearClipPlane, c.farClipPlane, c.orthographicSize, c.orthographic ? 1 : 0,
                                 c.depth, c.aspect, c.cullingMask, (int)c.renderingPath, (int)c.clearFlags, c.hdr ? 1 : 0,
                                 c.useOcclusionCulling ? 1 : 0, c.layerCullSpherical ? 1 : 0, (int)c.depthTextureMode,
                                 (int)c.actualRenderingPath };
        }

        public static void SetCameraSettings(Camera c, float[] v)
        {
            c.fieldOfView = v[0]; c.nearClipPlane = v[1]; c.farClipPlane = v[2]; c.orthographicSize = v[3];
            c.orthographic = v[4] != 0; c.depth = v[5]; c.aspect = v[6]; c.cullingMask = (int)v[7];
            c.renderingPath = (RenderingPath)(int)v[8]; c.clearFlags = (CameraClearFlags)(int)v[9]; c.hdr = v[10] != 0;
            c.useOcclusionCulling = v[11] != 0; c.layerCullSpherical = v[12] != 0;
            c.depthTextureMode = (DepthTextureMode)(int)v[13];
        }

        // backgroundColor, rect, pixelRect, pixelWidth, pixelHeight, velocity.
        public static float[] CameraRects(Camera c)
        {
            Color b = c.backgroundColor; Rect r = c.rect; Rect p = c.pixelRect; Vector3 v = c.velocity;
            return new float[] { b.r, b.g, b.b, b.a, r.x, r.y, r.width, r.height, p.x, p.y, p.width, p.height,
                                 c.pixelWidth, c.pixelHeight, v.x, v.y, v.z };
        }

        // backgroundColor and rect; then pixelRect when given.
        public static void SetCameraRects(Camera c, float[] v)
        {
            Color b = new Color(); b.r = v[0]; b.g = v[1]; b.b = v[2]; b.a = v[3];
            c.backgroundColor = b;
            Rect r = new Rect(); r.x = v[4]; r.y = v[5]; r.width = v[6]; r.height = v[7];
            c.rect = r;
            if (v.Length > 8)
            {
                Rect p = new Rect(); p.x = v[8]; p.y = v[9]; p.width = v[10]; p.height = v[11];
                c.pixelRect = p;
            }
        }

        // cameraToWorldMatrix, worldToCameraMatrix, projectionMatrix.
        public static float[] CameraMatrices(Camera c)
        {
            float[] values = new float[48];
            Array.Copy(Flat(c.cameraToWorldMatrix), 0, values, 0, 16);
            Array.Copy(Flat(c.worldToCameraMatrix), 0, values, 16, 16);
            Array.Copy(Flat(c.projectionMatrix), 0, values, 32, 16);
            return values;
        }

        // The view then the projection, 16 numbers each.
        public static void SetCameraMatrices(Camera c, float[] v)
        {
            c.worldToCameraMatrix = Unflat(v, 0);
            c.projectionMatrix = Unflat(v, 16);
        }

        public static void ResetCamera(Camera c)
        {
            c.ResetWorldToCameraMatrix();
            c.ResetProjectionMatrix();
            c.ResetAspect();
        }

        // The point through WorldToScreen, WorldToViewport, ViewportToWorld, ScreenToWorld, ScreenToViewport,
        // ViewportToScreen, then the rays ViewportPointToRay and ScreenPointToRay (origin, direction).
        public static float[] CameraConversions(Camera c, float x, float y, float z)
        {
            Vector3 p = new Vector3(x, y, z);
            Vector3[] points = { c.WorldToScreenPoint(p), c.WorldToViewportPoint(p), c.ViewportToWorldPoint(p),
                                 c.ScreenToWorldPoint(p), c.ScreenToViewportPoint(p), c.ViewportToScreenPoint(p) };
            Ray[] rays = { c.ViewportPointToRay(p), c.ScreenPointToRay(p) };
            float[] values = new float[30];
            for (int i = 0; i < 6; ++i)
            {
                values[i * 3] = points[i].x; values[i * 3 + 1] = points[i].y; values[i * 3 + 2] = points[i].z;
            }
            for (int i = 0; i < 2; ++i)
            {
                Vector3 o = rays[i].origin, d = rays[i].direction;
                int at = 18 + i * 6;
                values[at] = o.x; values[at + 1] = o.y; values[at + 2] = o.z;
                values[at + 3] = d.x; values[at + 4] = d.y; values[at + 5] = d.z;
            }
            return values;
        }

        public static float[] LayerCullDistances(Camera c) { return c.layerCullDistances; }
        public static void SetLayerCullDistances(Camera c, float[] distances) { c.layerCullDistances = distances; }
        public static void CopyCamera(Camera c, Camera other) { c.CopyFrom(other); }
        public static bool RenderToCubeTexture(Camera c, RenderTexture target) { return c.RenderToCubemap(target); }
        public static bool RenderToCubemap(Camera c, Cubemap target) { return c.RenderToCubemap(target, 63); }
        public static RenderTexture TargetTexture(Camera c) { return c.targetTexture; }
        public static void SetTargetTexture(Camera c, RenderTexture t) { c.targetTexture = t; }
        public static void SetReplacement(Camera c, Shader shader, string tag) { c.SetReplacementShader(shader, tag); }
        public static void ResetReplacement(Camera c) { c.ResetReplacementShader(); }
        public static void RenderWith(Camera c, Shader shader, string tag) { c.RenderWithShader(shader, tag); }

        // 0 Render, 1 RenderWithShader (no shader), 2 RenderDontRestore, 3 Clear.
        public static void RenderCamera(Camera c, int how)
        {
            if (how == 0) c.Render();
            else if (how == 1) c.RenderWithShader(null, "RenderType");
            else if (how == 2) c.RenderDontRestore();
            else c.Clear();
        }
    }
}
