// expect: error 9 Shader program had errors
// expect: error 10 Shader program of type 'vp' already exists
// expect: error 12 Shader program of type 'fp' already exists
// Program types are "vp" and "fp", case-sensitively; a second block of one type in a pass replaces the first.
// A block outside a pass fills a slot that the next pass empties. None of these stops the parse.
Shader "Test/Program Blocks" {
    SubShader {
        Pass {
            Program "VP" { SubProgram { "!!ARBvp1.0 END" } } Cull Off
            Program "vp" { SubProgram "opengl " { "!!ARBvp1.0 END" } } Program "vp" { SubProgram { "!!ARBvp1.0 # second END" } } ZWrite On
            Program "fp" { } Lighting Off
            Program "fp" { SubProgram "d3d9 " { "ps_2_0" } } Blend One One
            SetTexture [_MainTex] { combine texture }
        }
        Program "vp" { SubProgram { "!!ARBvp1.0 # outside END" } }
        Pass {
            Program "vp" { SubProgram "opengl " { "!!ARBvp1.0 END" } }
            Program "fp" { SubProgram "opengl " { "!!ARBfp1.0 END" } }
        }
    }
}
