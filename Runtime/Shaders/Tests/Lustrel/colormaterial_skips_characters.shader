// expect: warning 7 counted one line short
// After ColorMaterial every character up to the next mode word is skipped, line breaks too, uncounted.
Shader "Test/ColorMaterial Skip" {
    SubShader {
        Pass {
            ColorMaterial "Ambient" and
                Emission
#warning counted one line short
            Lighting On
        }
    }
}
