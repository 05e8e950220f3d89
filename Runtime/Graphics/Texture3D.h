#pragma once
// Texture3D: a Texture2D whose images are the slices of a volume, slice i being image i. Volume textures come only
// from files (and the built-in generated textures); every side, depth included, is a power of two.

#include "Runtime/Graphics/Texture2D.h"

class Texture3D : public Texture2D
{
    TAVIX_DECLARE_OBJECT_CLASS(Texture3D, Texture2D, kClassIDTexture3D)
    TAVIX_DECLARE_TRANSFER(Texture3D)
public:
    Texture3D(MemLabel label, SInt32 creationMode);

    TextureDimension GetDimension() const override { return kTexDim3D; }
    // The last argument is the depth.
    bool InitTexture(int width, int height, TextureFormat format, int flags, int depth) override;
    // Sends every slice; nothing when the slices are not the device size (the device would read past the pixels).
    void UploadTexture(bool full) override;

    int GetDepth() const { return GetImageCount(); }

protected:
    ~Texture3D() override;
};

void RegisterClass_Texture3D();
