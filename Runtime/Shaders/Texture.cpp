/*
 * Keeps a texture's sizes and settings, passes its mip bias to the environments that show it, and
 * holds one default texture ID per dimension code for the whole process.
 */
#include "Runtime/Shaders/Texture.h"

#include "Runtime/Shaders/TexEnv.h"

namespace
{
TextureID s_BuiltinTextures[kTexDimAny + 1] = {};
}

// A width or height of zero or less gives a texel size of 1 instead of a division by zero; 4
// texels give 0.25.
Texture::Texture(TextureID id, TextureDimension dimension, int width, int height)
    : m_TextureID(id), m_Dimension(dimension), m_Width(width), m_Height(height),
      m_TexelSizeX(width > 0 ? 1.0f / float(width) : 1.0f), m_TexelSizeY(height > 0 ? 1.0f / float(height) : 1.0f)
{
}

void Texture::SetUVScale(float x, float y)
{
    m_UVScaleX = x;
    m_UVScaleY = y;
}

void Texture::ApplySettings()
{
    for (TexEnv& env : m_TexEnvUsers)
        env.SetMipBias(m_MipBias);
}

TextureID GetBuiltinTextureByIndex(int dimension)
{
    return dimension >= 0 && dimension <= kTexDimAny ? s_BuiltinTextures[dimension] : 0;
}

void SetBuiltinTextureByIndex(int dimension, TextureID texture)
{
    if (dimension >= 0 && dimension <= kTexDimAny)
        s_BuiltinTextures[dimension] = texture;
}
