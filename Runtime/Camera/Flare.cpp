/*
 * Draws a lens flare as a row of textured quads along the line from the light's position through
 * the centre of the view. Render reserves a vertex chunk, looks up the fog and lets WriteQuads
 * fill four vertices for each element, then releases and draws the chunk. WriteQuads takes each
 * element's texture cell from ComputeFlareElementUV, inset by the half texel that GetHalfTexel
 * caches. AwakeObject marks that cache stale, so it is computed again on the next use.
 */
#include "Runtime/Camera/Flare.h"

#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/SpriteVertex.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferImplementation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Carried into trees and files unchanged; the reader does not act on it.
constexpr TransferMetaFlags kFlareMetaFlags = TransferMetaFlags(0x800);

UInt8 ToByte(float value)
{
    // Clamps first, then rounds to the nearest step: 0.5 gives 127.5 + 0.5 = 128, and values above
    // 1 stay at 255.
    return UInt8(std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f);
}
} // namespace

template <class TransferFunction> void FlareElement::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_ImageIndex, "m_ImageIndex", kFlareMetaFlags);
    transfer.Transfer(m_Position, "m_Position", kFlareMetaFlags);
    transfer.Transfer(m_Size, "m_Size", kFlareMetaFlags);
    transfer.Transfer(m_Color, "m_Color", kFlareMetaFlags);
    transfer.Transfer(m_UseLightColor, "m_UseLightColor");
    transfer.Transfer(m_Rotate, "m_Rotate");
    transfer.Transfer(m_Zoom, "m_Zoom");
    transfer.Transfer(m_Fade, "m_Fade");
}

// Gives the cell of an image in texture space with v counted from the top; WriteQuads flips it.
// The half texel pulls the edges inward so that filtering does not pick up the neighbouring cell.
void ComputeFlareElementUV(UInt32 image, int layout, const Vector2f& halfTexel, Vector2f& low, Vector2f& high)
{
    bool insetLow = true;
    if (layout == 0)
    {
        if (image == 0)
        {
            low = Vector2f(0.0f, 0.0f);
            high = Vector2f(1.0f, 0.5f);
        }
        else
        {
            // Image 0 fills the upper half; the others lie below it in two columns. Image 4 gives
            // k = 3, column 1, row 1, so the cell runs from (0.5, 0.75) to (1, 1).
            const UInt32 k = image - 1;
            const float column = float(k % 2), row = float(k / 2);
            low = Vector2f(0.5f * column, 0.5f + 0.25f * row);
            high = Vector2f(0.5f * (column + 1.0f), 0.5f + 0.25f * (row + 1.0f));
        }
    }
    else if (layout == 1)
    {
        if (image <= 2)
        {
            // These three larger images keep their low edges exact; only the high edges are inset.
            insetLow = false;
            const Vector2f lows[3] = {{0.0f, 0.0f}, {0.0f, 0.5f}, {0.0f, 0.75f}};
            const Vector2f highs[3] = {{1.0f, 0.5f}, {0.5f, 0.75f}, {0.5f, 1.0f}};
            low = lows[image];
            high = highs[image];
        }
        else
        {
            // Small cells in the lower right quarter: image 6 gives k = 3, column 1, row 1, so the
            // cell runs from (0.75, 0.625) to (1, 0.75).
            const UInt32 k = image - 3;
            const float column = float(k % 2), row = float(k / 2);
            low = Vector2f(0.5f + 0.25f * column, 0.5f + 0.125f * row);
            high = Vector2f(0.75f + 0.25f * column, 0.5f + 0.125f * (row + 1.0f));
        }
    }
    else
    {
        // Any other layout is an n x n grid; a layout below 2 from a file gives a one-cell grid.
        const int n = std::max(layout - 1, 1);
        // Layout 4 gives n = 3, and image 5 is then column 2, row 1: from (2/3, 1/3) to (1, 2/3).
        const float cell = 1.0f / float(n);
        const float column = float(image % UInt32(n)), row = float(image / UInt32(n));
        low = Vector2f(column * cell, row * cell);
        high = Vector2f((column + 1.0f) * cell, (row + 1.0f) * cell);
    }
    if (insetLow)
        low += halfTexel;
    high -= halfTexel;
}

TAVIX_IMPLEMENT_OBJECT_CLASS(Flare, kConcreteClass)

Flare::Flare(MemLabel label, SInt32 creationMode) : NamedObject(label, creationMode) {}

Flare::~Flare() = default;

template <class TransferFunction> void Flare::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_FlareTexture, "m_FlareTexture", kFlareMetaFlags);
    transfer.Transfer(m_TextureLayout, "m_TextureLayout", kFlareMetaFlags);
    transfer.Transfer(m_Elements, "m_Elements", kFlareMetaFlags);
    transfer.Transfer(m_UseFog, "m_UseFog");
}

TAVIX_IMPLEMENT_TRANSFER(Flare)

void Flare::Reset()
{
    Super::Reset();
    m_Elements.clear();
    m_Elements.push_back(FlareElement());
    m_UseFog = true;
    m_TextureLayout = 0;
}

void Flare::AwakeObject(AwakeMode awakeMode)
{
    Super::AwakeObject(awakeMode);
    // -1 marks the value as not computed; GetHalfTexel tests x for it.
    m_HalfTexel = Vector2f(-1.0f, -1.0f);
}

