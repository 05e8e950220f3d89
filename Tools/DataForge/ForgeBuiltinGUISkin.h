#pragma once
// The game skin for the built-in resources file: the GUI skin "GameSkin/GameSkin.guiskin" (a behaviour of the
// engine's GUISkin script, with a style per control) and the 26 images its styles draw, simple bevelled panels
// computed here: a fill, a light top and left edge, a dark bottom and right edge; windows add a title strip,
// toggles that are on a mark in their box.
//
//     WriteEngineBuiltinResources(path, others, options, &AddBuiltinGUIResources);   // the font, then the skin
//
// The skin's font is the built-in "Arial.ttf" when the list already holds it.

#include "Runtime/Math/Color.h"
#include "Tools/DataForge/ForgeBuiltinShaders.h"

class ScriptFieldForge;

// One skin image as it is drawn. Rows count from the image's top as the GUI shows it.
struct GameSkinImage
{
    const char* resourceName;
    int width, height;
    ColorRGBA32 fill, light, dark;
    // The bevel's width in pixels.
    int bevel;
    // Rows below the top bevel in the title colour (windows).
    int titleRows;
    ColorRGBA32 title;
    // The panel covers width x height less these columns at the right and rows at the bottom, which stay clear.
    int clearRight, clearBottom;
    // A square of the light colour in the middle of the panel (toggles that are on).
    bool mark;
};

// The 26 images, in the built-in table's order.
const GameSkinImage* GetGameSkinImages(std::size_t& count);
const GameSkinImage* FindGameSkinImage(const char* resourceName);
// The colour of the texel x columns from the left and y rows from the top.
ColorRGBA32 GameSkinTexel(const GameSkinImage& image, int x, int y);

// The window style's frame: the nine-slice border of its images and the padding around a window's controls.
inline constexpr int kGameSkinWindowBorder[4] = {8, 8, 20, 8};  // left, right, top, bottom
inline constexpr int kGameSkinWindowPadding[4] = {8, 8, 22, 8}; // left, right, top, bottom

// The skin's script fields, each image a reference to the texture made for it and the font the given one.
ScriptFieldForge GameSkinFields(const dynamic_array<BuiltinResourceObject>& images, Object* font);

// Appends the 26 textures, the script asset "GUISkin" and the skin behaviour with its fields; the objects go to
// made, which the caller destroys after the write.
bool AddBuiltinGUISkinResources(dynamic_array<BuiltinResourceObject>& objects, dynamic_array<Object*>& made);
// The built-in font (ForgeBuiltinFont.h), then the skin.
bool AddBuiltinGUIResources(dynamic_array<BuiltinResourceObject>& objects, dynamic_array<Object*>& made);
