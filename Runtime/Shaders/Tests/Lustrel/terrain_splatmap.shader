// expect: accepted
// Four-layer terrain: a control texture weights the splat layers; Dependency names the shaders the terrain
// system builds its distant base map and its add pass from.
Shader "Nature/Terrain/Diffuse" {
Properties {
    _Control ("Control (RGBA)", 2D) = "red" {}
    _Splat3 ("Layer 3 (A)", 2D) = "white" {}
    _Splat2 ("Layer 2 (B)", 2D) = "white" {}
    _Splat1 ("Layer 1 (G)", 2D) = "white" {}
    _Splat0 ("Layer 0 (R)", 2D) = "white" {}
    // used in fallback on old cards & base map
    _MainTex ("BaseMap (RGB)", 2D) = "white" {}
    _Color ("Main Color", Color) = (1,1,1,1)
}

SubShader {
    Tags {
        "SplatCount" = "4"
        "Queue" = "Geometry-100"
        "RenderType" = "Opaque"
    }
    LOD 500
    Pass {
        Tags { "LightMode" = "Vertex" }
        Lighting On
        Material { Diffuse (1, 1, 1, 1) Ambient (1, 1, 1, 1) }
        BindChannels {
            Bind "Vertex", vertex
            Bind "Normal", normal
            Bind "texcoord", texcoord0
            Bind "texcoord", texcoord1
            Bind "texcoord", texcoord2
            Bind "texcoord", texcoord3
        }
        SetTexture [_Control] { combine texture }
        SetTexture [_Splat0] { combine texture * previous }
        SetTexture [_Control] { combine previous lerp (texture alpha) texture }
        SetTexture [_Splat1] { combine texture * primary + previous }
    }
    Pass {
        Tags { "LightMode" = "Vertex" }
        Blend One One
        ZWrite Off
        Offset -1, -1
        SetTexture [_Control] { combine texture }
        SetTexture [_Splat2] { combine texture * previous alpha }
        SetTexture [_Splat3] { combine previous * primary DOUBLE }
    }
}

// Two texture units: the base map only.
SubShader {
    Tags { "SplatCount" = "4" "RenderType" = "Opaque" }
    LOD 100
    Pass {
        Tags { "LightMode" = "Always" }
        Lighting Off
        SetTexture [_MainTex] { constantColor [_Color] combine texture * constant }
    }
}

Dependency "AddPassShader" = "Hidden/TerrainEngine/Splatmap/Lightmap-AddPass"
Dependency "BaseMapShader" = "Diffuse"
Dependency "Details0" = "Hidden/TerrainEngine/Details/Vertexlit"
Dependency "Details1" = "Hidden/TerrainEngine/Details/WavingDoublePass"
Dependency "Details2" = "Hidden/TerrainEngine/Details/BillboardWavingDoublePass"
Dependency "Tree0" = "Hidden/TerrainEngine/BillboardTree"
Dependency "BaseMapShader" = "VertexLit"

// Fallback to Diffuse
Fallback "Diffuse"
}
