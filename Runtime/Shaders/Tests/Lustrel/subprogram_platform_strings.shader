// expect: accepted
// Platform strings are searched for the renderer's name, case-sensitively; a SubProgram without one is always
// kept. Skipped SubPrograms are parsed all the same.
Shader "Test/Platform Strings" {
    SubShader {
        Pass {
            Program "vp" {
                SubProgram "opengl " { "kept" }
                SubProgram "OpenGL " { "skipped: case differs" }
                SubProgram "" { "skipped: empty" }
                SubProgram "d3d9 opengl " { "kept: holds the name" }
                SubProgram "gles " { Bind "vertex" Vertex Matrix 0 [glstate_matrix_mvp] "skipped" }
                SubProgram "glesdesktop " { Keywords { "A" "B" } "skipped" }
                SubProgram "flash " { ConstBuffer "$Globals" 16 Vector 0 [_Color] BindCB "$Globals" 0 "skipped" }
                SubProgram "xbox360 " { SetTexture [_MainTex] 2D "skipped" }
                SubProgram "ps3 " { Float 0 [_F] "skipped" }
                SubProgram "d3d11 " { Matrix 0 [_M] 3 "skipped" }
                SubProgram "d3d11_9x " { "skipped" }
                SubProgram "openglx" { "kept: the name with more after it" }
                SubProgram { "kept: no platform string" }
                SubProgram { }
                SubProgram "opengl " { "first" "second: the last text wins" }
                SubProgram "opengl " { Keywords { } Keywords { "POINT" } "keywords given twice" }
            }
        }
    }
}
