// Lens flares: each sprite is its atlas image times its vertex colour, added to everything drawn before it, over
// everything (the flare is a reflection in the lens, not a thing in the scene). Never depth-written, both faces,
// unlit and unfogged (the flare manager dims fogged flares itself).
Shader "Hidden/Internal-Flare" {
    SubShader {
        Tags { "RenderType" = "Overlay" }
        ZWrite Off ZTest Always Cull Off Lighting Off Fog { Mode Off }
        Blend One One
        BindChannels {
            Bind "Vertex", vertex
            Bind "Color", color
            Bind "TexCoord", texcoord
        }
        Pass {
            SetTexture [_FlareTexture] { combine texture * primary, texture * primary }
        }
    }
}
