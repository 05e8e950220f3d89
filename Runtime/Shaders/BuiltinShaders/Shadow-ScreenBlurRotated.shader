// Softens shadows collected on screen: red holds how much light reaches the pixel, green and blue its depth over the
// camera's far distance (two bytes). Eight taps at "_BlurOffsets0" to "_BlurOffsets7" around the pixel are averaged
// with it, each weighted down to nothing as its depth leaves the pixel's by more than "tavix_ShadowBlurParams" allows
// (x near the camera, growing by y with depth), so shadows do not bleed across silhouettes.
// This one turns the disk by a different angle at every pixel.
Shader "Hidden/Shadow-ScreenBlurRotated" {
    Properties {
        _MainTex ("Collected shadows", 2D) = "white" { }
    }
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
uniform sampler2D _MainTex;
uniform vec4 tavix_ShadowBlurParams;
uniform vec4 _BlurOffsets0;
uniform vec4 _BlurOffsets1;
uniform vec4 _BlurOffsets2;
uniform vec4 _BlurOffsets3;
uniform vec4 _BlurOffsets4;
uniform vec4 _BlurOffsets5;
uniform vec4 _BlurOffsets6;
uniform vec4 _BlurOffsets7;
varying vec2 xlv_uv;
float Depth(vec4 texel)
{
    return texel.g + texel.b / 255.0;
}

vec2 Turn(vec2 offset, vec2 cs)
{
    return vec2(offset.x * cs.x - offset.y * cs.y, offset.x * cs.y + offset.y * cs.x);
}

void Tap(vec4 texel, float centreDepth, float tolerance, inout float sum, inout float weight)
{
    float w = clamp(1.0 - abs(Depth(texel) - centreDepth) / tolerance, 0.0, 1.0);
    sum += texel.r * w;
    weight += w;
}
void main()
{
    vec4 centre = texture2D(_MainTex, xlv_uv);
    float centreDepth = Depth(centre);
    // Taps further in depth than 0.2 units near the camera, growing with distance by the fade, are other surfaces.
    float tolerance = tavix_ShadowBlurParams.x + centreDepth * tavix_ShadowBlurParams.y;
    float sum = centre.r;
    float weight = 1.0;
    // A different turn of the disk at every pixel trades banding for fine noise.
    float angle = 6.2831853 * fract(sin(dot(gl_FragCoord.xy, vec2(12.9898, 78.233))) * 43758.5453);
    vec2 cs = vec2(cos(angle), sin(angle));
    Tap(texture2D(_MainTex, xlv_uv + Turn(_BlurOffsets0.xy, cs)), centreDepth, tolerance, sum, weight);
    Tap(texture2D(_MainTex, xlv_uv + Turn(_BlurOffsets1.xy, cs)), centreDepth, tolerance, sum, weight);
    Tap(texture2D(_MainTex, xlv_uv + Turn(_BlurOffsets2.xy, cs)), centreDepth, tolerance, sum, weight);
    Tap(texture2D(_MainTex, xlv_uv + Turn(_BlurOffsets3.xy, cs)), centreDepth, tolerance, sum, weight);
    Tap(texture2D(_MainTex, xlv_uv + Turn(_BlurOffsets4.xy, cs)), centreDepth, tolerance, sum, weight);
    Tap(texture2D(_MainTex, xlv_uv + Turn(_BlurOffsets5.xy, cs)), centreDepth, tolerance, sum, weight);
    Tap(texture2D(_MainTex, xlv_uv + Turn(_BlurOffsets6.xy, cs)), centreDepth, tolerance, sum, weight);
    Tap(texture2D(_MainTex, xlv_uv + Turn(_BlurOffsets7.xy, cs)), centreDepth, tolerance, sum, weight);
    gl_FragColor = vec4(sum / weight, centre.gba);
}
#endif
"
                }
            }
        }
    }
}
