// Detail meshes lit with the terrain normal and swayed by the wind, in two passes: the solid part (alpha from
// "_Cutoff" up) with depth, then the soft fringe below it blended over. Grass fades out towards the view distance.
Shader "Hidden/TerrainEngine/Details/WavingDoublePass" {
    Properties {
        _WavingTint ("Fade Color", Color) = (0.7, 0.6, 0.5, 0)
        _MainTex ("Base (RGB) Alpha (A)", 2D) = "white" { }
        _WaveAndDistance ("Wave and distance", Vector) = (12, 3.6, 1, 1)
        _Cutoff ("Cutoff", Float) = 0.5
    }
    SubShader {
        Tags { "Queue" = "Geometry+200" "IgnoreProjector" = "True" "RenderType" = "Grass" }
        LOD 200
        Pass {
            Name "FORWARD"
            Tags { "LightMode" = "ForwardBase" }
            Cull Off
            Program "vp" {
                SubProgram "opengl " {
                    "!!GLSL
#ifdef VERTEX
uniform vec4 _WaveAndDistance;
uniform vec4 _CameraPosition;
uniform vec4 _WavingTint;
uniform vec4 _CameraRight;
uniform vec4 _CameraUp;
uniform vec4 tavix_SHAr;
uniform vec4 tavix_SHAg;
uniform vec4 tavix_SHAb;
uniform vec4 _WorldSpaceLightPos0;
uniform vec4 _LightColor0;
varying vec2 xlv_uv;
varying vec4 xlv_color;
void main()
{
    vec4 pos = gl_Vertex;
    // Sway along x and z by a wave running over the field; the vertex alpha weights it (0 at the foot).
    float wave = sin(pos.x * 0.11 + pos.z * 0.07 + _WaveAndDistance.x * 40.0 * (1.0 + _WaveAndDistance.y));
    float sway = wave * _WaveAndDistance.z * 0.05 * gl_Color.a;
    pos.xz += sway * vec2(1.0, 0.6);
    gl_Position = gl_ModelViewProjectionMatrix * pos;
    // Swaying blades take on the waving tint; grass fades out towards the view distance.
    vec3 tint = mix(vec3(1.0), _WavingTint.rgb * 2.0, abs(wave) * min(_WaveAndDistance.z, 1.0) * 0.2 * gl_Color.a);
    vec3 offset = pos.xyz - _CameraPosition.xyz;
    float fade = clamp(2.0 * (_WaveAndDistance.w - dot(offset, offset)) * _CameraPosition.w, 0.0, 1.0);
    vec4 n = vec4(normalize(gl_Normal), 1.0);
    vec3 ambient = vec3(dot(tavix_SHAr, n), dot(tavix_SHAg, n), dot(tavix_SHAb, n));
    float lambert = max(dot(n.xyz, _WorldSpaceLightPos0.xyz), 0.0);
    xlv_color = vec4(gl_Color.rgb * tint * (_LightColor0.rgb * (lambert * 2.0) + ambient), fade);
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
    float alpha = texel.a * xlv_color.a;
    if (alpha < _Cutoff)
        discard;
    gl_FragColor = vec4(texel.rgb * xlv_color.rgb, alpha);
}
#endif
"
                }
            }
        }
        Pass {
            Name "FRINGE"
            Tags { "LightMode" = "ForwardBase" }
            Cull Off ZWrite Off
            Blend SrcAlpha OneMinusSrcAlpha
            Program "vp" {
                SubProgram "opengl " {
                    "!!GLSL
#ifdef VERTEX
uniform vec4 _WaveAndDistance;
uniform vec4 _CameraPosition;
uniform vec4 _WavingTint;
uniform vec4 _CameraRight;
uniform vec4 _CameraUp;
uniform vec4 tavix_SHAr;
uniform vec4 tavix_SHAg;
uniform vec4 tavix_SHAb;
uniform vec4 _WorldSpaceLightPos0;
uniform vec4 _LightColor0;
varying vec2 xlv_uv;
varying vec4 xlv_color;
void main()
{
    vec4 pos = gl_Vertex;
    // Sway along x and z by a wave running over the field; the vertex alpha weights it (0 at the foot).
    float wave = sin(pos.x * 0.11 + pos.z * 0.07 + _WaveAndDistance.x * 40.0 * (1.0 + _WaveAndDistance.y));
    float sway = wave * _WaveAndDistance.z * 0.05 * gl_Color.a;
    pos.xz += sway * vec2(1.0, 0.6);
    gl_Position = gl_ModelViewProjectionMatrix * pos;
    // Swaying blades take on the waving tint; grass fades out towards the view distance.
    vec3 tint = mix(vec3(1.0), _WavingTint.rgb * 2.0, abs(wave) * min(_WaveAndDistance.z, 1.0) * 0.2 * gl_Color.a);
    vec3 offset = pos.xyz - _CameraPosition.xyz;
    float fade = clamp(2.0 * (_WaveAndDistance.w - dot(offset, offset)) * _CameraPosition.w, 0.0, 1.0);
    vec4 n = vec4(normalize(gl_Normal), 1.0);
    vec3 ambient = vec3(dot(tavix_SHAr, n), dot(tavix_SHAg, n), dot(tavix_SHAb, n));
    float lambert = max(dot(n.xyz, _WorldSpaceLightPos0.xyz), 0.0);
    xlv_color = vec4(gl_Color.rgb * tint * (_LightColor0.rgb * (lambert * 2.0) + ambient), fade);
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
    float alpha = texel.a * xlv_color.a;
    if (alpha >= _Cutoff || alpha <= 0.0)
        discard;
    gl_FragColor = vec4(texel.rgb * xlv_color.rgb, alpha);
}
#endif
"
                }
            }
        }
    }
}
