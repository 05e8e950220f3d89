// expect: error 6 Parse error: syntax error
// Properties stand before every other item of the shader.
Shader "Test/Late Properties" {
    Fallback "Diffuse"
    SubShader { Pass { } }
    Properties {
        _Color ("Color", Color) = (1, 1, 1, 1)
    }
}
