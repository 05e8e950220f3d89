// expect: accepted
// Every kind of property declaration, every default form and every texture option.
Shader "Test/Properties" {
    Properties {
        _Color ("Color", Color) = (1, 0.5, 0.25, 0.125)
        _Color3 ("Color from three", Color) = (1, 0.5, 0.25)
        _Vector ("Vector", Vector) = (-1, -.5, 0, 2.)
        _Vector3 ("Vector from three", Vector) = (1, 2, 3)
        _Float ("Float", Float) = 0.5
        _NegFloat ("Negative", Float) = -12.75
        _FloatVec ("Float with a vector default", Float) = (1, 1, 1)
        _FloatVec4 ("Float with four", Float) = (1, 2, 3, 4)
        _Range ("Range", Range (0, 10)) = 3
        _RangeNeg ("Negative range", Range (-1, -.5)) = -0.75
        _Twice ("First", Float) = 1
        _Twice ("Second", Float) = 2
        _Empty ("", Float) = 0
        _Tex2D ("2D", 2D) = "white" { }
        _TexRect ("Rect", Rect) = "black" { }
        _Tex3D ("3D", 3D) = "gray" { }
        _TexCube ("Cube", Cube) = "" { }
        _TexAny ("Any", Any) = "bump" { }
        _Gen1 ("Sphere", 2D) = "" { TexGen SphereMap }
        _Gen2 ("Object", 2D) = "" { TexGen ObjectLinear }
        _Gen3 ("Eye", 2D) = "" { TexGen EyeLinear }
        _Gen4 ("Reflect", Cube) = "" { TexGen CubeReflect }
        _Gen5 ("Normal", Cube) = "" { TexGen CubeNormal }
        _Matrix ("Matrix", 2D) = "" { Matrix [_TextureMatrix] }
        _Lightmap ("Lightmap", 2D) = "" { LightmapMode }
        _Redeclared ("Dimension in options", 2D) = "" { Cube 3D Any }
        _All ("Everything", Cube) = "_Skybox" { TexGen CubeReflect Matrix [_Rot] LightmapMode Cube }
        _Last ("Last", Color) = (0, 0, 0, 0)
    }
}
