// expect: error 8 Parse error: syntax error
// A text holds exactly one shader; anything but comments after its closing brace is refused.
Shader "Test/Trailing Text" {
    SubShader { Pass { } }
}
// comments are fine
/* and so are these */
Fallback "Diffuse"
