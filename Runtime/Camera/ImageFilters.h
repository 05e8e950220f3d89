#pragma once
// The full-screen blits that image effects and scripts use ("Graphics.Blit", "Graphics.BlitMultiTap"):
// a quad over the 0..1 square drawn into the destination (null: the screen) with each pass of a material, the source
// bound as "_MainTex". The device's matrices are as before afterwards. The camera's chain of image effects itself is
// not part of this player yet, so a blit never runs inside one. Main thread only.

#include "Runtime/Math/Vector2.h"

class Material;
class RenderTexture;
class Texture;

class ImageFilters
{
public:
    // Makes dest (null: the screen) the target, with sRGB writes as dest needs them.
    static void SetRenderTargetForBlit(RenderTexture* dest);
    // Draws the quad with the pass (-1: every pass in order); any other pass outside the material's logs "Invalid
    // pass number for Graphics.Blit" and draws nothing. setRenderTarget false draws into the current target.
    static void Blit(Texture* source, RenderTexture* dest, Material& material, int pass, bool setRenderTarget);
    // Blit with every pass of the copy material, made on first use from the built-in copy shader and kept.
    static void BlitCopy(Texture* source, RenderTexture* dest);
    // Every pass draws the quad with one set of texture coordinates per offset (in source texels), the first offset
    // also in "_BlurOffsets"; offsets may be null when count is 0.
    static void BlitMultiTap(Texture* source, RenderTexture* dest, Material& material, int count,
                             const Vector2f* offsets);
};

// The unit quad at z 0.1 with texture coordinates up to maxU, maxV for every unit, V reversed when flip.
void DrawBlitQuad(bool flip, float maxU, float maxV);
