#pragma once
// Texture atlas packing: many textures copied into one atlas texture, each answered with the rectangle it occupies
// in normalised texture coordinates. Used by Texture2D.PackTextures and by the terrain's detail prototypes.
//
// The packer places textures into a tree of free rectangles, largest first, growing the atlas and then shrinking the
// textures by 3/4 until all fit. DXT1 and DXT5 inputs stay compressed when every input is one of them with the same
// mip presence; anything else makes an uncompressed ARGB32 atlas. Every mip level is copied; a texture that had to
// be reduced is scaled down, not cropped.

#include "Runtime/Math/Rect.h"

#include <memory>

class Texture2D;

// One rectangle of the packing tree (in texels). A used rectangle splits its region in two children.
struct AtlasNode
{
    std::unique_ptr<AtlasNode> left, right;
    Rectf rect;
    bool taken = false;

    // The node that receives a w x h rectangle followed by pad texels in x and y, or null when none has room. With
    // align, splits fall on multiples of 4 texels (block-compressed atlases).
    AtlasNode* Insert(int width, int height, int padding, bool align);
};

// Packs the textures (nulls and repeats allowed) into the atlas. rects receives one rectangle per input: (0, 0, 0, 0)
// for null inputs, the same rectangle for repeated ones. The maximum size is also bounded by the device. With apply
// the atlas's mips are rebuilt (uncompressed only), makeNoLongerReadable drops its CPU copy, and it is uploaded.
// False, leaving the atlas untouched, when the textures do not fit even after 100 shrink rounds.
bool PackTexturesIntoAtlas(Texture2D& atlas, int maxAtlasSize, int count, Texture2D* const* textures, Rectf* rects,
                           int padding, bool apply, bool makeNoLongerReadable);

// The packer itself over unique non-null textures; initFlags go to Texture2D::InitTexture.
bool PackAtlas(Texture2D& atlas, int maxAtlasSize, int count, Texture2D* const* textures, Rectf* rects, int padding,
               int initFlags);
