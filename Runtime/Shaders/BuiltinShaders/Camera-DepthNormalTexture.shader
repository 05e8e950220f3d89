// Draws what cameras put into their depth-normals texture. Red and green hold the view-space normal projected from
// the pole behind the camera (n.xy / (1 + n.z)), mapped to 0..1, so a surface facing the camera reads (0.5, 0.5);
// blue and alpha the depth over the camera's far distance in two bytes. The texture's clear colour (0.5, 0.5, 1, 1)
// reads as a surface facing the camera at the far distance. Only opaque surfaces are drawn.
Shader "Hidden/Camera-DepthNormalTexture" {
    SubShader {
        Tags { "RenderType" = "Opaque" }
        Pass {
            Fog { Mode Off }
            Program "vp" {
                SubProgram "opengl " {
                    "!!GLSL
#ifdef VERTEX
uniform vec4 _ProjectionParams;
varying vec4 xlv_normalDepth;
void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    xlv_normalDepth.xyz = gl_NormalMatrix * gl_Normal;
    xlv_normalDepth.w = -(gl_ModelViewMatrix * gl_Vertex).z * _ProjectionParams.w;
}
#endif
#ifdef FRAGMENT
varying vec4 xlv_normalDepth;
void main()
{
    vec3 n = normalize(xlv_normalDepth.xyz);
    // Surfaces seen edge-on or from behind stay on the rim instead of running off to infinity.
    vec2 projected = clamp(n.xy / max(1.0 + n.z, 0.5), -1.0, 1.0);
    vec2 bytes = fract(vec2(1.0, 255.0) * min(xlv_normalDepth.w, 0.999));
    gl_FragColor = vec4(projected * 0.5 + 0.5, bytes.x - bytes.y / 255.0, bytes.y);
}
#endif
"
                }
            }
        }
    }
}
