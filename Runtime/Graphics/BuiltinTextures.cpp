#include "Runtime/Graphics/BuiltinTextures.h"

namespace
{
TextureID s_BuiltinTextures[kTexDimAny + 1] = {};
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
