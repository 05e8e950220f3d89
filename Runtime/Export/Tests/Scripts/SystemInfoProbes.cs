// Probes of the preferences and system-information bindings, answered as numbers or texts.
using System;
using TavixEngine;

namespace Probes
{
    public static partial class Probe
    {
        // Stores the three kinds through the throwing setters, then reads them back with other defaults.
        public static string[] PrefsRoundTrip(string key)
        {
            PlayerPrefs.SetInt(key + "i", 42);
            PlayerPrefs.SetFloat(key + "f", 1.5f);
            PlayerPrefs.SetString(key + "s", "h\u00e9llo");
            PlayerPrefs.Save();
            return new string[] { PlayerPrefs.GetInt(key + "i", -1).ToString(),
                                  PlayerPrefs.GetFloat(key + "f", -1.0f).ToString(System.Globalization.CultureInfo.InvariantCulture),
                                  PlayerPrefs.GetString(key + "s", "none"), PlayerPrefs.HasKey(key + "i") ? "1" : "0",
                                  PlayerPrefs.GetInt("missing", 7).ToString(), PlayerPrefs.GetString("missing") };
        }

        // HasKey after DeleteKey of one key, then HasKey of another after DeleteAll.
        public static int[] PrefsDelete(string first, string second)
        {
            PlayerPrefs.DeleteKey(first);
            bool firstLeft = PlayerPrefs.HasKey(first);
            bool secondLeft = PlayerPrefs.HasKey(second);
            PlayerPrefs.DeleteAll();
            return new int[] { firstLeft ? 1 : 0, secondLeft ? 1 : 0, PlayerPrefs.HasKey(second) ? 1 : 0 };
        }

        public static void PrefsSetInt(string key, int value) { PlayerPrefs.SetInt(key, value); }

        public static string[] SystemTexts()
        {
            return new string[] { SystemInfo.operatingSystem, SystemInfo.processorType, SystemInfo.deviceName,
                                  SystemInfo.deviceModel, SystemInfo.deviceUniqueIdentifier,
                                  SystemInfo.graphicsDeviceName, SystemInfo.graphicsDeviceVendor,
                                  SystemInfo.graphicsDeviceVersion };
        }

        public static int[] SystemNumbers()
        {
            return new int[] { SystemInfo.processorCount, SystemInfo.systemMemorySize, SystemInfo.graphicsMemorySize,
                               SystemInfo.graphicsDeviceID, SystemInfo.graphicsDeviceVendorID,
                               SystemInfo.graphicsShaderLevel, SystemInfo.graphicsPixelFillrate,
                               (int)SystemInfo.deviceType, SystemInfo.supportsAccelerometer ? 1 : 0,
                               SystemInfo.supportsLocationService ? 1 : 0, SystemInfo.supportsVibration ? 1 : 0,
                               SystemInfo.supportsGyroscope ? 1 : 0 };
        }

        // Render-texture dependent answers: render textures, shadows, image effects, target count, vertex programs.
        public static int[] RenderCaps()
        {
            return new int[] { SystemInfo.supportsRenderTextures ? 1 : 0, SystemInfo.supportsShadows ? 1 : 0,
                               SystemInfo.supportsImageEffects ? 1 : 0, SystemInfo.supportedRenderTargetCount,
                               SystemInfo.supportsVertexPrograms ? 1 : 0 };
        }

        public static int[] RenderTextureFormats(int[] formats)
        {
            int[] answers = new int[formats.Length];
            for (int i = 0; i < formats.Length; ++i)
                answers[i] = SystemInfo.SupportsRenderTextureFormat(formats[i]) ? 1 : 0;
            return answers;
        }
    }
}

namespace Probes
{
    public static partial class Probe
    {
        // Resources.Load of the path as each kind: Object, Texture, Transform; the answers' names (or "null").
        public static string[] LoadResource(string path)
        {
            TavixEngine.Object[] found = { Resources.Load(path), Resources.Load(path, typeof(Texture)),
                               Resources.Load(path, typeof(Transform)) };
            string[] names = new string[found.Length];
            for (int i = 0; i < found.Length; ++i)
                names[i] = found[i] == null ? "null" : found[i].GetType().Name;
            return names;
        }

        public static TavixEngine.Object LoadResourceOfType(string path, Type type) { return Resources.Load(path, type); }

        public static int LoadAllCount(string folder, bool withType)
        {
            return Resources.LoadAll(folder, withType ? typeof(TavixEngine.Object) : null).Length;
        }
    }
}
