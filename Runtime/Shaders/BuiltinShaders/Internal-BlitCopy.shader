// The plain copy of a blit: the source texture as it is, over whatever the target held, never depth-tested or
// written, both faces, unlit and unfogged.
Shader "Hidden/BlitCopy" {
    Properties {
        _MainTex ("Texture", 2D) = "white" { }
    }
    SubShader {
        Pass {
            ZTest Always Cull Off ZWrite Off Fog { Mode Off } Lighting Off
            SetTexture [_MainTex] { combine texture }
        }
    }
}
