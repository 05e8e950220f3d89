// expect: warning 7 texture stages are merged on old cards
// expect: warning 7 the same warning twice is kept once
// expect: error 10 this shader is not finished
// expect: warning 41 after the line directive
// Directives report through the error list and the parse goes on. A directive's own line break is not counted.
Shader "Test/Directives" {
#warning    texture stages are merged on old cards
#warning the same warning twice is kept once
#warning the same warning twice is kept once
    SubShader {
        Pass {
            Cull Off
#error this shader is not finished
        }
    }
#LINE 41
#warning after the line directive
}
