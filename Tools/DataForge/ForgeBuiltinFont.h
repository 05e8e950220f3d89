#pragma once
// The built-in font "Arial.ttf" for the built-in resources file: a dynamic font whose bytes are the system's DejaVu
// Sans (the face that stands in for the name "Arial"), its glyph texture, its material on the font shader, and the
// spare font material "Font.mat" that GUI texts copy for scripts:
//
//     WriteEngineBuiltinResources(path, others, options, &AddBuiltinFontResources);

#include "Tools/DataForge/ForgeBuiltinShaders.h"

// The face file the built-in font carries.
inline constexpr const char* kBuiltinFontFaceFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// The built-in font's pixel size.
inline constexpr int kBuiltinFontSize = 16;

// Appends the font, its texture and the two materials; false (with a message) when the face file or the font shader
// is missing.
bool AddBuiltinFontResources(dynamic_array<BuiltinResourceObject>& objects, dynamic_array<Object*>& made);
