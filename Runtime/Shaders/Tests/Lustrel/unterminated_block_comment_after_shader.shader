// expect: error 9 Parse error: Block comment not closed (EOF in comment)
// A comment left open after the shader's closing brace still fails the text, though the shader itself parses.
Shader "Test/Open Comment After" {
    SubShader {
        Pass { Cull Off }
    }
}
/* left open
