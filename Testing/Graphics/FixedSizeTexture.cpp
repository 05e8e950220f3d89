/*
 * Creates the test texture through the object system, fills in its dimension and size, and
 * registers the classes it needs.
 */
#include "Testing/Graphics/FixedSizeTexture.h"

#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/ObjectDefines.h"

TAVIX_IMPLEMENT_OBJECT_CLASS(FixedSizeTexture, kConcreteClass)

FixedSizeTexture* FixedSizeTexture::Create(TextureDimension dimension, int width, int height)
{
    auto* texture =
        static_cast<FixedSizeTexture*>(Object::CreateObjectOfClass(kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    texture->m_Dimension = dimension;
    texture->m_Width = width;
    texture->m_Height = height;
    // A width of 4 gives a texel size of 0.25; zero or negative sizes give 1, which avoids a
    // division by zero.
    texture->SetTexelSize(width > 0 ? 1.0f / float(width) : 1.0f, height > 0 ? 1.0f / float(height) : 1.0f);
    return texture;
}

void RegisterTextureTestClasses()
{
    RegisterClass_EditorExtension();
    RegisterClass_NamedObject();
    RegisterClass_Texture();
    RegisterClass_FixedSizeTexture();
}
