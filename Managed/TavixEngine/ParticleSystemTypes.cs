// The enumeration particle renderers take and give as its 32-bit value.
namespace TavixEngine
{
    public enum ParticleSystemRenderMode { Billboard = 0, Stretch = 1, HorizontalBillboard = 2, VerticalBillboard = 3, Mesh = 4 }
}
