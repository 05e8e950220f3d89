// The six-sided sky: a 2D texture per cube face, one pass per face in the order the skybox draws them (+Z, -Z, +X,
// -X, +Y, -Y), each tinted by twice "_Tint", so the default grey shows the textures as they are. It lies behind
// everything: in the background queue, depth-tested but never written, seen from inside, unlit and unfogged.
Shader "RenderFX/Skybox" {
    Properties {
        _Tint ("Tint Color", Color) = (0.5, 0.5, 0.5, 0.5)
        _FrontTex ("Front (+Z)", 2D) = "white" { }
        _BackTex ("Back (-Z)", 2D) = "white" { }
        _LeftTex ("Left (+X)", 2D) = "white" { }
        _RightTex ("Right (-X)", 2D) = "white" { }
        _UpTex ("Up (+Y)", 2D) = "white" { }
        _DownTex ("Down (-Y)", 2D) = "white" { }
    }
    SubShader {
        Tags { "Queue" = "Background" "RenderType" = "Background" }
        Cull Off ZWrite Off Fog { Mode Off } Lighting Off
        Color [_Tint]
        Pass {
            SetTexture [_FrontTex] { combine texture * primary DOUBLE, texture * primary }
        }
        Pass {
            SetTexture [_BackTex] { combine texture * primary DOUBLE, texture * primary }
        }
        Pass {
            SetTexture [_LeftTex] { combine texture * primary DOUBLE, texture * primary }
        }
        Pass {
            SetTexture [_RightTex] { combine texture * primary DOUBLE, texture * primary }
        }
        Pass {
            SetTexture [_UpTex] { combine texture * primary DOUBLE, texture * primary }
        }
        Pass {
            SetTexture [_DownTex] { combine texture * primary DOUBLE, texture * primary }
        }
    }
}
