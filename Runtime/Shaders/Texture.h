#pragma once
// Texture: what the shader system needs of a texture asset (its device name, dimension, size in texels, texel size,
// UV scale and mip bias) and the list of texture environments that show it. A small stand-in until the texture
// system lands; that system's textures take over these members.
//
// Destroying a texture unlinks every environment from its list; the environments keep their texture IDs.

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Utilities/IntrusiveList.h"

class TexEnv;

class Texture
{
public:
    Texture(TextureID id, TextureDimension dimension, int width, int height);
    virtual ~Texture() = default;
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    TextureID GetTextureID() const { return m_TextureID; }
    virtual TextureDimension GetDimension() const { return m_Dimension; }
    int GetGLWidth() const { return m_Width; }
    int GetGLHeight() const { return m_Height; }
    // 1 / width and 1 / height.
    float GetTexelSizeX() const { return m_TexelSizeX; }
    float GetTexelSizeY() const { return m_TexelSizeY; }
    // (1, 1) unless the texture fills only part of its allocation.
    float GetUVScaleX() const { return m_UVScaleX; }
    float GetUVScaleY() const { return m_UVScaleY; }
    void SetUVScale(float x, float y);
    float GetMipBias() const { return m_MipBias; }
    void SetMipBias(float bias) { m_MipBias = bias; }

    // Pushes the texture's mip bias to every environment that shows it.
    void ApplySettings();

    List<TexEnv>& GetTexEnvUsers() { return m_TexEnvUsers; }

private:
    TextureID m_TextureID;
    TextureDimension m_Dimension;
    int m_Width, m_Height;
    float m_TexelSizeX, m_TexelSizeY;
    float m_UVScaleX = 1.0f, m_UVScaleY = 1.0f;
    float m_MipBias = 0.0f;
    List<TexEnv> m_TexEnvUsers;
};

// The generated default texture of a dimension code (0-5): what a texture environment binds while nothing is
// assigned. 0 until the texture system registers them; codes outside 0-5 answer 0.
TextureID GetBuiltinTextureByIndex(int dimension);
void SetBuiltinTextureByIndex(int dimension, TextureID texture);
