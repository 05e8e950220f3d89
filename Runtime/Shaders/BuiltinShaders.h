#pragma once
// The engine's own shaders. Their text lives as source files in BuiltinShaders/ and is compiled into this library,
// so the build writes exactly that text into the built-in resources file and tests parse exactly what ships.

#include <cstddef>

// Names in the built-in resources table.
constexpr const char* kDefaultDiffuseShaderResource = "Normal-Diffuse.shader";
constexpr const char* kFontShaderResource = "Font.shader";
constexpr const char* kSkyboxShaderResource = "skybox.shader";
constexpr const char* kSkyboxCubedShaderResource = "skybox cubed.shader";
constexpr const char* kBlitCopyShaderResource = "Internal-BlitCopy.shader";
constexpr const char* kGUITextureShaderResource = "Internal-GUITexture.shader";
constexpr const char* kGUIBlendShaderResource = "Internal-GUITextureClip.shader";
constexpr const char* kGUITextShaderResource = "Internal-GUITextureClipText.shader";
constexpr const char* kGUIBlitShaderResource = "Internal-GUITextureBlit.shader";
constexpr const char* kDefaultDiffuseMaterialResource = "Default-Diffuse.mat";
constexpr const char* kParticleAlphaBlendShaderResource = "Particle Alpha Blend.shader";
constexpr const char* kParticleAddShaderResource = "Particle Add.shader";
constexpr const char* kDefaultParticleMaterialResource = "Default-Particle.mat";
constexpr const char* kDefaultParticleTextureResource = "Default-Particle.psd";
constexpr const char* kDefaultFlareTextureResource = "Default-Flare.psd";
constexpr const char* kShadowBlurShaderResource = "Shadow-ScreenBlur.shader";
constexpr const char* kShadowBlurRotatedShaderResource = "Shadow-ScreenBlurRotated.shader";
constexpr const char* kHaloShaderResource = "Internal-Halo.shader";
constexpr const char* kFlareShaderResource = "Internal-Flare.shader";
constexpr const char* kTerrainSplatFirstPassShaderResource = "TerrainShaders/Splats/FirstPass.shader";
constexpr const char* kTerrainSplatAddPassShaderResource = "TerrainShaders/Splats/AddPass.shader";
constexpr const char* kPrePassLightingShaderResource = "Internal-PrePassLighting.shader";
constexpr const char* kPrePassCollectShadowsShaderResource = "Internal-PrePassCollectShadows.shader";
constexpr const char* kDepthTextureShaderResource = "Camera-DepthTexture.shader";
constexpr const char* kDepthNormalsTextureShaderResource = "Camera-DepthNormalTexture.shader";
constexpr const char* kCombineDepthNormalsShaderResource = "Internal-CombineDepthNormals.shader";
constexpr const char* kTerrainDetailVertexLitShaderResource = "TerrainShaders/Details/VertexLit.shader";
constexpr const char* kTerrainDetailWavingGrassShaderResource = "TerrainShaders/Details/WavingGrass.shader";
constexpr const char* kTerrainDetailBillboardShaderResource = "TerrainShaders/Details/WavingGrassBillboard.shader";
constexpr const char* kTerrainBillboardTreeShaderResource = "TerrainShaders/Trees/BillboardTree.shader";
constexpr const char* kTreeSoftOcclusionShaderResource = "TerrainShaders/Trees/SoftOcclusion.shader";
constexpr const char* kTreeSoftOcclusionRendertexShaderResource = "TerrainShaders/Trees/SoftOcclusionRendertex.shader";

struct BuiltinShaderSource
{
    const char* resourceName; // its name in the built-in resources table
    const char* text;
};

// Every built-in shader except the error shader, which Shader builds from its own text.
const BuiltinShaderSource* GetBuiltinShaderSources(std::size_t& count);
// The text of the built-in shader of that resource name, or null.
const char* FindBuiltinShaderText(const char* resourceName);
