// Far terrain trees: every vertex of a tree sits at the tree's foot and carries its corner in uv1 (sideways,
// upwards); the quad opens out along the imposter camera's right and up axes, so it shows the tree's image from the
// side it was rendered from. uv0 holds the image's horizontal texture coordinate and, in its sign, the top or bottom
// edge. The image times the tree's colour, cut out where the image is transparent.
Shader "Hidden/TerrainEngine/BillboardTree" {
    Properties {
        _MainTex ("Base (RGB) Alpha (A)", 2D) = "white" { }
    }
    SubShader {
        Tags { "Queue" = "Transparent-100" "IgnoreProjector" = "True" "RenderType" = "TreeBillboard" }
        Pass {
            Name "FORWARD"
            Cull Off
            Program "vp" {
                SubProgram "opengl " {
                    "!!GLSL
#ifdef VERTEX
uniform vec4 _TreeBillboardCameraRight;
uniform vec4 _TreeBillboardCameraUp;
varying vec2 xlv_uv;
varying vec4 xlv_color;
void main()
{
    vec4 pos = gl_Vertex;
    pos.xyz += _TreeBillboardCameraRight.xyz * gl_MultiTexCoord1.x + _TreeBillboardCameraUp.xyz * gl_MultiTexCoord1.y;
    gl_Position = gl_ModelViewProjectionMatrix * pos;
    xlv_uv = vec2(gl_MultiTexCoord0.x, gl_MultiTexCoord0.y > 0.0 ? 1.0 : 0.0);
    xlv_color = gl_Color;
}
#endif
#ifdef FRAGMENT
uniform sampler2D _MainTex;
varying vec2 xlv_uv;
varying vec4 xlv_color;
void main()
{
    vec4 texel = texture2D(_MainTex, xlv_uv);
    if (texel.a < 0.5)
        discard;
    gl_FragColor = vec4(texel.rgb * xlv_color.rgb, 1.0);
}
#endif
"
                }
            }
        }
    }
}
