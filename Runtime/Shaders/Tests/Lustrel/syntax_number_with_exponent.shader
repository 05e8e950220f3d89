// expect: error 7 Parse error: syntax error
// Numbers have no exponent form: 1e5 is the number 1 and then the name e5.
Shader "Test/Exponent" {
    SubShader {
        Pass {
            Offset -1, -1
            Offset 1e5, 1
        }
    }
}
