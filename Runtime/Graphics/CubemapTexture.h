#pragma once
// Cubemap: a Texture2D whose six images are the faces of a cube (+x, -x, +y, -y, +z, -z), each a square of a
// power-of-two size. Made by scripts or read from files; it always keeps its pixels in memory and always samples with
// clamped edges.

#include "Runtime/Graphics/Texture2D.h"

class Cubemap : public Texture2D
{
    TAVIX_DECLARE_OBJECT_CLASS(Cubemap, Texture2D, kClassIDCubemap)
    TAVIX_DECLARE_TRANSFER(Cubemap)
public:
    Cubemap(MemLabel label, SInt32 creationMode);

    TextureDimension GetDimension() const override { return kTexDimCUBE; }
    // Square power-of-two faces only; the image count is always 6 whatever the caller passes.
    bool InitTexture(int width, int height, TextureFormat format, int flags, int imageCount) override;
    // Sends all six faces; nothing without cube-map support, and nothing when the data is not six square
    // power-of-two faces (the device would read past the pixels). Wrap mode becomes clamp.
    void UploadTexture(bool full) override;

    // --- Script operations ---
    // A new cube map of six size x size faces; null (the new object destroyed) when the parameters are refused.
    static Cubemap* CreateFromScript(int size, TextureFormat format, bool mipMap);
    // The script's Apply: rebuilds the mip levels first when asked and the format is uncompressed.
    void ApplyFromScript(bool updateMipmaps);

protected:
    ~Cubemap() override;
};

// What a script receives when CreateFromScript refuses.
inline constexpr const char* kCubemapCreateFailedMessage = "Failed to create texture because of invalid parameters.";

void RegisterClass_Cubemap();
