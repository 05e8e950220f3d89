/*
 * Draws textures as screen rectangles, optionally cut into nine slices so that borders keep their
 * size while the middle stretches. A GUITexture element keeps a property sheet with its texture
 * and scale; DrawElement refreshes it when the texture's size or mip limit has changed, then draws
 * the grid through the first sub-shader. The free function DrawGUITexture takes everything as
 * arguments and writes the texture into the material itself. Both share the vertex and index
 * writers, the padding scale and one lazily made material, remembered by instance ID.
 */
#include "Runtime/Camera/RenderLayers/GUITexture.h"

#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/StaticPropertyName.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Persistence/DefaultResources.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferImplementation.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/RuntimePropertySheet.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr TransferMetaFlags kGUITextureMetaFlags = TransferMetaFlags(0x800);
// Position, colour, first texture coordinate: 24 bytes a vertex.
constexpr UInt32 kGUITextureChannels =
    (1u << kVertexChannelPosition) | (1u << kVertexChannelColor) | (1u << kVertexChannelTexCoord0);
constexpr SInt32 kGeneratedObjectHideFlags = 13;

// Chunk memory is written through this type, so the field order has to follow kGUITextureChannels:
// 12 bytes of position, 4 of colour, 8 of texture coordinate.
struct GUIVertex
{
    float x, y, z;
    UInt32 color;
    float u, v;
};
static_assert(sizeof(GUIVertex) == 24, "GUI texture vertices are 24 bytes");

// Two triangles per cell of the 4 x 4 grid, lower-left vertex a: (a, a + 4, a + 1), (a + 1, a + 4, a + 5).
constexpr int kNineSliceIndexCount = 54;
void WriteNineSliceIndices(UInt16* indices)
{
    int k = 0;
    for (int row = 0; row < 3; ++row)
    {
        for (int column = 0; column < 3; ++column)
        {
            // Only the first three rows and columns start a cell, giving 9 * 6 = 54 indices; row
            // 1, column 2 has a = 6 and writes 6, 10, 7, 7, 10, 11.
            const UInt16 a = static_cast<UInt16>(4 * row + column);
            const UInt16 cell[6] = {a, UInt16(a + 4), UInt16(a + 1), UInt16(a + 1), UInt16(a + 4), UInt16(a + 5)};
            std::copy(cell, cell + 6, indices + k);
            k += 6;
        }
    }
}
// The sixteen vertices of a 4 x 4 grid, row by row.
void WriteGrid(GUIVertex* vertices, const float xs[4], const float ys[4], const float us[4], const float vs[4],
               UInt32 color)
{
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            vertices[4 * row + column] = {xs[column], ys[row], 0.0f, color, us[column], vs[row]};
}

// Halves go up, also below zero: 2.5 becomes 3 and -2.5 becomes -2.
float Round(float v)
{
    return std::floor(v + 0.5f);
}

// Clamping keeps the cast in byte range, and the added 0.5 rounds: 0.5 gives 127.5 + 0.5 = 128,
// and 2.0 gives 255.
UInt8 ChannelByte(float v)
{
    return static_cast<UInt8>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// The colour as the device reads vertex colours.
UInt32 DeviceColor(ColorRGBA32 color)
{
    if (GetDeviceCaps().swappedVertexColorOrder)
        std::swap(color.r, color.b);
    return color.GetUInt32();
}

// The "_MainTex" scale of a texture whose device copy is padded to a power of two; false when none is needed.
bool NonPowerOfTwoScale(const Texture& texture, int width, int height, float& sx, float& sy)
{
    // A power of two shares no bit with its predecessor: 64 & 63 is 0, while 100 & 99 is 96.
    const bool powerOfTwo = (width & (width - 1)) == 0 && (height & (height - 1)) == 0;
    if (texture.GetDimension() != kTexDim2D || powerOfTwo)
        return false;
    // Both sizes are shifted by the mip levels that are dropped, so the ratio fits the level in
    // use: 100 in a device width of 128 at limit 1 gives 50 / 64 = 0.78125. A device size shifted
    // to nothing counts as ratio 1, which avoids a division by zero.
    const int m = texture.HasMipMap() ? Texture::GetMasterTextureLimit() : 0;
    const int deviceWidth = texture.GetGLWidth() >> m, deviceHeight = texture.GetGLHeight() >> m;
    const float rx = deviceWidth < 1 ? 1.0f : static_cast<float>(width >> m) / static_cast<float>(deviceWidth);
    const float ry = deviceHeight < 1 ? 1.0f : static_cast<float>(height >> m) / static_cast<float>(deviceHeight);
    sx = rx * texture.GetUVScaleX();
    sy = ry * texture.GetUVScaleY();
    return true;
}

// Holding the ID and not a pointer lets a destroyed material be noticed: the lookup fails and a
// new one is made. Zero means none has been made.
SInt32 s_MaterialID = 0;

FastPropertyName MainTex()
{
    static const StaticPropertyName name("_MainTex");
    return name;
}

// Zero for a shader without a parse result or sub-shaders, which makes the draw loop do nothing.
int FirstSubShaderPassCount(const Shader& shader)
{
    const IntShader* parsed = shader.GetParseResult();
    if (parsed == nullptr || parsed->GetSubShaders().empty())
        return 0;
    return parsed->GetSubShaders()[0]->GetPassCount();
}
} // namespace

