#pragma once
// Writes the built-in resources file with the engine's own shaders and "Default-Diffuse.mat" (the default diffuse
// shader in white), followed by the caller's other built-in objects:
//
//     WriteEngineBuiltinResources(JoinPath(resources, "tavix default resources"), others, DataForgeOptions());
//
// The shaders and the material are made for the write and destroyed after it.

#include "Tools/DataForge/ForgeMainData.h"

bool WriteEngineBuiltinResources(const EngineString& path, const dynamic_array<BuiltinResourceObject>& others,
                                 const DataForgeOptions& options);
