// expect: accepted
// Fallback and Dependency items anywhere in the body: the last Fallback name wins, Fallback Off keeps it.
Shader "Test/Fallback Forms" {
    Fallback "First"
    Dependency "BaseMapShader" = "Diffuse"
    SubShader { Pass { } }
    Fallback "Second", 1
    Category {
        Fallback "Third", 2.5
        Dependency "BaseMapShader" = "VertexLit"
        SubShader { Pass { } }
        Category {
            Fallback Off
        }
    }
    Fallback Off
    Dependency "" = ""
}
