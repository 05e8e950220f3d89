// expect: error 0 Invalid channel binding (-1 to 4)
// expect: error 0 Invalid channel binding (0 to 3)
// expect: error 0 Invalid channel binding (1 to 2)
// expect: error 0 Invalid channel binding (2 to 1)
// expect: error 0 Invalid channel binding (3 to 1)
// BindChannels checks each pair (a repeated bad pair is listed once); SubProgram Bind items are not checked.
// The text parses; the bad pairs alone make it unusable.
Shader "Test/Channel Bindings" {
    SubShader {
        Pass {
            BindChannels {
                Bind "normal", color
                Bind "vertex", normal
                Bind "color", vertex
                Bind "texcoord", vertex
                Bind "normal", color
                Bind "foo", ATTR3
                Bind "foo", texcoord
                Bind "tangent", texcoord5
                Bind "vertex", ATTR0
                Bind "texcoord1", texcoord7
            }
            Program "vp" {
                SubProgram "opengl " {
                    Bind "normal" Color
                    Bind "vertex" TexCoord3
                    Bind "foo" Vertex
                    "!!ARBvp1.0 END"
                }
            }
        }
    }
}
