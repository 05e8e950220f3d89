// expect: accepted
// Refractive glass: the screen behind is copied by a GrabPass and distorted by a normal map.
Shader "FX/Glass/Stained BumpDistort" {
Properties {
    _BumpAmt  ("Distortion", range (0,128)) = 10
    _MainTex ("Tint Color (RGB)", 2D) = "white" {}
    _BumpMap ("Normalmap", 2D) = "bump" {}
}

Category {
    // Drawn after every opaque object, so the copy already holds them.
    Tags { "Queue"="Transparent" "RenderType"="Opaque" }

    SubShader {
        // Copies the screen into _GrabTexture.
        GrabPass {
            Name "BASE"
            Tags { "LightMode" = "Always" }
        }

        // A second copy under a name of its own, for the blur pass.
        GrabPass {
            "_RefractionTex"
            Name "refract"
            Tags { "LightMode" = "Always" }
            Tags { "LightMode" = "Vertex" "Extra" = "Kept" }
            "_RefractionTex2"
        }

        Pass {
            Name "BASE"
            Tags { "LightMode" = "Always" }
Program "vp" {
SubProgram "opengl " {
Bind "vertex" Vertex
Bind "texcoord" TexCoord0
Float 5 [_BumpAmt]
Vector 6 [_BumpMap_ST]
Vector 7 [_MainTex_ST]
"!!ARBvp1.0
PARAM c[8] = { { 0.5 }, state.matrix.mvp, program.local[5..7] };
TEMP R0;
TEMP R1;
DP4 R0.w, vertex.position, c[4];
DP4 R0.z, vertex.position, c[3];
DP4 R0.x, vertex.position, c[1];
DP4 R0.y, vertex.position, c[2];
MOV R1.w, R0;
MOV result.position, R0;
MAD result.texcoord[1].xy, vertex.texcoord[0], c[6], c[6].zwzw;
MAD result.texcoord[2].xy, vertex.texcoord[0], c[7], c[7].zwzw;
END
"
}
SubProgram "d3d9 " {
Bind "vertex" Vertex
Matrix 0 [glstate_matrix_mvp]
"vs_2_0
dcl_position0 v0
dp4 oPos.x, v0, c0
"
}
}
Program "fp" {
SubProgram "opengl " {
Float 0 [_BumpAmt]
Vector 1 [_GrabTexture_TexelSize]
SetTexture 0 [_BumpMap] 2D
SetTexture 1 [_GrabTexture] RECT
SetTexture 2 [_MainTex] 2D
"!!ARBfp1.0
OPTION ARB_precision_hint_fastest;
PARAM c[3] = { program.local[0..1], { 2, 1 } };
TEMP R0;
TEMP R1;
TEX R0.yw, fragment.texcoord[1], texture[0], 2D;
MAD R0.xy, R0.wyzw, c[2].x, -c[2].y;
MUL R0.xy, R0, c[0].x;
MUL R0.xy, R0, c[1];
MAD R0.xy, R0, fragment.texcoord[0].z, fragment.texcoord[0];
TXP R0, R0, texture[1], RECT;
TEX R1, fragment.texcoord[2], texture[2], 2D;
MUL result.color, R0, R1;
END
"
}
}
        }
    }

    // Without programs or screen copies: a plain tinted surface.
    SubShader {
        Blend DstColor Zero
        Pass {
            Name "BASE"
            SetTexture [_MainTex] { combine texture }
        }
    }
}

}
