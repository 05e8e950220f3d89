// expect: accepted
// A toon outline: borrows the base passes of another shader and adds an inflated back-face pass.
Shader "Toon/Lighted Outline" {
    Properties {
        _Color ("Main Color", Color) = (0.5, 0.5, 0.5, 1)
        _OutlineColor ("Outline Color", Color) = (0, 0, 0, 1)
        _Outline ("Outline width", Range (.002, 0.03)) = .005
        _MainTex ("Base (RGB)", 2D) = "white" { }
        _Ramp ("Toon Ramp (RGB)", 2D) = "gray" { }
    }

    SubShader {
        Tags { "RenderType"="Opaque" }
        UsePass "Toon/Lighted/FORWARD"
        UsePass "Toon/Basic Outline/OUTLINE"
        Pass {
            Name "OUTLINE"
            Tags { "LightMode" = "Always" }
            Cull Front
            ZWrite On
            ColorMask RGB
            Blend SrcAlpha OneMinusSrcAlpha
            Offset 15, 15
            Program "vp" {
                SubProgram "opengl " {
                    Bind "vertex" Vertex
                    Bind "normal" Normal
                    Float 5 [_Outline]
                    Vector 6 [_OutlineColor]
                    "!!ARBvp1.0
PARAM c[7] = { state.matrix.mvp, state.matrix.projection, program.local[5..6] };
TEMP R0;
DP4 R0.x, vertex.position, c[1];
MOV result.color, c[6];
END
"
                }
            }
            SetTexture [_MainTex] { combine primary }
        }
        UsePass "VertexLit/SHADOWCASTER"
        UsePass "VertexLit/SHADOWCOLLECTOR"
    }

    SubShader {
        Tags { "RenderType"="Opaque" }
        UsePass "Toon/Lighted/FORWARD"
        Pass {
            Name "OUTLINE"
            Tags { "LightMode" = "Always" }
            Cull Front
            ZWrite On
            Material { Diffuse [_OutlineColor] Ambient [_OutlineColor] }
            Lighting On
            ColorMaterial AmbientAndDiffuse
        }
    }

    Fallback "Toon/Lighted"
}
