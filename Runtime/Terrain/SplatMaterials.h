#pragma once
// SplatMaterials: the materials a terrain renderer draws its patches with, made from the asset's splat layers. Near
// patches take one pass material per four layers (the first from the first-pass shader, the others from the
// additive pass shader, one render queue later each); far patches take one material of the base map on "Diffuse".
// Owns the materials it made and destroys them in Cleanup; the shaders belong to the shader system.

#include "Runtime/Utilities/Types.h"

class Material;
class Shader;
class TerrainData;

class SplatMaterials
{
public:
    enum
    {
        kMaxPasses = 32
    };
    explicit SplatMaterials(SInt32 terrainDataID);
    ~SplatMaterials();
    SplatMaterials(const SplatMaterials&) = delete;
    SplatMaterials& operator=(const SplatMaterials&) = delete;

    // The pass materials, brought up to date with the layers; count receives how many (at least 1).
    Material* const* GetSplatMaterials(int& count);
    Material* GetBasemapMaterial();
    void Cleanup();
    // Drops the materials without destroying them, once the engine destroyed every object itself.
    void ForgetMaterials();

private:
    void LoadShaders();
    TerrainData* GetTerrainData() const;

    SInt32 m_TerrainDataID;
    bool m_ShadersLoaded = false;
    Shader* m_DiffuseShader = nullptr;
    Shader* m_FirstPassShader = nullptr;
    Shader* m_AddPassShader = nullptr;
    Material* m_Passes[kMaxPasses] = {};
    Material* m_Basemap = nullptr;
};
