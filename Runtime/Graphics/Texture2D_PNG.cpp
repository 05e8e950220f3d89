// Texture2D::EncodeToPNG, apart from the rest of the class because it needs the PNG library, which only the builds
// with the image codecs link.
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/PNGEncoding.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Utilities/LogAssert.h"

bool Texture2D::EncodeToPNG(dynamic_array<UInt8>& out)
{
    if (m_TextureFormat != kTexFormatARGB32 && m_TextureFormat != kTexFormatRGB24)
    {
        ErrorStringObject("Unsupported image format - the texture needs to be ARGB32 or RGB24", this);
        return false;
    }
    ImageView view;
    if (!GetImageReference(&view, 0, 0))
    {
        ErrorStringObject("Unable to retrieve image reference", this);
        return false;
    }
    if (!EncodeImageToPNG(view, out))
    {
        ErrorStringObject("Failed to encode to PNG", this);
        return false;
    }
    return true;
}
