// Probes of the Light bindings, answered as numbers.
using System;
using TavixEngine;

namespace Probes
{
    public static partial class Probe
    {
        // type, color (4), intensity, shadows, shadowStrength, shadowBias, shadowSoftness, shadowSoftnessFade, range,
        // spotAngle, renderMode, cullingMask.
        public static float[] LightSettings(Light l)
        {
            Color c = l.color;
            return new float[] { (int)l.type, c.r, c.g, c.b, c.a, l.intensity, (int)l.shadows, l.shadowStrength,
                                 l.shadowBias, l.shadowSoftness, l.shadowSoftnessFade, l.range, l.spotAngle,
                                 (int)l.renderMode, l.cullingMask };
        }

        public static void SetLightSettings(Light l, float[] v)
        {
            l.type = (LightType)(int)v[0];
            Color c = new Color(); c.r = v[1]; c.g = v[2]; c.b = v[3]; c.a = v[4];
            l.color = c;
            l.intensity = v[5]; l.shadows = (LightShadows)(int)v[6]; l.shadowStrength = v[7]; l.shadowBias = v[8];
            l.shadowSoftness = v[9]; l.shadowSoftnessFade = v[10]; l.range = v[11]; l.spotAngle = v[12];
            l.renderMode = (LightRenderMode)(int)v[13]; l.cullingMask = (int)v[14];
        }

        public static Light[] GetLights(int type, int layer) { return Light.GetLights((LightType)type, layer); }
        public static Texture Cookie(Light l) { return l.cookie; }
        public static void SetCookie(Light l, Texture t) { l.cookie = t; }
        public static Flare LightFlare(Light l) { return l.flare; }
        public static void SetLightFlare(Light l, Flare f) { l.flare = f; }
    }
}