Vector2f Flare::GetHalfTexel()
{
    if (m_HalfTexel.x == -1.0f)
    {
        const Texture* texture = m_FlareTexture;
        // The y texel size can be negative, and a negative inset would widen the cell, hence the
        // fabs. Without a texture the inset is zero, and that is cached as well.
        m_HalfTexel = texture != nullptr
                          ? Vector2f(0.5f * texture->GetTexelSizeX(), 0.5f * std::fabs(texture->GetTexelSizeY()))
                          : Vector2f(0.0f, 0.0f);
    }
    return m_HalfTexel;
}

// Writes the quads at depth p.z. The buffer must have room for four SpriteVertex per element.
void Flare::WriteQuads(const Vector3f& p, float brightness, const ColorRGBA& light, float fogFactor, bool swapRedBlue,
                       void* out)
{
    Vector2f d(p.x, p.y);
    const float lengthSquared = p.x * p.x + p.y * p.y;
    // A flare at the exact centre has no line: its elements turn as if it ran along x.
    d = lengthSquared > 0.00001f ? d / std::sqrt(lengthSquared) : Vector2f(1.0f, 0.0f);
    float b = brightness;
    if (m_UseFog)
        b *= 1.0f - fogFactor;

    const Vector2f halfTexel = GetHalfTexel();
    auto* vertex = static_cast<SpriteVertex*>(out);
    for (const FlareElement& element : m_Elements)
    {
        Vector2f low, high;
        ComputeFlareElementUV(element.m_ImageIndex, m_TextureLayout, halfTexel, low, high);
        const float fMin = 1.0f - low.y;
        const float fMax = 1.0f - high.y;
        // The half side grows with p.z, so perspective leaves the size on screen unchanged: size
        // 100 at depth 2 gives 2. With m_Zoom it also follows the fogged brightness.
        float s = (element.m_Zoom ? 0.01f * b : 0.01f) * element.m_Size * p.z;
        float a = s, bb = s;
        if (element.m_Rotate)
        {
            // Rotated corners lie at distance s from the centre, unrotated ones at s times the
            // square root of 2; the factor 1.4 keeps both about equally large.
            s *= 1.4f;
            a = s * d.x;
            bb = s * d.y;
        }
        // Position 0 sits on the light, 1 at the centre, and larger values on the far side: p.x =
        // 4 with position 1.5 gives -2.
        const Vector3f c((1.0f - element.m_Position) * p.x, (1.0f - element.m_Position) * p.y, p.z);
        ColorRGBA colour = element.m_Color;
        if (element.m_UseLightColor)
        {
            colour = ColorRGBA(colour.r * light.r, colour.g * light.g, colour.b * light.b, colour.a * light.a);
            // m_Fade matters only for elements using the light's colour; the others are scaled by
            // brightness in any case.
            if (element.m_Fade)
                colour = ColorRGBA(colour.r * b, colour.g * b, colour.b * b, colour.a * b);
        }
        else
        {
            colour = ColorRGBA(colour.r * b, colour.g * b, colour.b * b, colour.a * b);
        }
        UInt8 bytes[4] = {ToByte(colour.r), ToByte(colour.g), ToByte(colour.b), ToByte(colour.a)};
        if (swapRedBlue)
            std::swap(bytes[0], bytes[2]);
        auto put = [&](float x, float y, float u, float v)
        {
            *vertex = SpriteVertex{x, y, c.z, {bytes[0], bytes[1], bytes[2], bytes[3]}, u, v};
            ++vertex;
        };
        // The corners go round the centre, each a quarter turn from the last. Unrotated, a and bb
        // are equal and the quad is axis-aligned; with d = (1, 0) bb is 0 and it stands on a
        // corner.
        put(c.x - a, c.y - bb, high.x, fMin);
        put(c.x + bb, c.y - a, low.x, fMin);
        put(c.x + a, c.y + bb, low.x, fMax);
        put(c.x - bb, c.y + a, high.x, fMax);
    }
}

void Flare::Render(const Vector3f& p, float brightness, const ColorRGBA& lightColor,
                   const VertexChannelBindings& channels)
{
    GfxDevice& device = CurrentGfxDevice();
    ChunkedVBO* vbo = device.GetChunkedVBO();
    const int count = int(m_Elements.size());
    void* vertices = nullptr;
    UInt16* indices = nullptr;
    if (vbo == nullptr || count == 0 ||
        !vbo->GetChunk(kSpriteVertexChannels, kVerticesPerElement * count, 0, ChunkedVBO::kQuads, &vertices, &indices))
        return;
    const RenderSettings* settings = RenderSettings::Instance();
    // Without render settings the fog factor is 0 and the brightness stays whole.
    const float fog = settings != nullptr ? settings->GetFogFactor(p.z) : 0.0f;
    WriteQuads(p, brightness, lightColor, fog, GetDeviceCaps().swappedVertexColorOrder, vertices);
    // The chunk is released with the vertex count that was reserved, and only then drawn; the quad
    // mode needs no indices, hence the 0.
    vbo->ReleaseChunk(kVerticesPerElement * count, 0);
    vbo->DrawChunk(channels, count * 2);
}
