// expect: accepted
// Keywords and value words match in any letter case; names, strings and bracketed names keep theirs.
sHaDeR "Test/Case Folding" {
    PROPERTIES {
        _maincolor ("main", COLOR) = (1, 1, 1, 1)
        _MainColor ("Main", color) = (0, 0, 0, 1)
        _Amount ("amount", RANGE (0, 1)) = 0.5
        _Scale ("scale", fLoAt) = 2
        _Dir ("dir", VECTOR) = (0, 1, 0, 0)
        _Tex ("tex", 2d) = "white" { texgen spheremap MATRIX [_m] lightmapmode }
        _Cube ("cube", CUBE) = "" { TEXGEN CUBEREFLECT }
        _Vol ("vol", 3d) = "" { }
        _R ("r", rect) = "" { }
        _A ("a", any) = "" { }
    }
    CATEGORY {
        CULL OFF ZWRITE off ZTEST lequal ZTEST LEQUAL ztest Always
        BLEND srcalpha ONEMINUSSRCALPHA
        BLENDOP revsub
        COLORMASK rgb
        FOG { MODE exp2 DENSITY 0.5 COLOR (1, 1, 1, 1) RANGE 0, 1 }
        subshader {
            tags { "queue" = "transparent" }
            lod 10
            pass {
                name "lowercase"
                lighting ON
                SEPARATESPECULAR on
                material { DIFFUSE (1,1,1,1) ambient [_maincolor] SPECULAR (0,0,0,0) emission [_MainColor] shininess 1 }
                alphatest GREATER 0.5
                alphatomask TRUE
                offset 1, 1
                colormaterial ambientanddiffuse
                bindchannels { BIND "VERTEX", VERTEX BIND "Normal", NORMAL bind "TEXCOORD", TEXCOORD0 }
                PROGRAM "fp" { SUBPROGRAM "opengl " { KEYWORDS { "A" } FLOAT 0 [_Amount] VECTOR 1 [_Dir] MATRIX 2 [_M]
                    SETTEXTURE 0 [_Tex] 2D "!!ARBfp1.0
END
" } }
                settexture [_Tex] { CONSTANTCOLOR (1, 1, 1, 1) COMBINE TEXTURE * PRIMARY double, ONE - texture ALPHA QUAD }
                SetTexture [_Cube] { combine Texture LERP (Previous Alpha) Constant, Texture DOT3RGBA previous }
            }
            usepass "Other/PASS"
            grabpass { NAME "grab" }
        }
    }
    fallback OFF
    FALLBACK "diffuse"
    DEPENDENCY "base" = "Diffuse"
}
