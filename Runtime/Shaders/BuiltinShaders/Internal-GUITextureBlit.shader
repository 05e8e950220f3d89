// The immediate-mode GUI's opaque copy: the texture times the vertex colour written as it is, without blending, and
// cut to the GUI's text clip rectangle by testing the clip texture's alpha (see Internal-GUITextureClip), which is
// also what lands in the target's alpha. Over everything, both faces, unlit and unfogged.
Shader "Hidden/Internal-GUITextureBlit" {
    Properties {
        _MainTex ("Texture", 2D) = "white" { }
    }
    SubShader {
        Tags { "ForceSupported" = "True" }
        Lighting Off Cull Off ZTest Always ZWrite Off Fog { Mode Off }
        AlphaTest Greater 0.5
        Pass {
            BindChannels {
                Bind "vertex", vertex
                Bind "color", color
                Bind "texcoord", texcoord
            }
            SetTexture [_MainTex] { combine primary * texture }
            SetTexture [_GUIClipTexture] { combine previous, texture alpha }
        }
    }
}
