/*
 * Measures and draws a GUI control from its style: background, text, image, cursor, selection and
 * composition underline. The drawing entry points round the rectangle, choose a state, then paint
 * the background before the content. Drawing, measuring and cursor lookup take their laid-out text
 * from TextMeshGenerator2, mostly through GetGenerator, so they agree only when given the same
 * rectangle, text and image. The enabled flag, the three colours and the default font are shared
 * by all styles and are read at the moment of drawing. Clipping borrows the text clip rectangle of
 * GUIClip and puts it back afterwards.
 */
#include "Runtime/GUI/GUIStyle.h"

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/RenderLayers/GUITexture.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/GUI/GUIClip.h"
#include "Runtime/GUI/TextMeshGenerator2.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Persistence/DefaultResources.h"
#include "Runtime/Shaders/BuiltinShaders.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cmath>

namespace
{
// Hide flags of the objects the GUI makes for itself.
constexpr SInt32 kGeneratedObjectHideFlags = 13;
constexpr float kTabSize = 16.0f;
// The narrowest a word-wrapping style claims to need.
constexpr float kMinWrapWidth = 32.0f;

// When off, backgrounds, text and images are drawn at half alpha, ChooseState keeps to the two
// normal states, and cursor, selection and underline are not drawn.
bool s_Enabled = true;
// Multiplies everything the styles draw. The background colour adds to it for backgrounds only,
// the content colour for text, images and the composition underline.
ColorRGBA s_Color(1.0f, 1.0f, 1.0f, 1.0f);
ColorRGBA s_BackgroundColor(1.0f, 1.0f, 1.0f, 1.0f);
ColorRGBA s_ContentColor(1.0f, 1.0f, 1.0f, 1.0f);
SInt32 s_DefaultFont = 0;

// Halves go up, below zero as well: 2.5 gives 3 and -2.5 gives -2.
float Round(float v)
{
    return std::floor(v + 0.5f);
}

// Alignment codes 0 to 8 as fractions of the free space.
Vector2f AlignmentFactors(int alignment)
{
    if (alignment < 0 || alignment > 8)
        return Vector2f(0.0f, 0.0f);
    // The remainder is the column and the quotient the row: 5 gives (1, 0.5), the right edge at
    // half height. Codes outside the range act like 0.
    return Vector2f(float(alignment % 3) * 0.5f, float(alignment / 3) * 0.5f);
}

ColorRGBA HalveWhenDisabled(ColorRGBA color)
{
    if (!s_Enabled)
        color.a *= 0.5f;
    return color;
}

Vector2f ImageSize(Texture* image)
{
    return image != nullptr ? Vector2f(float(image->GetDataWidth()), float(image->GetDataHeight()))
                            : Vector2f(0.0f, 0.0f);
}

// The size of text and image together, laid out by the image position.
Vector2f CombineContentSize(int imagePosition, const Vector2f& text, const Vector2f& image)
{
    // Text of 100 x 16 with an image of 32 x 32 takes 132 x 32 side by side and 100 x 48 stacked.
    switch (imagePosition)
    {
    case kImageLeft:
        return Vector2f(image.x + text.x, std::max(text.y, image.y));
    case kImageAbove:
        return Vector2f(std::max(text.x, image.x), image.y + text.y);
    case kImageOnly:
        return image;
    default:
        return text;
    }
}

// Bars of the text cursor, selection and composition underline: the white texture in a colour.
void DrawBar(const Rectf& rect, const ColorRGBA& color)
{
    if (Texture2D* white = GetBuiltinWhiteTexture())
        DrawGUITextureSimple(rect, white, ColorRGBA32(color), GUI::GetBlendMaterial());
}

// Narrows the text clip rectangle to the content for as long as it lives, when the style clips.
class ScopedContentClip
{
public:
    ScopedContentClip(const GUIStyle& style, const Rectf& content) : m_Active(style.m_Clipping != 0)
    {
        if (!m_Active)
            return;
        // Must be a copy: GetGUIClipRect returns a reference to the very variable SetGUIClipRect
        // changes below.
        m_Saved = GetGUIClipRect();
        Rectf clip(content.x + style.m_ClipOffset.x + style.m_ContentOffset.x,
                   content.y + style.m_ClipOffset.y + style.m_ContentOffset.y, content.width, content.height);
        clip.Clip(m_Saved);
        SetGUIClipRect(clip);
    }
    // Runs on every way out of the scope, the early return in DrawTextSelection included.
    ~ScopedContentClip()
    {
        if (m_Active)
            SetGUIClipRect(m_Saved);
    }
    // A copy would restore the saved rectangle a second time, perhaps after someone else has set a
    // new one.
    ScopedContentClip(const ScopedContentClip&) = delete;
    ScopedContentClip& operator=(const ScopedContentClip&) = delete;

private:
    bool m_Active;
    Rectf m_Saved;
};

// The caller owns id and keeps it between calls. An ID that finds no material, because it is still
// 0 or the material was destroyed, leads to a new one. Without the shader the result is null and
// id is untouched, so the next call tries again.
Material* GetOrCreateMaterial(SInt32& id, const char* shaderName)
{
    if (Material* material = dynamic_cast<Material*>(Object::FindByInstanceID(id)))
        return material;
    Shader* shader = dynamic_cast<Shader*>(DefaultResources::Instance().GetResource(kClassIDShader, shaderName));
    if (shader == nullptr)
        return nullptr;
    Material* material = Material::CreateWithShader(shader, kGeneratedObjectHideFlags);
    id = material != nullptr ? material->GetInstanceID() : 0;
    // The clip texture is set up along with the GUI materials; when it already exists this call
    // only finds it.
    GUI::InitializeGUIClipTexture();
    return material;
}
} // namespace

