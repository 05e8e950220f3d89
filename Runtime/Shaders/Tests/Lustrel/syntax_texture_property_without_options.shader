// expect: error 9 Parse error: syntax error
// Without an option block a texture property leaves the scanner reading texture words up to the next closing
// brace: Float and Vector properties after it still read, a Color property does not.
Shader "Test/Texture Without Options" {
    Properties {
        _MainTex ("Base", 2D) = "white"
        _Scale ("Scale", Float) = 1
        _Offset ("Offset", Vector) = (0, 0, 0, 0)
        _Color ("Tint", Color) = (1, 1, 1, 1)
    }
    SubShader { Pass { } }
}
