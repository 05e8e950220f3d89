#pragma once
// The built-in default textures, one per dimension code (0-5): what a texture environment binds while nothing is
// assigned. The table holds device texture names only; GenerateBuiltinTextures fills it, and tests may set it.
//
// The generated textures are small pictures no data file provides: plain colours for empty material slots and the
// built-in texture names shaders use, the light attenuation ramp, the halo falloff and the LOD dither mask. They are
// made once per process, kept until ReleaseBuiltinTextures and re-uploaded with every other texture.

#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/BaseClasses/AwakeMode.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

class Texture;
class Texture2D;

// 0 while unset; codes outside 0-5 answer 0.
TextureID GetBuiltinTextureByIndex(int dimension);
// Codes outside 0-5 are ignored.
void SetBuiltinTextureByIndex(int dimension, TextureID texture);

// How generated textures reach the render device's built-in texture names, which the shader library owns.
struct BuiltinTextureHooks
{
    // Shows the texture under the built-in name ("white", "bump", "_DitherMaskLOD", ...).
    void (*AssignBuiltinTexture)(const char* name, Texture& texture);
};

// Registers the hooks (the table must outlive its use); null removes them.
void SetBuiltinTextureHooks(const BuiltinTextureHooks* hooks);

// Makes, uploads and registers every generated texture and fills the default table; later calls do nothing. The
// volume textures need 3D-texture support and the cube map cube-map support; without it their entries stay 0.
void GenerateBuiltinTextures();
// Destroys the generated textures and clears the default table, so that the next GenerateBuiltinTextures starts
// over (shutdown, tests).
void ReleaseBuiltinTextures();

// The generated textures, or null before generation (or once destroyed).
Texture2D* GetBuiltinWhiteTexture();
Texture2D* GetBuiltinBlackTexture();
Texture2D* GetBuiltinAttenuationTexture();
Texture2D* GetBuiltinRadialFalloffTexture();
// 0 before generation.
TextureID GetBuiltinBlackTextureID();

// A new registered, reset Texture2D that has had its awake call in that mode.
Texture2D* CreateTexture2DObject(AwakeMode awakeMode, MemLabel label);
