// Accumulates one light into the deferred path's light buffer. Each pixel's position comes back from the depth
// texture along its ray from the camera (the full-screen quad's normals, or the light shape's own position), its
// normal from the normals buffer; the light adds its Lambert term times its attenuation (the attenuation texture by
// distance over range, a spot light's cookie cone, a cookie). Lights count twice their colour, as the engine hands
// them over. A light's shadows darken it where its map (spot and point lights) or its collected screen shadows
// (directional lights) say a caster stands in the way.
//
// The low dynamic range buffer starts white and holds 2 to the minus light: the first pass multiplies each light's
// share in, so the final pass reads the sum back as minus the logarithm. The high dynamic range buffer starts black
// and the second pass adds the light itself. The stencil test set by the engine keeps each light to its pixels.
// The cookie and the shadow map are 2D or cube maps by light type, so their properties take either.
Shader "Hidden/Internal-PrePassLighting" {
    Properties {
        _LightTexture0 ("Cookie", Any) = "white" { }
        _LightTextureB0 ("Attenuation", 2D) = "white" { }
        _ShadowMapTexture ("Shadows", Any) = "white" { }
    }
    SubShader {
        Pass {
            Name "LDR"
            ZWrite Off ZTest Always Cull Back Fog { Mode Off } Blend DstColor Zero
            Program "vp" {
                SubProgram "opengl " {
                    Keywords { "DIRECTIONAL" }
                    "!!GLSL
#define DIRECTIONAL
#ifdef VERTEX
varying vec4 xlv_screen;
varying vec3 xlv_ray;
void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    xlv_screen = vec4((gl_Position.xy + gl_Position.w) * 0.5, 0.0, gl_Position.w);
    // The full-screen quad brings its corner rays as normals; the light shapes have none, and their own position
    // in camera space (looking along +z) is the ray.
    vec3 viewPos = (gl_ModelViewMatrix * gl_Vertex).xyz * vec3(1.0, 1.0, -1.0);
    xlv_ray = dot(gl_Normal, gl_Normal) > 0.0 ? gl_Normal : viewPos;
}
#endif
#ifdef FRAGMENT
uniform sampler2D _CameraDepthTexture;
uniform sampler2D _CameraNormalsTexture;
uniform vec4 _ZBufferParams;
uniform mat4 _CameraToWorld;
uniform vec4 _LightPos;
uniform vec4 _LightDir;
uniform vec4 _LightColor;
uniform mat4 _LightMatrix0;
uniform sampler2D _LightTextureB0;
#ifdef POINT_COOKIE
uniform samplerCube _LightTexture0;
#else
uniform sampler2D _LightTexture0;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_CUBE)
uniform vec4 _LightShadowData;
#endif
#ifdef SHADOWS_DEPTH
uniform sampler2D _ShadowMapTexture;
uniform mat4 _World2Shadow;
#endif
#ifdef SHADOWS_CUBE
uniform samplerCube _ShadowMapTexture;
uniform vec4 _LightPositionRange;
#endif
#ifdef SHADOWS_SCREEN
uniform sampler2D _ShadowMapTexture;
#endif
varying vec4 xlv_screen;
varying vec3 xlv_ray;
// How much of the light reaches the point: the collected screen shadows, or 1 or the shadow's darkness where the map
// holds something nearer to the light.
float LightShadow(vec3 worldPos, vec2 uv)
{
#if defined(SHADOWS_SCREEN)
    return texture2D(_ShadowMapTexture, uv).r;
#elif defined(SHADOWS_DEPTH)
    vec4 coord = _World2Shadow * vec4(worldPos, 1.0);
    return texture2D(_ShadowMapTexture, coord.xy / coord.w).r < coord.z / coord.w ? _LightShadowData.x : 1.0;
#elif defined(SHADOWS_CUBE)
    // The caster pass stored the distance over the range in four bytes; a little slack keeps lit faces lit.
    vec3 fromLight = worldPos - _LightPositionRange.xyz;
    float stored = dot(textureCube(_ShadowMapTexture, fromLight), vec4(1.0, 1.0 / 255.0, 1.0 / 65025.0, 1.0 / 16581375.0));
    return stored < length(fromLight) * _LightPositionRange.w * 0.97 ? _LightShadowData.x : 1.0;
#else
    return 1.0;
#endif
}
void main()
{
    vec2 uv = xlv_screen.xy / xlv_screen.w;
    float eyeDepth = 1.0 / (_ZBufferParams.z * texture2D(_CameraDepthTexture, uv).r + _ZBufferParams.w);
    vec3 worldPos = (_CameraToWorld * vec4(xlv_ray * (eyeDepth / xlv_ray.z), 1.0)).xyz;
    vec3 n = normalize(texture2D(_CameraNormalsTexture, uv).rgb * 2.0 - 1.0);
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
    vec3 toLight = -_LightDir.xyz;
    float atten = 1.0;
#ifdef DIRECTIONAL_COOKIE
    atten = texture2D(_LightTexture0, (_LightMatrix0 * vec4(worldPos, 1.0)).xy).a;
#endif
#else
    vec3 toLight = _LightPos.xyz - worldPos;
    float atten = texture2D(_LightTextureB0, vec2(dot(toLight, toLight) * _LightPos.w, 0.5)).a;
    toLight = normalize(toLight);
#ifdef SPOT
    vec4 cone = _LightMatrix0 * vec4(worldPos, 1.0);
    atten *= cone.w < 0.0 ? texture2D(_LightTexture0, cone.xy / cone.w).a : 0.0;
#endif
#ifdef POINT_COOKIE
    atten *= textureCube(_LightTexture0, (_LightMatrix0 * vec4(worldPos, 1.0)).xyz).a;
#endif
#endif
    vec3 light = _LightColor.rgb * (max(dot(n, toLight), 0.0) * atten * LightShadow(worldPos, uv));
    gl_FragColor = vec4(exp2(-light), 1.0);
}
#endif
"
                }
                SubProgram "opengl " {
                    Keywords { "POINT" }
                    "!!GLSL
#define POINT
#ifdef VERTEX
varying vec4 xlv_screen;
varying vec3 xlv_ray;
void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    xlv_screen = vec4((gl_Position.xy + gl_Position.w) * 0.5, 0.0, gl_Position.w);
    // The full-screen quad brings its corner rays as normals; the light shapes have none, and their own position
    // in camera space (looking along +z) is the ray.
    vec3 viewPos = (gl_ModelViewMatrix * gl_Vertex).xyz * vec3(1.0, 1.0, -1.0);
    xlv_ray = dot(gl_Normal, gl_Normal) > 0.0 ? gl_Normal : viewPos;
}
#endif
#ifdef FRAGMENT
uniform sampler2D _CameraDepthTexture;
uniform sampler2D _CameraNormalsTexture;
uniform vec4 _ZBufferParams;
uniform mat4 _CameraToWorld;
uniform vec4 _LightPos;
uniform vec4 _LightDir;
uniform vec4 _LightColor;
uniform mat4 _LightMatrix0;
uniform sampler2D _LightTextureB0;
#ifdef POINT_COOKIE
uniform samplerCube _LightTexture0;
#else
uniform sampler2D _LightTexture0;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_CUBE)
uniform vec4 _LightShadowData;
#endif
#ifdef SHADOWS_DEPTH
uniform sampler2D _ShadowMapTexture;
uniform mat4 _World2Shadow;
#endif
#ifdef SHADOWS_CUBE
uniform samplerCube _ShadowMapTexture;
uniform vec4 _LightPositionRange;
#endif
#ifdef SHADOWS_SCREEN
uniform sampler2D _ShadowMapTexture;
#endif
varying vec4 xlv_screen;
varying vec3 xlv_ray;
// How much of the light reaches the point: the collected screen shadows, or 1 or the shadow's darkness where the map
// holds something nearer to the light.
float LightShadow(vec3 worldPos, vec2 uv)
{
#if defined(SHADOWS_SCREEN)
    return texture2D(_ShadowMapTexture, uv).r;
#elif defined(SHADOWS_DEPTH)
    vec4 coord = _World2Shadow * vec4(worldPos, 1.0);
    return texture2D(_ShadowMapTexture, coord.xy / coord.w).r < coord.z / coord.w ? _LightShadowData.x : 1.0;
#elif defined(SHADOWS_CUBE)
    // The caster pass stored the distance over the range in four bytes; a little slack keeps lit faces lit.
    vec3 fromLight = worldPos - _LightPositionRange.xyz;
    float stored = dot(textureCube(_ShadowMapTexture, fromLight), vec4(1.0, 1.0 / 255.0, 1.0 / 65025.0, 1.0 / 16581375.0));
    return stored < length(fromLight) * _LightPositionRange.w * 0.97 ? _LightShadowData.x : 1.0;
#else
    return 1.0;
#endif
}
void main()
{
    vec2 uv = xlv_screen.xy / xlv_screen.w;
    float eyeDepth = 1.0 / (_ZBufferParams.z * texture2D(_CameraDepthTexture, uv).r + _ZBufferParams.w);
    vec3 worldPos = (_CameraToWorld * vec4(xlv_ray * (eyeDepth / xlv_ray.z), 1.0)).xyz;
    vec3 n = normalize(texture2D(_CameraNormalsTexture, uv).rgb * 2.0 - 1.0);
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
    vec3 toLight = -_LightDir.xyz;
    float atten = 1.0;
#ifdef DIRECTIONAL_COOKIE
    atten = texture2D(_LightTexture0, (_LightMatrix0 * vec4(worldPos, 1.0)).xy).a;
#endif
#else
    vec3 toLight = _LightPos.xyz - worldPos;
    float atten = texture2D(_LightTextureB0, vec2(dot(toLight, toLight) * _LightPos.w, 0.5)).a;
    toLight = normalize(toLight);
#ifdef SPOT
    vec4 cone = _LightMatrix0 * vec4(worldPos, 1.0);
    atten *= cone.w < 0.0 ? texture2D(_LightTexture0, cone.xy / cone.w).a : 0.0;
#endif
#ifdef POINT_COOKIE
    atten *= textureCube(_LightTexture0, (_LightMatrix0 * vec4(worldPos, 1.0)).xyz).a;
#endif
#endif
    vec3 light = _LightColor.rgb * (max(dot(n, toLight), 0.0) * atten * LightShadow(worldPos, uv));
    gl_FragColor = vec4(exp2(-light), 1.0);
}
#endif
"
                }
                SubProgram "opengl " {
                    Keywords { "SPOT" }
                    "!!GLSL
#define SPOT
#ifdef VERTEX
varying vec4 xlv_screen;
varying vec3 xlv_ray;
void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    xlv_screen = vec4((gl_Position.xy + gl_Position.w) * 0.5, 0.0, gl_Position.w);
    // The full-screen quad brings its corner rays as normals; the light shapes have none, and their own position
    // in camera space (looking along +z) is the ray.
    vec3 viewPos = (gl_ModelViewMatrix * gl_Vertex).xyz * vec3(1.0, 1.0, -1.0);
    xlv_ray = dot(gl_Normal, gl_Normal) > 0.0 ? gl_Normal : viewPos;
}
#endif
#ifdef FRAGMENT
uniform sampler2D _CameraDepthTexture;
uniform sampler2D _CameraNormalsTexture;
uniform vec4 _ZBufferParams;
uniform mat4 _CameraToWorld;
uniform vec4 _LightPos;
uniform vec4 _LightDir;
uniform vec4 _LightColor;
uniform mat4 _LightMatrix0;
uniform sampler2D _LightTextureB0;
#ifdef POINT_COOKIE
uniform samplerCube _LightTexture0;
#else
uniform sampler2D _LightTexture0;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_CUBE)
uniform vec4 _LightShadowData;
#endif
#ifdef SHADOWS_DEPTH
uniform sampler2D _ShadowMapTexture;
uniform mat4 _World2Shadow;
#endif
#ifdef SHADOWS_CUBE
uniform samplerCube _ShadowMapTexture;
uniform vec4 _LightPositionRange;
#endif
#ifdef SHADOWS_SCREEN
uniform sampler2D _ShadowMapTexture;
#endif
varying vec4 xlv_screen;
varying vec3 xlv_ray;
// How much of the light reaches the point: the collected screen shadows, or 1 or the shadow's darkness where the map
// holds something nearer to the light.
float LightShadow(vec3 worldPos, vec2 uv)
{
#if defined(SHADOWS_SCREEN)
    return texture2D(_ShadowMapTexture, uv).r;
#elif defined(SHADOWS_DEPTH)
    vec4 coord = _World2Shadow * vec4(worldPos, 1.0);
    return texture2D(_ShadowMapTexture, coord.xy / coord.w).r < coord.z / coord.w ? _LightShadowData.x : 1.0;
#elif defined(SHADOWS_CUBE)
    // The caster pass stored the distance over the range in four bytes; a little slack keeps lit faces lit.
    vec3 fromLight = worldPos - _LightPositionRange.xyz;
    float stored = dot(textureCube(_ShadowMapTexture, fromLight), vec4(1.0, 1.0 / 255.0, 1.0 / 65025.0, 1.0 / 16581375.0));
    return stored < length(fromLight) * _LightPositionRange.w * 0.97 ? _LightShadowData.x : 1.0;
#else
    return 1.0;
#endif
}
void main()
{
    vec2 uv = xlv_screen.xy / xlv_screen.w;
    float eyeDepth = 1.0 / (_ZBufferParams.z * texture2D(_CameraDepthTexture, uv).r + _ZBufferParams.w);
    vec3 worldPos = (_CameraToWorld * vec4(xlv_ray * (eyeDepth / xlv_ray.z), 1.0)).xyz;
    vec3 n = normalize(texture2D(_CameraNormalsTexture, uv).rgb * 2.0 - 1.0);
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
    vec3 toLight = -_LightDir.xyz;
    float atten = 1.0;
#ifdef DIRECTIONAL_COOKIE
    atten = texture2D(_LightTexture0, (_LightMatrix0 * vec4(worldPos, 1.0)).xy).a;
#endif
#else
    vec3 toLight = _LightPos.xyz - worldPos;
    float atten = texture2D(_LightTextureB0, vec2(dot(toLight, toLight) * _LightPos.w, 0.5)).a;
    toLight = normalize(toLight);
#ifdef SPOT
    vec4 cone = _LightMatrix0 * vec4(worldPos, 1.0);
    atten *= cone.w < 0.0 ? texture2D(_LightTexture0, cone.xy / cone.w).a : 0.0;
#endif
#ifdef POINT_COOKIE
    atten *= textureCube(_LightTexture0, (_LightMatrix0 * vec4(worldPos, 1.0)).xyz).a;
#endif
#endif
    vec3 light = _LightColor.rgb * (max(dot(n, toLight), 0.0) * atten * LightShadow(worldPos, uv));
    gl_FragColor = vec4(exp2(-light), 1.0);
}
#endif
"
                }
                SubProgram "opengl " {
                    Keywords { "POINT_COOKIE" }
                    "!!GLSL
#define POINT_COOKIE
#ifdef VERTEX
varying vec4 xlv_screen;
varying vec3 xlv_ray;
void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    xlv_screen = vec4((gl_Position.xy + gl_Position.w) * 0.5, 0.0, gl_Position.w);
    // The full-screen quad brings its corner rays as normals; the light shapes have none, and their own position
    // in camera space (looking along +z) is the ray.
    vec3 viewPos = (gl_ModelViewMatrix * gl_Vertex).xyz * vec3(1.0, 1.0, -1.0);
    xlv_ray = dot(gl_Normal, gl_Normal) > 0.0 ? gl_Normal : viewPos;
}
#endif
#ifdef FRAGMENT
uniform sampler2D _CameraDepthTexture;
uniform sampler2D _CameraNormalsTexture;
uniform vec4 _ZBufferParams;
uniform mat4 _CameraToWorld;
uniform vec4 _LightPos;
uniform vec4 _LightDir;
uniform vec4 _LightColor;
uniform mat4 _LightMatrix0;
uniform sampler2D _LightTextureB0;
#ifdef POINT_COOKIE
uniform samplerCube _LightTexture0;
#else
uniform sampler2D _LightTexture0;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_CUBE)
uniform vec4 _LightShadowData;
#endif
#ifdef SHADOWS_DEPTH
uniform sampler2D _ShadowMapTexture;
uniform mat4 _World2Shadow;
#endif
#ifdef SHADOWS_CUBE
uniform samplerCube _ShadowMapTexture;
uniform vec4 _LightPositionRange;
#endif
#ifdef SHADOWS_SCREEN
uniform sampler2D _ShadowMapTexture;
#endif
varying vec4 xlv_screen;
varying vec3 xlv_ray;
// How much of the light reaches the point: the collected screen shadows, or 1 or the shadow's darkness where the map
// holds something nearer to the light.
float LightShadow(vec3 worldPos, vec2 uv)
{
#if defined(SHADOWS_SCREEN)
    return texture2D(_ShadowMapTexture, uv).r;
#elif defined(SHADOWS_DEPTH)
    vec4 coord = _World2Shadow * vec4(worldPos, 1.0);
    return texture2D(_ShadowMapTexture, coord.xy / coord.w).r < coord.z / coord.w ? _LightShadowData.x : 1.0;
#elif defined(SHADOWS_CUBE)
    // The caster pass stored the distance over the range in four bytes; a little slack keeps lit faces lit.
    vec3 fromLight = worldPos - _LightPositionRange.xyz;
    float stored = dot(textureCube(_ShadowMapTexture, fromLight), vec4(1.0, 1.0 / 255.0, 1.0 / 65025.0, 1.0 / 16581375.0));
    return stored < length(fromLight) * _LightPositionRange.w * 0.97 ? _LightShadowData.x : 1.0;
#else
    return 1.0;
#endif
}
void main()
{
    vec2 uv = xlv_screen.xy / xlv_screen.w;
    float eyeDepth = 1.0 / (_ZBufferParams.z * texture2D(_CameraDepthTexture, uv).r + _ZBufferParams.w);
    vec3 worldPos = (_CameraToWorld * vec4(xlv_ray * (eyeDepth / xlv_ray.z), 1.0)).xyz;
    vec3 n = normalize(texture2D(_CameraNormalsTexture, uv).rgb * 2.0 - 1.0);
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
    vec3 toLight = -_LightDir.xyz;
    float atten = 1.0;
#ifdef DIRECTIONAL_COOKIE
    atten = texture2D(_LightTexture0, (_LightMatrix0 * vec4(worldPos, 1.0)).xy).a;
#endif
#else
    vec3 toLight = _LightPos.xyz - worldPos;
    float atten = texture2D(_LightTextureB0, vec2(dot(toLight, toLight) * _LightPos.w, 0.5)).a;
    toLight = normalize(toLight);
#ifdef SPOT
    vec4 cone = _LightMatrix0 * vec4(worldPos, 1.0);
    atten *= cone.w < 0.0 ? texture2D(_LightTexture0, cone.xy / cone.w).a : 0.0;
#endif
#ifdef POINT_COOKIE
    atten *= textureCube(_LightTexture0, (_LightMatrix0 * vec4(worldPos, 1.0)).xyz).a;
#endif
#endif
    vec3 light = _LightColor.rgb * (max(dot(n, toLight), 0.0) * atten * LightShadow(worldPos, uv));
    gl_FragColor = vec4(exp2(-light), 1.0);
}
#endif
"
                }
                SubProgram "opengl " {
                    Keywords { "DIRECTIONAL_COOKIE" }
                    "!!GLSL
#define DIRECTIONAL_COOKIE
#ifdef VERTEX
varying vec4 xlv_screen;
varying vec3 xlv_ray;
void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    xlv_screen = vec4((gl_Position.xy + gl_Position.w) * 0.5, 0.0, gl_Position.w);
    // The full-screen quad brings its corner rays as normals; the light shapes have none, and their own position
    // in camera space (looking along +z) is the ray.
    vec3 viewPos = (gl_ModelViewMatrix * gl_Vertex).xyz * vec3(1.0, 1.0, -1.0);
    xlv_ray = dot(gl_Normal, gl_Normal) > 0.0 ? gl_Normal : viewPos;
}
#endif
#ifdef FRAGMENT
uniform sampler2D _CameraDepthTexture;
uniform sampler2D _CameraNormalsTexture;
uniform vec4 _ZBufferParams;
uniform mat4 _CameraToWorld;
uniform vec4 _LightPos;
uniform vec4 _LightDir;
uniform vec4 _LightColor;
uniform mat4 _LightMatrix0;
uniform sampler2D _LightTextureB0;
#ifdef POINT_COOKIE
uniform samplerCube _LightTexture0;
#else
uniform sampler2D _LightTexture0;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_CUBE)
uniform vec4 _LightShadowData;
#endif
#ifdef SHADOWS_DEPTH
uniform sampler2D _ShadowMapTexture;
uniform mat4 _World2Shadow;
#endif
#ifdef SHADOWS_CUBE
uniform samplerCube _ShadowMapTexture;
uniform vec4 _LightPositionRange;
#endif
#ifdef SHADOWS_SCREEN
uniform sampler2D _ShadowMapTexture;
#endif
varying vec4 xlv_screen;
varying vec3 xlv_ray;
// How much of the light reaches the point: the collected screen shadows, or 1 or the shadow's darkness where the map
// holds something nearer to the light.
float LightShadow(vec3 worldPos, vec2 uv)
{
#if defined(SHADOWS_SCREEN)
    return texture2D(_ShadowMapTexture, uv).r;
#elif defined(SHADOWS_DEPTH)
    vec4 coord = _World2Shadow * vec4(worldPos, 1.0);
    return texture2D(_ShadowMapTexture, coord.xy / coord.w).r < coord.z / coord.w ? _LightShadowData.x : 1.0;
#elif defined(SHADOWS_CUBE)
    // The caster pass stored the distance over the range in four bytes; a little slack keeps lit faces lit.
    vec3 fromLight = worldPos - _LightPositionRange.xyz;
    float stored = dot(textureCube(_ShadowMapTexture, fromLight), vec4(1.0, 1.0 / 255.0, 1.0 / 65025.0, 1.0 / 16581375.0));
    return stored < length(fromLight) * _LightPositionRange.w * 0.97 ? _LightShadowData.x : 1.0;
#else
    return 1.0;
#endif
}
void main()
{
    vec2 uv = xlv_screen.xy / xlv_screen.w;
    float eyeDepth = 1.0 / (_ZBufferParams.z * texture2D(_CameraDepthTexture, uv).r + _ZBufferParams.w);
    vec3 worldPos = (_CameraToWorld * vec4(xlv_ray * (eyeDepth / xlv_ray.z), 1.0)).xyz;
    vec3 n = normalize(texture2D(_CameraNormalsTexture, uv).rgb * 2.0 - 1.0);
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
    vec3 toLight = -_LightDir.xyz;
    float atten = 1.0;
#ifdef DIRECTIONAL_COOKIE
    atten = texture2D(_LightTexture0, (_LightMatrix0 * vec4(worldPos, 1.0)).xy).a;
#endif
#else
    vec3 toLight = _LightPos.xyz - worldPos;
    float atten = texture2D(_LightTextureB0, vec2(dot(toLight, toLight) * _LightPos.w, 0.5)).a;
    toLight = normalize(toLight);
#ifdef SPOT
    vec4 cone = _LightMatrix0 * vec4(worldPos, 1.0);
    atten *= cone.w < 0.0 ? texture2D(_LightTexture0, cone.xy / cone.w).a : 0.0;
#endif
#ifdef POINT_COOKIE
    atten *= textureCube(_LightTexture0, (_LightMatrix0 * vec4(worldPos, 1.0)).xyz).a;
#endif
#endif
    vec3 light = _LightColor.rgb * (max(dot(n, toLight), 0.0) * atten * LightShadow(worldPos, uv));
    gl_FragColor = vec4(exp2(-light), 1.0);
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
varying vec4 xlv_screen;
varying vec3 xlv_ray;
void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    xlv_screen = vec4((gl_Position.xy + gl_Position.w) * 0.5, 0.0, gl_Position.w);
    // The full-screen quad brings its corner rays as normals; the light shapes have none, and their own position
    // in camera space (looking along +z) is the ray.
    vec3 viewPos = (gl_ModelViewMatrix * gl_Vertex).xyz * vec3(1.0, 1.0, -1.0);
    xlv_ray = dot(gl_Normal, gl_Normal) > 0.0 ? gl_Normal : viewPos;
}
#endif
#ifdef FRAGMENT
uniform sampler2D _CameraDepthTexture;
uniform sampler2D _CameraNormalsTexture;
uniform vec4 _ZBufferParams;
uniform mat4 _CameraToWorld;
uniform vec4 _LightPos;
uniform vec4 _LightDir;
uniform vec4 _LightColor;
uniform mat4 _LightMatrix0;
uniform sampler2D _LightTextureB0;
#ifdef POINT_COOKIE
uniform samplerCube _LightTexture0;
#else
uniform sampler2D _LightTexture0;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_CUBE)
uniform vec4 _LightShadowData;
#endif
#ifdef SHADOWS_DEPTH
uniform sampler2D _ShadowMapTexture;
uniform mat4 _World2Shadow;
#endif
#ifdef SHADOWS_CUBE
uniform samplerCube _ShadowMapTexture;
uniform vec4 _LightPositionRange;
#endif
#ifdef SHADOWS_SCREEN
uniform sampler2D _ShadowMapTexture;
#endif
varying vec4 xlv_screen;
varying vec3 xlv_ray;
// How much of the light reaches the point: the collected screen shadows, or 1 or the shadow's darkness where the map
// holds something nearer to the light.
float LightShadow(vec3 worldPos, vec2 uv)
{
#if defined(SHADOWS_SCREEN)
    return texture2D(_ShadowMapTexture, uv).r;
#elif defined(SHADOWS_DEPTH)
    vec4 coord = _World2Shadow * vec4(worldPos, 1.0);
    return texture2D(_ShadowMapTexture, coord.xy / coord.w).r < coord.z / coord.w ? _LightShadowData.x : 1.0;
#elif defined(SHADOWS_CUBE)
    // The caster pass stored the distance over the range in four bytes; a little slack keeps lit faces lit.
    vec3 fromLight = worldPos - _LightPositionRange.xyz;
    float stored = dot(textureCube(_ShadowMapTexture, fromLight), vec4(1.0, 1.0 / 255.0, 1.0 / 65025.0, 1.0 / 16581375.0));
    return stored < length(fromLight) * _LightPositionRange.w * 0.97 ? _LightShadowData.x : 1.0;
#else
    return 1.0;
#endif
}
void main()
{
    vec2 uv = xlv_screen.xy / xlv_screen.w;
    float eyeDepth = 1.0 / (_ZBufferParams.z * texture2D(_CameraDepthTexture, uv).r + _ZBufferParams.w);
    vec3 worldPos = (_CameraToWorld * vec4(xlv_ray * (eyeDepth / xlv_ray.z), 1.0)).xyz;
    vec3 n = normalize(texture2D(_CameraNormalsTexture, uv).rgb * 2.0 - 1.0);
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
    vec3 toLight = -_LightDir.xyz;
    float atten = 1.0;
#ifdef DIRECTIONAL_COOKIE
    atten = texture2D(_LightTexture0, (_LightMatrix0 * vec4(worldPos, 1.0)).xy).a;
#endif
#else
    vec3 toLight = _LightPos.xyz - worldPos;
    float atten = texture2D(_LightTextureB0, vec2(dot(toLight, toLight) * _LightPos.w, 0.5)).a;
    toLight = normalize(toLight);
#ifdef SPOT
    vec4 cone = _LightMatrix0 * vec4(worldPos, 1.0);
    atten *= cone.w < 0.0 ? texture2D(_LightTexture0, cone.xy / cone.w).a : 0.0;
#endif
#ifdef POINT_COOKIE
    atten *= textureCube(_LightTexture0, (_LightMatrix0 * vec4(worldPos, 1.0)).xyz).a;
#endif
#endif
    vec3 light = _LightColor.rgb * (max(dot(n, toLight), 0.0) * atten * LightShadow(worldPos, uv));
    gl_FragColor = vec4(exp2(-light), 1.0);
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
varying vec4 xlv_screen;
varying vec3 xlv_ray;
void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    xlv_screen = vec4((gl_Position.xy + gl_Position.w) * 0.5, 0.0, gl_Position.w);
    // The full-screen quad brings its corner rays as normals; the light shapes have none, and their own position
    // in camera space (looking along +z) is the ray.
    vec3 viewPos = (gl_ModelViewMatrix * gl_Vertex).xyz * vec3(1.0, 1.0, -1.0);
    xlv_ray = dot(gl_Normal, gl_Normal) > 0.0 ? gl_Normal : viewPos;
}
#endif
#ifdef FRAGMENT
uniform sampler2D _CameraDepthTexture;
uniform sampler2D _CameraNormalsTexture;
uniform vec4 _ZBufferParams;
uniform mat4 _CameraToWorld;
uniform vec4 _LightPos;
uniform vec4 _LightDir;
uniform vec4 _LightColor;
uniform mat4 _LightMatrix0;
uniform sampler2D _LightTextureB0;
#ifdef POINT_COOKIE
uniform samplerCube _LightTexture0;
#else
uniform sampler2D _LightTexture0;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_CUBE)
uniform vec4 _LightShadowData;
#endif
#ifdef SHADOWS_DEPTH
uniform sampler2D _ShadowMapTexture;
uniform mat4 _World2Shadow;
#endif
#ifdef SHADOWS_CUBE
uniform samplerCube _ShadowMapTexture;
uniform vec4 _LightPositionRange;
#endif
#ifdef SHADOWS_SCREEN
uniform sampler2D _ShadowMapTexture;
#endif
varying vec4 xlv_screen;
varying vec3 xlv_ray;
// How much of the light reaches the point: the collected screen shadows, or 1 or the shadow's darkness where the map
// holds something nearer to the light.
float LightShadow(vec3 worldPos, vec2 uv)
{
#if defined(SHADOWS_SCREEN)
    return texture2D(_ShadowMapTexture, uv).r;
#elif defined(SHADOWS_DEPTH)
    vec4 coord = _World2Shadow * vec4(worldPos, 1.0);
    return texture2D(_ShadowMapTexture, coord.xy / coord.w).r < coord.z / coord.w ? _LightShadowData.x : 1.0;
#elif defined(SHADOWS_CUBE)
    // The caster pass stored the distance over the range in four bytes; a little slack keeps lit faces lit.
    vec3 fromLight = worldPos - _LightPositionRange.xyz;
    float stored = dot(textureCube(_ShadowMapTexture, fromLight), vec4(1.0, 1.0 / 255.0, 1.0 / 65025.0, 1.0 / 16581375.0));
    return stored < length(fromLight) * _LightPositionRange.w * 0.97 ? _LightShadowData.x : 1.0;
#else
    return 1.0;
#endif
}
void main()
{
    vec2 uv = xlv_screen.xy / xlv_screen.w;
    float eyeDepth = 1.0 / (_ZBufferParams.z * texture2D(_CameraDepthTexture, uv).r + _ZBufferParams.w);
    vec3 worldPos = (_CameraToWorld * vec4(xlv_ray * (eyeDepth / xlv_ray.z), 1.0)).xyz;
    vec3 n = normalize(texture2D(_CameraNormalsTexture, uv).rgb * 2.0 - 1.0);
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
    vec3 toLight = -_LightDir.xyz;
    float atten = 1.0;
#ifdef DIRECTIONAL_COOKIE
    atten = texture2D(_LightTexture0, (_LightMatrix0 * vec4(worldPos, 1.0)).xy).a;
#endif
#else
    vec3 toLight = _LightPos.xyz - worldPos;
    float atten = texture2D(_LightTextureB0, vec2(dot(toLight, toLight) * _LightPos.w, 0.5)).a;
    toLight = normalize(toLight);
#ifdef SPOT
    vec4 cone = _LightMatrix0 * vec4(worldPos, 1.0);
    atten *= cone.w < 0.0 ? texture2D(_LightTexture0, cone.xy / cone.w).a : 0.0;
#endif
#ifdef POINT_COOKIE
    atten *= textureCube(_LightTexture0, (_LightMatrix0 * vec4(worldPos, 1.0)).xyz).a;
#endif
#endif
    vec3 light = _LightColor.rgb * (max(dot(n, toLight), 0.0) * atten * LightShadow(worldPos, uv));
    gl_FragColor = vec4(exp2(-light), 1.0);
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
varying vec4 xlv_screen;
varying vec3 xlv_ray;
void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    xlv_screen = vec4((gl_Position.xy + gl_Position.w) * 0.5, 0.0, gl_Position.w);
    // The full-screen quad brings its corner rays as normals; the light shapes have none, and their own position
    // in camera space (looking along +z) is the ray.
    vec3 viewPos = (gl_ModelViewMatrix * gl_Vertex).xyz * vec3(1.0, 1.0, -1.0);
    xlv_ray = dot(gl_Normal, gl_Normal) > 0.0 ? gl_Normal : viewPos;
}
#endif
#ifdef FRAGMENT
uniform sampler2D _CameraDepthTexture;
uniform sampler2D _CameraNormalsTexture;
uniform vec4 _ZBufferParams;
uniform mat4 _CameraToWorld;
uniform vec4 _LightPos;
uniform vec4 _LightDir;
uniform vec4 _LightColor;
uniform mat4 _LightMatrix0;
uniform sampler2D _LightTextureB0;
#ifdef POINT_COOKIE
uniform samplerCube _LightTexture0;
#else
uniform sampler2D _LightTexture0;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_CUBE)
uniform vec4 _LightShadowData;
#endif
#ifdef SHADOWS_DEPTH
uniform sampler2D _ShadowMapTexture;
uniform mat4 _World2Shadow;
#endif
#ifdef SHADOWS_CUBE
uniform samplerCube _ShadowMapTexture;
uniform vec4 _LightPositionRange;
#endif
#ifdef SHADOWS_SCREEN
uniform sampler2D _ShadowMapTexture;
#endif
varying vec4 xlv_screen;
varying vec3 xlv_ray;
// How much of the light reaches the point: the collected screen shadows, or 1 or the shadow's darkness where the map
// holds something nearer to the light.
float LightShadow(vec3 worldPos, vec2 uv)
{
#if defined(SHADOWS_SCREEN)
    return texture2D(_ShadowMapTexture, uv).r;
#elif defined(SHADOWS_DEPTH)
    vec4 coord = _World2Shadow * vec4(worldPos, 1.0);
    return texture2D(_ShadowMapTexture, coord.xy / coord.w).r < coord.z / coord.w ? _LightShadowData.x : 1.0;
#elif defined(SHADOWS_CUBE)
    // The caster pass stored the distance over the range in four bytes; a little slack keeps lit faces lit.
    vec3 fromLight = worldPos - _LightPositionRange.xyz;
    float stored = dot(textureCube(_ShadowMapTexture, fromLight), vec4(1.0, 1.0 / 255.0, 1.0 / 65025.0, 1.0 / 16581375.0));
    return stored < length(fromLight) * _LightPositionRange.w * 0.97 ? _LightShadowData.x : 1.0;
#else
    return 1.0;
#endif
}
void main()
{
    vec2 uv = xlv_screen.xy / xlv_screen.w;
    float eyeDepth = 1.0 / (_ZBufferParams.z * texture2D(_CameraDepthTexture, uv).r + _ZBufferParams.w);
    vec3 worldPos = (_CameraToWorld * vec4(xlv_ray * (eyeDepth / xlv_ray.z), 1.0)).xyz;
    vec3 n = normalize(texture2D(_CameraNormalsTexture, uv).rgb * 2.0 - 1.0);
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
    vec3 toLight = -_LightDir.xyz;
    float atten = 1.0;
#ifdef DIRECTIONAL_COOKIE
    atten = texture2D(_LightTexture0, (_LightMatrix0 * vec4(worldPos, 1.0)).xy).a;
#endif
#else
    vec3 toLight = _LightPos.xyz - worldPos;
    float atten = texture2D(_LightTextureB0, vec2(dot(toLight, toLight) * _LightPos.w, 0.5)).a;
    toLight = normalize(toLight);
#ifdef SPOT
    vec4 cone = _LightMatrix0 * vec4(worldPos, 1.0);
    atten *= cone.w < 0.0 ? texture2D(_LightTexture0, cone.xy / cone.w).a : 0.0;
#endif
#ifdef POINT_COOKIE
    atten *= textureCube(_LightTexture0, (_LightMatrix0 * vec4(worldPos, 1.0)).xyz).a;
#endif
#endif
    vec3 light = _LightColor.rgb * (max(dot(n, toLight), 0.0) * atten * LightShadow(worldPos, uv));
    gl_FragColor = vec4(exp2(-light), 1.0);
}
#endif
"
                }
            }
        }
        Pass {
            Name "HDR"
            ZWrite Off ZTest Always Cull Back Fog { Mode Off } Blend One One
            Program "vp" {
                SubProgram "opengl " {
                    Keywords { "DIRECTIONAL" }
                    "!!GLSL
#define DIRECTIONAL
#ifdef VERTEX
varying vec4 xlv_screen;
varying vec3 xlv_ray;
void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    xlv_screen = vec4((gl_Position.xy + gl_Position.w) * 0.5, 0.0, gl_Position.w);
    // The full-screen quad brings its corner rays as normals; the light shapes have none, and their own position
    // in camera space (looking along +z) is the ray.
    vec3 viewPos = (gl_ModelViewMatrix * gl_Vertex).xyz * vec3(1.0, 1.0, -1.0);
    xlv_ray = dot(gl_Normal, gl_Normal) > 0.0 ? gl_Normal : viewPos;
}
#endif
#ifdef FRAGMENT
uniform sampler2D _CameraDepthTexture;
uniform sampler2D _CameraNormalsTexture;
uniform vec4 _ZBufferParams;
uniform mat4 _CameraToWorld;
uniform vec4 _LightPos;
uniform vec4 _LightDir;
uniform vec4 _LightColor;
uniform mat4 _LightMatrix0;
uniform sampler2D _LightTextureB0;
#ifdef POINT_COOKIE
uniform samplerCube _LightTexture0;
#else
uniform sampler2D _LightTexture0;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_CUBE)
uniform vec4 _LightShadowData;
#endif
#ifdef SHADOWS_DEPTH
uniform sampler2D _ShadowMapTexture;
uniform mat4 _World2Shadow;
#endif
#ifdef SHADOWS_CUBE
uniform samplerCube _ShadowMapTexture;
uniform vec4 _LightPositionRange;
#endif
#ifdef SHADOWS_SCREEN
uniform sampler2D _ShadowMapTexture;
#endif
varying vec4 xlv_screen;
varying vec3 xlv_ray;
// How much of the light reaches the point: the collected screen shadows, or 1 or the shadow's darkness where the map
// holds something nearer to the light.
float LightShadow(vec3 worldPos, vec2 uv)
{
#if defined(SHADOWS_SCREEN)
    return texture2D(_ShadowMapTexture, uv).r;
#elif defined(SHADOWS_DEPTH)
    vec4 coord = _World2Shadow * vec4(worldPos, 1.0);
    return texture2D(_ShadowMapTexture, coord.xy / coord.w).r < coord.z / coord.w ? _LightShadowData.x : 1.0;
#elif defined(SHADOWS_CUBE)
    // The caster pass stored the distance over the range in four bytes; a little slack keeps lit faces lit.
    vec3 fromLight = worldPos - _LightPositionRange.xyz;
    float stored = dot(textureCube(_ShadowMapTexture, fromLight), vec4(1.0, 1.0 / 255.0, 1.0 / 65025.0, 1.0 / 16581375.0));
    return stored < length(fromLight) * _LightPositionRange.w * 0.97 ? _LightShadowData.x : 1.0;
#else
    return 1.0;
#endif
}
void main()
{
    vec2 uv = xlv_screen.xy / xlv_screen.w;
    float eyeDepth = 1.0 / (_ZBufferParams.z * texture2D(_CameraDepthTexture, uv).r + _ZBufferParams.w);
    vec3 worldPos = (_CameraToWorld * vec4(xlv_ray * (eyeDepth / xlv_ray.z), 1.0)).xyz;
    vec3 n = normalize(texture2D(_CameraNormalsTexture, uv).rgb * 2.0 - 1.0);
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
    vec3 toLight = -_LightDir.xyz;
    float atten = 1.0;
#ifdef DIRECTIONAL_COOKIE
    atten = texture2D(_LightTexture0, (_LightMatrix0 * vec4(worldPos, 1.0)).xy).a;
#endif
#else
    vec3 toLight = _LightPos.xyz - worldPos;
    float atten = texture2D(_LightTextureB0, vec2(dot(toLight, toLight) * _LightPos.w, 0.5)).a;
    toLight = normalize(toLight);
#ifdef SPOT
    vec4 cone = _LightMatrix0 * vec4(worldPos, 1.0);
    atten *= cone.w < 0.0 ? texture2D(_LightTexture0, cone.xy / cone.w).a : 0.0;
#endif
#ifdef POINT_COOKIE
    atten *= textureCube(_LightTexture0, (_LightMatrix0 * vec4(worldPos, 1.0)).xyz).a;
#endif
#endif
    vec3 light = _LightColor.rgb * (max(dot(n, toLight), 0.0) * atten * LightShadow(worldPos, uv));
    gl_FragColor = vec4(light, 0.0);
}
#endif
"
                }
                SubProgram "opengl " {
                    Keywords { "POINT" }
                    "!!GLSL
#define POINT
#ifdef VERTEX
varying vec4 xlv_screen;
varying vec3 xlv_ray;
void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    xlv_screen = vec4((gl_Position.xy + gl_Position.w) * 0.5, 0.0, gl_Position.w);
    // The full-screen quad brings its corner rays as normals; the light shapes have none, and their own position
    // in camera space (looking along +z) is the ray.
    vec3 viewPos = (gl_ModelViewMatrix * gl_Vertex).xyz * vec3(1.0, 1.0, -1.0);
    xlv_ray = dot(gl_Normal, gl_Normal) > 0.0 ? gl_Normal : viewPos;
}
#endif
#ifdef FRAGMENT
uniform sampler2D _CameraDepthTexture;
uniform sampler2D _CameraNormalsTexture;
uniform vec4 _ZBufferParams;
uniform mat4 _CameraToWorld;
uniform vec4 _LightPos;
uniform vec4 _LightDir;
uniform vec4 _LightColor;
uniform mat4 _LightMatrix0;
uniform sampler2D _LightTextureB0;
#ifdef POINT_COOKIE
uniform samplerCube _LightTexture0;
#else
uniform sampler2D _LightTexture0;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_CUBE)
uniform vec4 _LightShadowData;
#endif
#ifdef SHADOWS_DEPTH
uniform sampler2D _ShadowMapTexture;
uniform mat4 _World2Shadow;
#endif
#ifdef SHADOWS_CUBE
uniform samplerCube _ShadowMapTexture;
uniform vec4 _LightPositionRange;
#endif
#ifdef SHADOWS_SCREEN
uniform sampler2D _ShadowMapTexture;
#endif
varying vec4 xlv_screen;
varying vec3 xlv_ray;
// How much of the light reaches the point: the collected screen shadows, or 1 or the shadow's darkness where the map
// holds something nearer to the light.
float LightShadow(vec3 worldPos, vec2 uv)
{
#if defined(SHADOWS_SCREEN)
    return texture2D(_ShadowMapTexture, uv).r;
#elif defined(SHADOWS_DEPTH)
    vec4 coord = _World2Shadow * vec4(worldPos, 1.0);
    return texture2D(_ShadowMapTexture, coord.xy / coord.w).r < coord.z / coord.w ? _LightShadowData.x : 1.0;
#elif defined(SHADOWS_CUBE)
    // The caster pass stored the distance over the range in four bytes; a little slack keeps lit faces lit.
    vec3 fromLight = worldPos - _LightPositionRange.xyz;
    float stored = dot(textureCube(_ShadowMapTexture, fromLight), vec4(1.0, 1.0 / 255.0, 1.0 / 65025.0, 1.0 / 16581375.0));
    return stored < length(fromLight) * _LightPositionRange.w * 0.97 ? _LightShadowData.x : 1.0;
#else
    return 1.0;
#endif
}
void main()
{
    vec2 uv = xlv_screen.xy / xlv_screen.w;
    float eyeDepth = 1.0 / (_ZBufferParams.z * texture2D(_CameraDepthTexture, uv).r + _ZBufferParams.w);
    vec3 worldPos = (_CameraToWorld * vec4(xlv_ray * (eyeDepth / xlv_ray.z), 1.0)).xyz;
    vec3 n = normalize(texture2D(_CameraNormalsTexture, uv).rgb * 2.0 - 1.0);
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
    vec3 toLight = -_LightDir.xyz;
    float atten = 1.0;
#ifdef DIRECTIONAL_COOKIE
    atten = texture2D(_LightTexture0, (_LightMatrix0 * vec4(worldPos, 1.0)).xy).a;
#endif
#else
    vec3 toLight = _LightPos.xyz - worldPos;
    float atten = texture2D(_LightTextureB0, vec2(dot(toLight, toLight) * _LightPos.w, 0.5)).a;
    toLight = normalize(toLight);
#ifdef SPOT
    vec4 cone = _LightMatrix0 * vec4(worldPos, 1.0);
    atten *= cone.w < 0.0 ? texture2D(_LightTexture0, cone.xy / cone.w).a : 0.0;
#endif
#ifdef POINT_COOKIE
    atten *= textureCube(_LightTexture0, (_LightMatrix0 * vec4(worldPos, 1.0)).xyz).a;
#endif
#endif
    vec3 light = _LightColor.rgb * (max(dot(n, toLight), 0.0) * atten * LightShadow(worldPos, uv));
    gl_FragColor = vec4(light, 0.0);
}
#endif
"
                }
                SubProgram "opengl " {
                    Keywords { "SPOT" }
                    "!!GLSL
#define SPOT
#ifdef VERTEX
varying vec4 xlv_screen;
varying vec3 xlv_ray;
void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    xlv_screen = vec4((gl_Position.xy + gl_Position.w) * 0.5, 0.0, gl_Position.w);
    // The full-screen quad brings its corner rays as normals; the light shapes have none, and their own position
    // in camera space (looking along +z) is the ray.
    vec3 viewPos = (gl_ModelViewMatrix * gl_Vertex).xyz * vec3(1.0, 1.0, -1.0);
    xlv_ray = dot(gl_Normal, gl_Normal) > 0.0 ? gl_Normal : viewPos;
}
#endif
#ifdef FRAGMENT
uniform sampler2D _CameraDepthTexture;
uniform sampler2D _CameraNormalsTexture;
uniform vec4 _ZBufferParams;
uniform mat4 _CameraToWorld;
uniform vec4 _LightPos;
uniform vec4 _LightDir;
uniform vec4 _LightColor;
uniform mat4 _LightMatrix0;
uniform sampler2D _LightTextureB0;
#ifdef POINT_COOKIE
uniform samplerCube _LightTexture0;
#else
uniform sampler2D _LightTexture0;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_CUBE)
uniform vec4 _LightShadowData;
#endif
#ifdef SHADOWS_DEPTH
uniform sampler2D _ShadowMapTexture;
uniform mat4 _World2Shadow;
#endif
#ifdef SHADOWS_CUBE
uniform samplerCube _ShadowMapTexture;
uniform vec4 _LightPositionRange;
#endif
#ifdef SHADOWS_SCREEN
uniform sampler2D _ShadowMapTexture;
#endif
varying vec4 xlv_screen;
varying vec3 xlv_ray;
// How much of the light reaches the point: the collected screen shadows, or 1 or the shadow's darkness where the map
// holds something nearer to the light.
float LightShadow(vec3 worldPos, vec2 uv)
{
#if defined(SHADOWS_SCREEN)
    return texture2D(_ShadowMapTexture, uv).r;
#elif defined(SHADOWS_DEPTH)
    vec4 coord = _World2Shadow * vec4(worldPos, 1.0);
    return texture2D(_ShadowMapTexture, coord.xy / coord.w).r < coord.z / coord.w ? _LightShadowData.x : 1.0;
#elif defined(SHADOWS_CUBE)
    // The caster pass stored the distance over the range in four bytes; a little slack keeps lit faces lit.
    vec3 fromLight = worldPos - _LightPositionRange.xyz;
    float stored = dot(textureCube(_ShadowMapTexture, fromLight), vec4(1.0, 1.0 / 255.0, 1.0 / 65025.0, 1.0 / 16581375.0));
    return stored < length(fromLight) * _LightPositionRange.w * 0.97 ? _LightShadowData.x : 1.0;
#else
    return 1.0;
#endif
}
void main()
{
    vec2 uv = xlv_screen.xy / xlv_screen.w;
    float eyeDepth = 1.0 / (_ZBufferParams.z * texture2D(_CameraDepthTexture, uv).r + _ZBufferParams.w);
    vec3 worldPos = (_CameraToWorld * vec4(xlv_ray * (eyeDepth / xlv_ray.z), 1.0)).xyz;
    vec3 n = normalize(texture2D(_CameraNormalsTexture, uv).rgb * 2.0 - 1.0);
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
    vec3 toLight = -_LightDir.xyz;
    float atten = 1.0;
#ifdef DIRECTIONAL_COOKIE
    atten = texture2D(_LightTexture0, (_LightMatrix0 * vec4(worldPos, 1.0)).xy).a;
#endif
#else
    vec3 toLight = _LightPos.xyz - worldPos;
    float atten = texture2D(_LightTextureB0, vec2(dot(toLight, toLight) * _LightPos.w, 0.5)).a;
    toLight = normalize(toLight);
#ifdef SPOT
    vec4 cone = _LightMatrix0 * vec4(worldPos, 1.0);
    atten *= cone.w < 0.0 ? texture2D(_LightTexture0, cone.xy / cone.w).a : 0.0;
#endif
#ifdef POINT_COOKIE
    atten *= textureCube(_LightTexture0, (_LightMatrix0 * vec4(worldPos, 1.0)).xyz).a;
#endif
#endif
    vec3 light = _LightColor.rgb * (max(dot(n, toLight), 0.0) * atten * LightShadow(worldPos, uv));
    gl_FragColor = vec4(light, 0.0);
}
#endif
"
                }
                SubProgram "opengl " {
                    Keywords { "POINT_COOKIE" }
                    "!!GLSL
#define POINT_COOKIE
#ifdef VERTEX
varying vec4 xlv_screen;
varying vec3 xlv_ray;
void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    xlv_screen = vec4((gl_Position.xy + gl_Position.w) * 0.5, 0.0, gl_Position.w);
    // The full-screen quad brings its corner rays as normals; the light shapes have none, and their own position
    // in camera space (looking along +z) is the ray.
    vec3 viewPos = (gl_ModelViewMatrix * gl_Vertex).xyz * vec3(1.0, 1.0, -1.0);
    xlv_ray = dot(gl_Normal, gl_Normal) > 0.0 ? gl_Normal : viewPos;
}
#endif
#ifdef FRAGMENT
uniform sampler2D _CameraDepthTexture;
uniform sampler2D _CameraNormalsTexture;
uniform vec4 _ZBufferParams;
uniform mat4 _CameraToWorld;
uniform vec4 _LightPos;
uniform vec4 _LightDir;
uniform vec4 _LightColor;
uniform mat4 _LightMatrix0;
uniform sampler2D _LightTextureB0;
#ifdef POINT_COOKIE
uniform samplerCube _LightTexture0;
#else
uniform sampler2D _LightTexture0;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_CUBE)
uniform vec4 _LightShadowData;
#endif
#ifdef SHADOWS_DEPTH
uniform sampler2D _ShadowMapTexture;
uniform mat4 _World2Shadow;
#endif
#ifdef SHADOWS_CUBE
uniform samplerCube _ShadowMapTexture;
uniform vec4 _LightPositionRange;
#endif
#ifdef SHADOWS_SCREEN
uniform sampler2D _ShadowMapTexture;
#endif
varying vec4 xlv_screen;
varying vec3 xlv_ray;
// How much of the light reaches the point: the collected screen shadows, or 1 or the shadow's darkness where the map
// holds something nearer to the light.
float LightShadow(vec3 worldPos, vec2 uv)
{
#if defined(SHADOWS_SCREEN)
    return texture2D(_ShadowMapTexture, uv).r;
#elif defined(SHADOWS_DEPTH)
    vec4 coord = _World2Shadow * vec4(worldPos, 1.0);
    return texture2D(_ShadowMapTexture, coord.xy / coord.w).r < coord.z / coord.w ? _LightShadowData.x : 1.0;
#elif defined(SHADOWS_CUBE)
    // The caster pass stored the distance over the range in four bytes; a little slack keeps lit faces lit.
    vec3 fromLight = worldPos - _LightPositionRange.xyz;
    float stored = dot(textureCube(_ShadowMapTexture, fromLight), vec4(1.0, 1.0 / 255.0, 1.0 / 65025.0, 1.0 / 16581375.0));
    return stored < length(fromLight) * _LightPositionRange.w * 0.97 ? _LightShadowData.x : 1.0;
#else
    return 1.0;
#endif
}
void main()
{
    vec2 uv = xlv_screen.xy / xlv_screen.w;
    float eyeDepth = 1.0 / (_ZBufferParams.z * texture2D(_CameraDepthTexture, uv).r + _ZBufferParams.w);
    vec3 worldPos = (_CameraToWorld * vec4(xlv_ray * (eyeDepth / xlv_ray.z), 1.0)).xyz;
    vec3 n = normalize(texture2D(_CameraNormalsTexture, uv).rgb * 2.0 - 1.0);
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
    vec3 toLight = -_LightDir.xyz;
    float atten = 1.0;
#ifdef DIRECTIONAL_COOKIE
    atten = texture2D(_LightTexture0, (_LightMatrix0 * vec4(worldPos, 1.0)).xy).a;
#endif
#else
    vec3 toLight = _LightPos.xyz - worldPos;
    float atten = texture2D(_LightTextureB0, vec2(dot(toLight, toLight) * _LightPos.w, 0.5)).a;
    toLight = normalize(toLight);
#ifdef SPOT
    vec4 cone = _LightMatrix0 * vec4(worldPos, 1.0);
    atten *= cone.w < 0.0 ? texture2D(_LightTexture0, cone.xy / cone.w).a : 0.0;
#endif
#ifdef POINT_COOKIE
    atten *= textureCube(_LightTexture0, (_LightMatrix0 * vec4(worldPos, 1.0)).xyz).a;
#endif
#endif
    vec3 light = _LightColor.rgb * (max(dot(n, toLight), 0.0) * atten * LightShadow(worldPos, uv));
    gl_FragColor = vec4(light, 0.0);
}
#endif
"
                }
                SubProgram "opengl " {
                    Keywords { "DIRECTIONAL_COOKIE" }
                    "!!GLSL
#define DIRECTIONAL_COOKIE
#ifdef VERTEX
varying vec4 xlv_screen;
varying vec3 xlv_ray;
void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    xlv_screen = vec4((gl_Position.xy + gl_Position.w) * 0.5, 0.0, gl_Position.w);
    // The full-screen quad brings its corner rays as normals; the light shapes have none, and their own position
    // in camera space (looking along +z) is the ray.
    vec3 viewPos = (gl_ModelViewMatrix * gl_Vertex).xyz * vec3(1.0, 1.0, -1.0);
    xlv_ray = dot(gl_Normal, gl_Normal) > 0.0 ? gl_Normal : viewPos;
}
#endif
#ifdef FRAGMENT
uniform sampler2D _CameraDepthTexture;
uniform sampler2D _CameraNormalsTexture;
uniform vec4 _ZBufferParams;
uniform mat4 _CameraToWorld;
uniform vec4 _LightPos;
uniform vec4 _LightDir;
uniform vec4 _LightColor;
uniform mat4 _LightMatrix0;
uniform sampler2D _LightTextureB0;
#ifdef POINT_COOKIE
uniform samplerCube _LightTexture0;
#else
uniform sampler2D _LightTexture0;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_CUBE)
uniform vec4 _LightShadowData;
#endif
#ifdef SHADOWS_DEPTH
uniform sampler2D _ShadowMapTexture;
uniform mat4 _World2Shadow;
#endif
#ifdef SHADOWS_CUBE
uniform samplerCube _ShadowMapTexture;
uniform vec4 _LightPositionRange;
#endif
#ifdef SHADOWS_SCREEN
uniform sampler2D _ShadowMapTexture;
#endif
varying vec4 xlv_screen;
varying vec3 xlv_ray;
// How much of the light reaches the point: the collected screen shadows, or 1 or the shadow's darkness where the map
// holds something nearer to the light.
float LightShadow(vec3 worldPos, vec2 uv)
{
#if defined(SHADOWS_SCREEN)
    return texture2D(_ShadowMapTexture, uv).r;
#elif defined(SHADOWS_DEPTH)
    vec4 coord = _World2Shadow * vec4(worldPos, 1.0);
    return texture2D(_ShadowMapTexture, coord.xy / coord.w).r < coord.z / coord.w ? _LightShadowData.x : 1.0;
#elif defined(SHADOWS_CUBE)
    // The caster pass stored the distance over the range in four bytes; a little slack keeps lit faces lit.
    vec3 fromLight = worldPos - _LightPositionRange.xyz;
    float stored = dot(textureCube(_ShadowMapTexture, fromLight), vec4(1.0, 1.0 / 255.0, 1.0 / 65025.0, 1.0 / 16581375.0));
    return stored < length(fromLight) * _LightPositionRange.w * 0.97 ? _LightShadowData.x : 1.0;
#else
    return 1.0;
#endif
}
void main()
{
    vec2 uv = xlv_screen.xy / xlv_screen.w;
    float eyeDepth = 1.0 / (_ZBufferParams.z * texture2D(_CameraDepthTexture, uv).r + _ZBufferParams.w);
    vec3 worldPos = (_CameraToWorld * vec4(xlv_ray * (eyeDepth / xlv_ray.z), 1.0)).xyz;
    vec3 n = normalize(texture2D(_CameraNormalsTexture, uv).rgb * 2.0 - 1.0);
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
    vec3 toLight = -_LightDir.xyz;
    float atten = 1.0;
#ifdef DIRECTIONAL_COOKIE
    atten = texture2D(_LightTexture0, (_LightMatrix0 * vec4(worldPos, 1.0)).xy).a;
#endif
#else
    vec3 toLight = _LightPos.xyz - worldPos;
    float atten = texture2D(_LightTextureB0, vec2(dot(toLight, toLight) * _LightPos.w, 0.5)).a;
    toLight = normalize(toLight);
#ifdef SPOT
    vec4 cone = _LightMatrix0 * vec4(worldPos, 1.0);
    atten *= cone.w < 0.0 ? texture2D(_LightTexture0, cone.xy / cone.w).a : 0.0;
#endif
#ifdef POINT_COOKIE
    atten *= textureCube(_LightTexture0, (_LightMatrix0 * vec4(worldPos, 1.0)).xyz).a;
#endif
#endif
    vec3 light = _LightColor.rgb * (max(dot(n, toLight), 0.0) * atten * LightShadow(worldPos, uv));
    gl_FragColor = vec4(light, 0.0);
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
varying vec4 xlv_screen;
varying vec3 xlv_ray;
void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    xlv_screen = vec4((gl_Position.xy + gl_Position.w) * 0.5, 0.0, gl_Position.w);
    // The full-screen quad brings its corner rays as normals; the light shapes have none, and their own position
    // in camera space (looking along +z) is the ray.
    vec3 viewPos = (gl_ModelViewMatrix * gl_Vertex).xyz * vec3(1.0, 1.0, -1.0);
    xlv_ray = dot(gl_Normal, gl_Normal) > 0.0 ? gl_Normal : viewPos;
}
#endif
#ifdef FRAGMENT
uniform sampler2D _CameraDepthTexture;
uniform sampler2D _CameraNormalsTexture;
uniform vec4 _ZBufferParams;
uniform mat4 _CameraToWorld;
uniform vec4 _LightPos;
uniform vec4 _LightDir;
uniform vec4 _LightColor;
uniform mat4 _LightMatrix0;
uniform sampler2D _LightTextureB0;
#ifdef POINT_COOKIE
uniform samplerCube _LightTexture0;
#else
uniform sampler2D _LightTexture0;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_CUBE)
uniform vec4 _LightShadowData;
#endif
#ifdef SHADOWS_DEPTH
uniform sampler2D _ShadowMapTexture;
uniform mat4 _World2Shadow;
#endif
#ifdef SHADOWS_CUBE
uniform samplerCube _ShadowMapTexture;
uniform vec4 _LightPositionRange;
#endif
#ifdef SHADOWS_SCREEN
uniform sampler2D _ShadowMapTexture;
#endif
varying vec4 xlv_screen;
varying vec3 xlv_ray;
// How much of the light reaches the point: the collected screen shadows, or 1 or the shadow's darkness where the map
// holds something nearer to the light.
float LightShadow(vec3 worldPos, vec2 uv)
{
#if defined(SHADOWS_SCREEN)
    return texture2D(_ShadowMapTexture, uv).r;
#elif defined(SHADOWS_DEPTH)
    vec4 coord = _World2Shadow * vec4(worldPos, 1.0);
    return texture2D(_ShadowMapTexture, coord.xy / coord.w).r < coord.z / coord.w ? _LightShadowData.x : 1.0;
#elif defined(SHADOWS_CUBE)
    // The caster pass stored the distance over the range in four bytes; a little slack keeps lit faces lit.
    vec3 fromLight = worldPos - _LightPositionRange.xyz;
    float stored = dot(textureCube(_ShadowMapTexture, fromLight), vec4(1.0, 1.0 / 255.0, 1.0 / 65025.0, 1.0 / 16581375.0));
    return stored < length(fromLight) * _LightPositionRange.w * 0.97 ? _LightShadowData.x : 1.0;
#else
    return 1.0;
#endif
}
void main()
{
    vec2 uv = xlv_screen.xy / xlv_screen.w;
    float eyeDepth = 1.0 / (_ZBufferParams.z * texture2D(_CameraDepthTexture, uv).r + _ZBufferParams.w);
    vec3 worldPos = (_CameraToWorld * vec4(xlv_ray * (eyeDepth / xlv_ray.z), 1.0)).xyz;
    vec3 n = normalize(texture2D(_CameraNormalsTexture, uv).rgb * 2.0 - 1.0);
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
    vec3 toLight = -_LightDir.xyz;
    float atten = 1.0;
#ifdef DIRECTIONAL_COOKIE
    atten = texture2D(_LightTexture0, (_LightMatrix0 * vec4(worldPos, 1.0)).xy).a;
#endif
#else
    vec3 toLight = _LightPos.xyz - worldPos;
    float atten = texture2D(_LightTextureB0, vec2(dot(toLight, toLight) * _LightPos.w, 0.5)).a;
    toLight = normalize(toLight);
#ifdef SPOT
    vec4 cone = _LightMatrix0 * vec4(worldPos, 1.0);
    atten *= cone.w < 0.0 ? texture2D(_LightTexture0, cone.xy / cone.w).a : 0.0;
#endif
#ifdef POINT_COOKIE
    atten *= textureCube(_LightTexture0, (_LightMatrix0 * vec4(worldPos, 1.0)).xyz).a;
#endif
#endif
    vec3 light = _LightColor.rgb * (max(dot(n, toLight), 0.0) * atten * LightShadow(worldPos, uv));
    gl_FragColor = vec4(light, 0.0);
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
varying vec4 xlv_screen;
varying vec3 xlv_ray;
void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    xlv_screen = vec4((gl_Position.xy + gl_Position.w) * 0.5, 0.0, gl_Position.w);
    // The full-screen quad brings its corner rays as normals; the light shapes have none, and their own position
    // in camera space (looking along +z) is the ray.
    vec3 viewPos = (gl_ModelViewMatrix * gl_Vertex).xyz * vec3(1.0, 1.0, -1.0);
    xlv_ray = dot(gl_Normal, gl_Normal) > 0.0 ? gl_Normal : viewPos;
}
#endif
#ifdef FRAGMENT
uniform sampler2D _CameraDepthTexture;
uniform sampler2D _CameraNormalsTexture;
uniform vec4 _ZBufferParams;
uniform mat4 _CameraToWorld;
uniform vec4 _LightPos;
uniform vec4 _LightDir;
uniform vec4 _LightColor;
uniform mat4 _LightMatrix0;
uniform sampler2D _LightTextureB0;
#ifdef POINT_COOKIE
uniform samplerCube _LightTexture0;
#else
uniform sampler2D _LightTexture0;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_CUBE)
uniform vec4 _LightShadowData;
#endif
#ifdef SHADOWS_DEPTH
uniform sampler2D _ShadowMapTexture;
uniform mat4 _World2Shadow;
#endif
#ifdef SHADOWS_CUBE
uniform samplerCube _ShadowMapTexture;
uniform vec4 _LightPositionRange;
#endif
#ifdef SHADOWS_SCREEN
uniform sampler2D _ShadowMapTexture;
#endif
varying vec4 xlv_screen;
varying vec3 xlv_ray;
// How much of the light reaches the point: the collected screen shadows, or 1 or the shadow's darkness where the map
// holds something nearer to the light.
float LightShadow(vec3 worldPos, vec2 uv)
{
#if defined(SHADOWS_SCREEN)
    return texture2D(_ShadowMapTexture, uv).r;
#elif defined(SHADOWS_DEPTH)
    vec4 coord = _World2Shadow * vec4(worldPos, 1.0);
    return texture2D(_ShadowMapTexture, coord.xy / coord.w).r < coord.z / coord.w ? _LightShadowData.x : 1.0;
#elif defined(SHADOWS_CUBE)
    // The caster pass stored the distance over the range in four bytes; a little slack keeps lit faces lit.
    vec3 fromLight = worldPos - _LightPositionRange.xyz;
    float stored = dot(textureCube(_ShadowMapTexture, fromLight), vec4(1.0, 1.0 / 255.0, 1.0 / 65025.0, 1.0 / 16581375.0));
    return stored < length(fromLight) * _LightPositionRange.w * 0.97 ? _LightShadowData.x : 1.0;
#else
    return 1.0;
#endif
}
void main()
{
    vec2 uv = xlv_screen.xy / xlv_screen.w;
    float eyeDepth = 1.0 / (_ZBufferParams.z * texture2D(_CameraDepthTexture, uv).r + _ZBufferParams.w);
    vec3 worldPos = (_CameraToWorld * vec4(xlv_ray * (eyeDepth / xlv_ray.z), 1.0)).xyz;
    vec3 n = normalize(texture2D(_CameraNormalsTexture, uv).rgb * 2.0 - 1.0);
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
    vec3 toLight = -_LightDir.xyz;
    float atten = 1.0;
#ifdef DIRECTIONAL_COOKIE
    atten = texture2D(_LightTexture0, (_LightMatrix0 * vec4(worldPos, 1.0)).xy).a;
#endif
#else
    vec3 toLight = _LightPos.xyz - worldPos;
    float atten = texture2D(_LightTextureB0, vec2(dot(toLight, toLight) * _LightPos.w, 0.5)).a;
    toLight = normalize(toLight);
#ifdef SPOT
    vec4 cone = _LightMatrix0 * vec4(worldPos, 1.0);
    atten *= cone.w < 0.0 ? texture2D(_LightTexture0, cone.xy / cone.w).a : 0.0;
#endif
#ifdef POINT_COOKIE
    atten *= textureCube(_LightTexture0, (_LightMatrix0 * vec4(worldPos, 1.0)).xyz).a;
#endif
#endif
    vec3 light = _LightColor.rgb * (max(dot(n, toLight), 0.0) * atten * LightShadow(worldPos, uv));
    gl_FragColor = vec4(light, 0.0);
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
varying vec4 xlv_screen;
varying vec3 xlv_ray;
void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    xlv_screen = vec4((gl_Position.xy + gl_Position.w) * 0.5, 0.0, gl_Position.w);
    // The full-screen quad brings its corner rays as normals; the light shapes have none, and their own position
    // in camera space (looking along +z) is the ray.
    vec3 viewPos = (gl_ModelViewMatrix * gl_Vertex).xyz * vec3(1.0, 1.0, -1.0);
    xlv_ray = dot(gl_Normal, gl_Normal) > 0.0 ? gl_Normal : viewPos;
}
#endif
#ifdef FRAGMENT
uniform sampler2D _CameraDepthTexture;
uniform sampler2D _CameraNormalsTexture;
uniform vec4 _ZBufferParams;
uniform mat4 _CameraToWorld;
uniform vec4 _LightPos;
uniform vec4 _LightDir;
uniform vec4 _LightColor;
uniform mat4 _LightMatrix0;
uniform sampler2D _LightTextureB0;
#ifdef POINT_COOKIE
uniform samplerCube _LightTexture0;
#else
uniform sampler2D _LightTexture0;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_CUBE)
uniform vec4 _LightShadowData;
#endif
#ifdef SHADOWS_DEPTH
uniform sampler2D _ShadowMapTexture;
uniform mat4 _World2Shadow;
#endif
#ifdef SHADOWS_CUBE
uniform samplerCube _ShadowMapTexture;
uniform vec4 _LightPositionRange;
#endif
#ifdef SHADOWS_SCREEN
uniform sampler2D _ShadowMapTexture;
#endif
varying vec4 xlv_screen;
varying vec3 xlv_ray;
// How much of the light reaches the point: the collected screen shadows, or 1 or the shadow's darkness where the map
// holds something nearer to the light.
float LightShadow(vec3 worldPos, vec2 uv)
{
#if defined(SHADOWS_SCREEN)
    return texture2D(_ShadowMapTexture, uv).r;
#elif defined(SHADOWS_DEPTH)
    vec4 coord = _World2Shadow * vec4(worldPos, 1.0);
    return texture2D(_ShadowMapTexture, coord.xy / coord.w).r < coord.z / coord.w ? _LightShadowData.x : 1.0;
#elif defined(SHADOWS_CUBE)
    // The caster pass stored the distance over the range in four bytes; a little slack keeps lit faces lit.
    vec3 fromLight = worldPos - _LightPositionRange.xyz;
    float stored = dot(textureCube(_ShadowMapTexture, fromLight), vec4(1.0, 1.0 / 255.0, 1.0 / 65025.0, 1.0 / 16581375.0));
    return stored < length(fromLight) * _LightPositionRange.w * 0.97 ? _LightShadowData.x : 1.0;
#else
    return 1.0;
#endif
}
void main()
{
    vec2 uv = xlv_screen.xy / xlv_screen.w;
    float eyeDepth = 1.0 / (_ZBufferParams.z * texture2D(_CameraDepthTexture, uv).r + _ZBufferParams.w);
    vec3 worldPos = (_CameraToWorld * vec4(xlv_ray * (eyeDepth / xlv_ray.z), 1.0)).xyz;
    vec3 n = normalize(texture2D(_CameraNormalsTexture, uv).rgb * 2.0 - 1.0);
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
    vec3 toLight = -_LightDir.xyz;
    float atten = 1.0;
#ifdef DIRECTIONAL_COOKIE
    atten = texture2D(_LightTexture0, (_LightMatrix0 * vec4(worldPos, 1.0)).xy).a;
#endif
#else
    vec3 toLight = _LightPos.xyz - worldPos;
    float atten = texture2D(_LightTextureB0, vec2(dot(toLight, toLight) * _LightPos.w, 0.5)).a;
    toLight = normalize(toLight);
#ifdef SPOT
    vec4 cone = _LightMatrix0 * vec4(worldPos, 1.0);
    atten *= cone.w < 0.0 ? texture2D(_LightTexture0, cone.xy / cone.w).a : 0.0;
#endif
#ifdef POINT_COOKIE
    atten *= textureCube(_LightTexture0, (_LightMatrix0 * vec4(worldPos, 1.0)).xyz).a;
#endif
#endif
    vec3 light = _LightColor.rgb * (max(dot(n, toLight), 0.0) * atten * LightShadow(worldPos, uv));
    gl_FragColor = vec4(light, 0.0);
}
#endif
"
                }
            }
        }
    }
}
