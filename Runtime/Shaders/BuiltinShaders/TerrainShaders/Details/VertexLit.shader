// Detail meshes lit with their own normals: the atlas texel times the vertex colour (the prototype's colour tinted
// per instance), lit by the main directional light twice its Lambert term plus the ambient light, cut out below
// "_Cutoff". They do not wave.
Shader "Hidden/TerrainEngine/Details/Vertexlit" {
    Properties {
        _MainTex ("Main Texture", 2D) = "white" { }
        _Cutoff ("Alpha cutoff", Range(0, 1)) = 0.5
    }
    SubShader {
        Tags { "Queue" = "Geometry+200" "RenderType" = "Opaque" }
        LOD 200
        Pass {
            Name "FORWARD"
            Tags { "LightMode" = "ForwardBase" }
            Cull Off
            Program "vp" {
                SubProgram "opengl " {
                    "!!GLSL
#ifdef VERTEX
uniform mat4 _Object2World;
uniform vec4 tavix_SHAr;
uniform vec4 tavix_SHAg;
uniform vec4 tavix_SHAb;
uniform vec4 _WorldSpaceLightPos0;
uniform vec4 _LightColor0;
varying vec2 xlv_uv;
varying vec4 xlv_color;
void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    vec4 n = vec4(normalize((_Object2World * vec4(gl_Normal, 0.0)).xyz), 1.0);
    vec3 ambient = vec3(dot(tavix_SHAr, n), dot(tavix_SHAg, n), dot(tavix_SHAb, n));
    float lambert = max(dot(n.xyz, _WorldSpaceLightPos0.xyz), 0.0);
    xlv_color = vec4(gl_Color.rgb * (_LightColor0.rgb * (lambert * 2.0) + ambient), 1.0);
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
    gl_FragColor = vec4(texel.rgb * xlv_color.rgb, texel.a);
}
#endif
"
                }
            }
        }
    }
}