Material* GetGUITextureMaterial()
{
    if (Material* material = dynamic_cast<Material*>(Object::FindByInstanceID(s_MaterialID)))
        return material;
    Shader* shader =
        dynamic_cast<Shader*>(DefaultResources::Instance().GetResource(kClassIDShader, "Internal-GUITexture.shader"));
    // The stored ID stays unchanged here, so the next call tries to find the shader again.
    if (shader == nullptr)
        return nullptr;
    Material* material = Material::CreateWithShader(shader, kGeneratedObjectHideFlags);
    s_MaterialID = material != nullptr ? material->GetInstanceID() : 0;
    return material;
}

TAVIX_IMPLEMENT_OBJECT_CLASS_WITH_HOOKS(GUITexture, kConcreteClass, nullptr, &GUITexture::CleanupClass)

GUITexture::GUITexture(MemLabel label, SInt32 creationMode) : GUIElement(label, creationMode) {}

GUITexture::~GUITexture()
{
    if (m_Sheet != nullptr)
        m_Sheet->Release();
}

void GUITexture::CleanupClass()
{
    s_MaterialID = 0;
}

void GUITexture::Reset()
{
    Super::Reset();
    m_Color = ColorRGBA(0.5f, 0.5f, 0.5f, 0.5f);
    m_PixelInset = Rectf();
    m_LeftBorder = m_RightBorder = m_TopBorder = m_BottomBorder = 0;
}

template <class TransferFunction> void GUITexture::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(1);
    transfer.Transfer(m_Texture, "m_Texture", kGUITextureMetaFlags);
    transfer.Transfer(m_Color, "m_Color", kGUITextureMetaFlags);
    TRANSFER(m_PixelInset);
    transfer.TransferAsInt(m_LeftBorder, "m_LeftBorder");
    transfer.TransferAsInt(m_RightBorder, "m_RightBorder");
    transfer.TransferAsInt(m_TopBorder, "m_TopBorder");
    transfer.TransferAsInt(m_BottomBorder, "m_BottomBorder");
}

TAVIX_IMPLEMENT_TRANSFER(GUITexture)

void GUITexture::AwakeObject(AwakeMode awakeMode)
{
    Super::AwakeObject(awakeMode);
    // Loading sets the fields without SetTexture, so the sheet is built here. The cached sizes may
    // not fit the texture yet; DrawElement compares them and rebuilds.
    RefreshPropertySheet();
}

Texture* GUITexture::GetTexture() const
{
    return m_Texture;
}

void GUITexture::SetTexture(Texture* texture)
{
    m_Texture = PPtr<Texture>(texture);
    if (texture != nullptr)
    {
        m_CachedWidth = texture->GetDataWidth();
        m_CachedHeight = texture->GetDataHeight();
        // -1 marks a texture without mip maps, so a change of the global limit does not force a
        // rebuild for it.
        m_CachedLimit = texture->HasMipMap() ? Texture::GetMasterTextureLimit() : -1;
    }
    RefreshPropertySheet();
}

void GUITexture::SetColor(const ColorRGBA& color)
{
    m_Color = color;
    RefreshPropertySheet();
}

void GUITexture::RefreshPropertySheet()
{
    GetGUITextureMaterial();
    Texture* texture = m_Texture;
    // Without a texture the old sheet stays; DrawElement returns on a null texture before it could
    // use it.
    if (texture == nullptr)
        return;
    if (m_Sheet != nullptr)
        m_Sheet->Release();
    m_Sheet = TAVIX_NEW(RuntimePropertySheet, kMemDefault)();
    m_Sheet->SetTexture(MainTex(), texture);
    float sx = 1.0f, sy = 1.0f;
    // The scale comes from the cached sizes, so they must be updated before this call, as
    // SetTexture and DrawElement do.
    if (!NonPowerOfTwoScale(*texture, m_CachedWidth, m_CachedHeight, sx, sy))
        sx = sy = 1.0f;
    m_Sheet->SetTextureScale(MainTex(), sx, sy);
    m_Sheet->SetTextureOffset(MainTex(), 0.0f, 0.0f);
}

