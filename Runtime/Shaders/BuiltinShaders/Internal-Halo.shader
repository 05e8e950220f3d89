// Halos: each vertex carries the halo's colour, faded near the camera; the render settings' falloff texture shapes the
// glow from the centre (0.5, 0.5) to the rim, its alpha weighting the colour. Added to what lies behind, never
// depth-written, both faces, unlit and unfogged.
Shader "Hidden/Internal-Halo" {
    SubShader {
        Tags { "RenderType" = "Overlay" }
        Lighting Off Cull Off ZWrite Off Fog { Mode Off }
        Blend One One
        BindChannels {
            Bind "Vertex", vertex
            Bind "Color", color
            Bind "TexCoord", texcoord
        }
        Pass {
            SetTexture [_HaloFalloff] { combine primary * texture alpha }
        }
    }
}