// Left 4 and right 6 around x 10, width 100 give x 6, width 110.
Rectf EdgeInsets::Add(const Rectf& r) const
{
    const float x0 = r.x - float(left), y0 = r.y - float(top);
    return Rectf(x0, y0, r.GetXMax() + float(right) - x0, r.GetYMax() + float(bottom) - y0);
}

// Nothing is clamped: insets of 5 and 5 in a width of 8 leave -2.
Rectf EdgeInsets::Remove(const Rectf& r) const
{
    const float x0 = r.x + float(left), y0 = r.y + float(top);
    return Rectf(x0, y0, r.GetXMax() - float(right) - x0, r.GetYMax() - float(bottom) - y0);
}

// Rounds the edges and takes the size from them, so rectangles that share an edge still share it
// afterwards. x 10.4 with width 20.3 has edges 10.4 and 30.7, which become 10 and 31, a width of
// 21.
Rectf RoundRectByEdges(const Rectf& r)
{
    const float x0 = Round(r.x), y0 = Round(r.y);
    return Rectf(x0, y0, Round(r.x + r.width) - x0, Round(r.y + r.height) - y0);
}

// Rounds the size by itself, so it doesn't depend on the position: x 10.4 with width 20.3 becomes
// 10 and 20, where RoundRectByEdges gives 21.
Rectf RoundRectFields(const Rectf& r)
{
    return Rectf(Round(r.x), Round(r.y), Round(r.width), Round(r.height));
}

// p0 must be the earlier position. On one line there is a single bar, one pixel wider than the
// distance. Otherwise there is the rest of the first line, a block for the lines between, and the
// start of the last. With a line height of 16, p0.y 0 and p1.y 48, the block starts at 16 and is
// 32 high; for neighbouring lines its height is 0.
std::vector<Rectf> MakeSelectionRects(const Vector2f& p0, const Vector2f& p1, float lineHeight, const Rectf& content)
{
    std::vector<Rectf> rects;
    if (p0.y == p1.y)
    {
        rects.emplace_back(p0.x, p0.y, p1.x - p0.x + 1.0f, lineHeight);
        return rects;
    }
    rects.emplace_back(p0.x, p0.y, content.GetXMax() - p0.x, lineHeight);
    rects.emplace_back(content.x, p0.y + lineHeight, content.width, p1.y - p0.y - lineHeight);
    // A selection that ends at the start of a line has nothing to mark there.
    if (p1.x != content.x)
        rects.emplace_back(content.x, p1.y, p1.x - content.x + 1.0f, lineHeight);
    return rects;
}

