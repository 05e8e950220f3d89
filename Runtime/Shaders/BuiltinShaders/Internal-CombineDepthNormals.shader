// Builds the depth-normals texture of a deferred camera from what its base pass left: the depth texture and the
// normals buffer (world-space normals as colour * 2 - 1). The encoding is that of "Hidden/Camera-DepthNormalTexture":
// the view-space normal projected from the pole behind the camera into red and green, the depth over the far
// distance in blue and alpha. Pixels nothing was drawn into keep the texture's clear colour.
Shader "Hidden/Internal-CombineDepthNormals" {
    SubShader {
        Pass {
            ZTest Always Cull Off ZWrite Off Fog { Mode Off }
            Program "vp" {
                SubProgram "opengl " {
                    "!!GLSL
#ifdef VERTEX
varying vec2 xlv_uv;
void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    xlv_uv = gl_MultiTexCoord0.xy;
}
#endif
#ifdef FRAGMENT
uniform sampler2D _CameraDepthTexture;
uniform sampler2D _CameraNormalsTexture;
uniform mat4 _WorldToCamera;
uniform vec4 _ZBufferParams;
varying vec2 xlv_uv;
void main()
{
    float raw = texture2D(_CameraDepthTexture, xlv_uv).r;
    if (raw >= 1.0)
        discard;
    float depth = 1.0 / (_ZBufferParams.x * raw + _ZBufferParams.y);
    vec3 world = texture2D(_CameraNormalsTexture, xlv_uv).rgb * 2.0 - 1.0;
    // The camera's transform looks along +z, its view space along -z.
    vec3 n = normalize((_WorldToCamera * vec4(world, 0.0)).xyz * vec3(1.0, 1.0, -1.0));
    vec2 projected = clamp(n.xy / max(1.0 + n.z, 0.5), -1.0, 1.0);
    vec2 bytes = fract(vec2(1.0, 255.0) * min(depth, 0.999));
    gl_FragColor = vec4(projected * 0.5 + 0.5, bytes.x - bytes.y / 255.0, bytes.y);
}
#endif
"
                }
            }
        }
    }
}
