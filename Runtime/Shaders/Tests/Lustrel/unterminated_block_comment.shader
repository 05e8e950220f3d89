// expect: error 10 Parse error: Block comment not closed (EOF in comment)
// expect: error 10 Parse error: syntax error
// A block comment that the text never closes swallows the rest of it; the shader is then cut short.
Shader "Test/Open Comment" {
    SubShader {
        Pass { Cull Off }
    }
    /* Fallback "Diffuse" /* nested */ still open
}
