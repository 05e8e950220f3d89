// How texture coordinates are made for a texture property, as their 32-bit engine values.
namespace TavixEngine
{
    public enum TexGenMode { None = 0, SphereMap = 1, Object = 2, EyeLinear = 3, CubeReflect = 4, CubeNormal = 5 }
}
