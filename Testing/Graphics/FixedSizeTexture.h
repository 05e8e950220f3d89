#pragma once
// FixedSizeTexture: a texture of a chosen dimension and size that holds no pixels, for tests of the code that shows
// textures (texture environments, property sheets) rather than of textures themselves. It takes its device name
// from the current device like every texture, so make the device current first.

#include "Runtime/Graphics/Texture.h"

class FixedSizeTexture : public Texture
{
    TAVIX_DECLARE_OBJECT_CLASS(FixedSizeTexture, Texture, 1010)
public:
    FixedSizeTexture(MemLabel label, SInt32 creationMode) : Texture(label, creationMode) {}

    // A new live texture; the class must be registered (RegisterTextureTestClasses).
    static FixedSizeTexture* Create(TextureDimension dimension, int width, int height);

    TextureDimension GetDimension() const override { return m_Dimension; }
    bool ExtractImage(Image*, int) const override { return false; }
    int GetDataWidth() const override { return m_Width; }
    int GetDataHeight() const override { return m_Height; }
    bool HasMipMap() const override { return false; }
    void ReloadToGfxDevice() override {}

private:
    TextureDimension m_Dimension = kTexDim2D;
    int m_Width = 0, m_Height = 0;
};

void RegisterClass_FixedSizeTexture();
// Registers the texture base and its bases, then FixedSizeTexture: pass to StartTestClassRegistry's `more`.
void RegisterTextureTestClasses();
