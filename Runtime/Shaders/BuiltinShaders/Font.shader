// The font material's shader: glyph coverage comes in the texture's alpha, the text colour in "_Color". Text draws
// over everything, both faces, blended by coverage, unlit and unfogged.
Shader "GUI/Font" {
    Properties {
        _MainTex ("Font Texture", 2D) = "white" { }
        _Color ("Text Color", Color) = (1, 1, 1, 1)
    }
    SubShader {
        Tags { "Queue" = "Transparent" "IgnoreProjector" = "True" "RenderType" = "Transparent" }
        Lighting Off Cull Off ZTest Always ZWrite Off Fog { Mode Off }
        Blend SrcAlpha OneMinusSrcAlpha
        Pass {
            Color [_Color]
            SetTexture [_MainTex] { combine primary, texture alpha * primary }
        }
    }
}
