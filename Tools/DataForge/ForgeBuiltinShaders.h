#pragma once
// Writes the built-in resources file with the engine's own shaders, "Default-Diffuse.mat" (the default diffuse
// shader in white), "Default-Particle.mat" (the particle alpha-blend shader with the soft dot texture
// "Default-Particle.psd") and the five primitive meshes (ForgePrimitiveMeshes.h), followed by the caller's other
// built-in objects:
//
//     WriteEngineBuiltinResources(JoinPath(resources, "tavix default resources"), others, DataForgeOptions());
//
// The shaders, the material and the meshes are made for the write and destroyed after it. addMore, when given, adds
// objects that refer to the engine's own (the font's material uses the font shader): it sees every object listed so
// far and appends its own to the list and to made, which is destroyed after the write, last first.

#include "Runtime/Math/Color.h"
#include "Tools/DataForge/ForgeMainData.h"

#include <functional>

using BuiltinResourceAdder =
    std::function<bool(dynamic_array<BuiltinResourceObject>& objects, dynamic_array<Object*>& made)>;
class Texture2D;

// The default particle texture: a white dot whose alpha falls off smoothly from the centre to 0 at the edges.
constexpr int kDefaultParticleTextureSize = 64;
ColorRGBA32 DefaultParticleTexel(int x, int y);
bool FillDefaultParticleTexture(Texture2D& texture);
// The default flare texture: a soft round glow, white in colour and alpha alike, falling off with the square of the
// distance from the centre to 0 at the edges; every image of a one-image atlas.
constexpr int kDefaultFlareTextureSize = 64;
ColorRGBA32 DefaultFlareTexel(int x, int y);
bool FillDefaultFlareTexture(Texture2D& texture);

bool WriteEngineBuiltinResources(const EngineString& path, const dynamic_array<BuiltinResourceObject>& others,
                                 const DataForgeOptions& options, const BuiltinResourceAdder& addMore = {});
