/*
 * Draws the game skin's images from a table of colours and sizes, and assembles the GUISkin object
 * that uses them. Each table row becomes a small texture through GameSkinTexel, and SkinStyles
 * describes the widgets by naming those images. The field builders then turn the names into
 * references by searching the resource list, so textures must be in the list before the skin's
 * fields are made, and the font before both. The skin's values live in a separate field tree that
 * the list entry only points to, which is why LastSkinFields keeps it alive.
 */
#include "Tools/DataForge/ForgeBuiltinGUISkin.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Graphics/TextureSettings.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Tools/DataForge/ForgeBuiltinFont.h"
#include "Tools/DataForge/ForgeScriptFields.h"
#include "Tools/DataForge/ForgeScripts.h"

#include <cstring>
#include <memory>
#include <vector>

namespace
{
// Opaque, so an image is translucent only where its row spells out an alpha, as the box does.
constexpr ColorRGBA32 Grey(UInt8 v)
{
    return ColorRGBA32(v, v, v, 255);
}
// Returned for texels outside an image's drawn part, and used as a filler title colour in rows
// without title rows, where it is never reached.
constexpr ColorRGBA32 kClear(0, 0, 0, 0);
constexpr ColorRGBA32 kTitle(40, 60, 110, 255);

// Buttons and toggles: lighter when hovered, darker when pressed, blue when on.
constexpr ColorRGBA32 kButton = Grey(90), kButtonHover = Grey(110), kButtonActive = Grey(60);
// The "on" set follows the same pattern as the grey one: hover is lighter than the base, active is
// darker.
constexpr ColorRGBA32 kOn(60, 90, 150, 255), kOnHover(80, 110, 170, 255), kOnActive(45, 70, 120, 255);

// name, width, height, fill, light, dark, bevel, title rows, title colour, clear right, clear bottom, mark
const GameSkinImage kImages[] = {
    {"GameSkin/box.png", 16, 16, ColorRGBA32(30, 30, 30, 200), Grey(80), Grey(10), 1, 0, kClear, 0, 0, false},
    {"GameSkin/button active.png", 16, 16, kButtonActive, Grey(40), Grey(120), 2, 0, kClear, 0, 0, false},
    {"GameSkin/button hover.png", 16, 16, kButtonHover, Grey(170), Grey(50), 2, 0, kClear, 0, 0, false},
    {"GameSkin/button on hover.png", 16, 16, kOnHover, Grey(190), Grey(40), 2, 0, kClear, 0, 0, false},
    {"GameSkin/button on.png", 16, 16, kOn, Grey(170), Grey(30), 2, 0, kClear, 0, 0, false},
    {"GameSkin/button.png", 16, 16, kButton, Grey(150), Grey(40), 2, 0, kClear, 0, 0, false},
    {"GameSkin/horizontal scrollbar thumb.png", 16, 15, Grey(120), Grey(170), Grey(60), 2, 0, kClear, 0, 0, false},
    {"GameSkin/horizontal scrollbar.png", 16, 15, Grey(45), Grey(25), Grey(80), 1, 0, kClear, 0, 0, false},
    {"GameSkin/horizontalslider.png", 16, 12, Grey(45), Grey(25), Grey(80), 1, 0, kClear, 0, 0, false},
    {"GameSkin/slider thumb active.png", 10, 12, Grey(90), Grey(60), Grey(140), 2, 0, kClear, 0, 0, false},
    {"GameSkin/slider thumb.png", 10, 12, Grey(140), Grey(190), Grey(70), 2, 0, kClear, 0, 0, false},
    {"GameSkin/slidert humb hover.png", 10, 12, Grey(165), Grey(210), Grey(80), 2, 0, kClear, 0, 0, false},
    {"GameSkin/toggle active.png", 16, 16, kButtonActive, Grey(40), Grey(120), 2, 0, kClear, 2, 2, false},
    {"GameSkin/toggle hover.png", 16, 16, kButtonHover, Grey(170), Grey(50), 2, 0, kClear, 2, 2, false},
    {"GameSkin/toggle on hover.png", 16, 16, kOnHover, Grey(190), Grey(40), 2, 0, kClear, 2, 2, true},
    {"GameSkin/toggle on.png", 16, 16, kOn, Grey(170), Grey(30), 2, 0, kClear, 2, 2, true},
    {"GameSkin/toggle on active.png", 16, 16, kOnActive, Grey(40), Grey(120), 2, 0, kClear, 2, 2, true},
    {"GameSkin/toggle.png", 16, 16, kButton, Grey(150), Grey(40), 2, 0, kClear, 2, 2, false},
    {"GameSkin/vertical scrollbar thumb.png", 15, 16, Grey(120), Grey(170), Grey(60), 2, 0, kClear, 0, 0, false},
    {"GameSkin/vertical scrollbar.png", 15, 16, Grey(45), Grey(25), Grey(80), 1, 0, kClear, 0, 0, false},
    {"GameSkin/verticalslider.png", 12, 16, Grey(45), Grey(25), Grey(80), 1, 0, kClear, 0, 0, false},
    {"GameSkin/window on.png", 32, 32, Grey(55), Grey(150), Grey(20), 2, 18, ColorRGBA32(60, 90, 160, 255), 0, 0,
     false},
    {"GameSkin/window.png", 32, 32, Grey(50), Grey(120), Grey(20), 2, 18, kTitle, 0, 0, false},
    {"GameSkin/textfield.png", 16, 16, Grey(20), Grey(10), Grey(90), 1, 0, kClear, 0, 0, false},
    {"GameSkin/textfield on.png", 16, 16, Grey(30), Grey(10), ColorRGBA32(90, 120, 190, 255), 1, 0, kClear, 0, 0,
     false},
    {"GameSkin/textfield hover.png", 16, 16, Grey(28), Grey(10), Grey(120), 1, 0, kClear, 0, 0, false},
};

// A GUI state: its image (null: none) and text colour.
struct State
{
    // Matched by exact text against the resource names in kImages; a name that is not found ends
    // up as a null background.
    const char* image = nullptr;
    ColorRGBA text = ColorRGBA(0.9f, 0.9f, 0.9f, 1.0f);
};

// One widget's look before it becomes script fields. The defaults are the values most widgets
// share, so SkinStyles writes only the differences. Indices 0 to 3 of states are the off states
// and 4 to 7 the matching on states, so adding 4 goes from one to the other.
struct Style
{
    explicit Style(const char* styleName) : name(styleName) {}

