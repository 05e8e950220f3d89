// expect: error 9 Parse error: syntax error
// On is no comparison: after ZTest it reads as a name. True, Off and False are words of ZTest.
Shader "Test/ZTest On" {
    SubShader {
        Pass {
            ZTest True
            ZTest Off
            ZTest False
            ZTest On
        }
    }
}
