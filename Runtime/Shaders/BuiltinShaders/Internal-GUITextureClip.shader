// The immediate-mode GUI's blend material: the texture times the vertex colour, blended by alpha and cut to the
// GUI's text clip rectangle. The clip texture's coordinates come from the GUI-space position through the clip
// matrix, so its alpha is 1 inside the rectangle and 0 outside. Over everything, both faces, unlit and unfogged.
Shader "Hidden/Internal-GUITextureClip" {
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
            SetTexture [_MainTex] { combine primary * texture, primary * texture }
            SetTexture [_GUIClipTexture] { combine previous, previous * texture alpha }
        }
    }
}