// The position is the centre and the scale the size, both as fractions of the camera rectangle;
// the inset then shifts and widens in pixels. Width 800, p.x 0.5, s.x 0.25, inset x 10 and inset
// width 20 give left 310, right 530 and width 220.
Rectf GUITexture::GetScreenRect(const Rectf& cameraRect)
{
    GameObject* gameObject = ResolveGameObject();
    Transform* transform = gameObject != nullptr ? gameObject->FindComponent<Transform>() : nullptr;
    const Vector3f p = transform != nullptr ? transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
    const Vector3f s = transform != nullptr ? transform->GetLossyScale() : Vector3f(1.0f, 1.0f, 1.0f);
    const float left = (p.x - s.x / 2) * cameraRect.width + m_PixelInset.x;
    const float right = (p.x + s.x / 2) * cameraRect.width + m_PixelInset.x + m_PixelInset.width;
    const float bottom = (p.y - s.y / 2) * cameraRect.height + m_PixelInset.y;
    const float top = (p.y + s.y / 2) * cameraRect.height + m_PixelInset.y + m_PixelInset.height;
    return Rectf(left, bottom, right - left, top - bottom);
}

void GUITexture::DrawElement(const Rectf& cameraRect)
{
    Texture* texture = m_Texture;
    if (texture == nullptr)
        return;
    const int limit = texture->HasMipMap() ? Texture::GetMasterTextureLimit() : -1;
    // The texture's size or the limit may change without SetTexture being called, so each draw
    // compares the cached values; a missing sheet is also built here.
    if (texture->GetDataWidth() != m_CachedWidth || texture->GetDataHeight() != m_CachedHeight ||
        limit != m_CachedLimit || m_Sheet == nullptr)
    {
        m_CachedWidth = texture->GetDataWidth();
        m_CachedHeight = texture->GetDataHeight();
        m_CachedLimit = limit;
        RefreshPropertySheet();
    }
    Material* material = GetGUITextureMaterial();
    Shader* shader = material != nullptr ? material->GetShader() : nullptr;
    if (shader == nullptr || m_Sheet == nullptr)
        return;

    GfxDevice& device = CurrentGfxDevice();
    DeviceMatrixState saved;
    saved.Save(device);
    LoadPixelMatrix(Rectf(0.0f, 0.0f, cameraRect.width, cameraRect.height), device, true, false);
    device.LoadWorldMatrix(Matrix4x4f::identity.GetPtr());

    const Rectf r = GetScreenRect(cameraRect);
    const UInt32 color = DeviceColor(
        ColorRGBA32(ChannelByte(m_Color.r), ChannelByte(m_Color.g), ChannelByte(m_Color.b), ChannelByte(m_Color.a)));
    const float x0 = Round(r.x), x3 = Round(r.x + r.width), y0 = Round(r.y), y3 = Round(r.y + r.height);
    const float width = static_cast<float>(texture->GetDataWidth());
    const float height = static_cast<float>(texture->GetDataHeight());
    // The borders are taken inwards from the rounded edges: edges 10 and 110 with borders of 8
    // give 10, 18, 102, 110. In a texture 64 texels wide they map to 0, 0.125, 0.875, 1. Zero
    // borders collapse the outer cells, and all 16 vertices are still written.
    const float xs[4] = {x0, x0 + m_LeftBorder, x3 - m_RightBorder, x3};
    const float ys[4] = {y0, y0 + m_BottomBorder, y3 - m_TopBorder, y3};
    const float us[4] = {0.0f, m_LeftBorder / width, 1.0f - m_RightBorder / width, 1.0f};
    const float vs[4] = {0.0f, m_BottomBorder / height, 1.0f - m_TopBorder / height, 1.0f};

    ChunkedVBO* vbo = device.GetChunkedVBO();
    void* vertices = nullptr;
    UInt16* indices = nullptr;
    if (vbo != nullptr &&
        vbo->GetChunk(kGUITextureChannels, 16, kNineSliceIndexCount, ChunkedVBO::kTriangles, &vertices, &indices))
    {
        WriteGrid(static_cast<GUIVertex*>(vertices), xs, ys, us, vs, color);
        WriteNineSliceIndices(indices);
        vbo->ReleaseChunk(16, kNineSliceIndexCount);
        const int passes = FirstSubShaderPassCount(*shader);
        for (int pass = 0; pass < passes; ++pass)
        {
            if (const VertexChannelBindings* channels = shader->ApplyPass(0, pass, m_Sheet))
                vbo->DrawChunk(*channels, kNineSliceIndexCount / 3);
        }
    }
    saved.Restore(device);
}

