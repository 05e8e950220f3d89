// Kinds used by terrain details and wind zones.
namespace TavixEngine
{
    // How a detail prototype is drawn.
    public enum DetailRenderMode
    {
        // Camera-facing grass quads.
        GrassBillboard = 0,
        // The prototype's mesh lit with its own normals.
        VertexLit = 1,
        // The prototype's mesh lit with the terrain's normal and waved by the wind.
        Grass = 2
    }

    public enum WindZoneMode
    {
        // One direction everywhere: the zone's forward.
        Directional = 0,
        // Outwards from the zone's position, fading to nothing at its radius.
        Spherical = 1
    }
}
