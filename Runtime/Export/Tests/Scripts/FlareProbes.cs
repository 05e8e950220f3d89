// Lens flares from scripts: the component's flare, brightness and colour, and the flare a light wears.
using TavixEngine;

namespace Probes
{
    public static partial class Probe
    {
        // Sets the lens flare's three properties and reads them back: 1 when the flare is the one set, then the
        // brightness and the colour's four channels.
        public static float[] LensFlareRoundTrip(LensFlare lensFlare, Flare flare)
        {
            lensFlare.flare = flare;
            lensFlare.brightness = 0.4f;
            lensFlare.color = new Color(0.1f, 0.2f, 0.3f, 0.5f);
            Color color = lensFlare.color;
            return new float[] { lensFlare.flare == flare ? 1.0f : 0.0f, lensFlare.brightness, color.r, color.g,
                                 color.b, color.a };
        }

        public static void SetLensFlareFlare(LensFlare lensFlare, Flare flare) { lensFlare.flare = flare; }

        // Gives the light the flare and answers 1 when it reads the same flare back.
        public static float[] LightFlareRoundTrip(Light light, Flare flare)
        {
            light.flare = flare;
            return new float[] { light.flare == flare ? 1.0f : 0.0f };
        }
    }
}