    // Not owned; the styles here use string literals, which outlive any copy.
    const char* name;
    // normal, hover, active, focused, on normal, on hover, on active, on focused
    State states[8];
    // Set and Offset rely on this order of sides; changing it means changing both.
    int border[4] = {0, 0, 0, 0}; // left, right, top, bottom
    int padding[4] = {0, 0, 0, 0};
    int margin[4] = {0, 0, 0, 0};
    int alignment = 0; // TextAnchor
    bool wordWrap = false;
    int clipping = 0; // TextClipping
    Vector2f contentOffset = Vector2f(0, 0);
    float fixedWidth = 0, fixedHeight = 0;
    bool stretchWidth = true;
};

// Taking the array by reference fixes its length at four, so another size does not compile.
void Set(int (&sides)[4], int left, int right, int top, int bottom)
{
    sides[0] = left;
    sides[1] = right;
    sides[2] = top;
    sides[3] = bottom;
}

// Turns the four sides into a RectOffset's fields, in the order left, right, top, bottom.
ScriptFieldForge Offset(const int sides[4])
{
    ScriptFieldForge offset;
    offset.Int("m_Left", sides[0]).Int("m_Right", sides[1]).Int("m_Top", sides[2]).Int("m_Bottom", sides[3]);
    return offset;
}

// Linear search by class and name. Null comes back both for a state without an image and for a
// name missing from the list, so a misspelt name shows up as a missing background and not as an
// error.
Object* ImageObject(const dynamic_array<BuiltinResourceObject>& images, const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (const BuiltinResourceObject& image : images)
        if (std::strcmp(image.className, "Texture2D") == 0 && std::strcmp(image.name, name) == 0)
            return image.object;
    return nullptr;
}

// The fields in GUIStyle's declaration order.
ScriptFieldForge StyleFields(const Style& style, const dynamic_array<BuiltinResourceObject>& images)
{
    // Must stay in the order of Style::states, since the loop below pairs the two by index.
    static const char* const kStateNames[8] = {"m_Normal",   "m_Hover",   "m_Active",   "m_Focused",
                                               "m_OnNormal", "m_OnHover", "m_OnActive", "m_OnFocused"};
    const int none[4] = {0, 0, 0, 0};
    ScriptFieldForge fields;
    fields.String("m_Name", style.name);
    // All eight states are written, including those without an image, which get a null background
    // and their text colour.
    for (int i = 0; i < 8; ++i)
        fields.Nested(kStateNames[i], "GUIStyleState",
                      ScriptFieldForge()
                          .Reference("m_Background", "Texture2D", ImageObject(images, style.states[i].image))
                          .Color("m_TextColor", style.states[i].text));
    // The calls follow the declaration order, so a new field has to go in at its declared place.
    // Overflow, font, image position, clip offset, font size, font style and height stretching are
    // the same for every style here.
    fields.Nested("m_Border", "RectOffset", Offset(style.border))
        .Nested("m_Padding", "RectOffset", Offset(style.padding))
        .Nested("m_Margin", "RectOffset", Offset(style.margin))
        .Nested("m_Overflow", "RectOffset", Offset(none))
        .Reference("m_Font", "Font", nullptr)
        .Enum("m_ImagePosition", 0)
        .Enum("m_Alignment", style.alignment)
        .Bool("m_WordWrap", style.wordWrap)
        .Enum("m_TextClipping", style.clipping)
        .Vector2("m_ContentOffset", style.contentOffset)
        .Vector2("m_ClipOffset", Vector2f(0, 0))
        .Float("m_FixedWidth", style.fixedWidth)
        .Float("m_FixedHeight", style.fixedHeight)
        .Int("m_FontSize", 0)
        .Enum("m_FontStyle", 0)
        .Bool("m_StretchWidth", style.stretchWidth)
        .Bool("m_StretchHeight", false);
    return fields;
}

// The values count along rows of three, top row first: row * 3 + column, so middle centre is 1 * 3
// + 1 = 4.
constexpr int kUpperLeft = 0, kUpperCenter = 1, kMiddleLeft = 3, kMiddleCenter = 4;

// The skin's fields (name, style) in GUISkin's declaration order.
std::vector<std::pair<const char*, Style>> SkinStyles()
{
    std::vector<std::pair<const char*, Style>> styles;
    // Only the normal state has an image; the other seven keep a null background and the default
    // text colour.
    Style box("box");
    box.states[0].image = "GameSkin/box.png";
    Set(box.border, 6, 6, 6, 6);
    Set(box.padding, 4, 4, 4, 4);
    Set(box.margin, 4, 4, 4, 4);
    box.alignment = kUpperCenter;
    styles.push_back({"m_box", box});

    Style button("button");
    button.states[0].image = "GameSkin/button.png";
    button.states[1].image = "GameSkin/button hover.png";
    button.states[1].text = ColorRGBA(1, 1, 1, 1);
    button.states[2].image = "GameSkin/button active.png";
    button.states[4].image = "GameSkin/button on.png";
    button.states[5].image = "GameSkin/button on hover.png";
    // Pressing looks the same whether the button is on or off, because both states use one image.
    button.states[6].image = "GameSkin/button active.png";
    Set(button.border, 6, 6, 6, 6);
    Set(button.padding, 6, 6, 3, 3);
    Set(button.margin, 4, 4, 4, 4);
    button.alignment = kMiddleCenter;
    button.clipping = 1;
    styles.push_back({"m_button", button});

    Style toggle("toggle");
    // In the order of Style::states; the two nulls are focused and on focused.
    const char* toggleImages[8] = {
        "GameSkin/toggle.png",    "GameSkin/toggle hover.png",    "GameSkin/toggle active.png",    nullptr,
        "GameSkin/toggle on.png", "GameSkin/toggle on hover.png", "GameSkin/toggle on active.png", nullptr};
    for (int i = 0; i < 8; ++i)
        toggle.states[i].image = toggleImages[i];
    // The box keeps its size at the left; the label follows it.
    Set(toggle.border, 14, 0, 14, 0);
    // The images are 16 wide with 14 drawn, which the border of 14 covers. A left padding of 18
    // starts the label 4 pixels after the drawn box.
    Set(toggle.padding, 18, 2, 0, 0);
    Set(toggle.margin, 4, 4, 4, 4);
    toggle.alignment = kMiddleLeft;
    styles.push_back({"m_toggle", toggle});

    Style label("label");
    Set(label.padding, 3, 3, 3, 3);
    Set(label.margin, 4, 4, 4, 4);
    styles.push_back({"m_label", label});

    Style textField("textfield");
    textField.states[0].image = "GameSkin/textfield.png";
    textField.states[1].image = "GameSkin/textfield hover.png";
    // Focused and on normal share an image, which has a blue lower edge.
    textField.states[3].image = "GameSkin/textfield on.png";
    textField.states[4].image = "GameSkin/textfield on.png";
    Set(textField.border, 3, 3, 3, 3);
    Set(textField.padding, 4, 4, 3, 3);
    Set(textField.margin, 4, 4, 4, 4);
    textField.alignment = kUpperLeft;
    textField.clipping = 1;
    styles.push_back({"m_textField", textField});

    Style horizontalSlider("horizontalslider");
    horizontalSlider.states[0].image = "GameSkin/horizontalslider.png";
    // No top or bottom border is needed: the fixed height of 12 is the image's own height, so it
    // stretches only sideways.
    Set(horizontalSlider.border, 3, 3, 0, 0);
    Set(horizontalSlider.margin, 4, 4, 4, 4);
    horizontalSlider.fixedHeight = 12;
    styles.push_back({"m_horizontalSlider", horizontalSlider});
    Style horizontalThumb("horizontalsliderthumb");
    horizontalThumb.states[0].image = "GameSkin/slider thumb.png";
    // Must match the name in kImages letter for letter, or the hover state loses its image.
    // Changing the spelling means changing both places.
    horizontalThumb.states[1].image = "GameSkin/slidert humb hover.png";
    horizontalThumb.states[2].image = "GameSkin/slider thumb active.png";
    Set(horizontalThumb.border, 3, 3, 3, 3);
    // The size of the thumb images, 10 by 12, so they are drawn unscaled.
    horizontalThumb.fixedWidth = 10;
    horizontalThumb.fixedHeight = 12;
    styles.push_back({"m_horizontalSliderThumb", horizontalThumb});

    Style verticalSlider("verticalslider");
    verticalSlider.states[0].image = "GameSkin/verticalslider.png";
    Set(verticalSlider.border, 0, 0, 3, 3);
    Set(verticalSlider.margin, 4, 4, 4, 4);
    verticalSlider.fixedWidth = 12;
    // Stretching in width is on by default, which suits the horizontal bar but not this one with
    // its fixed width.
    verticalSlider.stretchWidth = false;
    styles.push_back({"m_verticalSlider", verticalSlider});
    // Copies images and borders, then swaps the two sizes. The 10 by 12 images are drawn at 12 by
    // 10: the 3-pixel borders keep their size and the centre goes from 4 by 6 to 6 by 4. The name
    // has to be replaced because the copy brings the horizontal one along.
    Style verticalThumb = horizontalThumb;
    verticalThumb.name = "verticalsliderthumb";
    verticalThumb.fixedWidth = 12;
    verticalThumb.fixedHeight = 10;
    styles.push_back({"m_verticalSliderThumb", verticalThumb});

    Style window("window");
    window.states[0].image = "GameSkin/window.png";
    window.states[4].image = "GameSkin/window on.png";
    // Copies 16 bytes, so the source must hold four ints in the order left, right, top, bottom.
    std::memcpy(window.border, kGameSkinWindowBorder, sizeof(window.border));
    std::memcpy(window.padding, kGameSkinWindowPadding, sizeof(window.padding));
    window.alignment = kUpperCenter;
    // The title sits in the strip above the padding.
    window.contentOffset = Vector2f(0, -19);
    styles.push_back({"m_window", window});

    Style horizontalScrollbar("horizontalscrollbar");
    horizontalScrollbar.states[0].image = "GameSkin/horizontal scrollbar.png";
    Set(horizontalScrollbar.border, 4, 4, 4, 4);
    // Equal to the height of the 16 by 15 images, so they are not scaled vertically; the vertical
    // scrollbar uses 15 as its width in the same way.
    horizontalScrollbar.fixedHeight = 15;
    styles.push_back({"m_horizontalScrollbar", horizontalScrollbar});
    Style horizontalScrollbarThumb("horizontalscrollbarthumb");
    horizontalScrollbarThumb.states[0].image = "GameSkin/horizontal scrollbar thumb.png";
    Set(horizontalScrollbarThumb.border, 4, 4, 4, 4);
    horizontalScrollbarThumb.fixedHeight = 15;
    styles.push_back({"m_horizontalScrollbarThumb", horizontalScrollbarThumb});
    Style verticalScrollbar("verticalscrollbar");
    verticalScrollbar.states[0].image = "GameSkin/vertical scrollbar.png";
    Set(verticalScrollbar.border, 4, 4, 4, 4);
    verticalScrollbar.fixedWidth = 15;
    verticalScrollbar.stretchWidth = false;
    styles.push_back({"m_verticalScrollbar", verticalScrollbar});
    Style verticalScrollbarThumb("verticalscrollbarthumb");
    verticalScrollbarThumb.states[0].image = "GameSkin/vertical scrollbar thumb.png";
    Set(verticalScrollbarThumb.border, 4, 4, 4, 4);
    verticalScrollbarThumb.fixedWidth = 15;
    verticalScrollbarThumb.stretchWidth = false;
    styles.push_back({"m_verticalScrollbarThumb", verticalScrollbarThumb});
    // Defaults throughout: no images, borders or padding. The entry is still needed so that the
    // field is written.
    Style scrollView("scrollview");
    styles.push_back({"m_ScrollView", scrollView});
    return styles;
}

// The fields of the last skin added, alive until the next (the write that follows uses them).
std::unique_ptr<ScriptFieldForge>& LastSkinFields()
{
    // Holds one tree at a time. Adding a skin again frees the previous tree, so a resource list
    // from an earlier call must not be written after that.
    static std::unique_ptr<ScriptFieldForge> fields;
    return fields;
}
} // namespace

