// expect: accepted
// Every form of combine expression, operand and scale that a SetTexture stage takes.
Shader "Test/Combiners" {
    Properties {
        _MainTex ("Base", 2D) = "white" { }
        _Mask ("Mask", 2D) = "black" { }
        _Color ("Tint", Color) = (1, 0.5, 0.25, 1)
    }
    SubShader {
        Pass {
            Name "single"
            SetTexture [_MainTex] { combine texture }
            SetTexture [_MainTex] { combine previous }
            SetTexture [_MainTex] { combine constant }
            SetTexture [_MainTex] { combine primary }
            SetTexture [_MainTex] { combine texture alpha }
            SetTexture [_MainTex] { combine one - texture }
            SetTexture [_MainTex] { combine one - previous alpha DOUBLE }
            SetTexture [_MainTex] { combine one - constant alpha QUAD }
        }
        Pass {
            Name "binary"
            SetTexture [_MainTex] { combine texture * primary }
            SetTexture [_MainTex] { combine texture + previous }
            SetTexture [_MainTex] { combine texture +- previous }
            SetTexture [_MainTex] { combine texture + - previous }
            SetTexture [_MainTex] { combine texture - previous }
            SetTexture [_MainTex] { combine texture dot3 primary }
            SetTexture [_MainTex] { combine texture Dot3rgba primary DOUBLE }
            SetTexture [_Mask] { combine texture lerp (texture) previous }
            SetTexture [_Mask] { combine previous lerp(constant alpha) texture QUAD }
            SetTexture [_Mask] { combine one - texture lerp (primary alpha) one - previous }
        }
        Pass {
            Name "ternary"
            SetTexture [_MainTex] { constantColor [_Color] combine texture * primary + constant }
            SetTexture [_MainTex] { constantColor (1, 1, 1, 0.5) combine texture * primary +- constant }
            SetTexture [_MainTex] { constantColor (1, 1, 1) combine texture * primary + - constant DOUBLE }
            SetTexture [_MainTex] { constantColor ([_R], 0.5, [_B], 1) combine texture * primary - constant QUAD }
            SetTexture [_MainTex] { combine previous * texture alpha + one - primary }
        }
        Pass {
            Name "split"
            SetTexture [_MainTex] { combine texture * primary, texture }
            SetTexture [_MainTex] { combine texture, texture * primary }
            SetTexture [_MainTex] { combine previous + texture DOUBLE, previous lerp (texture) constant }
            SetTexture [_MainTex] { combine texture * primary + previous, one - texture * constant - previous QUAD }
            SetTexture [_MainTex] {
                matrix [_TexMatrix]
                constantColor [_Color]
                combine texture dot3 previous, texture alpha * constant alpha
                combine texture
            }
            SetTexture [_MainTex] { }
            SetTexture [_MainTex]
            SetTexture [_Mask]
        }
    }
}
