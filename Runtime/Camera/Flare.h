#pragma once
// Flare: the lens-flare asset, a set of screen-aligned sprites (elements) cut from one texture atlas and strung along
// the line from a light's position on screen through the screen centre. The atlas layout says how the texture is
// divided into images; each element names an image, its place along the line (0 at the light, 1 at the centre), its
// size, colour and whether it follows the light's colour, rotates with the line, grows with brightness and fades.
// FlareManager draws flares with Flare::Render. Main thread only.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/Light.h" // the asset's reference type string, shared with lights
#include "Runtime/GameCode/NamedObject.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Utilities/EngineContainers.h"

class Texture;
struct VertexChannelBindings;

struct FlareElement
{
    DECLARE_SERIALIZE(FlareElement)
    UInt32 m_ImageIndex = 0;
    float m_Position = 0.0f; // 0 at the light, 1 at the screen centre
    float m_Size = 0.5f;     // relative to the flare
    ColorRGBA m_Color{1.0f, 1.0f, 1.0f, 0.0f};
    bool m_UseLightColor = true;
    bool m_Rotate = false;
    bool m_Zoom = true;
    bool m_Fade = true;
};

// The atlas rectangle (uMin, vMin)-(uMax, vMax) of an image under a layout (0: one large image and eight small, 1:
// one large, two medium and eight small, n + 1: an n x n grid), inset by the half texel. Images past a layout's last
// continue its pattern.
void ComputeFlareElementUV(UInt32 image, int layout, const Vector2f& halfTexel, Vector2f& low, Vector2f& high);

class Flare : public NamedObject
{
    TAVIX_DECLARE_OBJECT_CLASS(Flare, NamedObject, kClassIDFlare)
    TAVIX_DECLARE_TRANSFER(Flare)
public:
    enum
    {
        kVerticesPerElement = 4,
    };

    Flare(MemLabel label, SInt32 creationMode);

    // One element {image 0, position 0, size 0.5, colour (1, 1, 1, 0), light colour, zoom and fade on}, fog on,
    // layout 0.
    void Reset() override;
    // The half-texel size is computed again at the next draw.
    void AwakeObject(AwakeMode awakeMode) override;

    PPtr<Texture> GetTexture() const { return m_FlareTexture; }
    void SetTexture(PPtr<Texture> texture) { m_FlareTexture = texture; }
    int GetTextureLayout() const { return m_TextureLayout; }
    void SetTextureLayout(int layout) { m_TextureLayout = layout; }
    EngineVector<FlareElement>& GetElements() { return m_Elements; }
    bool GetUseFog() const { return m_UseFog; }
    void SetUseFog(bool fog) { m_UseFog = fog; }

    // Draws the elements for a flare at view-space position p with the brightness and light colour, through the
    // device's chunked buffer with the pass the caller applied; nothing when the chunk is refused.
    void Render(const Vector3f& p, float brightness, const ColorRGBA& lightColor,
                const VertexChannelBindings& channels);
    // Writes the elements' quads (4 vertices each: position, colour bytes, texture coordinate) into out.
    void WriteQuads(const Vector3f& p, float brightness, const ColorRGBA& lightColor, float fogFactor, bool swapRedBlue,
                    void* out);

protected:
    ~Flare() override;

private:
    Vector2f GetHalfTexel();

    PPtr<Texture> m_FlareTexture;
    int m_TextureLayout = 0;
    EngineVector<FlareElement> m_Elements;
    bool m_UseFog = true;
    Vector2f m_HalfTexel{-1.0f, -1.0f}; // -1: not computed since the last awake
};

void RegisterClass_Flare();
