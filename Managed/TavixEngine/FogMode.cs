// The fog modes, as their 32-bit engine values.
namespace TavixEngine
{
    public enum FogMode { Linear = 1, Exponential = 2, ExponentialSquared = 3 }
}
