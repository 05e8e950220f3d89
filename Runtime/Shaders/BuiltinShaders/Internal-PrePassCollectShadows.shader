// Collects a directional light's shadows on screen for the deferred path, as the forward path's collector passes do
// per object: each pixel's position comes back from the depth texture along the way to its far-plane point (the
// quad's normals), falls into its cascade (by view depth, or the first split sphere that holds it with stable fit)
// and is compared with the map. Red is how much of the light reaches the pixel, fading out towards the shadow
// distance; green and blue its depth over the far distance (two bytes), as the screen blur reads them.
Shader "Hidden/Internal-PrePassCollectShadows" {
    Properties {
        _ShadowMapTexture ("Shadow map", 2D) = "white" { }
    }
    SubShader {
        Pass {
            ZTest Always Cull Off ZWrite Off Fog { Mode Off }
            Program "vp" {
                SubProgram "opengl " {
                    "!!GLSL
#ifdef VERTEX
varying vec2 xlv_uv;
varying vec3 xlv_farPoint;
void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    xlv_uv = gl_MultiTexCoord0.xy;
    xlv_farPoint = gl_Normal;
}
#endif
#ifdef FRAGMENT
uniform sampler2D _CameraDepthTexture;
uniform sampler2D _ShadowMapTexture;
uniform vec4 _ZBufferParams;
uniform vec4 _ProjectionParams;
uniform vec3 _WorldSpaceCameraPos;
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
varying vec2 xlv_uv;
varying vec3 xlv_farPoint;
void main()
{
    // The pixel's point lies on the way from the camera to its far-plane point, at its depth over the far distance.
    float eyeDepth = 1.0 / (_ZBufferParams.z * texture2D(_CameraDepthTexture, xlv_uv).r + _ZBufferParams.w);
    vec3 worldPos = _WorldSpaceCameraPos + (xlv_farPoint - _WorldSpaceCameraPos) * (eyeDepth * _ProjectionParams.w);
    vec4 world = vec4(worldPos, 1.0);
#ifdef SHADOWS_SPLIT_SPHERES
    vec3 d0 = worldPos - tavix_ShadowSplitSpheres0.xyz;
    vec3 d1 = worldPos - tavix_ShadowSplitSpheres1.xyz;
    vec3 d2 = worldPos - tavix_ShadowSplitSpheres2.xyz;
    vec3 d3 = worldPos - tavix_ShadowSplitSpheres3.xyz;
    vec4 weights = vec4(lessThan(vec4(dot(d0, d0), dot(d1, d1), dot(d2, d2), dot(d3, d3)), tavix_ShadowSplitSqRadii));
    // The first sphere that holds the point wins.
    weights.yzw = clamp(weights.yzw - weights.xyz, 0.0, 1.0);
#else
    vec4 weights = vec4(greaterThanEqual(vec4(eyeDepth), _LightSplitsNear)) * vec4(lessThan(vec4(eyeDepth), _LightSplitsFar));
#endif
    vec4 coord = (_World2Shadow * world) * weights.x + (_World2Shadow1 * world) * weights.y +
                 (_World2Shadow2 * world) * weights.z + (_World2Shadow3 * world) * weights.w;
    float lit = texture2D(_ShadowMapTexture, coord.xy).r < coord.z ? _LightShadowData.x : 1.0;
    // Shadows fade out towards the shadow distance: along the view, or from the stable fit's sphere centre.
    float fadeDistance = mix(eyeDepth, length(worldPos - tavix_ShadowFadeCenterAndType.xyz), tavix_ShadowFadeCenterAndType.w);
    lit = min(lit + clamp(fadeDistance * _LightShadowData.z + _LightShadowData.w, 0.0, 1.0), 1.0);
    float depth = eyeDepth * _ProjectionParams.w;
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
varying vec2 xlv_uv;
varying vec3 xlv_farPoint;
void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    xlv_uv = gl_MultiTexCoord0.xy;
    xlv_farPoint = gl_Normal;
}
#endif
#ifdef FRAGMENT
uniform sampler2D _CameraDepthTexture;
uniform sampler2D _ShadowMapTexture;
uniform vec4 _ZBufferParams;
uniform vec4 _ProjectionParams;
uniform vec3 _WorldSpaceCameraPos;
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
varying vec2 xlv_uv;
varying vec3 xlv_farPoint;
void main()
{
    // The pixel's point lies on the way from the camera to its far-plane point, at its depth over the far distance.
    float eyeDepth = 1.0 / (_ZBufferParams.z * texture2D(_CameraDepthTexture, xlv_uv).r + _ZBufferParams.w);
    vec3 worldPos = _WorldSpaceCameraPos + (xlv_farPoint - _WorldSpaceCameraPos) * (eyeDepth * _ProjectionParams.w);
    vec4 world = vec4(worldPos, 1.0);
#ifdef SHADOWS_SPLIT_SPHERES
    vec3 d0 = worldPos - tavix_ShadowSplitSpheres0.xyz;
    vec3 d1 = worldPos - tavix_ShadowSplitSpheres1.xyz;
    vec3 d2 = worldPos - tavix_ShadowSplitSpheres2.xyz;
    vec3 d3 = worldPos - tavix_ShadowSplitSpheres3.xyz;
    vec4 weights = vec4(lessThan(vec4(dot(d0, d0), dot(d1, d1), dot(d2, d2), dot(d3, d3)), tavix_ShadowSplitSqRadii));
    // The first sphere that holds the point wins.
    weights.yzw = clamp(weights.yzw - weights.xyz, 0.0, 1.0);
#else
    vec4 weights = vec4(greaterThanEqual(vec4(eyeDepth), _LightSplitsNear)) * vec4(lessThan(vec4(eyeDepth), _LightSplitsFar));
#endif
    vec4 coord = (_World2Shadow * world) * weights.x + (_World2Shadow1 * world) * weights.y +
                 (_World2Shadow2 * world) * weights.z + (_World2Shadow3 * world) * weights.w;
    float lit = texture2D(_ShadowMapTexture, coord.xy).r < coord.z ? _LightShadowData.x : 1.0;
    // Shadows fade out towards the shadow distance: along the view, or from the stable fit's sphere centre.
    float fadeDistance = mix(eyeDepth, length(worldPos - tavix_ShadowFadeCenterAndType.xyz), tavix_ShadowFadeCenterAndType.w);
    lit = min(lit + clamp(fadeDistance * _LightShadowData.z + _LightShadowData.w, 0.0, 1.0), 1.0);
    float depth = eyeDepth * _ProjectionParams.w;
    gl_FragColor = vec4(lit, floor(depth * 255.0) / 255.0, fract(depth * 255.0), 1.0);
}
#endif
"
                }
            }
        }
    }
}
