// expect: error 7 Parse error: syntax error
// TexGen belongs to the option block of a texture property, not to a texture stage.
Shader "Test/TexGen In Stage" {
    SubShader {
        Pass {
            SetTexture [_MainTex] {
                TexGen SphereMap
                combine texture
            }
        }
    }
}
