// expect: accepted
// Additive particles: blending, masking and fog come from the Category; the subshaders only add texture stages.
Shader "Particles/Additive" {
Properties {
    _TintColor ("Tint Color", Color) = (0.5,0.5,0.5,0.5)
    _MainTex ("Particle Texture", 2D) = "white" {}
    _InvFade ("Soft Particles Factor", Range(0.01,3.0)) = 1.0
}

Category {
    Tags { "Queue"="Transparent" "IgnoreProjector"="True" "RenderType"="Transparent" }
    Blend SrcAlpha One
    AlphaTest Greater .01
    ColorMask RGB
    Cull Off Lighting Off ZWrite Off Fog { Color (0,0,0,0) }
    BindChannels {
        Bind "Color", color
        Bind "Vertex", vertex
        Bind "TexCoord", texcoord
    }

    // ---- Dual texture cards
    SubShader {
        Pass {
            SetTexture [_MainTex] {
                constantColor [_TintColor]
                combine constant * primary
            }
            SetTexture [_MainTex] {
                combine texture * previous DOUBLE
            }
        }
    }

    // ---- Single texture cards (does not do color tint)
    SubShader {
        Pass {
            SetTexture [_MainTex] {
                combine texture * primary
            }
        }
    }

    // ---- Premultiplied variant kept for the editor's preview
    SubShader {
        Tags { "Queue"="Overlay" "PreviewType"="Plane" }
        Blend One OneMinusSrcAlpha
        Pass {
            ColorMask RGBA
            SetTexture [_MainTex] {
                constantColor (0.5, 0.5, 0.5, 1)
                combine texture * constant QUAD, texture alpha * primary alpha
            }
        }
    }
}
Fallback Off
}
