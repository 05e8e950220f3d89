#pragma once
// Writes the built-in resources file with the engine's own shaders, "Default-Diffuse.mat" (the default diffuse
// shader in white) and the five primitive meshes (ForgePrimitiveMeshes.h), followed by the caller's other built-in
// objects:
//
//     WriteEngineBuiltinResources(JoinPath(resources, "tavix default resources"), others, DataForgeOptions());
//
// The shaders, the material and the meshes are made for the write and destroyed after it.

#include "Tools/DataForge/ForgeMainData.h"

bool WriteEngineBuiltinResources(const EngineString& path, const dynamic_array<BuiltinResourceObject>& others,
                                 const DataForgeOptions& options);
