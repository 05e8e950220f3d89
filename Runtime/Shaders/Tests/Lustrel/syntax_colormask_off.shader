// expect: error 8 Parse error: syntax error
// Off is no word of ColorMask (it reads as a name there); ColorMask 0 is how no channel is written.
Shader "Test/ColorMask Off" {
    SubShader {
        Pass {
            ColorMask 0
            ColorMask RGB
            ColorMask Off
        }
    }
}
