/*
 * Lays a string out as textured quads and draws it, or measures it without drawing.
 * GetFontAndMaterial picks the font and material, FillSettings copies the fields into the layout
 * settings, and both DrawElement and GetScreenRect go through these two steps. From there
 * DrawElement writes the mesh into a device chunk and issues one draw per material pass, while
 * GetScreenRect turns the layout bounds into pixels. In both, m_PixelCorrect selects between
 * whole-pixel placement and scaling with the Transform.
 */
#include "Runtime/Camera/RenderLayers/GUIText.h"

#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/TextMeshLayout.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferImplementation.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cmath>

namespace
{
constexpr TransferMetaFlags kGUITextMetaFlags = TransferMetaFlags(0x800);
// These channels have to match TextMeshVertex, since DrawElement writes the chunk memory through
// that type.
constexpr UInt32 kTextChannels = (1u << kVertexChannelPosition) | (1u << kVertexChannelTexCoord0);

Transform* TransformOf(const Component& component)
{
    GameObject* gameObject = component.ResolveGameObject();
    return gameObject != nullptr ? gameObject->FindComponent<Transform>() : nullptr;
}

Rectf WindowRect()
{
    RenderManager* manager = RenderManager::Instance();
    return manager != nullptr ? manager->GetWindowRect() : Rectf();
}
} // namespace

TAVIX_IMPLEMENT_OBJECT_CLASS(GUIText, kConcreteClass)

GUIText::GUIText(MemLabel label, SInt32 creationMode) : GUIElement(label, creationMode) {}

void GUIText::Reset()
{
    Super::Reset();
    m_PixelOffset = Vector2f(0.0f, 0.0f);
    m_Alignment = 0;
    m_Anchor = 0;
    m_LineSpacing = 1.0f;
    m_TabSize = 4.0f;
    m_FontSize = 0;
    m_FontStyle = 0;
    m_PixelCorrect = true;
}

template <class TransferFunction> void GUIText::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(3);
    transfer.Transfer(m_Text, "m_Text", kGUITextMetaFlags);
    transfer.Align();
    // m_Anchor is transferred before m_Alignment, the reverse of their declaration; together the
    // two 16-bit values fill four bytes ahead of the floats.
    transfer.Transfer(m_Anchor, "m_Anchor", kGUITextMetaFlags);
    transfer.Transfer(m_Alignment, "m_Alignment", kGUITextMetaFlags);
    TRANSFER(m_PixelOffset);
    TRANSFER(m_LineSpacing);
    TRANSFER(m_TabSize);
    TRANSFER(m_Font);
    TRANSFER(m_Material);
    transfer.TransferAsInt(m_FontSize, "m_FontSize");
    transfer.TransferAsInt(m_FontStyle, "m_FontStyle");
    TRANSFER(m_PixelCorrect);
    transfer.Align();
}

TAVIX_IMPLEMENT_TRANSFER(GUIText)

Font* GUIText::GetFont() const
{
    if (Font* font = m_Font)
        return font;
    return GetBuiltinFont();
}

void GUIText::SetFont(Font* font)
{
    m_Font = PPtr<Font>(font);
}

void GUIText::SetMaterial(Material* material)
{
    m_Material = PPtr<Material>(material);
}

// Resolves in steps: the stored pair when both exist, then the stored font with its own material,
// and last the built-in font's parts for whatever is missing. A stored material without a stored
// font is thus drawn with the built-in font. Either both results are set or both are null.
std::pair<Font*, Material*> GUIText::GetFontAndMaterial()
{
    Font* font = m_Font;
    Material* material = m_Material;
    if (font != nullptr && material != nullptr)
        return {font, material};
    if (font != nullptr)
    {
        if (Material* fontMaterial = font->GetMaterial())
            return {font, fontMaterial};
    }
    Font* builtin = GetBuiltinFont();
    if (builtin == nullptr)
    {
        ErrorStringObject("Couldn't load default font!", this);
        return {nullptr, nullptr};
    }
    Material* builtinMaterial = builtin->GetMaterial();
    if (builtinMaterial == nullptr)
    {
        ErrorStringObject("Couldn't load default font material!", this);
        return {nullptr, nullptr};
    }
    return {font != nullptr ? font : builtin, material != nullptr ? material : builtinMaterial};
}

void GUIText::FillSettings(Font& font, TextMeshSettings& settings)
{
    // Overrides on a font that is not dynamic are reset in the element itself, so the error is
    // logged once and not again on each draw until they are set anew.
    if ((m_FontSize != 0 || m_FontStyle != 0) && !font.IsDynamic())
    {
        ErrorStringObject("Font size and style overrides are only supported for dynamic fonts.", this);
        m_FontSize = 0;
        m_FontStyle = 0;
    }
    settings.SetFont(&font);
    settings.SetText(m_Text);
    settings.offsetZ = 0.0f;
    settings.alignment = m_Alignment;
    settings.anchor = m_Anchor;
    // Characters shrink to a tenth only when pixel correction is off and the font is not a grid
    // font; the other three combinations keep 1.
    settings.characterSize = !m_PixelCorrect && !font.IsGridFont() ? 0.1f : 1.0f;
    settings.lineSpacing = m_LineSpacing;
    settings.tabWidth = font.GetTabUnitWidth() * m_TabSize;
    settings.pixelCorrect = m_PixelCorrect;
    settings.fontSize = m_FontSize;
    settings.fontStyle = m_FontStyle;
}

