// expect: error 5 Parse error: EOF in #LINE directive
// expect: error 5 Parse error: syntax error
// A #LINE directive at the very end of the text, with nothing after its digits, is not finished.
Shader "Test/Open Line Directive" {
    SubShader { Pass { } } #LINE 12