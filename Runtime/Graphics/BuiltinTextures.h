#pragma once
// The built-in default textures, one per dimension code (0-5): what a texture environment binds while nothing is
// assigned. The table holds device texture names only; whoever generates the textures registers them here.

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

// 0 while unset; codes outside 0-5 answer 0.
TextureID GetBuiltinTextureByIndex(int dimension);
// Codes outside 0-5 are ignored.
void SetBuiltinTextureByIndex(int dimension, TextureID texture);