// Draws in whatever matrices the caller has set, since it loads none. The source rectangle is in
// texture coordinates, while the borders count as units of the target rectangle and as texels in
// the texture. Without borders a four-vertex quad replaces the sixteen-vertex grid.
void DrawGUITexture(const Rectf& rect, Texture* texture, const Rectf& source, int left, int right, int top, int bottom,
                    ColorRGBA32 color, Material* material)
{
    Material* guiMaterial = GetGUITextureMaterial();
    if (texture == nullptr)
    {
        ErrorString("DrawGUITexture: texture is null");
        return;
    }
    const UInt32 deviceColor = DeviceColor(color);
    const float x0 = Round(rect.x), x3 = Round(rect.x + rect.width);
    const float yt = Round(rect.y), yb = Round(rect.y + rect.height);
    const float u0 = source.x, u3 = source.x + source.width, v0 = source.y, v3 = source.y + source.height;
    const float width = static_cast<float>(texture->GetDataWidth());
    const float height = static_cast<float>(texture->GetDataHeight());
    const bool borders = left != 0 || right != 0 || top != 0 || bottom != 0;

    GfxDevice& device = CurrentGfxDevice();
    ChunkedVBO* vbo = device.GetChunkedVBO();
    void* vertices = nullptr;
    UInt16* indices = nullptr;
    const int vertexCount = borders ? 16 : 4, indexCount = borders ? kNineSliceIndexCount : 6;
    if (vbo == nullptr ||
        !vbo->GetChunk(kGUITextureChannels, vertexCount, indexCount, ChunkedVBO::kTriangles, &vertices, &indices))
        return;
    GUIVertex* out = static_cast<GUIVertex*>(vertices);
    if (borders)
    {
        // GUI space grows downwards: the texture's bottom row lies at the rectangle's bottom edge, yb.
        const float xs[4] = {x0, x0 + left, x3 - right, x3};
        // With y 20, height 50, top 4 and bottom 6 the rows lie at 70, 64, 24, 20, while v runs
        // from v0 to v3.
        const float ys[4] = {yb, yb - bottom, yt + top, yt};
        const float us[4] = {u0, u0 + left / width, u3 - right / width, u3};
        const float vs[4] = {v0, v0 + bottom / height, v3 - top / height, v3};
        WriteGrid(out, xs, ys, us, vs, deviceColor);
        WriteNineSliceIndices(indices);
    }
    else
    {
        out[0] = {x0, yb, 0.0f, deviceColor, u0, v0};
        out[1] = {x3, yb, 0.0f, deviceColor, u3, v0};
        out[2] = {x0, yt, 0.0f, deviceColor, u0, v3};
        out[3] = {x3, yt, 0.0f, deviceColor, u3, v3};
        // Vertices 0 and 1 are the bottom edge and 2 and 3 the top, so this winding matches the
        // grid cells.
        const UInt16 quad[6] = {0, 2, 1, 1, 2, 3};
        std::copy(quad, quad + 6, indices);
    }
    // Releasing before the material check means the return below leaves no chunk open.
    vbo->ReleaseChunk(vertexCount, indexCount);

    Material* drawWith = material != nullptr ? material : guiMaterial;
    if (drawWith == nullptr)
        return;
    // The texture's own scale is the default; the call below overwrites it only for a 2D texture
    // whose size is not a power of two.
    float sx = texture->GetUVScaleX(), sy = texture->GetUVScaleY();
    NonPowerOfTwoScale(*texture, texture->GetDataWidth(), texture->GetDataHeight(), sx, sy);
    // These values remain on the material afterwards, including one passed in by the caller.
    drawWith->SetTexture(MainTex(), texture);
    drawWith->SetTextureScale(MainTex(), Vector2f(sx, sy));
    drawWith->SetTextureOffset(MainTex(), Vector2f(0.0f, 0.0f));
    const int passes = drawWith->GetPassCount();
    for (int pass = 0; pass < passes; ++pass)
    {
        if (const VertexChannelBindings* channels = drawWith->SetPass(pass, 0, false))
            vbo->DrawChunk(*channels, indexCount / 3);
    }
}

void DrawGUITextureWithBorders(const Rectf& rect, Texture* texture, int left, int right, int top, int bottom,
                               ColorRGBA32 color, Material* material)
{
    DrawGUITexture(rect, texture, Rectf(0.0f, 0.0f, 1.0f, 1.0f), left, right, top, bottom, color, material);
}

void DrawGUITextureSimple(const Rectf& rect, Texture* texture, ColorRGBA32 color, Material* material)
{
    DrawGUITexture(rect, texture, Rectf(0.0f, 0.0f, 1.0f, 1.0f), 0, 0, 0, 0, color, material);
}