std::vector<Rectf> MakeCompositionUnderlineRects(const Vector2f& p0, const Vector2f& p1, float lineHeight,
                                                 const Rectf& content)
{
    std::vector<Rectf> rects;
    // Each line advances by the line height rounded up; without a positive height the walk would never end.
    if (!(lineHeight > 0.0f))
        return rects;
    // A line height of 20 gives a thickness of 1, as 0.6 is below the minimum, placed 18 below the
    // top of the line. At 40 it is 1.2 thick and 36.8 down.
    const float thickness = std::max(0.03f * lineHeight, 1.0f);
    const float below = 0.95f * lineHeight - thickness;
    float x = p0.x, y = p0.y;
    // The small tolerance keeps a rounding error in y from adding one more full line. Lines after
    // the first start at the content's left edge, and the last piece ends at p1.
    while (y < p1.y - 0.01f)
    {
        rects.emplace_back(x, y + below, content.GetXMax() - x + 1.0f, thickness);
        y += std::ceil(lineHeight);
        x = content.x;
    }
    rects.emplace_back(x, y + below, p1.x - x + 1.0f, thickness);
    return rects;
}

Font* GUIStyle::StyleFont() const
{
    return m_Font != 0 ? static_cast<Font*>(PPtr<Font>(m_Font)) : nullptr;
}

// Tries the style's font, then the shared default, then the built-in one. The result can still be
// null after the error, which GetLineHeight and DrawTextMesh allow for.
Font* GUIStyle::GetCurrentFont() const
{
    if (Font* font = StyleFont())
        return font;
    if (Font* font = s_DefaultFont != 0 ? static_cast<Font*>(PPtr<Font>(s_DefaultFont)) : nullptr)
        return font;
    if (Font* font = GetBuiltinFont())
        return font;
    ErrorString("Couldn't load default font or font material!");
    return nullptr;
}

void GUIStyle::SetDefaultFont(Font* font)
{
    if (font == nullptr)
        font = GetBuiltinFont();
    // Stays 0 when there is no built-in font either, and GetCurrentFont then passes over it.
    s_DefaultFont = font != nullptr ? font->GetInstanceID() : 0;
}

SInt32 GUIStyle::GetDefaultFontID()
{
    return s_DefaultFont;
}

// Zero means not fixed; the position is kept either way.
Rectf GUIStyle::ApplyFixedSize(Rectf rect) const
{
    if (m_FixedWidth != 0.0f)
        rect.width = m_FixedWidth;
    if (m_FixedHeight != 0.0f)
        rect.height = m_FixedHeight;
    return rect;
}

bool GUIStyle::HasBackground(int state) const
{
    const SInt32 id = m_States[state].background;
    return id != 0 && PPtr<Texture2D>(id).Get() != nullptr;
}

int GUIStyle::ChooseState(bool hover, bool active, bool on, bool focus) const
{
    // The on states must follow kGUIStateOnNormal in the same order as the others follow
    // kGUIStateNormal, because a state is found by adding its offset to base.
    const int base = on ? kGUIStateOnNormal : kGUIStateNormal;
    int candidate = base;
    if (hover)
        candidate = base + kGUIStateHover;
    // Focus replaces hover. A style with no focused background shows its hover state instead, even
    // with the mouse elsewhere.
    if (focus)
        candidate = HasBackground(base + kGUIStateFocused) ? base + kGUIStateFocused : base + kGUIStateHover;
    // Active wins over focus, but only while the mouse is over the control and the style has a
    // background for it.
    if (active && hover && HasBackground(base + kGUIStateActive))
        candidate = base + kGUIStateActive;
    // A candidate without a background is dropped, and its text colour with it. For example, on
    // and hover with a background for kGUIStateOnNormal alone gives kGUIStateOnNormal; with no
    // backgrounds at all it gives kGUIStateNormal.
    if (s_Enabled && HasBackground(candidate))
        return candidate;
    if (on && HasBackground(kGUIStateOnNormal))
        return kGUIStateOnNormal;
    return kGUIStateNormal;
}

