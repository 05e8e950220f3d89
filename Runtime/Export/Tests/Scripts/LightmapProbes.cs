// Probes of the light-probe, light-probe-group and lightmap-settings bindings, answered as numbers.
using TavixEngine;

namespace Probes
{
    public static partial class Probe
    {
        // count, cellCount, the number of positions and of coefficients.
        public static float[] LightProbeCounts(LightProbes probes)
        {
            return new float[] { probes.count, probes.cellCount, probes.positions.Length, probes.coefficients.Length };
        }

        // Sets n coefficients valued 0.5 each, then answers what the probes hold.
        public static float[] SetProbeCoefficients(LightProbes probes, int n)
        {
            float[] values = new float[n];
            for (int i = 0; i < n; ++i)
                values[i] = 0.5f;
            probes.coefficients = values;
            return probes.coefficients;
        }

        public static float[] InterpolatedLightProbe(LightProbes probes, float x, float y, float z, int n)
        {
            float[] coefficients = new float[n];
            for (int i = 0; i < n; ++i)
                coefficients[i] = 9.0f;
            probes.GetInterpolatedLightProbe(new Vector3(x, y, z), null, coefficients);
            return coefficients;
        }

        public static int ProbeGroupPositionCount(LightProbeGroup group)
        {
            group.probePositions = new Vector3[] { new Vector3(1, 2, 3) };
            return group.probePositions.Length;
        }

        // Sets the lightmaps to {(a, b), (b, none)}, with a null element after them when asked.
        public static void SetLightmaps(Texture2D a, Texture2D b, bool nullElement)
        {
            LightmapData[] sets = new LightmapData[nullElement ? 3 : 2];
            sets[0] = new LightmapData();
            sets[0].lightmapFar = a;
            sets[0].lightmapNear = b;
            sets[1] = new LightmapData();
            sets[1].lightmapFar = b;
            LightmapSettings.lightmaps = sets;
        }

        // The lightmaps read back as a flat list of (far, near) pairs.
        public static Texture2D[] GetLightmaps()
        {
            LightmapData[] sets = LightmapSettings.lightmaps;
            Texture2D[] pairs = new Texture2D[sets.Length * 2];
            for (int i = 0; i < sets.Length; ++i)
            {
                pairs[2 * i] = sets[i].lightmapFar;
                pairs[2 * i + 1] = sets[i].lightmapNear;
            }
            return pairs;
        }

        // Sets the mode and the colour space, then answers both.
        public static int[] LightmapModes(int mode, int colorSpace)
        {
            LightmapSettings.lightmapsMode = mode;
            LightmapSettings.bakedColorSpace = colorSpace;
            return new int[] { LightmapSettings.lightmapsMode, LightmapSettings.bakedColorSpace };
        }

        public static LightProbes SwapLightProbes(LightProbes probes)
        {
            LightProbes old = LightmapSettings.lightProbes;
            LightmapSettings.lightProbes = probes;
            return old;
        }
    }
}
