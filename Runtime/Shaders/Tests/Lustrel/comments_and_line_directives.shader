// expect: accepted
/* A shader as the program compiler hands it back: nested block comments around whole blocks, line comments
   after values, and #LINE directives that point back into the source the programs came from. */
Shader "Hidden/Compiled With Comments" { // the name
    /* Properties { _Unused ("Unused", Float) = 1 } */
    Properties {
        _Color ("Color", Color) = (1, 1, 1, 1) // white
        /* _Old ("Old", Color) = (0, 0, 0, 0) /* nested */ still inside */
        _MainTex ("Texture", 2D) = "white" { /* no options */ }
    }
    /*
     * SubShader {
     *     Pass { /* a commented-out pass /* two deep */ */ }
     * }
     */
    SubShader {
#LINE 12
        Pass {
            #line 40
            Cull/* inline */Off
            Blend/**/One/**/One
            Program "vp" { SubProgram "opengl " {
#LINE 1
"!!ARBvp1.0
# /* not a comment: inside a string */
# // nor this
END
"
#LINE    7 2
            } }
            SetTexture [_MainTex] { combine texture // the whole texture
                * primary /* tinted */ DOUBLE }
        }
    }
    // Fallback "Commented/Out"
    /* Fallback "Also/Commented/Out" */
    Fallback "Diffuse" /* trailing */
}
/* after the shader: only comments may follow */
// the end