void GUIStyle::Draw(const Rectf& rect, const UTF16String& text, Texture* image, bool hover, bool active, bool on,
                    bool focus)
{
    const Rectf r = RoundRectByEdges(ApplyFixedSize(rect));
    const int state = ChooseState(hover, active, on, focus);
    DrawBackground(r, state);
    DrawContent(r, text, image, state);
}

void GUIStyle::DrawBackground(const Rectf& rect, int state) const
{
    Texture2D* background =
        m_States[state].background != 0 ? PPtr<Texture2D>(m_States[state].background).Get() : nullptr;
    if (background == nullptr)
        return;
    const ColorRGBA color = HalveWhenDisabled(s_BackgroundColor * s_Color);
    // Overflow enlarges only the painted background; the content is laid out from the rectangle
    // without it.
    DrawGUITextureWithBorders(m_Overflow.Add(rect), background, m_Border.left, m_Border.right, m_Border.top,
                              m_Border.bottom, ColorRGBA32(color), GUI::GetBlendMaterial());
}

// The generator is handed out by reference from TextMeshGenerator2::Get, so callers must not
// delete it. Null comes back only for a word-wrapping style that shows the image alone.
TextMeshGenerator2* GUIStyle::GetGenerator(const Rectf& rect, const UTF16String& text, Texture* image) const
{
    Font* font = GetCurrentFont();
    if (!m_WordWrap)
        return &TextMeshGenerator2::Get(text, font, m_Alignment, 0.0f, kTabSize, m_FontSize, m_FontStyle);
    Rectf content = m_Padding.Remove(rect);
    if (m_ImagePosition == kImageOnly)
        return nullptr;
    if (m_ImagePosition == kImageLeft && image != nullptr)
    {
        const Vector2f size = ImageSize(image);
        // Takes the image's room off the wrap width. A 64 x 64 image in a content area of 200 x 32
        // scales by min(3.125, 0.5) = 0.5, takes 32 and leaves the text 168.
        const float scale = std::clamp(std::min(content.width / size.x, content.height / size.y), 0.0f, 1.0f);
        content.width -= Round(scale * size.x);
    }
    // A size or style override belongs to the style's own font only.
    const bool own = StyleFont() != nullptr;
    return &TextMeshGenerator2::Get(text, font, m_Alignment, content.width, kTabSize, own ? m_FontSize : 0,
                                    own ? m_FontStyle : 0);
}

