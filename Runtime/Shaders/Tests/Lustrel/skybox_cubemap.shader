// expect: accepted
// A cube-mapped sky and a reflective surface; texture coordinates come from TexGen in the property options.
Shader "RenderFX/Skybox Cubed" {
Properties {
    _Tint ("Tint Color", Color) = (.5, .5, .5, .5)
    _Tex ("Cubemap", Cube) = "white" { TexGen CubeNormal }
    _Reflect ("Reflection", Cube) = "_Skybox" { TexGen CubeReflect }
    _Sphere ("Sphere Map", 2D) = "black" { TexGen SphereMap }
    _Eye ("Projector", 2D) = "" { TexGen EyeLinear Matrix [_Projector] }
    _Obj ("Object Space", 2D) = "gray" { TexGen ObjectLinear 2D LightmapMode }
    _Volume ("Volume", 3D) = "" { }
    _Rect ("Rect", Rect) = "white" { LightmapMode }
    _Anything ("Any", Any) = "" { }
}

SubShader {
    Tags { "Queue"="Background" "RenderType"="Background" }
    Cull Off ZWrite Off Fog { Mode Off }
    Color [_Tint]
    Pass {
        SetTexture [_Tex] { combine texture +- primary, texture * primary }
    }
}

SubShader {
    Tags { "Queue"="Background" "RenderType"="Background" }
    Cull Off ZWrite Off Fog { Mode Off }
    Color [_Tint]
    Pass {
        SetTexture [_Reflect] {
            Matrix [_Rotation]
            constantColor [_Tint]
            combine texture * constant DOUBLE
        }
        SetTexture [_Sphere] { combine previous + texture }
        SetTexture [_Eye] { combine previous - texture }
        SetTexture [_Obj] { combine previous * texture }
    }
}

Fallback "RenderFX/Skybox", 1
}
