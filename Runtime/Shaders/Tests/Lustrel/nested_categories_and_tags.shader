// expect: accepted
// State inherits through nested Categories into SubShaders and Passes; an outer tag keeps its value.
Shader "Test/Nested Categories" {
    Properties { _Color ("Color", Color) = (1, 1, 1, 1) }
    Category {
        Tags { "Queue" = "Transparent" "Outer" = "Yes" }
        Blend SrcAlpha OneMinusSrcAlpha
        Cull Front
        LOD 400
        Category {
            Tags { "Queue" = "Overlay" "Inner" = "Yes" }
            ZWrite Off
            Fog { Mode Linear Range 5, 50 }
            Material { Diffuse [_Color] }
            Category {
                Lighting On
                Category { }
                SubShader {
                    Tags { "Queue" = "Background" "RenderType" = "Transparent" }
                    LOD 200
                    Name "inherited"
                    Pass {
                        Tags { "LightMode" = "Vertex" }
                    }
                    Cull Back
                    Pass {
                        Name "second"
                        Blend One One
                    }
                    UsePass "Other/BASE"
                    Tags { "AfterPass" = "Yes" }
                    GrabPass { }
                }
            }
        }
        SubShader {
            Pass { Cull Off }
        }
    }
    SubShader {
        LOD 100
        Pass { }
    }
}