void GUIStyle::DrawContent(const Rectf& rect, const UTF16String& text, Texture* image, int state) const
{
    const Rectf content = m_Padding.Remove(rect);
    TextMeshGenerator2* generator = nullptr;
    Vector2f textSize(0.0f, 0.0f);
    // Without text the generator stays null and textSize zero, which the layout and the drawing
    // below both allow for.
    if (m_ImagePosition != kImageOnly && text.length > 0)
    {
        generator = GetGenerator(rect, text, image);
        if (generator != nullptr)
            textSize = Vector2f(generator->GetExtent().width, generator->GetExtent().height);
    }
    Vector2f imageSize = m_ImagePosition != kTextOnly ? ImageSize(image) : Vector2f(0.0f, 0.0f);

    // The image shrinks (never grows) to leave the text its room; each side rounds on its own.
    float scale = 1.0f;
    // The width tests keep an empty or missing image from dividing by zero. Text wider than the
    // content makes the first quotient negative, the clamp turns that into 0, and the image
    // disappears.
    switch (m_ImagePosition)
    {
    case kImageLeft:
        if (imageSize.x > 0.0f)
            scale = std::clamp(std::min((content.width - textSize.x) / imageSize.x, content.height / imageSize.y), 0.0f,
                               1.0f);
        break;
    case kImageAbove:
        if (imageSize.x > 0.0f)
            scale = std::clamp(std::min(content.width / imageSize.x, (content.height - textSize.y) / imageSize.y), 0.0f,
                               1.0f);
        break;
    case kImageOnly:
        if (imageSize.x > 0.0f)
            scale = std::min({content.width / imageSize.x, content.height / imageSize.y, 1.0f});
        break;
    default:
        break;
    }
    imageSize = Vector2f(Round(scale * imageSize.x), Round(scale * imageSize.y));
    const Vector2f total = CombineContentSize(m_ImagePosition, textSize, imageSize);

    const Vector2f align = AlignmentFactors(m_Alignment);
    // Alignment shares out the free space: content 200 wide, total 120 and alignment 4 start 40
    // in. When the content is too big the space is negative, so 120 in 100 starts at -10 and
    // sticks out equally on both sides.
    const float x = Round((content.width - total.x) * align.x + content.x + m_ContentOffset.x);
    const float y = Round((content.height - total.y) * align.y + content.y + m_ContentOffset.y);
    const ColorRGBA tint = s_ContentColor * s_Color;
    // The state's colour tints the text alone; the image gets just the shared colours.
    const ColorRGBA textColor = HalveWhenDisabled(tint * m_States[state].textColor);
    const ColorRGBA imageColor = HalveWhenDisabled(tint);

    Rectf textRect, imageRect;
    switch (m_ImagePosition)
    {
    case kImageLeft:
        if (imageSize.x > 0.0f)
            imageRect = Rectf(x, y + (total.y - imageSize.y) * 0.5f, imageSize.x, imageSize.y);
        // One pixel keeps the text off the image; with no image the text starts at x itself.
        textRect = Rectf(imageSize.x > 0.0f ? x + imageSize.x + 1.0f : x, y + (total.y - textSize.y) * 0.5f, textSize.x,
                         textSize.y);
        break;
    case kImageAbove:
        // The narrower of the two is centred over the wider: an image of 40 in a total of 100
        // starts 30 in.
        imageRect = Rectf(Round((total.x - imageSize.x) * 0.5f + x), y, imageSize.x, imageSize.y);
        textRect = Rectf(Round((total.x - textSize.x) * 0.5f + x), y + imageSize.y, textSize.x, textSize.y);
        break;
    case kImageOnly:
        imageRect = Rectf(Round((total.x - imageSize.x) * 0.5f + x), y, imageSize.x, imageSize.y);
        break;
    default:
        textRect = Rectf(x, y, textSize.x, textSize.y);
        break;
    }

    // The clip rectangle is touched only when something sticks out of the content area, so content
    // that fits stays under the clip already set.
    const bool clip = m_Clipping != 0 && (total.x > content.width || total.y > content.height);
    // A copy, since SetGUIClipRect overwrites what GetGUIClipRect refers to.
    const Rectf savedClip = GetGUIClipRect();
    if (clip)
        SetGUIClipRect(Rectf(content.x + m_ContentOffset.x + m_ClipOffset.x,
                             content.y + m_ContentOffset.y + m_ClipOffset.y, content.width, content.height));
    if (textRect.width != 0.0f && generator != nullptr)
        DrawTextMesh(textRect, *generator, textColor);
    if (imageRect.width != 0.0f && image != nullptr)
        DrawGUITextureWithBorders(imageRect, image, 0, 0, 0, 0, ColorRGBA32(imageColor), GUI::GetBlendMaterial());
    if (clip)
        SetGUIClipRect(savedClip);
}