void GUIText::DrawElement(const Rectf& cameraRect)
{
    if (m_Text.empty())
        return;
    const auto [font, material] = GetFontAndMaterial();
    if (font == nullptr || material == nullptr)
        return;
    TextMeshSettings settings;
    FillSettings(*font, settings);
    settings.CacheCharacters();
    const int count = static_cast<int>(settings.text.size());
    if (count == 0)
        return;

    GfxDevice& device = CurrentGfxDevice();
    ChunkedVBO* vbo = device.GetChunkedVBO();
    void* vertices = nullptr;
    UInt16* indices = nullptr;
    // Space is reserved at four vertices and six indices a character, 20 and 30 for five
    // characters; ReleaseChunk then reports what the layout really wrote.
    if (vbo == nullptr ||
        !vbo->GetChunk(kTextChannels, 4 * count, 6 * count, ChunkedVBO::kTriangles, &vertices, &indices))
        return;
    const TextMeshOutput output =
        GenerateTextMesh(settings, static_cast<TextMeshVertex*>(vertices), static_cast<UInt16*>(indices));
    vbo->ReleaseChunk(output.vertexCount, output.indexCount);

    // The matrices set below replace the device's own, so they are saved first and put back at the
    // end for whatever draws next.
    DeviceMatrixState saved;
    saved.Save(device);
    Transform* transform = TransformOf(*this);
    const Vector3f p = transform != nullptr ? transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
    Matrix4x4f world;
    if (m_PixelCorrect)
    {
        LoadPixelMatrix(Rectf(0.0f, 0.0f, cameraRect.width, cameraRect.height), device, true, false);
        const float k = font->GetGridTexelScale();
        // Adding 0.5 before floor snaps to the nearest whole pixel: width 800, p.x 0.5 and offset
        // 10.3 give floor(410.8) = 410.
        world.MakeTranslation(Vector3f(std::floor(cameraRect.width * p.x + m_PixelOffset.x + 0.5f),
                                       std::floor(cameraRect.height * p.y + m_PixelOffset.y + 0.5f), 0.0f));
        // Scaling the columns after the translation shrinks the glyph mesh by k without moving its
        // origin.
        world.ScaleColumns(Vector3f(1.0f / k, 1.0f / k, 1.0f));
    }
    else
    {
        LoadFullScreenOrthoMatrix(-1.0f, 100.0f);
        const Vector3f s = transform != nullptr ? transform->GetLossyScale() : Vector3f(1.0f, 1.0f, 1.0f);
        world.MakeTranslation(Vector3f(p.x, p.y, 0.0f));
        world.ScaleColumns(Vector3f(0.05f * s.x, 0.05f * s.y, 1.0f));
    }
    device.LoadWorldMatrix(world.GetPtr());
    const int passes = material->GetPassCount();
    for (int pass = 0; pass < passes; ++pass)
    {
        // A pass that yields no bindings is skipped; the index count divided by three gives the
        // triangles.
        if (const VertexChannelBindings* channels = material->SetPass(pass, 0, false))
            vbo->DrawChunk(*channels, output.indexCount / 3);
    }
    saved.Restore(device);
}

Rectf GUIText::GetScreenRect(const Rectf& cameraRect)
{
    if (m_Text.empty())
        return Rectf();
    Font* font = GetFontAndMaterial().first;
    if (font == nullptr)
        return Rectf();
    TextMeshSettings settings;
    FillSettings(*font, settings);
    const AABB bounds = settings.GetBounds();
    const Vector3f& c = bounds.m_Center;
    const Vector3f& e = bounds.m_Extent;
    const Rectf window = WindowRect();
    Transform* transform = TransformOf(*this);
    const Vector3f p = transform != nullptr ? transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
    if (m_PixelCorrect)
    {
        const float k = font->GetGridTexelScale();
        const float ox = std::floor(window.width * p.x + m_PixelOffset.x + 0.5f);
        const float oy = std::floor(window.height * p.y + m_PixelOffset.y + 0.5f);
        // Centre and extent become a corner and a full size: centre 40, extent 40, k 2 and ox 100
        // give x = 20 + 100 - 20 = 100 and width 40.
        return Rectf(c.x / k + ox - e.x / k, c.y / k + oy - e.y / k, 2 * e.x / k, 2 * e.y / k);
    }
    const Vector3f lossy = transform != nullptr ? transform->GetLossyScale() : Vector3f(1.0f, 1.0f, 1.0f);
    const float sx = 0.05f * lossy.x, sy = 0.05f * lossy.y;
    const float cx = c.x * sx + p.x + (cameraRect.width != 0.0f ? m_PixelOffset.x / cameraRect.width : 0.0f);
    const float cy = c.y * sy + p.y + (cameraRect.height != 0.0f ? m_PixelOffset.y / cameraRect.height : 0.0f);
    const float ex = e.x * sx, ey = e.y * sy;
    // Values up to here are fractions of the window; cx 0.5 and ex 0.1 in an 800-pixel window give
    // x 320 and width 160.
    return Rectf(window.width * (cx - ex), window.height * (cy - ey), window.width * 2 * ex, window.height * 2 * ey);
}
