// expect: error 14 Parse error: syntax error
// In a SubProgram, the SetTexture line leaves the scanner reading texture words: Bind no longer reads channel
// names, so the channel after it is a plain name. A SubProgram skipped for the renderer is still parsed.
Shader "Test/Bind After SetTexture" {
    SubShader {
        Pass {
            Program "fp" {
                SubProgram "opengl " {
                    Bind "vertex" Vertex
                    SetTexture 0 [_MainTex] 2D
                    "!!ARBfp1.0 END"
                }
                SubProgram "d3d9 " {
                    SetTexture 0 [_MainTex] 2D Bind "vertex" Vertex
                    "ps_2_0"
                }
            }
        }
    }
}
