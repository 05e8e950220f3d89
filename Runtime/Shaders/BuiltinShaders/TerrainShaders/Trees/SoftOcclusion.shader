// Terrain trees drawn as meshes near the camera. The tree renderer hands each tree its scale ("_Scale"), the wind's
// bend ("_TerrainEngineBendTree", a rotation about the tree's foot) and, over the cross-fade band, a squash towards
// the plane through the tree that faces the camera ("_SquashPlaneNormal": the plane's normal and offset;
// "_SquashAmount": 1 leaves the tree whole, near 0 flattens it). Lit by the terrain's four tree lights (direction
// towards each light, colour times intensity) and the ambient light; the vertex colour's alpha is how open a vertex
// is to those lights, so the inside of a crown stays darker. Cut out below "_Cutoff". Billboard images of the tree
// are drawn with the shader its "BillboardShader" tag names.
Shader "Nature/Soft Occlusion" {
    Properties {
        _Color ("Main Color", Color) = (1, 1, 1, 1)
        _MainTex ("Base (RGB) Alpha (A)", 2D) = "white" { }
        _Cutoff ("Alpha cutoff", Range(0, 1)) = 0.5
    }
    SubShader {
        Tags { "Queue" = "AlphaTest" "RenderType" = "TreeOpaque" "BillboardShader" = "Hidden/TerrainEngine/Soft Occlusion Rendertex" }
        Pass {
            Name "FORWARD"
            Cull Off
            Program "vp" {
                SubProgram "opengl " {
                    "!!GLSL
#ifdef VERTEX
uniform mat4 _Object2World;
uniform mat4 _TerrainEngineBendTree;
uniform vec4 _Scale;
uniform vec4 _SquashPlaneNormal;
uniform float _SquashAmount;
uniform vec4 _Color;
uniform vec4 _TerrainTreeLightDirections0;
uniform vec4 _TerrainTreeLightDirections1;
uniform vec4 _TerrainTreeLightDirections2;
uniform vec4 _TerrainTreeLightDirections3;
uniform vec4 _TerrainTreeLightColors0;
uniform vec4 _TerrainTreeLightColors1;
uniform vec4 _TerrainTreeLightColors2;
uniform vec4 _TerrainTreeLightColors3;
varying vec2 xlv_uv;
varying vec4 xlv_color;
void main()
{
    vec4 pos = vec4(gl_Vertex.xyz * _Scale.xyz, 1.0);
    pos = _TerrainEngineBendTree * pos;
    float side = dot(pos.xyz, _SquashPlaneNormal.xyz) + _SquashPlaneNormal.w;
    pos.xyz = mix(pos.xyz - side * _SquashPlaneNormal.xyz, pos.xyz, _SquashAmount);
    gl_Position = gl_ModelViewProjectionMatrix * pos;
    vec3 n = normalize((_Object2World * (_TerrainEngineBendTree * vec4(gl_Normal, 0.0))).xyz);
    vec3 light = _TerrainTreeLightColors0.rgb * max(dot(n, _TerrainTreeLightDirections0.xyz), 0.0) +
                 _TerrainTreeLightColors1.rgb * max(dot(n, _TerrainTreeLightDirections1.xyz), 0.0) +
                 _TerrainTreeLightColors2.rgb * max(dot(n, _TerrainTreeLightDirections2.xyz), 0.0) +
                 _TerrainTreeLightColors3.rgb * max(dot(n, _TerrainTreeLightDirections3.xyz), 0.0);
    xlv_color = vec4(_Color.rgb * gl_Color.rgb * (gl_LightModel.ambient.rgb + light * gl_Color.a), _Color.a);
    xlv_uv = gl_MultiTexCoord0.xy;
}
#endif
#ifdef FRAGMENT
uniform sampler2D _MainTex;
uniform float _Cutoff;
varying vec2 xlv_uv;
varying vec4 xlv_color;
void main()
{
    vec4 texel = texture2D(_MainTex, xlv_uv);
    if (texel.a < _Cutoff)
        discard;
    gl_FragColor = vec4(texel.rgb * xlv_color.rgb, 1.0);
}
#endif
"
                }
            }
        }
    }
    // Without programs (a batch-mode player, a card without GLSL): vertex-lit and cut out, unbent, so a tree still
    // loads, draws and keeps its billboard shader.
    SubShader {
        Tags { "Queue" = "AlphaTest" "RenderType" = "TreeOpaque" "BillboardShader" = "Hidden/TerrainEngine/Soft Occlusion Rendertex" }
        Pass {
            Cull Off
            AlphaTest Greater [_Cutoff]
            Material { Diffuse [_Color] Ambient [_Color] }
            Lighting On
            SetTexture [_MainTex] { combine texture * primary DOUBLE, texture }
        }
    }
}
