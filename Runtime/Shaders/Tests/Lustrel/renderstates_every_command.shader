// expect: accepted
// Every render-state command with every value word it takes, spread over passes so each starts from the defaults.
Shader "Test/Render States" {
    SubShader {
        Pass {
            Name "blend factors"
            Blend Zero One
            Blend DstColor SrcColor
            Blend OneMinusDstColor SrcAlpha
            Blend OneMinusSrcColor DstAlpha
            Blend OneMinusDstAlpha SrcAlphaSaturate
            Blend OneMinusSrcAlpha ConstantColor
            Blend ConstantAlpha OneMinusConstantColor
            Blend OneMinusConstantAlpha One, Zero SrcAlpha
            Blend Off
        }
        Pass {
            Name "blend ops"
            BlendOp Add
            BlendOp Sub
            BlendOp RevSub
            BlendOp Min, Max
            BlendOp Max, Add
        }
        Pass {
            Name "depth"
            ZTest Never ZTest Less ZTest Equal ZTest LEqual ZTest Greater
            ZTest NotEqual ZTest GEqual ZTest Always ZTest True ZTest Off ZTest False
            ZWrite On ZWrite Off ZWrite True ZWrite False
            Offset 0, -1
            Offset -.5, 2.25
        }
        Pass {
            Name "alpha"
            AlphaTest Never 0
            AlphaTest Less [_Cutoff]
            AlphaTest Equal 0.5
            AlphaTest LEqual 1.
            AlphaTest Greater .25
            AlphaTest NotEqual -0
            AlphaTest GEqual [_Cutoff]
            AlphaTest Always 1
            AlphaTest True 0.1
            AlphaTest Off
            AlphaTest False
            AlphaToMask On
            AlphaToMask Off
        }
        Pass {
            Name "cull and mask"
            Cull Front
            Cull Back
            Cull Off
            ColorMask R ColorMask G ColorMask B ColorMask A
            ColorMask RGB ColorMask rgba ColorMask 0 ColorMask RGBA0 ColorMask aabbggrr
        }
        Pass {
            Name "lighting"
            Lighting On
            Lighting Off
            SeparateSpecular On
            SeparateSpecular Off
            ColorMaterial Emission
            ColorMaterial AmbientAndDiffuse
            Color (1, 0, 0, 1)
            Color (0.5, 0.5, 0.5)
            Color [_Color]
            Color ([_R], [_G], [_B], [_A])
            Material { }
            Material {
                Ambient (0.2, 0.2, 0.2, 1)
                Diffuse (1, 1, 1)
                Specular [_SpecColor]
                Emission ([_EmR], 0, 0, 1)
                Shininess 0.5
                Shininess [_Shininess]
            }
        }
        Pass {
            Name "fog"
            Fog { }
            Fog { Mode Global }
            Fog { Mode Off }
            Fog { Mode Linear Range 1, 100 }
            Fog { Mode Exp Density 0.1 }
            Fog { Mode Exp2 Density [_FogDensity] Color [_FogColor] }
            Fog { Color (0.5, 0.5, 0.5, 1) Range [_FogStart], [_FogEnd] }
            Fog { Color (1, 1, 1) }
        }
        Pass {
            Name "tags lod and names"
            Tags { }
            Tags { LightMode = Always RenderType = Opaque }
            Tags { "LightMode" = "Vertex" "Queue" = "Geometry+1" "Queue" = "Geometry+2" }
            LOD 300.9
            Name "renamed"
            BindChannels { Bind "vertex", vertex }
            BindChannels {
                Bind "normal", normal
                Bind "color", color
                Bind "color", Color0
                Bind "texcoord", texcoord
                Bind "texcoord1", texcoord7
                Bind "tangent", texcoord3
                Bind "tangent", ATTR15
                Bind "anything", ATTR0
            }
        }
    }
}
