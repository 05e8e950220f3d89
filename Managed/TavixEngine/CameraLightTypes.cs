// The enumerations that cameras and lights take and give as their 32-bit values, and the asset classes they name.
namespace TavixEngine
{
    // -1 follows the player settings.
    public enum RenderingPath { UsePlayerSettings = -1, VertexLit = 0, Forward = 1, DeferredLighting = 2 }

    public enum CameraClearFlags { Skybox = 1, Color = 2, SolidColor = 2, Depth = 3, Nothing = 4 }

    [System.Flags]
    public enum DepthTextureMode { None = 0, Depth = 1, DepthNormals = 2 }

    public enum LightType { Spot = 0, Directional = 1, Point = 2, Area = 3 }

    public enum LightShadows { None = 0, Hard = 1, Soft = 2 }

    public enum LightRenderMode { Auto = 0, ForcePixel = 1, ForceVertex = 2 }

    public partial class Shader : Object {}

    public partial class Flare : Object {}
}
