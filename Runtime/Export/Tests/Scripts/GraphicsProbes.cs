// Probes of the GL and GeometryUtility bindings: results come back as numbers, a refused call as its exception's
// class and message.
using System;
using TavixEngine;

namespace Probes
{
    public static partial class Probe
    {
        static string Refusal(Action call)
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

        public static string GLDrawOne(int mode)
        {
            return Refusal(() => { GL.Begin(mode); GL.Vertex3(1, 2, 3); GL.End(); });
        }

        public static void GLViewport(float x, float y, float width, float height)
        {
            Rect rect = new Rect(); rect.x = x; rect.y = y; rect.width = width; rect.height = height;
            GL.Viewport(rect);
        }

        public static void GLClear(int depth, int color)
        {
            GL.Clear(depth != 0, color != 0, new Color { r = 0.25f, g = 0.5f, b = 0.75f, a = 1 });
        }

        static Matrix4x4 Translation(float x, float y, float z)
        {
            return new Matrix4x4 { m00 = 1, m11 = 1, m22 = 1, m33 = 1, m03 = x, m13 = y, m23 = z };
        }

        static float[] Elements(Matrix4x4 m)
        {
            return new float[] { m.m00, m.m10, m.m20, m.m30, m.m01, m.m11, m.m21, m.m31,
                                 m.m02, m.m12, m.m22, m.m32, m.m03, m.m13, m.m23, m.m33 };
        }

        // Loads a view and a world, invalidates (or pushes, overwrites and pops), and reads the model-view back.
        public static float[] GLModelViewKept(int viaPushPop)
        {
            GL.modelview = Translation(1, 2, 3);
            GL.MultMatrix(Translation(10, 20, 30));
            if (viaPushPop != 0)
            {
                GL.PushMatrix();
                GL.LoadIdentity();
                GL.PopMatrix();
            }
            else
            {
                GL.InvalidateState();
            }
            return Elements(GL.modelview);
        }

        // The planes of the matrix (offsets 0, 1, 2 in units of 10) into an array of the length, as four floats
        // each; or the refusal.
        public static object ExtractPlanes(int length)
        {
            Plane[] planes = length < 0 ? null : new Plane[length];
            for (int i = 0; planes != null && i < length; ++i)
                planes[i].distance = 99;
            Matrix4x4 m = Translation(10, 20, 30);
            m.m30 = 0.5f;
            string refusal = Refusal(() => GeometryUtility.Internal_ExtractPlanes(planes, m));
            if (refusal != "")
                return refusal;
            float[] values = new float[length * 4];
            for (int i = 0; i < length; ++i)
            {
                values[i * 4] = planes[i].normal.x;
                values[i * 4 + 1] = planes[i].normal.y;
                values[i * 4 + 2] = planes[i].normal.z;
                values[i * 4 + 3] = planes[i].distance;
            }
            return values;
        }

        // A unit box at the point against the frustum of an orthographic box of half size 5 around the origin; a
        // negative count passes no planes.
        public static bool BoxInsideOrtho(float x, int count)
        {
            Matrix4x4 ortho = new Matrix4x4 { m00 = 0.2f, m11 = 0.2f, m22 = -0.2f, m33 = 1 };
            Plane[] planes = GeometryUtility.CalculateFrustumPlanes(ortho);
            if (count < 0)
                planes = null;
            else if (count < 6)
                Array.Resize(ref planes, count);
            Bounds box = new Bounds { center = new Vector3 { x = x }, extents = new Vector3 { x = 0.5f, y = 0.5f, z = 0.5f } };
            return GeometryUtility.TestPlanesAABB(planes, box);
        }
    }
}

namespace Probes
{
    public static partial class Probe
    {
        // steps > 0: IncreaseLevel that often, < 0: DecreaseLevel; the level after each step.
        public static int[] QualitySteps(int start, int steps)
        {
            QualitySettings.currentLevel = start;
            int count = steps < 0 ? -steps : steps;
            int[] levels = new int[count];
            for (int i = 0; i < count; ++i)
            {
                if (steps > 0)
                    QualitySettings.IncreaseLevel(false);
                else
                    QualitySettings.DecreaseLevel(false);
                levels[i] = QualitySettings.GetQualityLevel();
            }
            return levels;
        }

        public static int MaxQueuedFramesAfter(int frames)
        {
            QualitySettings.maxQueuedFrames = frames;
            return QualitySettings.maxQueuedFrames;
        }

        // The level names, then the pixel light count read back after setting it on the current level.
        public static string[] QualityNamesAndLights(int lights)
        {
            QualitySettings.pixelLightCount = lights;
            string[] names = QualitySettings.names;
            string[] all = new string[names.Length + 1];
            names.CopyTo(all, 0);
            all[names.Length] = QualitySettings.pixelLightCount.ToString();
            return all;
        }
    }
}

namespace Probes
{
    public static partial class Probe
    {
        public static void SetFullScreen(int on) { Screen.fullScreen = on != 0; }

        // The modes' four words each, then the current resolution's.
        public static int[] ScreenResolutions()
        {
            Resolution[] modes = Screen.resolutions;
            Resolution current = Screen.currentResolution;
            int[] words = new int[modes.Length * 4 + 4];
            for (int i = 0; i <= modes.Length; ++i)
            {
                Resolution r = i < modes.Length ? modes[i] : current;
                words[i * 4] = r.width;
                words[i * 4 + 1] = r.height;
                words[i * 4 + 2] = r.refreshRate;
                words[i * 4 + 3] = r.reserved;
            }
            return words;
        }

        // Sets the sleep timeout and the landscape-left bit, then reads sleepTimeout and the four bits.
        public static int[] ScreenFlags(int timeout)
        {
            Screen.sleepTimeout = timeout;
            Screen.autorotateToLandscapeLeft = true;
            Screen.autorotateToPortrait = false;
            return new int[] { Screen.sleepTimeout, Screen.autorotateToPortrait ? 1 : 0,
                               Screen.autorotateToPortraitUpsideDown ? 1 : 0, Screen.autorotateToLandscapeLeft ? 1 : 0,
                               Screen.autorotateToLandscapeRight ? 1 : 0 };
        }
    }
}

namespace Probes
{
    public static partial class Probe
    {
        // Sets fog on with the colour and density and the skybox to null, then reads back fog, density, colour r,
        // ambient a and whether the skybox is null.
        public static float[] SceneSettings(float density)
        {
            RenderSettings.fog = true;
            RenderSettings.fogDensity = density;
            RenderSettings.fogColor = new Color { r = 0.25f, g = 0.5f, b = 0.75f, a = 1 };
            RenderSettings.fogMode = FogMode.Linear;
            RenderSettings.skybox = null;
            return new float[] { RenderSettings.fog ? 1 : 0, RenderSettings.fogDensity, RenderSettings.fogColor.r,
                                 (float)RenderSettings.fogMode, RenderSettings.skybox == null ? 1 : 0 };
        }
    }
}