// Gives out the static table itself, which the caller must not free; count is the number of rows.
const GameSkinImage* GetGameSkinImages(std::size_t& count)
{
    count = sizeof(kImages) / sizeof(kImages[0]);
    return kImages;
}

// Needs the full resource name with folder and extension, such as "GameSkin/box.png", in the same
// case. Null when nothing matches.
const GameSkinImage* FindGameSkinImage(const char* resourceName)
{
    for (const GameSkinImage& image : kImages)
        if (std::strcmp(image.resourceName, resourceName) == 0)
            return &image;
    return nullptr;
}

// The colour at (x, y), with y counted from the top. The first matching layer wins: clear, light
// edge, dark edge, title, mark, fill. Coordinates outside the image give the clear colour, so no
// range check is needed before calling.
ColorRGBA32 GameSkinTexel(const GameSkinImage& image, int x, int y)
{
    // The drawn part without its clear margin; edges and mark are placed relative to it. A toggle
    // of 16 with 2 clear is drawn as 14 by 14, with its dark edge at 12 and 13.
    const int width = image.width - image.clearRight;
    const int height = image.height - image.clearBottom;
    if (x < 0 || y < 0 || x >= width || y >= height)
        return kClear;
    // The light edge wins the top-right and bottom-left corners' outer texels.
    if (y < image.bevel || x < image.bevel)
        return image.light;
    if (y >= height - image.bevel || x >= width - image.bevel)
        return image.dark;
    // Counts from below the top bevel: the windows, with bevel 2 and 18 title rows, have the title
    // at y 2 to 19. With no title rows this never holds, as the light edge has already taken those
    // rows.
    if (y < image.bevel + image.titleRows)
        return image.title;
    // A centred square inset by a quarter on each side. For a drawn size of 14 the inset is 3, so
    // the mark covers 3 to 10 in both directions.
    if (image.mark && x >= width / 4 && x < width - width / 4 && y >= height / 4 && y < height - height / 4)
        return image.light;
    return image.fill;
}

