// Each further group of four splat layers of a terrain: the same weighted and lit blend as the first pass, added
// onto it (the material's queue follows the first pass's, one later per group), without writing depth.
Shader "Hidden/TerrainEngine/Splatmap/Lightmap-AddPass" {
    Properties {
        _Control ("Control (RGBA)", 2D) = "red" { }
        _Splat3 ("Layer 3 (A)", 2D) = "white" { }
        _Splat2 ("Layer 2 (B)", 2D) = "white" { }
        _Splat1 ("Layer 1 (G)", 2D) = "white" { }
        _Splat0 ("Layer 0 (R)", 2D) = "white" { }
        _MainTex ("BaseMap (RGB)", 2D) = "white" { }
        _Color ("Main Color", Color) = (1, 1, 1, 1)
    }
    SubShader {
        Tags { "SplatCount" = "4" "Queue" = "Geometry-100" "RenderType" = "Opaque" }
        LOD 100
        Pass {
            Name "FORWARD"
            Tags { "LightMode" = "ForwardBase" }
            ZWrite Off Blend One One
            Program "vp" {
                SubProgram "opengl " {
                    "!!GLSL
#ifdef VERTEX
uniform mat4 _Object2World;
uniform vec4 _Splat0_ST;
uniform vec4 _Splat1_ST;
uniform vec4 _Splat2_ST;
uniform vec4 _Splat3_ST;
uniform vec4 tavix_SHAr;
uniform vec4 tavix_SHAg;
uniform vec4 tavix_SHAb;
uniform vec4 tavix_SHBr;
uniform vec4 tavix_SHBg;
uniform vec4 tavix_SHBb;
uniform vec4 tavix_SHC;
varying vec2 xlv_control;
varying vec4 xlv_splat01;
varying vec4 xlv_splat23;
varying vec3 xlv_normal;
varying vec3 xlv_ambient;
void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    vec3 n = normalize((_Object2World * vec4(gl_Normal, 0.0)).xyz);
    vec4 n1 = vec4(n, 1.0);
    vec4 nn = n.xyzz * n.yzzx;
    vec3 light = vec3(dot(tavix_SHAr, n1), dot(tavix_SHAg, n1), dot(tavix_SHAb, n1));
    light += vec3(dot(tavix_SHBr, nn), dot(tavix_SHBg, nn), dot(tavix_SHBb, nn));
    light += tavix_SHC.rgb * (n.x * n.x - n.y * n.y);
    xlv_ambient = light;
    xlv_normal = n;
    vec2 uv = gl_MultiTexCoord0.xy;
    xlv_control = uv;
    xlv_splat01 = vec4(uv * _Splat0_ST.xy + _Splat0_ST.zw, uv * _Splat1_ST.xy + _Splat1_ST.zw);
    xlv_splat23 = vec4(uv * _Splat2_ST.xy + _Splat2_ST.zw, uv * _Splat3_ST.xy + _Splat3_ST.zw);
}
#endif
#ifdef FRAGMENT
uniform sampler2D _Control;
uniform sampler2D _Splat0;
uniform sampler2D _Splat1;
uniform sampler2D _Splat2;
uniform sampler2D _Splat3;
uniform vec4 _WorldSpaceLightPos0;
uniform vec4 _LightColor0;
varying vec2 xlv_control;
varying vec4 xlv_splat01;
varying vec4 xlv_splat23;
varying vec3 xlv_normal;
varying vec3 xlv_ambient;
void main()
{
    vec4 weights = texture2D(_Control, xlv_control);
    vec3 albedo = weights.r * texture2D(_Splat0, xlv_splat01.xy).rgb;
    albedo += weights.g * texture2D(_Splat1, xlv_splat01.zw).rgb;
    albedo += weights.b * texture2D(_Splat2, xlv_splat23.xy).rgb;
    albedo += weights.a * texture2D(_Splat3, xlv_splat23.zw).rgb;
    float lambert = max(dot(normalize(xlv_normal), _WorldSpaceLightPos0.xyz), 0.0);
    vec3 light = _LightColor0.rgb * (lambert * 2.0) + xlv_ambient;
    gl_FragColor = vec4(albedo * light, 0.0);
}
#endif
"
                }
            }
        }
    }
}