// The text material is shared by all styles, so colour and texture are set anew for each draw. A
// font without a texture of its own lends the one in its material.
void GUIStyle::DrawTextMesh(const Rectf& textRect, TextMeshGenerator2& generator, const ColorRGBA& color) const
{
    Material* material = GUI::GetTextClipMaterial();
    Font* font = generator.GetFont();
    if (material == nullptr || font == nullptr || !HasGfxDevice())
        return;
    material->SetColor(FastPropertyName("_Color"), color);
    Texture* texture = font->GetTexture();
    if (texture == nullptr)
        if (Material* fontMaterial = font->GetMaterial())
            texture = fontMaterial->GetTexture(FastPropertyName("_MainTex"));
    material->SetTexture(FastPropertyName("_MainTex"), texture);

    GfxDevice& device = CurrentGfxDevice();
    DeviceMatrixState saved;
    // The view matrix loaded below is meant for this mesh only; Restore at the end gives later GUI
    // drawing its matrices back.
    saved.Save(device);
    const Vector2f offset = generator.GetTextOffset(textRect);
    // Brings the mesh back to GUI units: with a grid texel scale of 2, a vertex at 40 comes to 20.
    // The scale is applied to the vertex before the translation, so offset itself isn't scaled.
    const float s = 1.0f / font->GetGridTexelScale();
    Matrix4x4f view;
    view.MakeTranslation(Vector3f(offset.x, offset.y, 0.0f));
    view.ScaleColumns(Vector3f(s, s, 1.0f));
    device.LoadViewMatrix(view.GetPtr());
    const int passes = material->GetPassCount();
    for (int pass = 0; pass < passes; ++pass)
        if (const VertexChannelBindings* channels = material->SetPass(pass, 0, false))
            generator.Render(*channels);
    saved.Restore(device);
}

Vector2f GUIStyle::CalcSize(const UTF16String& text, Texture* image) const
{
    // With both sides fixed the content can't matter, so nothing is measured.
    if (m_FixedWidth != 0.0f && m_FixedHeight != 0.0f)
        return Vector2f(m_FixedWidth, m_FixedHeight);
    Vector2f textSize(0.0f, 0.0f);
    if (text.length > 0 && m_ImagePosition != kImageOnly)
        if (TextMeshGenerator2* generator = GetGenerator(Rectf(), text, image))
            textSize = Vector2f(generator->GetExtent().width, generator->GetExtent().height);
    const Vector2f imageSize = m_ImagePosition != kTextOnly ? ImageSize(image) : Vector2f(0.0f, 0.0f);
    Vector2f size = CombineContentSize(m_ImagePosition, textSize, imageSize);
    // An empty control is still one line high.
    if (text.length == 0 && image == nullptr && m_ImagePosition != kImageOnly)
        size.y = GetLineHeight();
    // Padding is added before the fixed sizes are put in, so a fixed size is the whole control and
    // not its content. Text 50 wide with 4 on each side asks for 58, or for exactly 100 if that is
    // the fixed width.
    size.x += float(m_Padding.left + m_Padding.right);
    size.y += float(m_Padding.top + m_Padding.bottom);
    if (m_FixedWidth != 0.0f)
        size.x = m_FixedWidth;
    if (m_FixedHeight != 0.0f)
        size.y = m_FixedHeight;
    return size;
}

float GUIStyle::CalcHeight(const UTF16String& text, Texture* image, float width) const
{
    if (m_FixedHeight != 0.0f)
        return m_FixedHeight;
    float textHeight = 0.0f;
    // The width matters only to a wrapping style. The height of 1000 is just a generous bound,
    // used where GetGenerator scales an image beside the text.
    if (TextMeshGenerator2* generator = GetGenerator(Rectf(0.0f, 0.0f, width, 1000.0f), text, image))
        textHeight = generator->GetExtent().height;
    const float height = CombineContentSize(m_ImagePosition, Vector2f(0.0f, textHeight), ImageSize(image)).y;
    return height + float(m_Padding.top + m_Padding.bottom);
}

