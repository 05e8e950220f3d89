// expect: error 16 Parse error: syntax error
// A line feed inside a string counts as a line, so a report after a program text names the line it stands on.
Shader "Test/Line After String" {
    SubShader {
        Pass {
            Program "vp" {
                SubProgram "opengl " {
                    "!!ARBvp1.0
PARAM c[4] = { state.matrix.mvp };
DP4 result.position.x, vertex.position, c[0];
DP4 result.position.y, vertex.position, c[1];
DP4 result.position.z, vertex.position, c[2];
DP4 result.position.w, vertex.position, c[3];
END
"
                    Cull Off
                }
            }
        }
    }
}
