// Screen-space GUI textures: the texture times the vertex colour, doubled, so that the default grey colour (0.5) shows
// the texture unchanged. Drawn over everything, both faces, blended by alpha, unlit and unfogged.
Shader "Hidden/Internal-GUITexture" {
    Properties {
        _MainTex ("Texture", 2D) = "white" { }
    }
    SubShader {
        Tags { "ForceSupported" = "True" }
        Lighting Off Cull Off ZTest Always ZWrite Off Fog { Mode Off }
        Blend SrcAlpha OneMinusSrcAlpha
        Pass {
            BindChannels {
                Bind "vertex", vertex
                Bind "color", color
                Bind "texcoord", texcoord
            }
            SetTexture [_MainTex] { combine primary * texture double, primary * texture double }
        }
    }
}
