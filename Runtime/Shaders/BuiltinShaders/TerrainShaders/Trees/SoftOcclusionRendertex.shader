// The billboard image of a soft-occlusion tree, drawn by the imposter camera into the imposter texture: the tree
// unbent and unlit, texel times "_Color", so the far billboard shows the tree in its own colours (the billboard shader
// tints it per tree). Texels whose alpha times "_HalfOverCutoff" (0.5 over the tree's cutoff) is below 0.5 are cut
// out, leaving the texture's clear colour there; what is drawn is opaque.
Shader "Hidden/TerrainEngine/Soft Occlusion Rendertex" {
    Properties {
        _Color ("Main Color", Color) = (1, 1, 1, 1)
        _MainTex ("Base (RGB) Alpha (A)", 2D) = "white" { }
        _HalfOverCutoff ("0.5 / alpha cutoff", Float) = 1
    }
    SubShader {
        Tags { "Queue" = "AlphaTest" "RenderType" = "TreeOpaque" }
        Pass {
            Name "IMPOSTER"
            Cull Off
            Program "vp" {
                SubProgram "opengl " {
                    "!!GLSL
#ifdef VERTEX
uniform mat4 _TerrainEngineBendTree;
varying vec2 xlv_uv;
void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * (_TerrainEngineBendTree * gl_Vertex);
    xlv_uv = gl_MultiTexCoord0.xy;
}
#endif
#ifdef FRAGMENT
uniform sampler2D _MainTex;
uniform vec4 _Color;
uniform float _HalfOverCutoff;
varying vec2 xlv_uv;
void main()
{
    vec4 texel = texture2D(_MainTex, xlv_uv);
    if (texel.a * _HalfOverCutoff < 0.5)
        discard;
    gl_FragColor = vec4(texel.rgb * _Color.rgb, 1.0);
}
#endif
"
                }
            }
        }
    }
    // Without programs: the texel times "_Color", cut out at half alpha.
    SubShader {
        Tags { "Queue" = "AlphaTest" "RenderType" = "TreeOpaque" }
        Pass {
            Cull Off
            AlphaTest Greater 0.5
            SetTexture [_MainTex] { constantColor [_Color] combine texture * constant, texture }
        }
    }
}
