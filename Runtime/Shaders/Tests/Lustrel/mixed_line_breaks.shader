// expect: warning 6 one
// expect: warning 10 two
// expect: warning 13 three
// expect: warning 15 four
Shader "Test/Line Endings" {
#warning one
    SubShader {
        Pass {            Cull Off
#warning two
            Blend One One /* a
b */
#warning three
            Program "vp" { SubProgram { "xyz" } }
#warning four
        }
    }
}
