// The default diffuse shader: the base texture tinted by the main colour, lit by diffuse (Lambert) light.
//
// Forward cameras draw the first subshader: the base pass lights the surface by the main directional light per
// pixel, by ambient and the lights folded into the spherical-harmonics vectors, and (with VERTEXLIGHT_ON) by up to
// four point lights per vertex; each further per-pixel light adds itself in one additive pass, whose program
// variant follows the light's kind and cookie. Lights count twice their colour, as the engine hands them over; the
// ambient light counts once.
//
// Shadow maps draw the caster pass: depth only, pushed away by the light's bias; into a point light's cube map it
// writes the distance from the light over the light's range, packed into the four colour bytes. The collector pass
// turns a directional light's map into screen-space shadows: red is how much of the light reaches the pixel, green
// and blue its depth over the far distance. Receivers read the collected shadows (SHADOWS_SCREEN: the base pass's
// directional light, an additive directional light) or the map itself (SHADOWS_DEPTH for spot lights, four taps
// when soft; SHADOWS_CUBE for point lights).
//
// Lightmapped objects (LIGHTMAP_ON) take their baked light from the lightmap instead of the spherical harmonics:
// RGBM texels, decoded as colour times eight times alpha; in dual mode the near map fades into the far one by
// "tavix_LightmapFade" at the view distance, and in directional mode the second map holds the baked light's main
// direction (as colour * 2 - 1), whose Lambert term scales the first. The main light adds nothing to them: a baked
// light is in the map already, and a realtime-only light lights them in an additive pass.
//
// Deferred cameras draw the base pass, which writes the world normal (as n * 0.5 + 0.5) into the normals buffer, and
// after the engine has gathered the lights there, the final pass: the albedo times the light buffer (2 to the minus
// light in low dynamic range, the light itself with HDR_LIGHT_PREPASS_ON) plus ambient and probe light from the
// spherical harmonics, or the lightmap's baked light as in the forward base pass.
//
// Vertex-lit cameras, and devices without GLSL (whose forward subshader is dropped), draw the second subshader with
// the fixed-function lights. The device gets half the ambient colour, so doubling keeps both paths equally bright.
Shader "Diffuse" {
    Properties {
        _Color ("Main Color", Color) = (1, 1, 1, 1)
        _MainTex ("Base (RGB)", 2D) = "white" { }
    }
    SubShader {
        Tags { "RenderType" = "Opaque" }
        LOD 100
        Pass {
            Name "FORWARD"
            Tags { "LightMode" = "ForwardBase" }
            Program "vp" {
                SubProgram "opengl " {
                    "!!GLSL
#ifdef VERTEX
uniform mat4 _Object2World;
uniform vec4 _MainTex_ST;
uniform vec4 tavix_SHAr;
uniform vec4 tavix_SHAg;
uniform vec4 tavix_SHAb;
uniform vec4 tavix_SHBr;
uniform vec4 tavix_SHBg;
uniform vec4 tavix_SHBb;
uniform vec4 tavix_SHC;
#ifdef VERTEXLIGHT_ON
uniform vec4 tavix_4LightPosX0;
uniform vec4 tavix_4LightPosY0;
uniform vec4 tavix_4LightPosZ0;
uniform vec4 tavix_4LightAtten0;
uniform vec4 tavix_LightColor0;
uniform vec4 tavix_LightColor1;
uniform vec4 tavix_LightColor2;
uniform vec4 tavix_LightColor3;
#endif
varying vec2 xlv_uv;
varying vec3 xlv_normal;
varying vec3 xlv_vertexLight;
#ifdef SHADOWS_SCREEN
varying vec4 xlv_screen;
#endif
void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
#ifdef SHADOWS_SCREEN
    xlv_screen = vec4((gl_Position.xy + gl_Position.w) * 0.5, 0.0, gl_Position.w);
#endif
    vec3 n = normalize((_Object2World * vec4(gl_Normal, 0.0)).xyz);
    vec4 n1 = vec4(n, 1.0);
    vec4 nn = n.xyzz * n.yzzx;
    vec3 light = vec3(dot(tavix_SHAr, n1), dot(tavix_SHAg, n1), dot(tavix_SHAb, n1));
    light += vec3(dot(tavix_SHBr, nn), dot(tavix_SHBg, nn), dot(tavix_SHBb, nn));
    light += tavix_SHC.rgb * (n.x * n.x - n.y * n.y);
#ifdef VERTEXLIGHT_ON
    vec3 worldPos = (_Object2World * gl_Vertex).xyz;
    vec4 toX = tavix_4LightPosX0 - worldPos.x;
    vec4 toY = tavix_4LightPosY0 - worldPos.y;
    vec4 toZ = tavix_4LightPosZ0 - worldPos.z;
    vec4 lengthSq = max(toX * toX + toY * toY + toZ * toZ, 0.000001);
    vec4 ndotl = max((toX * n.x + toY * n.y + toZ * n.z) * inversesqrt(lengthSq), 0.0);
    vec4 diffuse = ndotl / (1.0 + lengthSq * tavix_4LightAtten0);
    light += tavix_LightColor0.rgb * diffuse.x + tavix_LightColor1.rgb * diffuse.y;
    light += tavix_LightColor2.rgb * diffuse.z + tavix_LightColor3.rgb * diffuse.w;
#endif
    xlv_vertexLight = light;
    xlv_normal = n;
    xlv_uv = gl_MultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
}
#endif
#ifdef FRAGMENT
uniform sampler2D _MainTex;
uniform vec4 _Color;
uniform vec4 _WorldSpaceLightPos0;
uniform vec4 _LightColor0;
varying vec2 xlv_uv;
varying vec3 xlv_normal;
varying vec3 xlv_vertexLight;
#ifdef SHADOWS_SCREEN
uniform sampler2D _ShadowMapTexture;
varying vec4 xlv_screen;
#endif
void main()
{
    vec4 albedo = texture2D(_MainTex, xlv_uv) * _Color;
    float lambert = max(dot(normalize(xlv_normal), _WorldSpaceLightPos0.xyz), 0.0);
    float shadow = 1.0;
#ifdef SHADOWS_SCREEN
    shadow = texture2DProj(_ShadowMapTexture, xlv_screen).r;
#endif
    vec3 light = _LightColor0.rgb * (lambert * shadow * 2.0) + xlv_vertexLight;
    gl_FragColor = vec4(albedo.rgb * light, albedo.a);
}
#endif
"
                }
                SubProgram "opengl " {
                    Keywords { "VERTEXLIGHT_ON" }
                    "!!GLSL
#define VERTEXLIGHT_ON
#ifdef VERTEX
uniform mat4 _Object2World;
uniform vec4 _MainTex_ST;
uniform vec4 tavix_SHAr;
uniform vec4 tavix_SHAg;
uniform vec4 tavix_SHAb;
uniform vec4 tavix_SHBr;
uniform vec4 tavix_SHBg;
uniform vec4 tavix_SHBb;
uniform vec4 tavix_SHC;
#ifdef VERTEXLIGHT_ON
uniform vec4 tavix_4LightPosX0;
uniform vec4 tavix_4LightPosY0;
uniform vec4 tavix_4LightPosZ0;
uniform vec4 tavix_4LightAtten0;
uniform vec4 tavix_LightColor0;
uniform vec4 tavix_LightColor1;
uniform vec4 tavix_LightColor2;
uniform vec4 tavix_LightColor3;
#endif
varying vec2 xlv_uv;
varying vec3 xlv_normal;
varying vec3 xlv_vertexLight;
#ifdef SHADOWS_SCREEN
varying vec4 xlv_screen;
#endif
void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
#ifdef SHADOWS_SCREEN
    xlv_screen = vec4((gl_Position.xy + gl_Position.w) * 0.5, 0.0, gl_Position.w);
#endif
    vec3 n = normalize((_Object2World * vec4(gl_Normal, 0.0)).xyz);
    vec4 n1 = vec4(n, 1.0);
    vec4 nn = n.xyzz * n.yzzx;
    vec3 light = vec3(dot(tavix_SHAr, n1), dot(tavix_SHAg, n1), dot(tavix_SHAb, n1));
    light += vec3(dot(tavix_SHBr, nn), dot(tavix_SHBg, nn), dot(tavix_SHBb, nn));
    light += tavix_SHC.rgb * (n.x * n.x - n.y * n.y);
#ifdef VERTEXLIGHT_ON
    vec3 worldPos = (_Object2World * gl_Vertex).xyz;
    vec4 toX = tavix_4LightPosX0 - worldPos.x;
    vec4 toY = tavix_4LightPosY0 - worldPos.y;
    vec4 toZ = tavix_4LightPosZ0 - worldPos.z;
    vec4 lengthSq = max(toX * toX + toY * toY + toZ * toZ, 0.000001);
    vec4 ndotl = max((toX * n.x + toY * n.y + toZ * n.z) * inversesqrt(lengthSq), 0.0);
    vec4 diffuse = ndotl / (1.0 + lengthSq * tavix_4LightAtten0);
    light += tavix_LightColor0.rgb * diffuse.x + tavix_LightColor1.rgb * diffuse.y;
    light += tavix_LightColor2.rgb * diffuse.z + tavix_LightColor3.rgb * diffuse.w;
#endif
    xlv_vertexLight = light;
    xlv_normal = n;
    xlv_uv = gl_MultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
}
#endif
#ifdef FRAGMENT
uniform sampler2D _MainTex;
uniform vec4 _Color;
uniform vec4 _WorldSpaceLightPos0;
uniform vec4 _LightColor0;
varying vec2 xlv_uv;
varying vec3 xlv_normal;
varying vec3 xlv_vertexLight;
#ifdef SHADOWS_SCREEN
uniform sampler2D _ShadowMapTexture;
varying vec4 xlv_screen;
#endif
void main()
{
    vec4 albedo = texture2D(_MainTex, xlv_uv) * _Color;
    float lambert = max(dot(normalize(xlv_normal), _WorldSpaceLightPos0.xyz), 0.0);
    float shadow = 1.0;
#ifdef SHADOWS_SCREEN
    shadow = texture2DProj(_ShadowMapTexture, xlv_screen).r;
#endif
    vec3 light = _LightColor0.rgb * (lambert * shadow * 2.0) + xlv_vertexLight;
    gl_FragColor = vec4(albedo.rgb * light, albedo.a);
}
#endif
"
                }
                SubProgram "opengl " {
                    Keywords { "SHADOWS_SCREEN" }
                    "!!GLSL
#define SHADOWS_SCREEN
#ifdef VERTEX
uniform mat4 _Object2World;
uniform vec4 _MainTex_ST;
uniform vec4 tavix_SHAr;
uniform vec4 tavix_SHAg;
uniform vec4 tavix_SHAb;
uniform vec4 tavix_SHBr;
uniform vec4 tavix_SHBg;
uniform vec4 tavix_SHBb;
uniform vec4 tavix_SHC;
#ifdef VERTEXLIGHT_ON
uniform vec4 tavix_4LightPosX0;
uniform vec4 tavix_4LightPosY0;
uniform vec4 tavix_4LightPosZ0;
uniform vec4 tavix_4LightAtten0;
uniform vec4 tavix_LightColor0;
uniform vec4 tavix_LightColor1;
uniform vec4 tavix_LightColor2;
uniform vec4 tavix_LightColor3;
#endif
varying vec2 xlv_uv;
varying vec3 xlv_normal;
varying vec3 xlv_vertexLight;
#ifdef SHADOWS_SCREEN
varying vec4 xlv_screen;
#endif
void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
#ifdef SHADOWS_SCREEN
    xlv_screen = vec4((gl_Position.xy + gl_Position.w) * 0.5, 0.0, gl_Position.w);
#endif
    vec3 n = normalize((_Object2World * vec4(gl_Normal, 0.0)).xyz);
    vec4 n1 = vec4(n, 1.0);
    vec4 nn = n.xyzz * n.yzzx;
    vec3 light = vec3(dot(tavix_SHAr, n1), dot(tavix_SHAg, n1), dot(tavix_SHAb, n1));
    light += vec3(dot(tavix_SHBr, nn), dot(tavix_SHBg, nn), dot(tavix_SHBb, nn));
    light += tavix_SHC.rgb * (n.x * n.x - n.y * n.y);
#ifdef VERTEXLIGHT_ON
    vec3 worldPos = (_Object2World * gl_Vertex).xyz;
    vec4 toX = tavix_4LightPosX0 - worldPos.x;
    vec4 toY = tavix_4LightPosY0 - worldPos.y;
    vec4 toZ = tavix_4LightPosZ0 - worldPos.z;
    vec4 lengthSq = max(toX * toX + toY * toY + toZ * toZ, 0.000001);
    vec4 ndotl = max((toX * n.x + toY * n.y + toZ * n.z) * inversesqrt(lengthSq), 0.0);
    vec4 diffuse = ndotl / (1.0 + lengthSq * tavix_4LightAtten0);
    light += tavix_LightColor0.rgb * diffuse.x + tavix_LightColor1.rgb * diffuse.y;
    light += tavix_LightColor2.rgb * diffuse.z + tavix_LightColor3.rgb * diffuse.w;
#endif
    xlv_vertexLight = light;
    xlv_normal = n;
    xlv_uv = gl_MultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
}
#endif
#ifdef FRAGMENT
uniform sampler2D _MainTex;
uniform vec4 _Color;
uniform vec4 _WorldSpaceLightPos0;
uniform vec4 _LightColor0;
varying vec2 xlv_uv;
varying vec3 xlv_normal;
varying vec3 xlv_vertexLight;
#ifdef SHADOWS_SCREEN
uniform sampler2D _ShadowMapTexture;
varying vec4 xlv_screen;
#endif
void main()
{
    vec4 albedo = texture2D(_MainTex, xlv_uv) * _Color;
    float lambert = max(dot(normalize(xlv_normal), _WorldSpaceLightPos0.xyz), 0.0);
    float shadow = 1.0;
#ifdef SHADOWS_SCREEN
    shadow = texture2DProj(_ShadowMapTexture, xlv_screen).r;
#endif
    vec3 light = _LightColor0.rgb * (lambert * shadow * 2.0) + xlv_vertexLight;
    gl_FragColor = vec4(albedo.rgb * light, albedo.a);
}
#endif
"
                }
                SubProgram "opengl " {
                    Keywords { "VERTEXLIGHT_ON" "SHADOWS_SCREEN" }
                    "!!GLSL
#define VERTEXLIGHT_ON
#define SHADOWS_SCREEN
#ifdef VERTEX
uniform mat4 _Object2World;
uniform vec4 _MainTex_ST;
uniform vec4 tavix_SHAr;
uniform vec4 tavix_SHAg;
uniform vec4 tavix_SHAb;
uniform vec4 tavix_SHBr;
uniform vec4 tavix_SHBg;
uniform vec4 tavix_SHBb;
uniform vec4 tavix_SHC;
#ifdef VERTEXLIGHT_ON
uniform vec4 tavix_4LightPosX0;
uniform vec4 tavix_4LightPosY0;
uniform vec4 tavix_4LightPosZ0;
uniform vec4 tavix_4LightAtten0;
uniform vec4 tavix_LightColor0;
uniform vec4 tavix_LightColor1;
uniform vec4 tavix_LightColor2;
uniform vec4 tavix_LightColor3;
#endif
varying vec2 xlv_uv;
varying vec3 xlv_normal;
varying vec3 xlv_vertexLight;
#ifdef SHADOWS_SCREEN
varying vec4 xlv_screen;
#endif
void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
#ifdef SHADOWS_SCREEN
    xlv_screen = vec4((gl_Position.xy + gl_Position.w) * 0.5, 0.0, gl_Position.w);
#endif
    vec3 n = normalize((_Object2World * vec4(gl_Normal, 0.0)).xyz);
    vec4 n1 = vec4(n, 1.0);
    vec4 nn = n.xyzz * n.yzzx;
    vec3 light = vec3(dot(tavix_SHAr, n1), dot(tavix_SHAg, n1), dot(tavix_SHAb, n1));
    light += vec3(dot(tavix_SHBr, nn), dot(tavix_SHBg, nn), dot(tavix_SHBb, nn));
    light += tavix_SHC.rgb * (n.x * n.x - n.y * n.y);
#ifdef VERTEXLIGHT_ON
    vec3 worldPos = (_Object2World * gl_Vertex).xyz;
    vec4 toX = tavix_4LightPosX0 - worldPos.x;
    vec4 toY = tavix_4LightPosY0 - worldPos.y;
    vec4 toZ = tavix_4LightPosZ0 - worldPos.z;
    vec4 lengthSq = max(toX * toX + toY * toY + toZ * toZ, 0.000001);
    vec4 ndotl = max((toX * n.x + toY * n.y + toZ * n.z) * inversesqrt(lengthSq), 0.0);
    vec4 diffuse = ndotl / (1.0 + lengthSq * tavix_4LightAtten0);
    light += tavix_LightColor0.rgb * diffuse.x + tavix_LightColor1.rgb * diffuse.y;
    light += tavix_LightColor2.rgb * diffuse.z + tavix_LightColor3.rgb * diffuse.w;
#endif
    xlv_vertexLight = light;
    xlv_normal = n;
    xlv_uv = gl_MultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
}
#endif
#ifdef FRAGMENT
uniform sampler2D _MainTex;
uniform vec4 _Color;
uniform vec4 _WorldSpaceLightPos0;
uniform vec4 _LightColor0;
varying vec2 xlv_uv;
varying vec3 xlv_normal;
varying vec3 xlv_vertexLight;
#ifdef SHADOWS_SCREEN
uniform sampler2D _ShadowMapTexture;
varying vec4 xlv_screen;
#endif
void main()
{
    vec4 albedo = texture2D(_MainTex, xlv_uv) * _Color;
    float lambert = max(dot(normalize(xlv_normal), _WorldSpaceLightPos0.xyz), 0.0);
    float shadow = 1.0;
#ifdef SHADOWS_SCREEN
    shadow = texture2DProj(_ShadowMapTexture, xlv_screen).r;
#endif
    vec3 light = _LightColor0.rgb * (lambert * shadow * 2.0) + xlv_vertexLight;
    gl_FragColor = vec4(albedo.rgb * light, albedo.a);
}
#endif
"
                }
                SubProgram "opengl " {
                    Keywords { "LIGHTMAP_ON" "DIRLIGHTMAP_OFF" }
                    "!!GLSL
#define LIGHTMAP_ON
#ifdef VERTEX
uniform mat4 _Object2World;
uniform vec4 _MainTex_ST;
uniform vec4 tavix_LightmapST;
uniform vec3 _WorldSpaceCameraPos;
varying vec2 xlv_uv;
varying vec2 xlv_lightmapUV;
varying vec3 xlv_normal;
varying float xlv_distance;
void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    xlv_normal = normalize((_Object2World * vec4(gl_Normal, 0.0)).xyz);
    xlv_distance = length((_Object2World * gl_Vertex).xyz - _WorldSpaceCameraPos);
    xlv_uv = gl_MultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
    xlv_lightmapUV = gl_MultiTexCoord1.xy * tavix_LightmapST.xy + tavix_LightmapST.zw;
}
#endif
#ifdef FRAGMENT
uniform sampler2D _MainTex;
uniform sampler2D tavix_Lightmap;
uniform sampler2D tavix_LightmapInd;
uniform vec4 _Color;
uniform vec4 tavix_LightmapFade;
varying vec2 xlv_uv;
varying vec2 xlv_lightmapUV;
varying vec3 xlv_normal;
varying float xlv_distance;
vec3 DecodeLightmap(vec4 texel)
{
    return texel.rgb * (texel.a * 8.0);
}
void main()
{
    vec4 albedo = texture2D(_MainTex, xlv_uv) * _Color;
    vec3 n = normalize(xlv_normal);
#ifdef DIRLIGHTMAP_ON
    vec3 baked = DecodeLightmap(texture2D(tavix_Lightmap, xlv_lightmapUV));
    vec3 direction = texture2D(tavix_LightmapInd, xlv_lightmapUV).rgb * 2.0 - 1.0;
    float strength = length(direction);
    if (strength > 0.001)
        baked *= max(dot(n, direction / strength), 0.0);
#else
    vec3 far = DecodeLightmap(texture2D(tavix_Lightmap, xlv_lightmapUV));
    vec3 near = DecodeLightmap(texture2D(tavix_LightmapInd, xlv_lightmapUV));
    vec3 baked = mix(near, far, clamp(xlv_distance * tavix_LightmapFade.z + tavix_LightmapFade.w, 0.0, 1.0));
#endif
    // The main light adds nothing here: baked, it is in the lightmap already; realtime-only, it comes in an
    // additive pass.
    gl_FragColor = vec4(albedo.rgb * baked, albedo.a);
}
#endif
"
                }
                SubProgram "opengl " {
                    Keywords { "LIGHTMAP_ON" "DIRLIGHTMAP_ON" }
                    "!!GLSL
#define LIGHTMAP_ON
#define DIRLIGHTMAP_ON
#ifdef VERTEX
uniform mat4 _Object2World;
uniform vec4 _MainTex_ST;
uniform vec4 tavix_LightmapST;
uniform vec3 _WorldSpaceCameraPos;
varying vec2 xlv_uv;
varying vec2 xlv_lightmapUV;
varying vec3 xlv_normal;
varying float xlv_distance;
void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    xlv_normal = normalize((_Object2World * vec4(gl_Normal, 0.0)).xyz);
    xlv_distance = length((_Object2World * gl_Vertex).xyz - _WorldSpaceCameraPos);
    xlv_uv = gl_MultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
    xlv_lightmapUV = gl_MultiTexCoord1.xy * tavix_LightmapST.xy + tavix_LightmapST.zw;
}
#endif
#ifdef FRAGMENT
uniform sampler2D _MainTex;
uniform sampler2D tavix_Lightmap;
uniform sampler2D tavix_LightmapInd;
uniform vec4 _Color;
uniform vec4 tavix_LightmapFade;
varying vec2 xlv_uv;
varying vec2 xlv_lightmapUV;
varying vec3 xlv_normal;
varying float xlv_distance;
vec3 DecodeLightmap(vec4 texel)
{
    return texel.rgb * (texel.a * 8.0);
}
void main()
{
    vec4 albedo = texture2D(_MainTex, xlv_uv) * _Color;
    vec3 n = normalize(xlv_normal);
#ifdef DIRLIGHTMAP_ON
    vec3 baked = DecodeLightmap(texture2D(tavix_Lightmap, xlv_lightmapUV));
    vec3 direction = texture2D(tavix_LightmapInd, xlv_lightmapUV).rgb * 2.0 - 1.0;
    float strength = length(direction);
    if (strength > 0.001)
        baked *= max(dot(n, direction / strength), 0.0);
#else
    vec3 far = DecodeLightmap(texture2D(tavix_Lightmap, xlv_lightmapUV));
    vec3 near = DecodeLightmap(texture2D(tavix_LightmapInd, xlv_lightmapUV));
    vec3 baked = mix(near, far, clamp(xlv_distance * tavix_LightmapFade.z + tavix_LightmapFade.w, 0.0, 1.0));
#endif
    // The main light adds nothing here: baked, it is in the lightmap already; realtime-only, it comes in an
    // additive pass.
    gl_FragColor = vec4(albedo.rgb * baked, albedo.a);
}
#endif
"
                }
            }
        }
        Pass {
            Name "FORWARD"
            Tags { "LightMode" = "ForwardAdd" }
            ZWrite Off Blend One One Fog { Color (0, 0, 0, 0) }
            Program "vp" {
                SubProgram "opengl " {
                    Keywords { "POINT" }
                    "!!GLSL
#define POINT
#ifdef VERTEX
uniform mat4 _Object2World;
uniform mat4 _LightMatrix0;
uniform vec4 _MainTex_ST;
varying vec2 xlv_uv;
varying vec3 xlv_normal;
varying vec3 xlv_worldPos;
varying vec4 xlv_lightCoord;
#ifdef SHADOWS_SCREEN
varying vec4 xlv_screen;
#endif
void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
#ifdef SHADOWS_SCREEN
    xlv_screen = vec4((gl_Position.xy + gl_Position.w) * 0.5, 0.0, gl_Position.w);
#endif
    vec4 worldPos = _Object2World * gl_Vertex;
    xlv_worldPos = worldPos.xyz;
    xlv_lightCoord = _LightMatrix0 * worldPos;
    xlv_normal = (_Object2World * vec4(gl_Normal, 0.0)).xyz;
    xlv_uv = gl_MultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
}
#endif
#ifdef FRAGMENT
uniform sampler2D _MainTex;
uniform vec4 _Color;
uniform vec4 _WorldSpaceLightPos0;
uniform vec4 _LightColor0;
#ifdef POINT_COOKIE
uniform samplerCube _LightTexture0;
#else
uniform sampler2D _LightTexture0;
#endif
uniform sampler2D _LightTextureB0;
varying vec2 xlv_uv;
varying vec3 xlv_normal;
varying vec3 xlv_worldPos;
varying vec4 xlv_lightCoord;
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_CUBE)
uniform vec4 _LightShadowData;
#endif
#ifdef SHADOWS_DEPTH
uniform sampler2D _ShadowMapTexture;
uniform mat4 _World2Shadow;
#ifdef SHADOWS_SOFT
uniform vec4 _ShadowOffsets0;
uniform vec4 _ShadowOffsets1;
uniform vec4 _ShadowOffsets2;
uniform vec4 _ShadowOffsets3;
#endif
#endif
#ifdef SHADOWS_CUBE
uniform samplerCube _ShadowMapTexture;
uniform vec4 _LightPositionRange;
#endif
#ifdef SHADOWS_SCREEN
uniform sampler2D _ShadowMapTexture;
varying vec4 xlv_screen;
#endif
// How much of the light reaches the point: 1, or the shadow's darkness where the map holds something nearer.
float LightShadow()
{
#if defined(SHADOWS_DEPTH)
    vec4 coord = _World2Shadow * vec4(xlv_worldPos, 1.0);
    vec3 p = coord.xyz / coord.w;
#ifdef SHADOWS_SOFT
    vec4 stored = vec4(texture2D(_ShadowMapTexture, p.xy + _ShadowOffsets0.xy).r,
                       texture2D(_ShadowMapTexture, p.xy + _ShadowOffsets1.xy).r,
                       texture2D(_ShadowMapTexture, p.xy + _ShadowOffsets2.xy).r,
                       texture2D(_ShadowMapTexture, p.xy + _ShadowOffsets3.xy).r);
    float lit = dot(vec4(greaterThanEqual(stored, vec4(p.z))), vec4(0.25));
    return mix(_LightShadowData.x, 1.0, lit);
#else
    return texture2D(_ShadowMapTexture, p.xy).r < p.z ? _LightShadowData.x : 1.0;
#endif
#elif defined(SHADOWS_CUBE)
    // The caster pass stored the distance over the range in four bytes; a little slack keeps lit faces lit.
    vec3 fromLight = xlv_worldPos - _LightPositionRange.xyz;
    float stored = dot(textureCube(_ShadowMapTexture, fromLight), vec4(1.0, 1.0 / 255.0, 1.0 / 65025.0, 1.0 / 16581375.0));
    return stored < length(fromLight) * _LightPositionRange.w * 0.97 ? _LightShadowData.x : 1.0;
#elif defined(SHADOWS_SCREEN)
    return texture2DProj(_ShadowMapTexture, xlv_screen).r;
#else
    return 1.0;
#endif
}
void main()
{
    vec4 albedo = texture2D(_MainTex, xlv_uv) * _Color;
    vec3 n = normalize(xlv_normal);
    vec4 lightCoord = xlv_lightCoord;
    float rangeSq = dot(lightCoord.xyz, lightCoord.xyz);
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
    vec3 toLight = _WorldSpaceLightPos0.xyz;
#else
    vec3 toLight = normalize(_WorldSpaceLightPos0.xyz - xlv_worldPos);
#endif
    float atten = 1.0;
#ifdef POINT
    atten = texture2D(_LightTexture0, vec2(rangeSq, 0.5)).a;
#endif
#ifdef POINT_COOKIE
    atten = textureCube(_LightTexture0, lightCoord.xyz).a * texture2D(_LightTextureB0, vec2(rangeSq, 0.5)).a;
#endif
#ifdef SPOT
    float cookie = texture2D(_LightTexture0, lightCoord.xy / lightCoord.w + 0.5).a;
    atten = (lightCoord.z > 0.0 ? cookie : 0.0) * texture2D(_LightTextureB0, vec2(rangeSq, 0.5)).a;
#endif
#ifdef DIRECTIONAL_COOKIE
    atten = texture2D(_LightTexture0, lightCoord.xy).a;
#endif
    float lambert = max(dot(n, toLight), 0.0);
    gl_FragColor = vec4(albedo.rgb * _LightColor0.rgb * (lambert * atten * LightShadow() * 2.0), 0.0);
}
#endif
"
                }
                SubProgram "opengl " {
                    Keywords { "DIRECTIONAL" }
                    "!!GLSL
#define DIRECTIONAL
#ifdef VERTEX
uniform mat4 _Object2World;
uniform mat4 _LightMatrix0;
uniform vec4 _MainTex_ST;
varying vec2 xlv_uv;
varying vec3 xlv_normal;
varying vec3 xlv_worldPos;
varying vec4 xlv_lightCoord;
#ifdef SHADOWS_SCREEN
varying vec4 xlv_screen;
#endif
void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
#ifdef SHADOWS_SCREEN
    xlv_screen = vec4((gl_Position.xy + gl_Position.w) * 0.5, 0.0, gl_Position.w);
#endif
    vec4 worldPos = _Object2World * gl_Vertex;
    xlv_worldPos = worldPos.xyz;
    xlv_lightCoord = _LightMatrix0 * worldPos;
    xlv_normal = (_Object2World * vec4(gl_Normal, 0.0)).xyz;
    xlv_uv = gl_MultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
}
#endif
#ifdef FRAGMENT
uniform sampler2D _MainTex;
uniform vec4 _Color;
uniform vec4 _WorldSpaceLightPos0;
uniform vec4 _LightColor0;
#ifdef POINT_COOKIE
uniform samplerCube _LightTexture0;
#else
uniform sampler2D _LightTexture0;
#endif
uniform sampler2D _LightTextureB0;
varying vec2 xlv_uv;
varying vec3 xlv_normal;
varying vec3 xlv_worldPos;
varying vec4 xlv_lightCoord;
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_CUBE)
uniform vec4 _LightShadowData;
#endif
#ifdef SHADOWS_DEPTH
uniform sampler2D _ShadowMapTexture;
uniform mat4 _World2Shadow;
#ifdef SHADOWS_SOFT
uniform vec4 _ShadowOffsets0;
uniform vec4 _ShadowOffsets1;
uniform vec4 _ShadowOffsets2;
uniform vec4 _ShadowOffsets3;
#endif
#endif
#ifdef SHADOWS_CUBE
uniform samplerCube _ShadowMapTexture;
uniform vec4 _LightPositionRange;
#endif
#ifdef SHADOWS_SCREEN
uniform sampler2D _ShadowMapTexture;
varying vec4 xlv_screen;
#endif
// How much of the light reaches the point: 1, or the shadow's darkness where the map holds something nearer.
float LightShadow()
{
#if defined(SHADOWS_DEPTH)
    vec4 coord = _World2Shadow * vec4(xlv_worldPos, 1.0);
    vec3 p = coord.xyz / coord.w;
#ifdef SHADOWS_SOFT
    vec4 stored = vec4(texture2D(_ShadowMapTexture, p.xy + _ShadowOffsets0.xy).r,
                       texture2D(_ShadowMapTexture, p.xy + _ShadowOffsets1.xy).r,
                       texture2D(_ShadowMapTexture, p.xy + _ShadowOffsets2.xy).r,
                       texture2D(_ShadowMapTexture, p.xy + _ShadowOffsets3.xy).r);
    float lit = dot(vec4(greaterThanEqual(stored, vec4(p.z))), vec4(0.25));
    return mix(_LightShadowData.x, 1.0, lit);
#else
    return texture2D(_ShadowMapTexture, p.xy).r < p.z ? _LightShadowData.x : 1.0;
#endif
#elif defined(SHADOWS_CUBE)
    // The caster pass stored the distance over the range in four bytes; a little slack keeps lit faces lit.
    vec3 fromLight = xlv_worldPos - _LightPositionRange.xyz;
    float stored = dot(textureCube(_ShadowMapTexture, fromLight), vec4(1.0, 1.0 / 255.0, 1.0 / 65025.0, 1.0 / 16581375.0));
    return stored < length(fromLight) * _LightPositionRange.w * 0.97 ? _LightShadowData.x : 1.0;
#elif defined(SHADOWS_SCREEN)
    return texture2DProj(_ShadowMapTexture, xlv_screen).r;
#else
    return 1.0;
#endif
}
void main()
{
    vec4 albedo = texture2D(_MainTex, xlv_uv) * _Color;
    vec3 n = normalize(xlv_normal);
    vec4 lightCoord = xlv_lightCoord;
    float rangeSq = dot(lightCoord.xyz, lightCoord.xyz);
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
    vec3 toLight = _WorldSpaceLightPos0.xyz;
#else
    vec3 toLight = normalize(_WorldSpaceLightPos0.xyz - xlv_worldPos);
#endif
    float atten = 1.0;
#ifdef POINT
    atten = texture2D(_LightTexture0, vec2(rangeSq, 0.5)).a;
#endif
#ifdef POINT_COOKIE
    atten = textureCube(_LightTexture0, lightCoord.xyz).a * texture2D(_LightTextureB0, vec2(rangeSq, 0.5)).a;
#endif
#ifdef SPOT
    float cookie = texture2D(_LightTexture0, lightCoord.xy / lightCoord.w + 0.5).a;
    atten = (lightCoord.z > 0.0 ? cookie : 0.0) * texture2D(_LightTextureB0, vec2(rangeSq, 0.5)).a;
#endif
#ifdef DIRECTIONAL_COOKIE
    atten = texture2D(_LightTexture0, lightCoord.xy).a;
#endif
    float lambert = max(dot(n, toLight), 0.0);
    gl_FragColor = vec4(albedo.rgb * _LightColor0.rgb * (lambert * atten * LightShadow() * 2.0), 0.0);
}
#endif
"
                }
                SubProgram "opengl " {
                    Keywords { "SPOT" }
                    "!!GLSL
#define SPOT
#ifdef VERTEX
uniform mat4 _Object2World;
uniform mat4 _LightMatrix0;
uniform vec4 _MainTex_ST;
varying vec2 xlv_uv;
varying vec3 xlv_normal;
varying vec3 xlv_worldPos;
varying vec4 xlv_lightCoord;
#ifdef SHADOWS_SCREEN
varying vec4 xlv_screen;
#endif
void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
#ifdef SHADOWS_SCREEN
    xlv_screen = vec4((gl_Position.xy + gl_Position.w) * 0.5, 0.0, gl_Position.w);
#endif
    vec4 worldPos = _Object2World * gl_Vertex;
    xlv_worldPos = worldPos.xyz;
    xlv_lightCoord = _LightMatrix0 * worldPos;
    xlv_normal = (_Object2World * vec4(gl_Normal, 0.0)).xyz;
    xlv_uv = gl_MultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
}
#endif
#ifdef FRAGMENT
uniform sampler2D _MainTex;
uniform vec4 _Color;
uniform vec4 _WorldSpaceLightPos0;
uniform vec4 _LightColor0;
#ifdef POINT_COOKIE
uniform samplerCube _LightTexture0;
#else
uniform sampler2D _LightTexture0;
#endif
uniform sampler2D _LightTextureB0;
varying vec2 xlv_uv;
varying vec3 xlv_normal;
varying vec3 xlv_worldPos;
varying vec4 xlv_lightCoord;
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_CUBE)
uniform vec4 _LightShadowData;
#endif
#ifdef SHADOWS_DEPTH
uniform sampler2D _ShadowMapTexture;
uniform mat4 _World2Shadow;
#ifdef SHADOWS_SOFT
uniform vec4 _ShadowOffsets0;
uniform vec4 _ShadowOffsets1;
uniform vec4 _ShadowOffsets2;
uniform vec4 _ShadowOffsets3;
#endif
#endif
#ifdef SHADOWS_CUBE
uniform samplerCube _ShadowMapTexture;
uniform vec4 _LightPositionRange;
#endif
#ifdef SHADOWS_SCREEN
uniform sampler2D _ShadowMapTexture;
varying vec4 xlv_screen;
#endif
// How much of the light reaches the point: 1, or the shadow's darkness where the map holds something nearer.
float LightShadow()
{
#if defined(SHADOWS_DEPTH)
    vec4 coord = _World2Shadow * vec4(xlv_worldPos, 1.0);
    vec3 p = coord.xyz / coord.w;
#ifdef SHADOWS_SOFT
    vec4 stored = vec4(texture2D(_ShadowMapTexture, p.xy + _ShadowOffsets0.xy).r,
                       texture2D(_ShadowMapTexture, p.xy + _ShadowOffsets1.xy).r,
                       texture2D(_ShadowMapTexture, p.xy + _ShadowOffsets2.xy).r,
                       texture2D(_ShadowMapTexture, p.xy + _ShadowOffsets3.xy).r);
    float lit = dot(vec4(greaterThanEqual(stored, vec4(p.z))), vec4(0.25));
    return mix(_LightShadowData.x, 1.0, lit);
#else
    return texture2D(_ShadowMapTexture, p.xy).r < p.z ? _LightShadowData.x : 1.0;
#endif
#elif defined(SHADOWS_CUBE)
    // The caster pass stored the distance over the range in four bytes; a little slack keeps lit faces lit.
    vec3 fromLight = xlv_worldPos - _LightPositionRange.xyz;
    float stored = dot(textureCube(_ShadowMapTexture, fromLight), vec4(1.0, 1.0 / 255.0, 1.0 / 65025.0, 1.0 / 16581375.0));
    return stored < length(fromLight) * _LightPositionRange.w * 0.97 ? _LightShadowData.x : 1.0;
#elif defined(SHADOWS_SCREEN)
    return texture2DProj(_ShadowMapTexture, xlv_screen).r;
#else
    return 1.0;
#endif
}
void main()
{
    vec4 albedo = texture2D(_MainTex, xlv_uv) * _Color;
    vec3 n = normalize(xlv_normal);
    vec4 lightCoord = xlv_lightCoord;
    float rangeSq = dot(lightCoord.xyz, lightCoord.xyz);
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
    vec3 toLight = _WorldSpaceLightPos0.xyz;
#else
    vec3 toLight = normalize(_WorldSpaceLightPos0.xyz - xlv_worldPos);
#endif
    float atten = 1.0;
#ifdef POINT
    atten = texture2D(_LightTexture0, vec2(rangeSq, 0.5)).a;
#endif
#ifdef POINT_COOKIE
    atten = textureCube(_LightTexture0, lightCoord.xyz).a * texture2D(_LightTextureB0, vec2(rangeSq, 0.5)).a;
#endif
#ifdef SPOT
    float cookie = texture2D(_LightTexture0, lightCoord.xy / lightCoord.w + 0.5).a;
    atten = (lightCoord.z > 0.0 ? cookie : 0.0) * texture2D(_LightTextureB0, vec2(rangeSq, 0.5)).a;
#endif
#ifdef DIRECTIONAL_COOKIE
    atten = texture2D(_LightTexture0, lightCoord.xy).a;
#endif
    float lambert = max(dot(n, toLight), 0.0);
    gl_FragColor = vec4(albedo.rgb * _LightColor0.rgb * (lambert * atten * LightShadow() * 2.0), 0.0);
}
#endif
"
                }
                SubProgram "opengl " {
                    Keywords { "POINT_COOKIE" }
                    "!!GLSL
#define POINT_COOKIE
#ifdef VERTEX
uniform mat4 _Object2World;
uniform mat4 _LightMatrix0;
uniform vec4 _MainTex_ST;
varying vec2 xlv_uv;
varying vec3 xlv_normal;
varying vec3 xlv_worldPos;
varying vec4 xlv_lightCoord;
#ifdef SHADOWS_SCREEN
varying vec4 xlv_screen;
#endif
void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
#ifdef SHADOWS_SCREEN
    xlv_screen = vec4((gl_Position.xy + gl_Position.w) * 0.5, 0.0, gl_Position.w);
#endif
    vec4 worldPos = _Object2World * gl_Vertex;
    xlv_worldPos = worldPos.xyz;
    xlv_lightCoord = _LightMatrix0 * worldPos;
    xlv_normal = (_Object2World * vec4(gl_Normal, 0.0)).xyz;
    xlv_uv = gl_MultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
}
#endif
#ifdef FRAGMENT
uniform sampler2D _MainTex;
uniform vec4 _Color;
uniform vec4 _WorldSpaceLightPos0;
uniform vec4 _LightColor0;
#ifdef POINT_COOKIE
uniform samplerCube _LightTexture0;
#else
uniform sampler2D _LightTexture0;
#endif
uniform sampler2D _LightTextureB0;
varying vec2 xlv_uv;
varying vec3 xlv_normal;
varying vec3 xlv_worldPos;
varying vec4 xlv_lightCoord;
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_CUBE)
uniform vec4 _LightShadowData;
#endif
#ifdef SHADOWS_DEPTH
uniform sampler2D _ShadowMapTexture;
uniform mat4 _World2Shadow;
#ifdef SHADOWS_SOFT
uniform vec4 _ShadowOffsets0;
uniform vec4 _ShadowOffsets1;
uniform vec4 _ShadowOffsets2;
uniform vec4 _ShadowOffsets3;
#endif
#endif
#ifdef SHADOWS_CUBE
uniform samplerCube _ShadowMapTexture;
uniform vec4 _LightPositionRange;
#endif
#ifdef SHADOWS_SCREEN
uniform sampler2D _ShadowMapTexture;
varying vec4 xlv_screen;
#endif
// How much of the light reaches the point: 1, or the shadow's darkness where the map holds something nearer.
float LightShadow()
{
#if defined(SHADOWS_DEPTH)
    vec4 coord = _World2Shadow * vec4(xlv_worldPos, 1.0);
    vec3 p = coord.xyz / coord.w;
#ifdef SHADOWS_SOFT
    vec4 stored = vec4(texture2D(_ShadowMapTexture, p.xy + _ShadowOffsets0.xy).r,
                       texture2D(_ShadowMapTexture, p.xy + _ShadowOffsets1.xy).r,
                       texture2D(_ShadowMapTexture, p.xy + _ShadowOffsets2.xy).r,
                       texture2D(_ShadowMapTexture, p.xy + _ShadowOffsets3.xy).r);
    float lit = dot(vec4(greaterThanEqual(stored, vec4(p.z))), vec4(0.25));
    return mix(_LightShadowData.x, 1.0, lit);
#else
    return texture2D(_ShadowMapTexture, p.xy).r < p.z ? _LightShadowData.x : 1.0;
#endif
#elif defined(SHADOWS_CUBE)
    // The caster pass stored the distance over the range in four bytes; a little slack keeps lit faces lit.
    vec3 fromLight = xlv_worldPos - _LightPositionRange.xyz;
    float stored = dot(textureCube(_ShadowMapTexture, fromLight), vec4(1.0, 1.0 / 255.0, 1.0 / 65025.0, 1.0 / 16581375.0));
    return stored < length(fromLight) * _LightPositionRange.w * 0.97 ? _LightShadowData.x : 1.0;
#elif defined(SHADOWS_SCREEN)
    return texture2DProj(_ShadowMapTexture, xlv_screen).r;
#else
    return 1.0;
#endif
}
void main()
{
    vec4 albedo = texture2D(_MainTex, xlv_uv) * _Color;
    vec3 n = normalize(xlv_normal);
    vec4 lightCoord = xlv_lightCoord;
    float rangeSq = dot(lightCoord.xyz, lightCoord.xyz);
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
    vec3 toLight = _WorldSpaceLightPos0.xyz;
#else
    vec3 toLight = normalize(_WorldSpaceLightPos0.xyz - xlv_worldPos);
#endif
    float atten = 1.0;
#ifdef POINT
    atten = texture2D(_LightTexture0, vec2(rangeSq, 0.5)).a;
#endif
#ifdef POINT_COOKIE
    atten = textureCube(_LightTexture0, lightCoord.xyz).a * texture2D(_LightTextureB0, vec2(rangeSq, 0.5)).a;
#endif
#ifdef SPOT
    float cookie = texture2D(_LightTexture0, lightCoord.xy / lightCoord.w + 0.5).a;
    atten = (lightCoord.z > 0.0 ? cookie : 0.0) * texture2D(_LightTextureB0, vec2(rangeSq, 0.5)).a;
#endif
#ifdef DIRECTIONAL_COOKIE
    atten = texture2D(_LightTexture0, lightCoord.xy).a;
#endif
    float lambert = max(dot(n, toLight), 0.0);
    gl_FragColor = vec4(albedo.rgb * _LightColor0.rgb * (lambert * atten * LightShadow() * 2.0), 0.0);
}
#endif
"
                }
                SubProgram "opengl " {
                    Keywords { "DIRECTIONAL_COOKIE" }
                    "!!GLSL
#define DIRECTIONAL_COOKIE
#ifdef VERTEX
uniform mat4 _Object2World;
uniform mat4 _LightMatrix0;
uniform vec4 _MainTex_ST;
varying vec2 xlv_uv;
varying vec3 xlv_normal;
varying vec3 xlv_worldPos;
varying vec4 xlv_lightCoord;
#ifdef SHADOWS_SCREEN
varying vec4 xlv_screen;
#endif
void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
#ifdef SHADOWS_SCREEN
    xlv_screen = vec4((gl_Position.xy + gl_Position.w) * 0.5, 0.0, gl_Position.w);
#endif
    vec4 worldPos = _Object2World * gl_Vertex;
    xlv_worldPos = worldPos.xyz;
    xlv_lightCoord = _LightMatrix0 * worldPos;
    xlv_normal = (_Object2World * vec4(gl_Normal, 0.0)).xyz;
    xlv_uv = gl_MultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
}
#endif
#ifdef FRAGMENT
uniform sampler2D _MainTex;
uniform vec4 _Color;
uniform vec4 _WorldSpaceLightPos0;
uniform vec4 _LightColor0;
#ifdef POINT_COOKIE
uniform samplerCube _LightTexture0;
#else
uniform sampler2D _LightTexture0;
#endif
uniform sampler2D _LightTextureB0;
varying vec2 xlv_uv;
varying vec3 xlv_normal;
varying vec3 xlv_worldPos;
varying vec4 xlv_lightCoord;
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_CUBE)
uniform vec4 _LightShadowData;
#endif
#ifdef SHADOWS_DEPTH
uniform sampler2D _ShadowMapTexture;
uniform mat4 _World2Shadow;
#ifdef SHADOWS_SOFT
uniform vec4 _ShadowOffsets0;
uniform vec4 _ShadowOffsets1;
uniform vec4 _ShadowOffsets2;
uniform vec4 _ShadowOffsets3;
#endif
#endif
#ifdef SHADOWS_CUBE
uniform samplerCube _ShadowMapTexture;
uniform vec4 _LightPositionRange;
#endif
#ifdef SHADOWS_SCREEN
uniform sampler2D _ShadowMapTexture;
varying vec4 xlv_screen;
#endif
// How much of the light reaches the point: 1, or the shadow's darkness where the map holds something nearer.
float LightShadow()
{
#if defined(SHADOWS_DEPTH)
    vec4 coord = _World2Shadow * vec4(xlv_worldPos, 1.0);
    vec3 p = coord.xyz / coord.w;
#ifdef SHADOWS_SOFT
    vec4 stored = vec4(texture2D(_ShadowMapTexture, p.xy + _ShadowOffsets0.xy).r,
                       texture2D(_ShadowMapTexture, p.xy + _ShadowOffsets1.xy).r,
                       texture2D(_ShadowMapTexture, p.xy + _ShadowOffsets2.xy).r,
                       texture2D(_ShadowMapTexture, p.xy + _ShadowOffsets3.xy).r);
    float lit = dot(vec4(greaterThanEqual(stored, vec4(p.z))), vec4(0.25));
    return mix(_LightShadowData.x, 1.0, lit);
#else
    return texture2D(_ShadowMapTexture, p.xy).r < p.z ? _LightShadowData.x : 1.0;
#endif
#elif defined(SHADOWS_CUBE)
    // The caster pass stored the distance over the range in four bytes; a little slack keeps lit faces lit.
    vec3 fromLight = xlv_worldPos - _LightPositionRange.xyz;
    float stored = dot(textureCube(_ShadowMapTexture, fromLight), vec4(1.0, 1.0 / 255.0, 1.0 / 65025.0, 1.0 / 16581375.0));
    return stored < length(fromLight) * _LightPositionRange.w * 0.97 ? _LightShadowData.x : 1.0;
#elif defined(SHADOWS_SCREEN)
    return texture2DProj(_ShadowMapTexture, xlv_screen).r;
#else
    return 1.0;
#endif
}
void main()
{
    vec4 albedo = texture2D(_MainTex, xlv_uv) * _Color;
    vec3 n = normalize(xlv_normal);
    vec4 lightCoord = xlv_lightCoord;
    float rangeSq = dot(lightCoord.xyz, lightCoord.xyz);
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
    vec3 toLight = _WorldSpaceLightPos0.xyz;
#else
    vec3 toLight = normalize(_WorldSpaceLightPos0.xyz - xlv_worldPos);
#endif
    float atten = 1.0;
#ifdef POINT
    atten = texture2D(_LightTexture0, vec2(rangeSq, 0.5)).a;
#endif
#ifdef POINT_COOKIE
    atten = textureCube(_LightTexture0, lightCoord.xyz).a * texture2D(_LightTextureB0, vec2(rangeSq, 0.5)).a;
#endif
#ifdef SPOT
    float cookie = texture2D(_LightTexture0, lightCoord.xy / lightCoord.w + 0.5).a;
    atten = (lightCoord.z > 0.0 ? cookie : 0.0) * texture2D(_LightTextureB0, vec2(rangeSq, 0.5)).a;
#endif
#ifdef DIRECTIONAL_COOKIE
    atten = texture2D(_LightTexture0, lightCoord.xy).a;
#endif
    float lambert = max(dot(n, toLight), 0.0);
    gl_FragColor = vec4(albedo.rgb * _LightColor0.rgb * (lambert * atten * LightShadow() * 2.0), 0.0);
}
#endif
"
                }
                SubProgram "opengl " {
                    Keywords { "POINT" "SHADOWS_CUBE" }
                    "!!GLSL
#define POINT
#define SHADOWS_CUBE
#ifdef VERTEX
uniform mat4 _Object2World;
uniform mat4 _LightMatrix0;
uniform vec4 _MainTex_ST;
varying vec2 xlv_uv;
varying vec3 xlv_normal;
varying vec3 xlv_worldPos;
varying vec4 xlv_lightCoord;
#ifdef SHADOWS_SCREEN
varying vec4 xlv_screen;
#endif
void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
#ifdef SHADOWS_SCREEN
    xlv_screen = vec4((gl_Position.xy + gl_Position.w) * 0.5, 0.0, gl_Position.w);
#endif
    vec4 worldPos = _Object2World * gl_Vertex;
    xlv_worldPos = worldPos.xyz;
    xlv_lightCoord = _LightMatrix0 * worldPos;
    xlv_normal = (_Object2World * vec4(gl_Normal, 0.0)).xyz;
    xlv_uv = gl_MultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
}
#endif
#ifdef FRAGMENT
uniform sampler2D _MainTex;
uniform vec4 _Color;
uniform vec4 _WorldSpaceLightPos0;
uniform vec4 _LightColor0;
#ifdef POINT_COOKIE
uniform samplerCube _LightTexture0;
#else
uniform sampler2D _LightTexture0;
#endif
uniform sampler2D _LightTextureB0;
varying vec2 xlv_uv;
varying vec3 xlv_normal;
varying vec3 xlv_worldPos;
varying vec4 xlv_lightCoord;
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_CUBE)
uniform vec4 _LightShadowData;
#endif
#ifdef SHADOWS_DEPTH
uniform sampler2D _ShadowMapTexture;
uniform mat4 _World2Shadow;
#ifdef SHADOWS_SOFT
uniform vec4 _ShadowOffsets0;
uniform vec4 _ShadowOffsets1;
uniform vec4 _ShadowOffsets2;
uniform vec4 _ShadowOffsets3;
#endif
#endif
#ifdef SHADOWS_CUBE
uniform samplerCube _ShadowMapTexture;
uniform vec4 _LightPositionRange;
#endif
#ifdef SHADOWS_SCREEN
uniform sampler2D _ShadowMapTexture;
varying vec4 xlv_screen;
#endif
// How much of the light reaches the point: 1, or the shadow's darkness where the map holds something nearer.
float LightShadow()
{
#if defined(SHADOWS_DEPTH)
    vec4 coord = _World2Shadow * vec4(xlv_worldPos, 1.0);
    vec3 p = coord.xyz / coord.w;
#ifdef SHADOWS_SOFT
    vec4 stored = vec4(texture2D(_ShadowMapTexture, p.xy + _ShadowOffsets0.xy).r,
                       texture2D(_ShadowMapTexture, p.xy + _ShadowOffsets1.xy).r,
                       texture2D(_ShadowMapTexture, p.xy + _ShadowOffsets2.xy).r,
                       texture2D(_ShadowMapTexture, p.xy + _ShadowOffsets3.xy).r);
    float lit = dot(vec4(greaterThanEqual(stored, vec4(p.z))), vec4(0.25));
    return mix(_LightShadowData.x, 1.0, lit);
#else
    return texture2D(_ShadowMapTexture, p.xy).r < p.z ? _LightShadowData.x : 1.0;
#endif
#elif defined(SHADOWS_CUBE)
    // The caster pass stored the distance over the range in four bytes; a little slack keeps lit faces lit.
    vec3 fromLight = xlv_worldPos - _LightPositionRange.xyz;
    float stored = dot(textureCube(_ShadowMapTexture, fromLight), vec4(1.0, 1.0 / 255.0, 1.0 / 65025.0, 1.0 / 16581375.0));
    return stored < length(fromLight) * _LightPositionRange.w * 0.97 ? _LightShadowData.x : 1.0;
#elif defined(SHADOWS_SCREEN)
    return texture2DProj(_ShadowMapTexture, xlv_screen).r;
#else
    return 1.0;
#endif
}
void main()
{
    vec4 albedo = texture2D(_MainTex, xlv_uv) * _Color;
    vec3 n = normalize(xlv_normal);
    vec4 lightCoord = xlv_lightCoord;
    float rangeSq = dot(lightCoord.xyz, lightCoord.xyz);
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
    vec3 toLight = _WorldSpaceLightPos0.xyz;
#else
    vec3 toLight = normalize(_WorldSpaceLightPos0.xyz - xlv_worldPos);
#endif
    float atten = 1.0;
#ifdef POINT
    atten = texture2D(_LightTexture0, vec2(rangeSq, 0.5)).a;
#endif
#ifdef POINT_COOKIE
    atten = textureCube(_LightTexture0, lightCoord.xyz).a * texture2D(_LightTextureB0, vec2(rangeSq, 0.5)).a;
#endif
#ifdef SPOT
    float cookie = texture2D(_LightTexture0, lightCoord.xy / lightCoord.w + 0.5).a;
    atten = (lightCoord.z > 0.0 ? cookie : 0.0) * texture2D(_LightTextureB0, vec2(rangeSq, 0.5)).a;
#endif
#ifdef DIRECTIONAL_COOKIE
    atten = texture2D(_LightTexture0, lightCoord.xy).a;
#endif
    float lambert = max(dot(n, toLight), 0.0);
    gl_FragColor = vec4(albedo.rgb * _LightColor0.rgb * (lambert * atten * LightShadow() * 2.0), 0.0);
}
#endif
"
                }
                SubProgram "opengl " {
                    Keywords { "SPOT" "SHADOWS_DEPTH" }
                    "!!GLSL
#define SPOT
#define SHADOWS_DEPTH
#ifdef VERTEX
uniform mat4 _Object2World;
uniform mat4 _LightMatrix0;
uniform vec4 _MainTex_ST;
varying vec2 xlv_uv;
varying vec3 xlv_normal;
varying vec3 xlv_worldPos;
varying vec4 xlv_lightCoord;
#ifdef SHADOWS_SCREEN
varying vec4 xlv_screen;
#endif
void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
#ifdef SHADOWS_SCREEN
    xlv_screen = vec4((gl_Position.xy + gl_Position.w) * 0.5, 0.0, gl_Position.w);
#endif
    vec4 worldPos = _Object2World * gl_Vertex;
    xlv_worldPos = worldPos.xyz;
    xlv_lightCoord = _LightMatrix0 * worldPos;
    xlv_normal = (_Object2World * vec4(gl_Normal, 0.0)).xyz;
    xlv_uv = gl_MultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
}
#endif
#ifdef FRAGMENT
uniform sampler2D _MainTex;
uniform vec4 _Color;
uniform vec4 _WorldSpaceLightPos0;
uniform vec4 _LightColor0;
#ifdef POINT_COOKIE
uniform samplerCube _LightTexture0;
#else
uniform sampler2D _LightTexture0;
#endif
uniform sampler2D _LightTextureB0;
varying vec2 xlv_uv;
varying vec3 xlv_normal;
varying vec3 xlv_worldPos;
varying vec4 xlv_lightCoord;
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_CUBE)
uniform vec4 _LightShadowData;
#endif
#ifdef SHADOWS_DEPTH
uniform sampler2D _ShadowMapTexture;
uniform mat4 _World2Shadow;
#ifdef SHADOWS_SOFT
uniform vec4 _ShadowOffsets0;
uniform vec4 _ShadowOffsets1;
uniform vec4 _ShadowOffsets2;
uniform vec4 _ShadowOffsets3;
#endif
#endif
#ifdef SHADOWS_CUBE
uniform samplerCube _ShadowMapTexture;
uniform vec4 _LightPositionRange;
#endif
#ifdef SHADOWS_SCREEN
uniform sampler2D _ShadowMapTexture;
varying vec4 xlv_screen;
#endif
// How much of the light reaches the point: 1, or the shadow's darkness where the map holds something nearer.
float LightShadow()
{
#if defined(SHADOWS_DEPTH)
    vec4 coord = _World2Shadow * vec4(xlv_worldPos, 1.0);
    vec3 p = coord.xyz / coord.w;
#ifdef SHADOWS_SOFT
    vec4 stored = vec4(texture2D(_ShadowMapTexture, p.xy + _ShadowOffsets0.xy).r,
                       texture2D(_ShadowMapTexture, p.xy + _ShadowOffsets1.xy).r,
                       texture2D(_ShadowMapTexture, p.xy + _ShadowOffsets2.xy).r,
                       texture2D(_ShadowMapTexture, p.xy + _ShadowOffsets3.xy).r);
    float lit = dot(vec4(greaterThanEqual(stored, vec4(p.z))), vec4(0.25));
    return mix(_LightShadowData.x, 1.0, lit);
#else
    return texture2D(_ShadowMapTexture, p.xy).r < p.z ? _LightShadowData.x : 1.0;
#endif
#elif defined(SHADOWS_CUBE)
    // The caster pass stored the distance over the range in four bytes; a little slack keeps lit faces lit.
    vec3 fromLight = xlv_worldPos - _LightPositionRange.xyz;
    float stored = dot(textureCube(_ShadowMapTexture, fromLight), vec4(1.0, 1.0 / 255.0, 1.0 / 65025.0, 1.0 / 16581375.0));
    return stored < length(fromLight) * _LightPositionRange.w * 0.97 ? _LightShadowData.x : 1.0;
#elif defined(SHADOWS_SCREEN)
    return texture2DProj(_ShadowMapTexture, xlv_screen).r;
#else
    return 1.0;
#endif
}
void main()
{
    vec4 albedo = texture2D(_MainTex, xlv_uv) * _Color;
    vec3 n = normalize(xlv_normal);
    vec4 lightCoord = xlv_lightCoord;
    float rangeSq = dot(lightCoord.xyz, lightCoord.xyz);
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
    vec3 toLight = _WorldSpaceLightPos0.xyz;
#else
    vec3 toLight = normalize(_WorldSpaceLightPos0.xyz - xlv_worldPos);
#endif
    float atten = 1.0;
#ifdef POINT
    atten = texture2D(_LightTexture0, vec2(rangeSq, 0.5)).a;
#endif
#ifdef POINT_COOKIE
    atten = textureCube(_LightTexture0, lightCoord.xyz).a * texture2D(_LightTextureB0, vec2(rangeSq, 0.5)).a;
#endif
#ifdef SPOT
    float cookie = texture2D(_LightTexture0, lightCoord.xy / lightCoord.w + 0.5).a;
    atten = (lightCoord.z > 0.0 ? cookie : 0.0) * texture2D(_LightTextureB0, vec2(rangeSq, 0.5)).a;
#endif
#ifdef DIRECTIONAL_COOKIE
    atten = texture2D(_LightTexture0, lightCoord.xy).a;
#endif
    float lambert = max(dot(n, toLight), 0.0);
    gl_FragColor = vec4(albedo.rgb * _LightColor0.rgb * (lambert * atten * LightShadow() * 2.0), 0.0);
}
#endif
"
                }
                SubProgram "opengl " {
                    Keywords { "SPOT" "SHADOWS_DEPTH" "SHADOWS_SOFT" }
                    "!!GLSL
#define SPOT
#define SHADOWS_DEPTH
#define SHADOWS_SOFT
#ifdef VERTEX
uniform mat4 _Object2World;
uniform mat4 _LightMatrix0;
uniform vec4 _MainTex_ST;
varying vec2 xlv_uv;
varying vec3 xlv_normal;
varying vec3 xlv_worldPos;
varying vec4 xlv_lightCoord;
#ifdef SHADOWS_SCREEN
varying vec4 xlv_screen;
#endif
void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
#ifdef SHADOWS_SCREEN
    xlv_screen = vec4((gl_Position.xy + gl_Position.w) * 0.5, 0.0, gl_Position.w);
#endif
    vec4 worldPos = _Object2World * gl_Vertex;
    xlv_worldPos = worldPos.xyz;
    xlv_lightCoord = _LightMatrix0 * worldPos;
    xlv_normal = (_Object2World * vec4(gl_Normal, 0.0)).xyz;
    xlv_uv = gl_MultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
}
#endif
#ifdef FRAGMENT
uniform sampler2D _MainTex;
uniform vec4 _Color;
uniform vec4 _WorldSpaceLightPos0;
uniform vec4 _LightColor0;
#ifdef POINT_COOKIE
uniform samplerCube _LightTexture0;
#else
uniform sampler2D _LightTexture0;
#endif
uniform sampler2D _LightTextureB0;
varying vec2 xlv_uv;
varying vec3 xlv_normal;
varying vec3 xlv_worldPos;
varying vec4 xlv_lightCoord;
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_CUBE)
uniform vec4 _LightShadowData;
#endif
#ifdef SHADOWS_DEPTH
uniform sampler2D _ShadowMapTexture;
uniform mat4 _World2Shadow;
#ifdef SHADOWS_SOFT
uniform vec4 _ShadowOffsets0;
uniform vec4 _ShadowOffsets1;
uniform vec4 _ShadowOffsets2;
uniform vec4 _ShadowOffsets3;
#endif
#endif
#ifdef SHADOWS_CUBE
uniform samplerCube _ShadowMapTexture;
uniform vec4 _LightPositionRange;
#endif
#ifdef SHADOWS_SCREEN
uniform sampler2D _ShadowMapTexture;
varying vec4 xlv_screen;
#endif
// How much of the light reaches the point: 1, or the shadow's darkness where the map holds something nearer.
float LightShadow()
{
#if defined(SHADOWS_DEPTH)
    vec4 coord = _World2Shadow * vec4(xlv_worldPos, 1.0);
    vec3 p = coord.xyz / coord.w;
#ifdef SHADOWS_SOFT
    vec4 stored = vec4(texture2D(_ShadowMapTexture, p.xy + _ShadowOffsets0.xy).r,
                       texture2D(_ShadowMapTexture, p.xy + _ShadowOffsets1.xy).r,
                       texture2D(_ShadowMapTexture, p.xy + _ShadowOffsets2.xy).r,
                       texture2D(_ShadowMapTexture, p.xy + _ShadowOffsets3.xy).r);
    float lit = dot(vec4(greaterThanEqual(stored, vec4(p.z))), vec4(0.25));
    return mix(_LightShadowData.x, 1.0, lit);
#else
    return texture2D(_ShadowMapTexture, p.xy).r < p.z ? _LightShadowData.x : 1.0;
#endif
#elif defined(SHADOWS_CUBE)
    // The caster pass stored the distance over the range in four bytes; a little slack keeps lit faces lit.
    vec3 fromLight = xlv_worldPos - _LightPositionRange.xyz;
    float stored = dot(textureCube(_ShadowMapTexture, fromLight), vec4(1.0, 1.0 / 255.0, 1.0 / 65025.0, 1.0 / 16581375.0));
    return stored < length(fromLight) * _LightPositionRange.w * 0.97 ? _LightShadowData.x : 1.0;
#elif defined(SHADOWS_SCREEN)
    return texture2DProj(_ShadowMapTexture, xlv_screen).r;
#else
    return 1.0;
#endif
}
void main()
{
    vec4 albedo = texture2D(_MainTex, xlv_uv) * _Color;
    vec3 n = normalize(xlv_normal);
    vec4 lightCoord = xlv_lightCoord;
    float rangeSq = dot(lightCoord.xyz, lightCoord.xyz);
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
    vec3 toLight = _WorldSpaceLightPos0.xyz;
#else
    vec3 toLight = normalize(_WorldSpaceLightPos0.xyz - xlv_worldPos);
#endif
    float atten = 1.0;
#ifdef POINT
    atten = texture2D(_LightTexture0, vec2(rangeSq, 0.5)).a;
#endif
#ifdef POINT_COOKIE
    atten = textureCube(_LightTexture0, lightCoord.xyz).a * texture2D(_LightTextureB0, vec2(rangeSq, 0.5)).a;
#endif
#ifdef SPOT
    float cookie = texture2D(_LightTexture0, lightCoord.xy / lightCoord.w + 0.5).a;
    atten = (lightCoord.z > 0.0 ? cookie : 0.0) * texture2D(_LightTextureB0, vec2(rangeSq, 0.5)).a;
#endif
#ifdef DIRECTIONAL_COOKIE
    atten = texture2D(_LightTexture0, lightCoord.xy).a;
#endif
    float lambert = max(dot(n, toLight), 0.0);
    gl_FragColor = vec4(albedo.rgb * _LightColor0.rgb * (lambert * atten * LightShadow() * 2.0), 0.0);
}
#endif
"
                }
                SubProgram "opengl " {
                    Keywords { "DIRECTIONAL" "SHADOWS_SCREEN" }
                    "!!GLSL
#define DIRECTIONAL
#define SHADOWS_SCREEN
#ifdef VERTEX
uniform mat4 _Object2World;
uniform mat4 _LightMatrix0;
uniform vec4 _MainTex_ST;
varying vec2 xlv_uv;
varying vec3 xlv_normal;
varying vec3 xlv_worldPos;
varying vec4 xlv_lightCoord;
#ifdef SHADOWS_SCREEN
varying vec4 xlv_screen;
#endif
void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
#ifdef SHADOWS_SCREEN
    xlv_screen = vec4((gl_Position.xy + gl_Position.w) * 0.5, 0.0, gl_Position.w);
#endif
    vec4 worldPos = _Object2World * gl_Vertex;
    xlv_worldPos = worldPos.xyz;
    xlv_lightCoord = _LightMatrix0 * worldPos;
    xlv_normal = (_Object2World * vec4(gl_Normal, 0.0)).xyz;
    xlv_uv = gl_MultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
}
#endif
#ifdef FRAGMENT
uniform sampler2D _MainTex;
uniform vec4 _Color;
uniform vec4 _WorldSpaceLightPos0;
uniform vec4 _LightColor0;
#ifdef POINT_COOKIE
uniform samplerCube _LightTexture0;
#else
uniform sampler2D _LightTexture0;
#endif
uniform sampler2D _LightTextureB0;
varying vec2 xlv_uv;
varying vec3 xlv_normal;
varying vec3 xlv_worldPos;
varying vec4 xlv_lightCoord;
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_CUBE)
uniform vec4 _LightShadowData;
#endif
#ifdef SHADOWS_DEPTH
uniform sampler2D _ShadowMapTexture;
uniform mat4 _World2Shadow;
#ifdef SHADOWS_SOFT
uniform vec4 _ShadowOffsets0;
uniform vec4 _ShadowOffsets1;
uniform vec4 _ShadowOffsets2;
uniform vec4 _ShadowOffsets3;
#endif
#endif
#ifdef SHADOWS_CUBE
uniform samplerCube _ShadowMapTexture;
uniform vec4 _LightPositionRange;
#endif
#ifdef SHADOWS_SCREEN
uniform sampler2D _ShadowMapTexture;
varying vec4 xlv_screen;
#endif
// How much of the light reaches the point: 1, or the shadow's darkness where the map holds something nearer.
float LightShadow()
{
#if defined(SHADOWS_DEPTH)
    vec4 coord = _World2Shadow * vec4(xlv_worldPos, 1.0);
    vec3 p = coord.xyz / coord.w;
#ifdef SHADOWS_SOFT
    vec4 stored = vec4(texture2D(_ShadowMapTexture, p.xy + _ShadowOffsets0.xy).r,
                       texture2D(_ShadowMapTexture, p.xy + _ShadowOffsets1.xy).r,
                       texture2D(_ShadowMapTexture, p.xy + _ShadowOffsets2.xy).r,
                       texture2D(_ShadowMapTexture, p.xy + _ShadowOffsets3.xy).r);
    float lit = dot(vec4(greaterThanEqual(stored, vec4(p.z))), vec4(0.25));
    return mix(_LightShadowData.x, 1.0, lit);
#else
    return texture2D(_ShadowMapTexture, p.xy).r < p.z ? _LightShadowData.x : 1.0;
#endif
#elif defined(SHADOWS_CUBE)
    // The caster pass stored the distance over the range in four bytes; a little slack keeps lit faces lit.
    vec3 fromLight = xlv_worldPos - _LightPositionRange.xyz;
    float stored = dot(textureCube(_ShadowMapTexture, fromLight), vec4(1.0, 1.0 / 255.0, 1.0 / 65025.0, 1.0 / 16581375.0));
    return stored < length(fromLight) * _LightPositionRange.w * 0.97 ? _LightShadowData.x : 1.0;
#elif defined(SHADOWS_SCREEN)
    return texture2DProj(_ShadowMapTexture, xlv_screen).r;
#else
    return 1.0;
#endif
}
void main()
{
    vec4 albedo = texture2D(_MainTex, xlv_uv) * _Color;
    vec3 n = normalize(xlv_normal);
    vec4 lightCoord = xlv_lightCoord;
    float rangeSq = dot(lightCoord.xyz, lightCoord.xyz);
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
    vec3 toLight = _WorldSpaceLightPos0.xyz;
#else
    vec3 toLight = normalize(_WorldSpaceLightPos0.xyz - xlv_worldPos);
#endif
    float atten = 1.0;
#ifdef POINT
    atten = texture2D(_LightTexture0, vec2(rangeSq, 0.5)).a;
#endif
#ifdef POINT_COOKIE
    atten = textureCube(_LightTexture0, lightCoord.xyz).a * texture2D(_LightTextureB0, vec2(rangeSq, 0.5)).a;
#endif
#ifdef SPOT
    float cookie = texture2D(_LightTexture0, lightCoord.xy / lightCoord.w + 0.5).a;
    atten = (lightCoord.z > 0.0 ? cookie : 0.0) * texture2D(_LightTextureB0, vec2(rangeSq, 0.5)).a;
#endif
#ifdef DIRECTIONAL_COOKIE
    atten = texture2D(_LightTexture0, lightCoord.xy).a;
#endif
    float lambert = max(dot(n, toLight), 0.0);
    gl_FragColor = vec4(albedo.rgb * _LightColor0.rgb * (lambert * atten * LightShadow() * 2.0), 0.0);
}
#endif
"
                }
            }
        }
        Pass {
            Name "PREPASS"
            Tags { "LightMode" = "PrePassBase" }
            Fog { Mode Off }
            Program "vp" {
                SubProgram "opengl " {
                    "!!GLSL
#ifdef VERTEX
uniform mat4 _Object2World;
varying vec3 xlv_normal;
void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    xlv_normal = (_Object2World * vec4(gl_Normal, 0.0)).xyz;
}
#endif
#ifdef FRAGMENT
varying vec3 xlv_normal;
void main()
{
    gl_FragColor = vec4(normalize(xlv_normal) * 0.5 + 0.5, 0.0);
}
#endif
"
                }
            }
        }
        Pass {
            Name "PREPASS"
            Tags { "LightMode" = "PrePassFinal" }
            ZWrite Off
            Program "vp" {
                SubProgram "opengl " {
                    Keywords { "LIGHTMAP_OFF" }
                    "!!GLSL
#ifdef VERTEX
uniform mat4 _Object2World;
uniform vec4 _MainTex_ST;
#ifdef LIGHTMAP_ON
uniform vec4 tavix_LightmapST;
uniform vec3 _WorldSpaceCameraPos;
varying vec2 xlv_lightmapUV;
varying vec3 xlv_normal;
varying float xlv_distance;
#else
uniform vec4 tavix_SHAr;
uniform vec4 tavix_SHAg;
uniform vec4 tavix_SHAb;
uniform vec4 tavix_SHBr;
uniform vec4 tavix_SHBg;
uniform vec4 tavix_SHBb;
uniform vec4 tavix_SHC;
varying vec3 xlv_vertexLight;
#endif
varying vec2 xlv_uv;
varying vec4 xlv_screen;
void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    xlv_screen = vec4((gl_Position.xy + gl_Position.w) * 0.5, 0.0, gl_Position.w);
    vec3 n = normalize((_Object2World * vec4(gl_Normal, 0.0)).xyz);
#ifdef LIGHTMAP_ON
    xlv_normal = n;
    xlv_distance = length((_Object2World * gl_Vertex).xyz - _WorldSpaceCameraPos);
    xlv_lightmapUV = gl_MultiTexCoord1.xy * tavix_LightmapST.xy + tavix_LightmapST.zw;
#else
    vec4 n1 = vec4(n, 1.0);
    vec4 nn = n.xyzz * n.yzzx;
    vec3 light = vec3(dot(tavix_SHAr, n1), dot(tavix_SHAg, n1), dot(tavix_SHAb, n1));
    light += vec3(dot(tavix_SHBr, nn), dot(tavix_SHBg, nn), dot(tavix_SHBb, nn));
    xlv_vertexLight = light + tavix_SHC.rgb * (n.x * n.x - n.y * n.y);
#endif
    xlv_uv = gl_MultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
}
#endif
#ifdef FRAGMENT
uniform sampler2D _MainTex;
uniform vec4 _Color;
uniform sampler2D _LightBuffer;
#ifdef LIGHTMAP_ON
uniform sampler2D tavix_Lightmap;
uniform sampler2D tavix_LightmapInd;
uniform vec4 tavix_LightmapFade;
varying vec2 xlv_lightmapUV;
varying vec3 xlv_normal;
varying float xlv_distance;
vec3 DecodeLightmap(vec4 texel)
{
    return texel.rgb * (texel.a * 8.0);
}
#else
varying vec3 xlv_vertexLight;
#endif
varying vec2 xlv_uv;
varying vec4 xlv_screen;
void main()
{
    vec4 albedo = texture2D(_MainTex, xlv_uv) * _Color;
    vec3 light = texture2DProj(_LightBuffer, xlv_screen).rgb;
#ifndef HDR_LIGHT_PREPASS_ON
    // The buffer holds 2 to the minus light; a texel that reached 0 stands for as much light as a byte can tell.
    light = -log2(max(light, vec3(1.0 / 1024.0)));
#endif
#ifdef LIGHTMAP_ON
#ifdef DIRLIGHTMAP_ON
    vec3 baked = DecodeLightmap(texture2D(tavix_Lightmap, xlv_lightmapUV));
    vec3 direction = texture2D(tavix_LightmapInd, xlv_lightmapUV).rgb * 2.0 - 1.0;
    float strength = length(direction);
    if (strength > 0.001)
        baked *= max(dot(normalize(xlv_normal), direction / strength), 0.0);
#else
    vec3 far = DecodeLightmap(texture2D(tavix_Lightmap, xlv_lightmapUV));
    vec3 near = DecodeLightmap(texture2D(tavix_LightmapInd, xlv_lightmapUV));
    vec3 baked = mix(near, far, clamp(xlv_distance * tavix_LightmapFade.z + tavix_LightmapFade.w, 0.0, 1.0));
#endif
    light += baked;
#else
    light += xlv_vertexLight;
#endif
    gl_FragColor = vec4(albedo.rgb * light, albedo.a);
}
#endif
"
                }
                SubProgram "opengl " {
                    Keywords { "LIGHTMAP_OFF" "HDR_LIGHT_PREPASS_ON" }
                    "!!GLSL
#define HDR_LIGHT_PREPASS_ON
#ifdef VERTEX
uniform mat4 _Object2World;
uniform vec4 _MainTex_ST;
#ifdef LIGHTMAP_ON
uniform vec4 tavix_LightmapST;
uniform vec3 _WorldSpaceCameraPos;
varying vec2 xlv_lightmapUV;
varying vec3 xlv_normal;
varying float xlv_distance;
#else
uniform vec4 tavix_SHAr;
uniform vec4 tavix_SHAg;
uniform vec4 tavix_SHAb;
uniform vec4 tavix_SHBr;
uniform vec4 tavix_SHBg;
uniform vec4 tavix_SHBb;
uniform vec4 tavix_SHC;
varying vec3 xlv_vertexLight;
#endif
varying vec2 xlv_uv;
varying vec4 xlv_screen;
void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    xlv_screen = vec4((gl_Position.xy + gl_Position.w) * 0.5, 0.0, gl_Position.w);
    vec3 n = normalize((_Object2World * vec4(gl_Normal, 0.0)).xyz);
#ifdef LIGHTMAP_ON
    xlv_normal = n;
    xlv_distance = length((_Object2World * gl_Vertex).xyz - _WorldSpaceCameraPos);
    xlv_lightmapUV = gl_MultiTexCoord1.xy * tavix_LightmapST.xy + tavix_LightmapST.zw;
#else
    vec4 n1 = vec4(n, 1.0);
    vec4 nn = n.xyzz * n.yzzx;
    vec3 light = vec3(dot(tavix_SHAr, n1), dot(tavix_SHAg, n1), dot(tavix_SHAb, n1));
    light += vec3(dot(tavix_SHBr, nn), dot(tavix_SHBg, nn), dot(tavix_SHBb, nn));
    xlv_vertexLight = light + tavix_SHC.rgb * (n.x * n.x - n.y * n.y);
#endif
    xlv_uv = gl_MultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
}
#endif
#ifdef FRAGMENT
uniform sampler2D _MainTex;
uniform vec4 _Color;
uniform sampler2D _LightBuffer;
#ifdef LIGHTMAP_ON
uniform sampler2D tavix_Lightmap;
uniform sampler2D tavix_LightmapInd;
uniform vec4 tavix_LightmapFade;
varying vec2 xlv_lightmapUV;
varying vec3 xlv_normal;
varying float xlv_distance;
vec3 DecodeLightmap(vec4 texel)
{
    return texel.rgb * (texel.a * 8.0);
}
#else
varying vec3 xlv_vertexLight;
#endif
varying vec2 xlv_uv;
varying vec4 xlv_screen;
void main()
{
    vec4 albedo = texture2D(_MainTex, xlv_uv) * _Color;
    vec3 light = texture2DProj(_LightBuffer, xlv_screen).rgb;
#ifndef HDR_LIGHT_PREPASS_ON
    // The buffer holds 2 to the minus light; a texel that reached 0 stands for as much light as a byte can tell.
    light = -log2(max(light, vec3(1.0 / 1024.0)));
#endif
#ifdef LIGHTMAP_ON
#ifdef DIRLIGHTMAP_ON
    vec3 baked = DecodeLightmap(texture2D(tavix_Lightmap, xlv_lightmapUV));
    vec3 direction = texture2D(tavix_LightmapInd, xlv_lightmapUV).rgb * 2.0 - 1.0;
    float strength = length(direction);
    if (strength > 0.001)
        baked *= max(dot(normalize(xlv_normal), direction / strength), 0.0);
#else
    vec3 far = DecodeLightmap(texture2D(tavix_Lightmap, xlv_lightmapUV));
    vec3 near = DecodeLightmap(texture2D(tavix_LightmapInd, xlv_lightmapUV));
    vec3 baked = mix(near, far, clamp(xlv_distance * tavix_LightmapFade.z + tavix_LightmapFade.w, 0.0, 1.0));
#endif
    light += baked;
#else
    light += xlv_vertexLight;
#endif
    gl_FragColor = vec4(albedo.rgb * light, albedo.a);
}
#endif
"
                }
                SubProgram "opengl " {
                    Keywords { "LIGHTMAP_ON" "DIRLIGHTMAP_OFF" }
                    "!!GLSL
#define LIGHTMAP_ON
#ifdef VERTEX
uniform mat4 _Object2World;
uniform vec4 _MainTex_ST;
#ifdef LIGHTMAP_ON
uniform vec4 tavix_LightmapST;
uniform vec3 _WorldSpaceCameraPos;
varying vec2 xlv_lightmapUV;
varying vec3 xlv_normal;
varying float xlv_distance;
#else
uniform vec4 tavix_SHAr;
uniform vec4 tavix_SHAg;
uniform vec4 tavix_SHAb;
uniform vec4 tavix_SHBr;
uniform vec4 tavix_SHBg;
uniform vec4 tavix_SHBb;
uniform vec4 tavix_SHC;
varying vec3 xlv_vertexLight;
#endif
varying vec2 xlv_uv;
varying vec4 xlv_screen;
void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    xlv_screen = vec4((gl_Position.xy + gl_Position.w) * 0.5, 0.0, gl_Position.w);
    vec3 n = normalize((_Object2World * vec4(gl_Normal, 0.0)).xyz);
#ifdef LIGHTMAP_ON
    xlv_normal = n;
    xlv_distance = length((_Object2World * gl_Vertex).xyz - _WorldSpaceCameraPos);
    xlv_lightmapUV = gl_MultiTexCoord1.xy * tavix_LightmapST.xy + tavix_LightmapST.zw;
#else
    vec4 n1 = vec4(n, 1.0);
    vec4 nn = n.xyzz * n.yzzx;
    vec3 light = vec3(dot(tavix_SHAr, n1), dot(tavix_SHAg, n1), dot(tavix_SHAb, n1));
    light += vec3(dot(tavix_SHBr, nn), dot(tavix_SHBg, nn), dot(tavix_SHBb, nn));
    xlv_vertexLight = light + tavix_SHC.rgb * (n.x * n.x - n.y * n.y);
#endif
    xlv_uv = gl_MultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
}
#endif
#ifdef FRAGMENT
uniform sampler2D _MainTex;
uniform vec4 _Color;
uniform sampler2D _LightBuffer;
#ifdef LIGHTMAP_ON
uniform sampler2D tavix_Lightmap;
uniform sampler2D tavix_LightmapInd;
uniform vec4 tavix_LightmapFade;
varying vec2 xlv_lightmapUV;
varying vec3 xlv_normal;
varying float xlv_distance;
vec3 DecodeLightmap(vec4 texel)
{
    return texel.rgb * (texel.a * 8.0);
}
#else
varying vec3 xlv_vertexLight;
#endif
varying vec2 xlv_uv;
varying vec4 xlv_screen;
void main()
{
    vec4 albedo = texture2D(_MainTex, xlv_uv) * _Color;
    vec3 light = texture2DProj(_LightBuffer, xlv_screen).rgb;
#ifndef HDR_LIGHT_PREPASS_ON
    // The buffer holds 2 to the minus light; a texel that reached 0 stands for as much light as a byte can tell.
    light = -log2(max(light, vec3(1.0 / 1024.0)));
#endif
#ifdef LIGHTMAP_ON
#ifdef DIRLIGHTMAP_ON
    vec3 baked = DecodeLightmap(texture2D(tavix_Lightmap, xlv_lightmapUV));
    vec3 direction = texture2D(tavix_LightmapInd, xlv_lightmapUV).rgb * 2.0 - 1.0;
    float strength = length(direction);
    if (strength > 0.001)
        baked *= max(dot(normalize(xlv_normal), direction / strength), 0.0);
#else
    vec3 far = DecodeLightmap(texture2D(tavix_Lightmap, xlv_lightmapUV));
    vec3 near = DecodeLightmap(texture2D(tavix_LightmapInd, xlv_lightmapUV));
    vec3 baked = mix(near, far, clamp(xlv_distance * tavix_LightmapFade.z + tavix_LightmapFade.w, 0.0, 1.0));
#endif
    light += baked;
#else
    light += xlv_vertexLight;
#endif
    gl_FragColor = vec4(albedo.rgb * light, albedo.a);
}
#endif
"
                }
                SubProgram "opengl " {
                    Keywords { "LIGHTMAP_ON" "DIRLIGHTMAP_OFF" "HDR_LIGHT_PREPASS_ON" }
                    "!!GLSL
#define LIGHTMAP_ON
#define HDR_LIGHT_PREPASS_ON
#ifdef VERTEX
uniform mat4 _Object2World;
uniform vec4 _MainTex_ST;
#ifdef LIGHTMAP_ON
uniform vec4 tavix_LightmapST;
uniform vec3 _WorldSpaceCameraPos;
varying vec2 xlv_lightmapUV;
varying vec3 xlv_normal;
varying float xlv_distance;
#else
uniform vec4 tavix_SHAr;
uniform vec4 tavix_SHAg;
uniform vec4 tavix_SHAb;
uniform vec4 tavix_SHBr;
uniform vec4 tavix_SHBg;
uniform vec4 tavix_SHBb;
uniform vec4 tavix_SHC;
varying vec3 xlv_vertexLight;
#endif
varying vec2 xlv_uv;
varying vec4 xlv_screen;
void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    xlv_screen = vec4((gl_Position.xy + gl_Position.w) * 0.5, 0.0, gl_Position.w);
    vec3 n = normalize((_Object2World * vec4(gl_Normal, 0.0)).xyz);
#ifdef LIGHTMAP_ON
    xlv_normal = n;
    xlv_distance = length((_Object2World * gl_Vertex).xyz - _WorldSpaceCameraPos);
    xlv_lightmapUV = gl_MultiTexCoord1.xy * tavix_LightmapST.xy + tavix_LightmapST.zw;
#else
    vec4 n1 = vec4(n, 1.0);
    vec4 nn = n.xyzz * n.yzzx;
    vec3 light = vec3(dot(tavix_SHAr, n1), dot(tavix_SHAg, n1), dot(tavix_SHAb, n1));
    light += vec3(dot(tavix_SHBr, nn), dot(tavix_SHBg, nn), dot(tavix_SHBb, nn));
    xlv_vertexLight = light + tavix_SHC.rgb * (n.x * n.x - n.y * n.y);
#endif
    xlv_uv = gl_MultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
}
#endif
#ifdef FRAGMENT
uniform sampler2D _MainTex;
uniform vec4 _Color;
uniform sampler2D _LightBuffer;
#ifdef LIGHTMAP_ON
uniform sampler2D tavix_Lightmap;
uniform sampler2D tavix_LightmapInd;
uniform vec4 tavix_LightmapFade;
varying vec2 xlv_lightmapUV;
varying vec3 xlv_normal;
varying float xlv_distance;
vec3 DecodeLightmap(vec4 texel)
{
    return texel.rgb * (texel.a * 8.0);
}
#else
varying vec3 xlv_vertexLight;
#endif
varying vec2 xlv_uv;
varying vec4 xlv_screen;
void main()
{
    vec4 albedo = texture2D(_MainTex, xlv_uv) * _Color;
    vec3 light = texture2DProj(_LightBuffer, xlv_screen).rgb;
#ifndef HDR_LIGHT_PREPASS_ON
    // The buffer holds 2 to the minus light; a texel that reached 0 stands for as much light as a byte can tell.
    light = -log2(max(light, vec3(1.0 / 1024.0)));
#endif
#ifdef LIGHTMAP_ON
#ifdef DIRLIGHTMAP_ON
    vec3 baked = DecodeLightmap(texture2D(tavix_Lightmap, xlv_lightmapUV));
    vec3 direction = texture2D(tavix_LightmapInd, xlv_lightmapUV).rgb * 2.0 - 1.0;
    float strength = length(direction);
    if (strength > 0.001)
        baked *= max(dot(normalize(xlv_normal), direction / strength), 0.0);
#else
    vec3 far = DecodeLightmap(texture2D(tavix_Lightmap, xlv_lightmapUV));
    vec3 near = DecodeLightmap(texture2D(tavix_LightmapInd, xlv_lightmapUV));
    vec3 baked = mix(near, far, clamp(xlv_distance * tavix_LightmapFade.z + tavix_LightmapFade.w, 0.0, 1.0));
#endif
    light += baked;
#else
    light += xlv_vertexLight;
#endif
    gl_FragColor = vec4(albedo.rgb * light, albedo.a);
}
#endif
"
                }
                SubProgram "opengl " {
                    Keywords { "LIGHTMAP_ON" "DIRLIGHTMAP_ON" }
                    "!!GLSL
#define LIGHTMAP_ON
#define DIRLIGHTMAP_ON
#ifdef VERTEX
uniform mat4 _Object2World;
uniform vec4 _MainTex_ST;
#ifdef LIGHTMAP_ON
uniform vec4 tavix_LightmapST;
uniform vec3 _WorldSpaceCameraPos;
varying vec2 xlv_lightmapUV;
varying vec3 xlv_normal;
varying float xlv_distance;
#else
uniform vec4 tavix_SHAr;
uniform vec4 tavix_SHAg;
uniform vec4 tavix_SHAb;
uniform vec4 tavix_SHBr;
uniform vec4 tavix_SHBg;
uniform vec4 tavix_SHBb;
uniform vec4 tavix_SHC;
varying vec3 xlv_vertexLight;
#endif
varying vec2 xlv_uv;
varying vec4 xlv_screen;
void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    xlv_screen = vec4((gl_Position.xy + gl_Position.w) * 0.5, 0.0, gl_Position.w);
    vec3 n = normalize((_Object2World * vec4(gl_Normal, 0.0)).xyz);
#ifdef LIGHTMAP_ON
    xlv_normal = n;
    xlv_distance = length((_Object2World * gl_Vertex).xyz - _WorldSpaceCameraPos);
    xlv_lightmapUV = gl_MultiTexCoord1.xy * tavix_LightmapST.xy + tavix_LightmapST.zw;
#else
    vec4 n1 = vec4(n, 1.0);
    vec4 nn = n.xyzz * n.yzzx;
    vec3 light = vec3(dot(tavix_SHAr, n1), dot(tavix_SHAg, n1), dot(tavix_SHAb, n1));
    light += vec3(dot(tavix_SHBr, nn), dot(tavix_SHBg, nn), dot(tavix_SHBb, nn));
    xlv_vertexLight = light + tavix_SHC.rgb * (n.x * n.x - n.y * n.y);
#endif
    xlv_uv = gl_MultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
}
#endif
#ifdef FRAGMENT
uniform sampler2D _MainTex;
uniform vec4 _Color;
uniform sampler2D _LightBuffer;
#ifdef LIGHTMAP_ON
uniform sampler2D tavix_Lightmap;
uniform sampler2D tavix_LightmapInd;
uniform vec4 tavix_LightmapFade;
varying vec2 xlv_lightmapUV;
varying vec3 xlv_normal;
varying float xlv_distance;
vec3 DecodeLightmap(vec4 texel)
{
    return texel.rgb * (texel.a * 8.0);
}
#else
varying vec3 xlv_vertexLight;
#endif
varying vec2 xlv_uv;
varying vec4 xlv_screen;
void main()
{
    vec4 albedo = texture2D(_MainTex, xlv_uv) * _Color;
    vec3 light = texture2DProj(_LightBuffer, xlv_screen).rgb;
#ifndef HDR_LIGHT_PREPASS_ON
    // The buffer holds 2 to the minus light; a texel that reached 0 stands for as much light as a byte can tell.
    light = -log2(max(light, vec3(1.0 / 1024.0)));
#endif
#ifdef LIGHTMAP_ON
#ifdef DIRLIGHTMAP_ON
    vec3 baked = DecodeLightmap(texture2D(tavix_Lightmap, xlv_lightmapUV));
    vec3 direction = texture2D(tavix_LightmapInd, xlv_lightmapUV).rgb * 2.0 - 1.0;
    float strength = length(direction);
    if (strength > 0.001)
        baked *= max(dot(normalize(xlv_normal), direction / strength), 0.0);
#else
    vec3 far = DecodeLightmap(texture2D(tavix_Lightmap, xlv_lightmapUV));
    vec3 near = DecodeLightmap(texture2D(tavix_LightmapInd, xlv_lightmapUV));
    vec3 baked = mix(near, far, clamp(xlv_distance * tavix_LightmapFade.z + tavix_LightmapFade.w, 0.0, 1.0));
#endif
    light += baked;
#else
    light += xlv_vertexLight;
#endif
    gl_FragColor = vec4(albedo.rgb * light, albedo.a);
}
#endif
"
                }
                SubProgram "opengl " {
                    Keywords { "LIGHTMAP_ON" "DIRLIGHTMAP_ON" "HDR_LIGHT_PREPASS_ON" }
                    "!!GLSL
#define LIGHTMAP_ON
#define DIRLIGHTMAP_ON
#define HDR_LIGHT_PREPASS_ON
#ifdef VERTEX
uniform mat4 _Object2World;
uniform vec4 _MainTex_ST;
#ifdef LIGHTMAP_ON
uniform vec4 tavix_LightmapST;
uniform vec3 _WorldSpaceCameraPos;
varying vec2 xlv_lightmapUV;
varying vec3 xlv_normal;
varying float xlv_distance;
#else
uniform vec4 tavix_SHAr;
uniform vec4 tavix_SHAg;
uniform vec4 tavix_SHAb;
uniform vec4 tavix_SHBr;
uniform vec4 tavix_SHBg;
uniform vec4 tavix_SHBb;
uniform vec4 tavix_SHC;
varying vec3 xlv_vertexLight;
#endif
varying vec2 xlv_uv;
varying vec4 xlv_screen;
void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    xlv_screen = vec4((gl_Position.xy + gl_Position.w) * 0.5, 0.0, gl_Position.w);
    vec3 n = normalize((_Object2World * vec4(gl_Normal, 0.0)).xyz);
#ifdef LIGHTMAP_ON
    xlv_normal = n;
    xlv_distance = length((_Object2World * gl_Vertex).xyz - _WorldSpaceCameraPos);
    xlv_lightmapUV = gl_MultiTexCoord1.xy * tavix_LightmapST.xy + tavix_LightmapST.zw;
#else
    vec4 n1 = vec4(n, 1.0);
    vec4 nn = n.xyzz * n.yzzx;
    vec3 light = vec3(dot(tavix_SHAr, n1), dot(tavix_SHAg, n1), dot(tavix_SHAb, n1));
    light += vec3(dot(tavix_SHBr, nn), dot(tavix_SHBg, nn), dot(tavix_SHBb, nn));
    xlv_vertexLight = light + tavix_SHC.rgb * (n.x * n.x - n.y * n.y);
#endif
    xlv_uv = gl_MultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
}
#endif
#ifdef FRAGMENT
uniform sampler2D _MainTex;
uniform vec4 _Color;
uniform sampler2D _LightBuffer;
#ifdef LIGHTMAP_ON
uniform sampler2D tavix_Lightmap;
uniform sampler2D tavix_LightmapInd;
uniform vec4 tavix_LightmapFade;
varying vec2 xlv_lightmapUV;
varying vec3 xlv_normal;
varying float xlv_distance;
vec3 DecodeLightmap(vec4 texel)
{
    return texel.rgb * (texel.a * 8.0);
}
#else
varying vec3 xlv_vertexLight;
#endif
varying vec2 xlv_uv;
varying vec4 xlv_screen;
void main()
{
    vec4 albedo = texture2D(_MainTex, xlv_uv) * _Color;
    vec3 light = texture2DProj(_LightBuffer, xlv_screen).rgb;
#ifndef HDR_LIGHT_PREPASS_ON
    // The buffer holds 2 to the minus light; a texel that reached 0 stands for as much light as a byte can tell.
    light = -log2(max(light, vec3(1.0 / 1024.0)));
#endif
#ifdef LIGHTMAP_ON
#ifdef DIRLIGHTMAP_ON
    vec3 baked = DecodeLightmap(texture2D(tavix_Lightmap, xlv_lightmapUV));
    vec3 direction = texture2D(tavix_LightmapInd, xlv_lightmapUV).rgb * 2.0 - 1.0;
    float strength = length(direction);
    if (strength > 0.001)
        baked *= max(dot(normalize(xlv_normal), direction / strength), 0.0);
#else
    vec3 far = DecodeLightmap(texture2D(tavix_Lightmap, xlv_lightmapUV));
    vec3 near = DecodeLightmap(texture2D(tavix_LightmapInd, xlv_lightmapUV));
    vec3 baked = mix(near, far, clamp(xlv_distance * tavix_LightmapFade.z + tavix_LightmapFade.w, 0.0, 1.0));
#endif
    light += baked;
#else
    light += xlv_vertexLight;
#endif
    gl_FragColor = vec4(albedo.rgb * light, albedo.a);
}
#endif
"
                }
            }
        }
        Pass {
            Name "SHADOWCASTER"
            Tags { "LightMode" = "ShadowCaster" }
            Fog { Mode Off }
            ZWrite On ZTest LEqual Cull Off
            Program "vp" {
                SubProgram "opengl " {
                    "!!GLSL
#ifdef VERTEX
uniform vec4 tavix_LightShadowBias;
void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    gl_Position.z += tavix_LightShadowBias.x * gl_Position.w;
}
#endif
#ifdef FRAGMENT
void main()
{
    gl_FragColor = vec4(0.0);
}
#endif
"
                }
                SubProgram "opengl " {
                    Keywords { "SHADOWS_CUBE" }
                    "!!GLSL
#define SHADOWS_CUBE
#ifdef VERTEX
uniform mat4 _Object2World;
uniform vec4 _LightPositionRange;
varying vec3 xlv_fromLight;
void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    xlv_fromLight = (_Object2World * gl_Vertex).xyz - _LightPositionRange.xyz;
}
#endif
#ifdef FRAGMENT
uniform vec4 _LightPositionRange;
varying vec3 xlv_fromLight;
void main()
{
    // Distance over range, spread over four bytes so eight bits do not band it.
    float d = min(length(xlv_fromLight) * _LightPositionRange.w, 0.999);
    vec4 bytes = fract(vec4(1.0, 255.0, 65025.0, 16581375.0) * d);
    gl_FragColor = bytes - bytes.yzww * vec4(1.0 / 255.0, 1.0 / 255.0, 1.0 / 255.0, 0.0);
}
#endif
"
                }
            }
        }
        Pass {
            Name "SHADOWCOLLECTOR"
            Tags { "LightMode" = "ShadowCollector" }
            Fog { Mode Off }
            ZWrite On ZTest LEqual
            Program "vp" {
                SubProgram "opengl " {
                    "!!GLSL
#ifdef VERTEX
uniform mat4 _Object2World;
varying vec3 xlv_worldPos;
varying float xlv_depth;
void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    xlv_worldPos = (_Object2World * gl_Vertex).xyz;
    xlv_depth = -(gl_ModelViewMatrix * gl_Vertex).z;
}
#endif
#ifdef FRAGMENT
uniform sampler2D _ShadowMapTexture;
uniform mat4 _World2Shadow;
uniform mat4 _World2Shadow1;
uniform mat4 _World2Shadow2;
uniform mat4 _World2Shadow3;
uniform vec4 _LightSplitsNear;
uniform vec4 _LightSplitsFar;
uniform vec4 tavix_ShadowSplitSpheres0;
uniform vec4 tavix_ShadowSplitSpheres1;
uniform vec4 tavix_ShadowSplitSpheres2;
uniform vec4 tavix_ShadowSplitSpheres3;
uniform vec4 tavix_ShadowSplitSqRadii;
uniform vec4 _LightShadowData;
uniform vec4 tavix_ShadowFadeCenterAndType;
uniform vec4 _ProjectionParams;
varying vec3 xlv_worldPos;
varying float xlv_depth;
void main()
{
    vec4 world = vec4(xlv_worldPos, 1.0);
#ifdef SHADOWS_SPLIT_SPHERES
    vec3 d0 = xlv_worldPos - tavix_ShadowSplitSpheres0.xyz;
    vec3 d1 = xlv_worldPos - tavix_ShadowSplitSpheres1.xyz;
    vec3 d2 = xlv_worldPos - tavix_ShadowSplitSpheres2.xyz;
    vec3 d3 = xlv_worldPos - tavix_ShadowSplitSpheres3.xyz;
    vec4 weights = vec4(lessThan(vec4(dot(d0, d0), dot(d1, d1), dot(d2, d2), dot(d3, d3)), tavix_ShadowSplitSqRadii));
    // The first sphere that holds the point wins.
    weights.yzw = clamp(weights.yzw - weights.xyz, 0.0, 1.0);
#else
    vec4 weights = vec4(greaterThanEqual(vec4(xlv_depth), _LightSplitsNear)) * vec4(lessThan(vec4(xlv_depth), _LightSplitsFar));
#endif
    vec4 coord = (_World2Shadow * world) * weights.x + (_World2Shadow1 * world) * weights.y +
                 (_World2Shadow2 * world) * weights.z + (_World2Shadow3 * world) * weights.w;
    float lit = texture2D(_ShadowMapTexture, coord.xy).r < coord.z ? _LightShadowData.x : 1.0;
    // Shadows fade out towards the shadow distance: along the view, or from the stable fit's sphere centre.
    float fadeDistance = mix(xlv_depth, length(xlv_worldPos - tavix_ShadowFadeCenterAndType.xyz), tavix_ShadowFadeCenterAndType.w);
    lit = min(lit + clamp(fadeDistance * _LightShadowData.z + _LightShadowData.w, 0.0, 1.0), 1.0);
    float depth = xlv_depth * _ProjectionParams.w;
    gl_FragColor = vec4(lit, floor(depth * 255.0) / 255.0, fract(depth * 255.0), 1.0);
}
#endif
"
                }
                SubProgram "opengl " {
                    Keywords { "SHADOWS_SPLIT_SPHERES" }
                    "!!GLSL
#define SHADOWS_SPLIT_SPHERES
#ifdef VERTEX
uniform mat4 _Object2World;
varying vec3 xlv_worldPos;
varying float xlv_depth;
void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    xlv_worldPos = (_Object2World * gl_Vertex).xyz;
    xlv_depth = -(gl_ModelViewMatrix * gl_Vertex).z;
}
#endif
#ifdef FRAGMENT
uniform sampler2D _ShadowMapTexture;
uniform mat4 _World2Shadow;
uniform mat4 _World2Shadow1;
uniform mat4 _World2Shadow2;
uniform mat4 _World2Shadow3;
uniform vec4 _LightSplitsNear;
uniform vec4 _LightSplitsFar;
uniform vec4 tavix_ShadowSplitSpheres0;
uniform vec4 tavix_ShadowSplitSpheres1;
uniform vec4 tavix_ShadowSplitSpheres2;
uniform vec4 tavix_ShadowSplitSpheres3;
uniform vec4 tavix_ShadowSplitSqRadii;
uniform vec4 _LightShadowData;
uniform vec4 tavix_ShadowFadeCenterAndType;
uniform vec4 _ProjectionParams;
varying vec3 xlv_worldPos;
varying float xlv_depth;
void main()
{
    vec4 world = vec4(xlv_worldPos, 1.0);
#ifdef SHADOWS_SPLIT_SPHERES
    vec3 d0 = xlv_worldPos - tavix_ShadowSplitSpheres0.xyz;
    vec3 d1 = xlv_worldPos - tavix_ShadowSplitSpheres1.xyz;
    vec3 d2 = xlv_worldPos - tavix_ShadowSplitSpheres2.xyz;
    vec3 d3 = xlv_worldPos - tavix_ShadowSplitSpheres3.xyz;
    vec4 weights = vec4(lessThan(vec4(dot(d0, d0), dot(d1, d1), dot(d2, d2), dot(d3, d3)), tavix_ShadowSplitSqRadii));
    // The first sphere that holds the point wins.
    weights.yzw = clamp(weights.yzw - weights.xyz, 0.0, 1.0);
#else
    vec4 weights = vec4(greaterThanEqual(vec4(xlv_depth), _LightSplitsNear)) * vec4(lessThan(vec4(xlv_depth), _LightSplitsFar));
#endif
    vec4 coord = (_World2Shadow * world) * weights.x + (_World2Shadow1 * world) * weights.y +
                 (_World2Shadow2 * world) * weights.z + (_World2Shadow3 * world) * weights.w;
    float lit = texture2D(_ShadowMapTexture, coord.xy).r < coord.z ? _LightShadowData.x : 1.0;
    // Shadows fade out towards the shadow distance: along the view, or from the stable fit's sphere centre.
    float fadeDistance = mix(xlv_depth, length(xlv_worldPos - tavix_ShadowFadeCenterAndType.xyz), tavix_ShadowFadeCenterAndType.w);
    lit = min(lit + clamp(fadeDistance * _LightShadowData.z + _LightShadowData.w, 0.0, 1.0), 1.0);
    float depth = xlv_depth * _ProjectionParams.w;
    gl_FragColor = vec4(lit, floor(depth * 255.0) / 255.0, fract(depth * 255.0), 1.0);
}
#endif
"
                }
            }
        }
    }
    SubShader {
        Tags { "RenderType" = "Opaque" }
        LOD 100
        Pass {
            Tags { "LightMode" = "Vertex" }
            Material { Diffuse [_Color] Ambient [_Color] }
            Lighting On
            SetTexture [_MainTex] { combine texture * primary DOUBLE, texture * primary }
        }
        // Lightmapped objects: the lightmap (second uv set) instead of the lights. Lightmaps stored as they are
        // read count double; RGBM ones scale their colour by eight times their alpha, doubled in the first stage
        // and quadrupled in the second.
        Pass {
            Tags { "LightMode" = "VertexLM" }
            BindChannels {
                Bind "Vertex", vertex
                Bind "normal", normal
                Bind "texcoord1", texcoord0
                Bind "texcoord", texcoord1
            }
            SetTexture [tavix_Lightmap] { matrix [tavix_LightmapMatrix] constantColor [_Color] combine texture * constant DOUBLE, constant }
            SetTexture [_MainTex] { combine texture * previous, texture * previous }
        }
        Pass {
            Tags { "LightMode" = "VertexLMRGBM" }
            BindChannels {
                Bind "Vertex", vertex
                Bind "normal", normal
                Bind "texcoord1", texcoord0
                Bind "texcoord1", texcoord1
                Bind "texcoord", texcoord2
            }
            SetTexture [tavix_Lightmap] { matrix [tavix_LightmapMatrix] combine texture * texture alpha DOUBLE }
            SetTexture [tavix_Lightmap] { constantColor [_Color] combine previous * constant QUAD, constant }
            SetTexture [_MainTex] { combine texture * previous, texture * previous }
        }
    }
}
