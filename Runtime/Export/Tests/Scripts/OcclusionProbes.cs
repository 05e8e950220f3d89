// Probes of the occlusion area and portal bindings, answered as numbers.
using TavixEngine;

namespace Probes
{
    public static partial class Probe
    {
        // Sets the box, then answers the centre (3) and the size (3).
        public static float[] OcclusionAreaBox(OcclusionArea area, float cx, float cy, float cz, float sx, float sy,
                                               float sz)
        {
            area.center = new Vector3(cx, cy, cz);
            area.size = new Vector3(sx, sy, sz);
            Vector3 c = area.center, s = area.size;
            return new float[] { c.x, c.y, c.z, s.x, s.y, s.z };
        }

        // The flag before, then after setting it.
        public static float[] SetPortalOpen(OcclusionPortal portal, int open)
        {
            float before = portal.open ? 1 : 0;
            portal.open = open != 0;
            return new float[] { before, portal.open ? 1 : 0 };
        }
    }
}