void GUIStyle::CalcMinMaxWidth(const UTF16String& text, Texture* image, float& minWidth, float& maxWidth) const
{
    if (m_FixedWidth != 0.0f)
    {
        minWidth = maxWidth = m_FixedWidth;
        return;
    }
    const bool own = StyleFont() != nullptr;
    // Measures on one line by passing 0 as wrap width, where GetGenerator would wrap to a
    // rectangle that isn't known yet.
    const float w = TextMeshGenerator2::Get(text, GetCurrentFont(), m_Alignment, 0.0f, kTabSize, own ? m_FontSize : 0,
                                            own ? m_FontStyle : 0)
                        .GetExtent()
                        .width;
    maxWidth = w;
    // Wrapping text 150 wide gives 32 to 150. An image of 20 on its left makes that 52 to 170, and
    // padding of 4 on each side 60 to 178. Text narrower than 32 keeps its own width as the
    // minimum.
    minWidth = m_WordWrap ? std::min(w, kMinWrapWidth) : w;
    if (image != nullptr)
    {
        const float iw = float(image->GetDataWidth());
        switch (m_ImagePosition)
        {
        case kImageLeft:
            minWidth += iw;
            maxWidth += iw;
            break;
        case kImageAbove:
            minWidth = std::max(minWidth, iw);
            maxWidth = std::max(maxWidth, iw);
            break;
        case kImageOnly:
            // The image replaces the text's widths instead of adding to them.
            minWidth = maxWidth = iw;
            break;
        default:
            break;
        }
    }
    minWidth += float(m_Padding.left + m_Padding.right);
    maxWidth += float(m_Padding.left + m_Padding.right);
}

float GUIStyle::GetLineHeight() const
{
    Font* font = GetCurrentFont();
    // Without a font the height is 0, for which MakeCompositionUnderlineRects returns no pieces.
    return font != nullptr ? font->GetLineSpacing(m_FontSize) : 0.0f;
}

Vector2f GUIStyle::GetCursorPixelPosition(const Rectf& rect, const UTF16String& text, Texture* image, int index) const
{
    TextMeshGenerator2* generator = GetGenerator(rect, text, image);
    if (generator == nullptr)
        return Vector2f(0.0f, 0.0f);
    // The result includes m_ClipOffset. The methods that draw bars subtract it again, so a new
    // caller has to decide which of the two positions it needs.
    return generator->GetCursorPosition(m_Padding.Remove(rect), index) + m_ContentOffset + m_ClipOffset;
}

int GUIStyle::GetCursorStringIndex(const Rectf& rect, const UTF16String& text, Texture* image,
                                   const Vector2f& point) const
{
    TextMeshGenerator2* generator = GetGenerator(rect, text, image);
    if (generator == nullptr)
        return 0;
    // Takes off the same offsets GetCursorPixelPosition adds, so that a point on screen and a text
    // index match.
    return generator->GetCursorIndex(m_Padding.Remove(rect), point - m_ContentOffset - m_ClipOffset);
}

void GUIStyle::DrawCursor(const Rectf& rect, const UTF16String& text, Texture* image, int index,
                          const ColorRGBA& color) const
{
    if (!s_Enabled)
        return;
    const Vector2f p = GetCursorPixelPosition(rect, text, image, index) - m_ClipOffset;
    DrawBar(Rectf(p.x, p.y, 1.0f, GetLineHeight()), color * s_Color);
}

void GUIStyle::DrawWithTextSelection(const Rectf& rect, const UTF16String& text, Texture* image, bool hover,
                                     bool active, bool on, bool focus, bool composition, int first, int last,
                                     const ColorRGBA& cursor, const ColorRGBA& selection)
{
    const Rectf r = RoundRectFields(ApplyFixedSize(rect));
    const int state = ChooseState(hover, active, on, focus);
    DrawBackground(r, state);
    // Bars go between background and content, so the text is painted over the selection. Without
    // focus the call draws just background and content, as Draw does.
    if (focus)
    {
        if (composition)
        {
            DrawCompositionUnderline(r, text, image, first, last, m_States[state].textColor);
            // Collapses the range, so a running composition shows its underline and a cursor at
            // its end instead of a selection.
            first = last;
        }
        DrawTextSelection(r, text, image, first, last, cursor, selection);
    }
    DrawContent(r, text, image, state);
}

