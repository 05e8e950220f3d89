// Glowing particles added to what lies behind them, weighted by their alpha: the texture times the particle's vertex
// colour times the tint. Both faces, unlit, unfogged (fog would brighten them), and without depth writes.
Shader "Particles/Additive" {
    Properties {
        _TintColor ("Tint Color", Color) = (1, 1, 1, 1)
        _MainTex ("Particle Texture", 2D) = "white" { }
    }
    SubShader {
        Tags { "Queue" = "Transparent" "IgnoreProjector" = "True" "RenderType" = "Transparent" }
        Lighting Off Cull Off ZWrite Off Fog { Mode Off }
        Blend SrcAlpha One
        BindChannels {
            Bind "Vertex", vertex
            Bind "Color", color
            Bind "TexCoord", texcoord
        }
        Pass {
            SetTexture [_MainTex] { combine texture * primary }
            SetTexture [_MainTex] { constantColor [_TintColor] combine previous * constant }
        }
    }
}
