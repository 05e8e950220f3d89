// expect: error 9 Parse error: syntax error
// State commands may stand between the passes of a SubShader, never after the last one.
Shader "Test/State After Last Pass" {
    SubShader {
        Tags { "Queue" = "Geometry" }
        Pass { }
        Cull Off
        ZWrite Off
    }
}
