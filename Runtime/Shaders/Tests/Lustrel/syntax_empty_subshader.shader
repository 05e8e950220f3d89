// expect: error 5 Parse error: syntax error
// A SubShader holds at least one pass.
Shader "Test/Empty SubShader" {
    SubShader {
    }
    Fallback "Diffuse"
}
