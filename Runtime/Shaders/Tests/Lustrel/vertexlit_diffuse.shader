// expect: accepted
// A vertex-lit diffuse surface: one fixed-function pass per light path, a cheaper subshader for old cards.
Shader "Legacy/VertexLit Diffuse" {
    Properties {
        _Color ("Main Color", Color) = (1, 1, 1, 1)
        _SpecColor ("Spec Color", Color) = (1, 1, 1, 1)
        _Emission ("Emissive Color", Color) = (0, 0, 0, 0)
        _Shininess ("Shininess", Range (0.01, 1)) = 0.7
        _MainTex ("Base (RGB)", 2D) = "white" { }
    }

    SubShader {
        Tags { "RenderType" = "Opaque" }
        LOD 100

        // Vertex lights, no lightmap.
        Pass {
            Name "BASE"
            Tags { "LightMode" = "Vertex" }
            Material {
                Diffuse [_Color]
                Ambient [_Color]
                Shininess [_Shininess]
                Specular [_SpecColor]
                Emission [_Emission]
            }
            Lighting On
            SeparateSpecular On
            SetTexture [_MainTex] {
                constantColor [_Color]
                Combine texture * primary DOUBLE, texture * constant
            }
        }

        // Lightmapped, encoded as LDR.
        Pass {
            Tags { "LightMode" = "VertexLM" }
            BindChannels {
                Bind "Vertex", vertex
                Bind "normal", normal
                Bind "texcoord1", texcoord0
                Bind "texcoord", texcoord1
            }
            SetTexture [tavix_Lightmap] {
                matrix [tavix_LightmapMatrix]
                constantColor [_Color]
                combine texture * constant
            }
            SetTexture [_MainTex] {
                combine texture * previous DOUBLE, texture * primary
            }
        }

        // Lightmapped, encoded as RGBM.
        Pass {
            Tags { "LightMode" = "VertexLMRGBM" }
            BindChannels {
                Bind "Vertex", vertex
                Bind "normal", normal
                Bind "texcoord1", texcoord0
                Bind "texcoord1", texcoord1
                Bind "texcoord", texcoord2
            }
            SetTexture [tavix_Lightmap] {
                matrix [tavix_LightmapMatrix]
                combine texture * texture alpha DOUBLE
            }
            SetTexture [tavix_Lightmap] {
                constantColor [_Color]
                combine previous * constant
            }
            SetTexture [_MainTex] {
                combine texture * previous QUAD, texture * primary
            }
        }
    }

    // Cards with a single texture unit: lighting only, then the texture in a second pass.
    SubShader {
        Tags { "RenderType" = "Opaque" }
        LOD 80
        Pass {
            Name "LIGHT"
            Material {
                Diffuse [_Color]
                Ambient [_Color]
            }
            Lighting On
        }
        Pass {
            Blend DstColor Zero
            Lighting Off
            ZWrite Off
            ZTest LEqual
            SetTexture [_MainTex] { combine texture }
        }
    }

    Fallback "VertexLit"
}
