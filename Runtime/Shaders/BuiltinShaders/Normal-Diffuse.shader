// The default diffuse shader: the base texture tinted by the main colour and lit per vertex by the fixed-function
// lights. With no light on, the ambient colour alone lights it, so an ambient of white shows colour times texture.
Shader "Diffuse" {
    Properties {
        _Color ("Main Color", Color) = (1, 1, 1, 1)
        _MainTex ("Base (RGB)", 2D) = "white" { }
    }
    SubShader {
        Tags { "RenderType" = "Opaque" }
        LOD 100
        Pass {
            Tags { "LightMode" = "Vertex" }
            Material { Diffuse [_Color] Ambient [_Color] }
            Lighting On
            SetTexture [_MainTex] { combine texture * primary, texture * primary }
        }
    }
}
