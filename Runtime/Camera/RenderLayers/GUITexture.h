#pragma once
// GUITexture: a texture shown on the screen as a GUI element. Its rectangle follows the Transform (position and
// scale as fractions of the screen) plus a pixel inset; its four borders keep the texture's edges unstretched (a
// nine-slice of sixteen vertices). It draws with the built-in GUI-texture material through a property sheet of its
// own, rebuilt when the texture, its size or the texture limit changes.
//
// DrawGUITexture is the shared routine that draws a texture into a rectangle of GUI space (pixels, y down) with a
// source rectangle, borders, a colour and an optional material: one quad without borders, the nine-slice with any.
// The caller loads the pixel projection.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/RenderLayers/GUIElement.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Serialize/TransferMacros.h"

class Material;
class RuntimePropertySheet;
class Texture;

class GUITexture : public GUIElement
{
    TAVIX_DECLARE_OBJECT_CLASS(GUITexture, GUIElement, kClassIDGUITexture)
    TAVIX_DECLARE_TRANSFER(GUITexture)
public:
    GUITexture(MemLabel label, SInt32 creationMode);

    void Reset() override;
    void AwakeObject(AwakeMode awakeMode) override;

    void DrawElement(const Rectf& cameraRect) override;
    Rectf GetScreenRect(const Rectf& cameraRect) override;

    Texture* GetTexture() const;
    void SetTexture(Texture* texture);
    const ColorRGBA& GetColor() const { return m_Color; }
    void SetColor(const ColorRGBA& color);
    // Makes the sheet that holds "_MainTex" for the current texture.
    void RefreshPropertySheet();

    Rectf m_PixelInset;
    SInt32 m_LeftBorder = 0;
    SInt32 m_RightBorder = 0;
    SInt32 m_TopBorder = 0;
    SInt32 m_BottomBorder = 0;

    // Forgets the process-wide material.
    static void CleanupClass();

protected:
    ~GUITexture() override;

private:
    PPtr<Texture> m_Texture;
    ColorRGBA m_Color = ColorRGBA(0.5f, 0.5f, 0.5f, 0.5f);
    RuntimePropertySheet* m_Sheet = nullptr;
    int m_CachedWidth = 0;
    int m_CachedHeight = 0;
    int m_CachedLimit = -1;
};

// The built-in GUI-texture material (made on first use from "Internal-GUITexture.shader"); null when the built-in
// resources lack the shader.
Material* GetGUITextureMaterial();

// Draws the texture into the GUI-space rectangle; see the file comment. Logs and draws nothing for a null texture.
void DrawGUITexture(const Rectf& rect, Texture* texture, const Rectf& source, int left, int right, int top, int bottom,
                    ColorRGBA32 color, Material* material);
void DrawGUITextureWithBorders(const Rectf& rect, Texture* texture, int left, int right, int top, int bottom,
                               ColorRGBA32 color, Material* material);
void DrawGUITextureSimple(const Rectf& rect, Texture* texture, ColorRGBA32 color, Material* material);

void RegisterClass_GUITexture();
