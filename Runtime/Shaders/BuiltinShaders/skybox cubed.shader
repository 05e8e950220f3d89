// The cube-mapped sky: one pass over the whole cube, sampling "_Tex" by the direction texture coordinate the skybox
// gives every vertex, tinted by twice "_Tint", so the default grey shows the cube map as it is. It lies behind
// everything: in the background queue, depth-tested but never written, seen from inside, unlit and unfogged.
Shader "RenderFX/Skybox Cubed" {
    Properties {
        _Tint ("Tint Color", Color) = (0.5, 0.5, 0.5, 0.5)
        _Tex ("Cubemap", Cube) = "white" { }
    }
    SubShader {
        Tags { "Queue" = "Background" "RenderType" = "Background" }
        Cull Off ZWrite Off Fog { Mode Off } Lighting Off
        Color [_Tint]
        Pass {
            SetTexture [_Tex] { combine texture * primary DOUBLE, texture * primary }
        }
    }
}
