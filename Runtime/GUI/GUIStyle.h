#pragma once
// GUIStyle: the native half of a script GUI style. The script side fills the record from its own style object before
// drawing; the operations draw a control's background, image and text for an interaction state, measure content, and
// place and draw the text cursor, the selection and the input-method composition underline. Backgrounds, images and
// bars go through DrawGUITexture, text through the cached TextMeshGenerator2, clipping through the text clip
// rectangle of GUIClip.
//
// The geometry of rounding, state choice, selection and underline is split into plain functions so it can be
// checked without a device; the drawing operations only hand their rectangles on.
//
// The few process-wide GUI values (enabled flag, tints, default font, the GUI materials) live in namespace GUI below.

#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Utilities/Types.h"

#include <vector>

class Font;
class Material;
class Texture;
class TextMeshGenerator2;
struct UTF16String;

// Widths of the four sides of a rectangle's frame.
struct EdgeInsets
{
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;

    // The rectangle grown by the insets, computed from its edges.
    Rectf Add(const Rectf& r) const;
    // The rectangle shrunk by the insets, computed from its edges.
    Rectf Remove(const Rectf& r) const;
};

// States of GUIStyle::m_States.
enum GUIStyleStateIndex
{
    kGUIStateNormal = 0,
    kGUIStateHover,
    kGUIStateActive,
    kGUIStateFocused,
    kGUIStateOnNormal,
    kGUIStateOnHover,
    kGUIStateOnActive,
    kGUIStateOnFocused,
    kGUIStateCount
};

// Image position codes.
enum GUIImagePosition
{
    kImageLeft = 0,
    kImageAbove = 1,
    kImageOnly = 2,
    kTextOnly = 3,
};

struct GUIStyleState
{
    SInt32 background = 0; // instance ID of a Texture2D; a state without one counts as absent
    ColorRGBA textColor = ColorRGBA(0.0f, 0.0f, 0.0f, 1.0f);
};

class GUIStyle
{
public:
    // --- The record the script side fills ---
    GUIStyleState m_States[kGUIStateCount];
    EdgeInsets m_Border;
    EdgeInsets m_Margin; // carried for the script side; not used here
    EdgeInsets m_Padding;
    EdgeInsets m_Overflow;
    SInt32 m_Font = 0;
    int m_Alignment = 0;
    bool m_WordWrap = false;
    int m_Clipping = 0;
    int m_ImagePosition = kImageLeft;
    Vector2f m_ContentOffset;
    Vector2f m_ClipOffset;
    float m_FixedWidth = 0.0f;
    float m_FixedHeight = 0.0f;
    int m_FontSize = 0;
    int m_FontStyle = 0;

    // The style's font, else the default font, else the built-in "Arial.ttf"; null (logged) when none resolves.
    Font* GetCurrentFont() const;
    // The default font; null selects the built-in "Arial.ttf".
    static void SetDefaultFont(Font* font);
    static SInt32 GetDefaultFontID();

    // The rectangle with fixed width and height (when not 0) in place of its own.
    Rectf ApplyFixedSize(Rectf rect) const;
    // The state drawn for these flags: one whose background resolves, else normal (or on normal).
    int ChooseState(bool hover, bool active, bool on, bool focus) const;

    void Draw(const Rectf& rect, const UTF16String& text, Texture* image, bool hover, bool active, bool on, bool focus);
    // Background (nothing without one) over the rectangle grown by the overflow, the border as nine-slice borders.
    void DrawBackground(const Rectf& rect, int state) const;
    void DrawContent(const Rectf& rect, const UTF16String& text, Texture* image, int state) const;
    // Draws the laid-out text at the rectangle with the text clip material.
    void DrawTextMesh(const Rectf& textRect, TextMeshGenerator2& generator, const ColorRGBA& color) const;
    // The generator of the content, or null for an image-only word-wrapping style.
    TextMeshGenerator2* GetGenerator(const Rectf& rect, const UTF16String& text, Texture* image) const;

    Vector2f CalcSize(const UTF16String& text, Texture* image) const;
    float CalcHeight(const UTF16String& text, Texture* image, float width) const;
    void CalcMinMaxWidth(const UTF16String& text, Texture* image, float& minWidth, float& maxWidth) const;
    float GetLineHeight() const;

    Vector2f GetCursorPixelPosition(const Rectf& rect, const UTF16String& text, Texture* image, int index) const;
    int GetCursorStringIndex(const Rectf& rect, const UTF16String& text, Texture* image, const Vector2f& point) const;
    void DrawCursor(const Rectf& rect, const UTF16String& text, Texture* image, int index,
                    const ColorRGBA& color) const;
    void DrawWithTextSelection(const Rectf& rect, const UTF16String& text, Texture* image, bool hover, bool active,
                               bool on, bool focus, bool composition, int first, int last, const ColorRGBA& cursor,
                               const ColorRGBA& selection);
    void DrawTextSelection(const Rectf& rect, const UTF16String& text, Texture* image, int first, int last,
                           const ColorRGBA& cursor, const ColorRGBA& selection) const;
    void DrawCompositionUnderline(const Rectf& rect, const UTF16String& text, Texture* image, int first, int last,
                                  const ColorRGBA& color) const;

private:
    bool HasBackground(int state) const;
    Font* StyleFont() const;
};

// Rounds a rectangle by its edges, as GUIStyle::Draw does: x 0.4 width 10.4 becomes x 0 width 11.
Rectf RoundRectByEdges(const Rectf& r);
// Rounds x, y, width and height each, as DrawWithTextSelection does: x 0.4 width 10.4 becomes x 0 width 10.
Rectf RoundRectFields(const Rectf& r);
// The selection rectangles from pen position p0 to p1 (p0 first in the text) with line height L in the content
// rectangle: one on a single line, up to three over several.
std::vector<Rectf> MakeSelectionRects(const Vector2f& p0, const Vector2f& p1, float lineHeight, const Rectf& content);
// The composition underline pieces from p0 to p1: one per line. Nothing for a line height that is not positive,
// which would never advance to p1's line.
std::vector<Rectf> MakeCompositionUnderlineRects(const Vector2f& p0, const Vector2f& p1, float lineHeight,
                                                 const Rectf& content);

namespace GUI
{
bool GetEnabled();
void SetEnabled(bool enabled);
// Tints: the GUI's, the backgrounds' and the contents'.
void SetColors(const ColorRGBA& gui, const ColorRGBA& background, const ColorRGBA& content);
const ColorRGBA& GetColor();
const ColorRGBA& GetBackgroundColor();
const ColorRGBA& GetContentColor();
// The GUI materials, made once from their built-in shaders (null when the shader is missing); each first request
// also sets the clip texture up.
Material* GetBlitMaterial();
Material* GetBlendMaterial();
Material* GetTextClipMaterial();
} // namespace GUI
