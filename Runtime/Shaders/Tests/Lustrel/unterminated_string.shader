// expect: error 7 Parse error: syntax error
// A double quote that no other closes is a lone character, which the grammar never takes.
Shader "Test/Open String" {
    SubShader {
        Pass { Name "BASE" }
    }
    Fallback "Diffuse
}
