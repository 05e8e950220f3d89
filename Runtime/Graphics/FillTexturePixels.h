#pragma once
// Visits every pixel of level 0 of a texture, row by row from the first row in memory, handing the function the
// pixel's address typed as Pixel (UInt8 for byte formats, UInt16 for Alpha16, const for reading only). Width and
// height passed on are the device size, which for the power-of-two textures this is used on is the data size.

#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Graphics/TextureFormat.h"

#include <cstddef>

namespace detail
{
template <class Pixel, class TextureType, class Visit>
void ForEachImagePixel(TextureType& texture, int image, Visit&& visit)
{
    auto* data = texture.GetRawImageData(image);
    if (data == nullptr)
        return;
    const int width = texture.GetDataWidth();
    const int height = texture.GetDataHeight();
    const std::size_t bytesPerPixel = std::size_t(TextureFormatBytesPerPixel(texture.GetTextureFormat()));
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
            visit(reinterpret_cast<Pixel*>(data + (std::size_t(y) * width + x) * bytesPerPixel), x, y);
    }
}
} // namespace detail

// function(texture, pixel, x, y, width, height) for image 0.
template <class Pixel = UInt8, class TextureType, class Function>
void FillTexturePixels(TextureType& texture, Function&& function)
{
    const int width = texture.GetGLWidth(), height = texture.GetGLHeight();
    detail::ForEachImagePixel<Pixel>(
        texture, 0, [&](Pixel* pixel, int x, int y) { function(texture, pixel, x, y, width, height); });
}

// function(cubemap, pixel, x, y, width, height) for each of the six faces in order.
template <class Pixel = UInt8, class Function> void FillCubemapPixels(Cubemap& texture, Function&& function)
{
    const int width = texture.GetGLWidth(), height = texture.GetGLHeight();
    for (int face = 0; face < texture.GetImageCount(); ++face)
        detail::ForEachImagePixel<Pixel>(
            texture, face, [&](Pixel* pixel, int x, int y) { function(texture, pixel, x, y, width, height); });
}

// function(texture, pixel, x, y, slice, width, height, depth) for each slice in order.
template <class Pixel = UInt8, class Function> void FillTexture3DPixels(Texture3D& texture, Function&& function)
{
    const int width = texture.GetGLWidth(), height = texture.GetGLHeight(), depth = texture.GetDepth();
    for (int slice = 0; slice < depth; ++slice)
        detail::ForEachImagePixel<Pixel>(texture, slice,
                                         [&](Pixel* pixel, int x, int y)
                                         { function(texture, pixel, x, y, slice, width, height, depth); });
}
