// expect: accepted
// Lightmapped surface with a fragment program but no vertex program in the first pass; fixed-function vertex
// processing feeds it through BindChannels.
Shader "Legacy/Lightmapped/Bumped" {
    Properties {
        _Color ("Main Color", Color) = (1, 1, 1, 1)
        _MainTex ("Base (RGB)", 2D) = "white" { }
        _LightMap ("Lightmap (RGB)", 2D) = "lightmap" { LightmapMode }
        _BumpMap ("Normalmap", 2D) = "bump" { }
    }
    SubShader {
        LOD 300
        Tags { "RenderType" = "Opaque" }
        Pass {
            Name "BASE"
            Tags { "LightMode" = "Always" }
            BindChannels {
                Bind "Vertex", vertex
                Bind "normal", normal
                Bind "texcoord1", texcoord0 // lightmap uses 2nd uv
                Bind "texcoord", texcoord1 // main uses 1st uv
            }
            Program "fp" {
                SubProgram "opengl " {
                    Vector 0 [_Color]
                    SetTexture 0 [_LightMap] 2D
                    SetTexture 1 [_MainTex] 2D
                    Keywords { "LIGHTMAP_ON" }
                    "!!ARBfp1.0
# 3 ALU, 2 TEX
PARAM c[1] = { program.local[0] };
TEMP R0;
TEMP R1;
TEX R0, fragment.texcoord[0], texture[0], 2D;
TEX R1, fragment.texcoord[1], texture[1], 2D;
MUL R0, R0, R1;
MUL result.color, R0, c[0];
END
"
                }
                SubProgram {
                    Keywords { "LIGHTMAP_OFF" }
                    SetTexture [_MainTex] 2D
                    "!!ARBfp1.0
TEX result.color, fragment.texcoord[1], texture[0], 2D;
END
"
                }
            }
        }
        Pass {
            Name "ADD"
            Tags { "LightMode" = "Pixel" }
            Blend One One
            Fog { Color (0, 0, 0, 0) }
            Program "vp" {
                SubProgram "opengl " {
                    Keywords { "POINT" "SPOT" "DIRECTIONAL" "POINT_COOKIE" "DIRECTIONAL_COOKIE" }
                    Bind "vertex" Vertex
                    Bind "normal" Normal
                    Bind "texcoord" TexCoord
                    Bind "color" Color
                    Bind "tangent" ATTR14
                    Bind "texcoord1" TexCoord1
                    Matrix 0 [_Object2World] 4
                    Matrix 4 [_LightMatrix0] 3
                    "!!ARBvp1.0
DP4 result.position.x, vertex.position, state.matrix.mvp.row[0];
END
"
                }
            }
            SetTexture [_MainTex] { combine texture * previous }
        }
    }
    FallBack "Lightmapped/VertexLit"
}
