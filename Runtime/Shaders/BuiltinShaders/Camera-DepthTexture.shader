// Draws what cameras put into their depth texture. Render textures of the depth format keep only the depth buffer
// on devices that sample depth natively; elsewhere the colour holds the depth over the camera's far distance,
// spread over four bytes so eight bits do not band it. Only opaque surfaces have a depth worth keeping.
Shader "Hidden/Camera-DepthTexture" {
    SubShader {
        Tags { "RenderType" = "Opaque" }
        Pass {
            Fog { Mode Off }
            Program "vp" {
                SubProgram "opengl " {
                    "!!GLSL
#ifdef VERTEX
uniform vec4 _ProjectionParams;
varying float xlv_depth;
void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    xlv_depth = -(gl_ModelViewMatrix * gl_Vertex).z * _ProjectionParams.w;
}
#endif
#ifdef FRAGMENT
varying float xlv_depth;
void main()
{
    vec4 bytes = fract(vec4(1.0, 255.0, 65025.0, 16581375.0) * min(xlv_depth, 0.999));
    gl_FragColor = bytes - bytes.yzww * vec4(1.0 / 255.0, 1.0 / 255.0, 1.0 / 255.0, 0.0);
}
#endif
"
                }
            }
        }
    }
}