// Looks up each style's images in the given list, so the textures must be in it already. A null
// font is written as a null reference.
ScriptFieldForge GameSkinFields(const dynamic_array<BuiltinResourceObject>& images, Object* font)
{
    ScriptFieldForge fields;
    fields.Reference("m_Font", "Font", font);
    for (const auto& [name, style] : SkinStyles())
        fields.Nested(name, "GUIStyle", StyleFields(style, images));
    return fields;
}

// Makes the textures, the script asset and the skin, in that order because the skin refers to the
// other two. On failure it returns false at once and leaves what was added so far in both lists.
bool AddBuiltinGUISkinResources(dynamic_array<BuiltinResourceObject>& objects, dynamic_array<Object*>& made)
{
    // Null when the font has not been added; the skin is then still made, with a null font
    // reference.
    Object* font = nullptr;
    for (const BuiltinResourceObject& object : objects)
        if (std::strcmp(object.className, "Font") == 0 && std::strcmp(object.name, "Arial.ttf") == 0)
            font = object.object;
    for (const GameSkinImage& image : kImages)
    {
        auto* texture = static_cast<Texture2D*>(
            Object::CreateObjectOfClass(kClassIDTexture2D, 0, kMemBaseObject, kCreateObjectDefault));
        if (texture == nullptr)
            return false;
        texture->Reset();
        // Recorded before the steps below can fail, so that the caller has the texture in made
        // even when this returns false.
        made.push_back(texture);
        const EngineString name(image.resourceName);
        // Takes the part between the first slash and the last dot: "GameSkin/button hover.png" has
        // them at 8 and 21, so 12 characters from 9 give "button hover".
        texture->SetName(name.substr(name.find('/') + 1, name.rfind('.') - name.find('/') - 1).c_str());
        if (!texture->InitTexture(image.width, image.height, kTexFormatRGBA32, 0, 1))
            return false;
        // Stored bottom row first.
        std::vector<ColorRGBA32> texels(std::size_t(image.width) * image.height);
        // GameSkinTexel counts from the top, so rows are flipped: in an image 16 high, row 0 takes
        // y 15 and row 15 takes y 0.
        for (int row = 0; row < image.height; ++row)
            for (int x = 0; x < image.width; ++x)
                texels[std::size_t(row) * image.width + x] = GameSkinTexel(image, x, image.height - 1 - row);
        texture->SetPixels32(0, texels.data(), int(texels.size()));
        // Nine-slice edges must not bleed into each other, nor wrap round.
        texture->GetSettings().m_WrapMode = kTexWrapClamp;
        texture->GetSettings().m_FilterMode = kTexFilterNearest;
        objects.push_back({"Texture2D", image.resourceName, texture});
    }

    // The script joins the list as well, so that the skin's reference to it has a target among the
    // written objects.
    MonoScript* script = ForgeScriptAsset("GUISkin", "TavixEngine", "TavixEngine.dll");
    made.push_back(script);
    objects.push_back({"MonoScript", "GUISkin", script});
    auto* skin = static_cast<MonoBehaviour*>(
        Object::CreateObjectOfClass(MonoBehaviour::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    skin->Reset();
    skin->SetScriptReference(PPtr<MonoScript>(script));
    skin->SetName("GameSkin");
    made.push_back(skin);
    // Made after the loop because the image lookup needs the textures in objects. It must also
    // come before the entry below, which keeps a raw pointer to this tree.
    LastSkinFields() = std::make_unique<ScriptFieldForge>(GameSkinFields(objects, font));
    objects.push_back({"MonoBehaviour", "GameSkin/GameSkin.guiskin", skin, LastSkinFields().get()});
    return true;
}

bool AddBuiltinGUIResources(dynamic_array<BuiltinResourceObject>& objects, dynamic_array<Object*>& made)
{
    // The font goes first because the skin searches the list for it. If the font fails, the skin
    // is not attempted.
    return AddBuiltinFontResources(objects, made) && AddBuiltinGUISkinResources(objects, made);
}
