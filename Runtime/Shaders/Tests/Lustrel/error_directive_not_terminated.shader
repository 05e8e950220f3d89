// expect: error 6 Parse error: #error not terminated
// An #error directive that the text ends in is reported as unfinished; the shader before it has parsed.
Shader "Test/Open Error" {
    SubShader { Pass { } }
}
#error the text ends here