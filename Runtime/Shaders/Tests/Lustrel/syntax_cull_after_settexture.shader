// expect: error 8 Parse error: syntax error
// A pass's state commands all stand before its first texture stage.
Shader "Test/Cull After Stage" {
    SubShader {
        Pass {
            Lighting On
            SetTexture [_MainTex] { combine texture * primary }
            Cull Off
        }
    }
}
