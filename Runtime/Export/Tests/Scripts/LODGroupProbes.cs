// Probes of the LODGroup bindings, answered as numbers.
using TavixEngine;

namespace Probes
{
    public static partial class Probe
    {
        // Sets the reference point and size, then answers the point, the size and the level count.
        public static float[] LODGroupSettings(LODGroup group, float x, float y, float z, float size)
        {
            group.localReferencePoint = new Vector3(x, y, z);
            group.size = size;
            Vector3 p = group.localReferencePoint;
            return new float[] { p.x, p.y, p.z, group.size, group.lodCount };
        }
    }
}
