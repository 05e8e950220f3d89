// expect: accepted
// Alpha-tested foliage: the Category carries the state every subshader inherits.
Shader "Nature/Foliage Cutout" {
    Properties {
        _Color ("Main Color", Color) = (1, 1, 1, 1)
        _MainTex ("Base (RGB) Trans (A)", 2D) = "white" { }
        _Cutoff ("Alpha cutoff", Range (0, 1)) = 0.5
        _Wind ("Wind (xyz dir, w strength)", Vector) = (1, 0, 0.5, 0.25)
    }

    Category {
        Tags { "Queue" = "AlphaTest" "IgnoreProjector" = "True" "RenderType" = "TransparentCutout" }
        Cull Off
        AlphaTest Greater [_Cutoff]
        Lighting On
        Material {
            Diffuse [_Color]
            Ambient [_Color]
        }
        BindChannels {
            Bind "vertex", vertex
            Bind "normal", normal
            Bind "texcoord", texcoord
            Bind "color", color
        }

        SubShader {
            LOD 200
            Tags { "Queue" = "Transparent" }
            Pass {
                Name "FORWARD"
                ColorMaterial AmbientAndDiffuse
                SetTexture [_MainTex] {
                    combine texture * primary DOUBLE, texture
                }
            }
            Pass {
                Name "ShadowCaster"
                Tags { "LightMode" = "ShadowCaster" }
                Fog { Mode Off }
                ZWrite On ZTest LEqual Cull Off
                Offset 1, 1
                Lighting Off
                SetTexture [_MainTex] { combine texture alpha, texture alpha }
            }
        }

        SubShader {
            LOD 100
            Pass {
                AlphaTest GEqual 0.75
                AlphaToMask On
                SetTexture [_MainTex] {
                    constantColor [_Color]
                    combine texture * constant, texture * constant
                }
            }
            Pass {
                AlphaTest Less [_Cutoff]
                ZWrite Off
                Blend SrcAlpha OneMinusSrcAlpha
                SetTexture [_MainTex] { combine texture * primary, texture }
            }
        }
    }

    Fallback "Transparent/Cutout/VertexLit", 2
}
