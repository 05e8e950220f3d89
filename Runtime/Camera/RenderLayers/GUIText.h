#pragma once
// GUIText: a string shown on the screen at the place its Transform gives (local x, y as fractions of the screen).
// Laid out with the shared text-mesh layout, written into the device's per-frame buffer and drawn with its material,
// either pixel-exactly in screen pixels or scaled with the Transform in the unit square.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/RenderLayers/GUIElement.h"
#include "Runtime/Serialize/TransferMacros.h"
#include "Runtime/Utilities/EngineString.h"

#include <utility>

class Font;
class Material;
struct TextMeshSettings;

class GUIText : public GUIElement
{
    TAVIX_DECLARE_OBJECT_CLASS(GUIText, GUIElement, kClassIDGUIText)
    TAVIX_DECLARE_TRANSFER(GUIText)
public:
    GUIText(MemLabel label, SInt32 creationMode);

    void Reset() override;

    void DrawElement(const Rectf& cameraRect) override;
    Rectf GetScreenRect(const Rectf& cameraRect) override;

    // "m_Font" when it resolves, else the built-in "Arial.ttf".
    Font* GetFont() const;
    void SetFont(Font* font);
    // The font and material the text draws with; (null, null) when the built-in font or its material is missing.
    std::pair<Font*, Material*> GetFontAndMaterial();
    Material* GetMaterial() { return GetFontAndMaterial().second; }
    void SetMaterial(Material* material);
    // The stored material reference, without the font's fallback.
    PPtr<Material> GetMaterialReference() const { return m_Material; }

    const EngineString& GetText() const { return m_Text; }
    void SetText(const EngineString& text) { m_Text = text; }

    // Script-facing fields, read and written directly.
    Vector2f m_PixelOffset = Vector2f(0.0f, 0.0f);
    SInt16 m_Alignment = 0;
    SInt16 m_Anchor = 0;
    float m_LineSpacing = 1.0f;
    float m_TabSize = 4.0f;
    SInt32 m_FontSize = 0;
    SInt32 m_FontStyle = 0;
    bool m_PixelCorrect = true;

protected:
    ~GUIText() override = default;

private:
    // The layout shared by drawing and the screen rectangle; drops size and style overrides a font cannot honour.
    void FillSettings(Font& font, TextMeshSettings& settings);

    EngineString m_Text;
    PPtr<Font> m_Font;
    PPtr<Material> m_Material;
};

void RegisterClass_GUIText();
