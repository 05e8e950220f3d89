// The immediate-mode GUI's text: glyph coverage comes in the font texture's alpha, the text colour in "_Color", and
// the clip texture (see Internal-GUITextureClip) cuts the glyphs to the GUI's text clip rectangle. Over everything,
// both faces, blended by coverage, unlit and unfogged.
Shader "Hidden/Internal-GUITextureClipText" {
    Properties {
        _MainTex ("Font Texture", 2D) = "white" { }
        _Color ("Text Color", Color) = (1, 1, 1, 1)
    }
    SubShader {
        Tags { "ForceSupported" = "True" }
        Lighting Off Cull Off ZTest Always ZWrite Off Fog { Mode Off }
        Blend SrcAlpha OneMinusSrcAlpha
        Pass {
            Color [_Color]
            SetTexture [_MainTex] { combine primary, texture alpha * primary }
            SetTexture [_GUIClipTexture] { combine previous, previous * texture alpha }
        }
    }
}