void GUIStyle::DrawTextSelection(const Rectf& rect, const UTF16String& text, Texture* image, int first, int last,
                                 const ColorRGBA& cursor, const ColorRGBA& selection) const
{
    if (!s_Enabled)
        return;
    const Rectf content = m_Padding.Remove(rect);
    // Lives to the end of the method and so covers the cursor as well as the selection bars.
    ScopedContentClip clip(*this, content);
    const float lineHeight = GetLineHeight();
    if (first == last)
    {
        Vector2f p = GetCursorPixelPosition(rect, text, image, first) - m_ClipOffset;
        // A cursor behind the last character at the right edge would be cut off.
        if (first == text.length && p.x >= rect.GetXMax())
            p.x -= 1.0f;
        DrawBar(Rectf(p.x, p.y, 1.0f, lineHeight), cursor * s_Color);
        return;
    }
    // A selection may run backwards, with last before first; ordering the indices gives
    // MakeSelectionRects the earlier position first.
    const Vector2f p0 = GetCursorPixelPosition(rect, text, image, std::min(first, last)) - m_ClipOffset;
    const Vector2f p1 = GetCursorPixelPosition(rect, text, image, std::max(first, last)) - m_ClipOffset;
    for (const Rectf& bar : MakeSelectionRects(p0, p1, lineHeight, content))
        DrawBar(bar, selection * s_Color);
}

void GUIStyle::DrawCompositionUnderline(const Rectf& rect, const UTF16String& text, Texture* image, int first, int last,
                                        const ColorRGBA& color) const
{
    if (!s_Enabled)
        return;
    const Rectf content = m_Padding.Remove(rect);
    ScopedContentClip clip(*this, content);
    const Vector2f p0 = GetCursorPixelPosition(rect, text, image, std::min(first, last)) - m_ClipOffset;
    const Vector2f p1 = GetCursorPixelPosition(rect, text, image, std::max(first, last)) - m_ClipOffset;
    // The tint matches the one DrawContent gives the text, so the underline keeps the text's
    // colour.
    for (const Rectf& piece : MakeCompositionUnderlineRects(p0, p1, GetLineHeight(), content))
        DrawBar(piece, color * s_Color * s_ContentColor);
}

bool GUI::GetEnabled()
{
    return s_Enabled;
}

void GUI::SetEnabled(bool enabled)
{
    s_Enabled = enabled;
}

// Stays in force for every style drawn afterwards, until the next call.
void GUI::SetColors(const ColorRGBA& gui, const ColorRGBA& background, const ColorRGBA& content)
{
    s_Color = gui;
    s_BackgroundColor = background;
    s_ContentColor = content;
}

const ColorRGBA& GUI::GetColor()
{
    return s_Color;
}

const ColorRGBA& GUI::GetBackgroundColor()
{
    return s_BackgroundColor;
}

const ColorRGBA& GUI::GetContentColor()
{
    return s_ContentColor;
}

Material* GUI::GetBlitMaterial()
{
    // Each of these three functions keeps an ID of its own, so their materials are made and
    // replaced separately.
    static SInt32 id = 0;
    return GetOrCreateMaterial(id, kGUIBlitShaderResource);
}

Material* GUI::GetBlendMaterial()
{
    static SInt32 id = 0;
    return GetOrCreateMaterial(id, kGUIBlendShaderResource);
}

Material* GUI::GetTextClipMaterial()
{
    static SInt32 id = 0;
    return GetOrCreateMaterial(id, kGUITextShaderResource);
}
