// The GUI layer's registry, drawing order and hit tests, and the screen rectangles of GUI texts and textures, on the
// recording device.

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderLayers/GUILayer.h"
#include "Runtime/Camera/RenderLayers/GUIText.h"
#include "Runtime/Camera/RenderLayers/GUITexture.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Filters/Misc/Tests/FixedMetricFont.h"
#include "Runtime/GameCode/AddComponent.h"
#include "Runtime/GameCode/Component.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Testing/Gfx/RecordingGfxDevice.h"
#include "Testing/LogCapture.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/ScopedManager.h"
#include "Testing/Serialize/TransferRoundTrip.h"
#include "Testing/TestClassRegistry.h"
#include "Testing/TestGameObject.h"

#include <gtest/gtest.h>

namespace
{
// An element with a fixed rectangle that records its draws.
class ProbeElement : public GUIElement
{
    TAVIX_DECLARE_OBJECT_CLASS(ProbeElement, GUIElement, 1012)
public:
    ProbeElement(MemLabel label, SInt32 creationMode) : GUIElement(label, creationMode) {}
    // Each draw appends this element's instance ID, so the list holds the drawing order as well as
    // the count.
    void DrawElement(const Rectf&) override { Draws().push_back(GetInstanceID()); }
    // The camera rectangle is ignored, so the hit area is exactly the rectangle the test set.
    Rectf GetScreenRect(const Rectf&) override { return rect; }
    // One list shared by every probe. It keeps growing until it is cleared, so SetUp empties it
    // and a test that draws more than once clears it before each count.
    static std::vector<SInt32>& Draws()
    {
        static std::vector<SInt32> draws;
        return draws;
    }
    Rectf rect;

protected:
    ~ProbeElement() override = default;
};
TAVIX_IMPLEMENT_OBJECT_CLASS(ProbeElement, kConcreteClass)

class GUIElementTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The classes are registered before anything is made; the objects the tests create, the
        // probe included, belong to classes in this list.
        StartTestClassRegistry({&RegisterClass_GameObject, &RegisterClass_Transform, &RegisterClass_Camera,
                                &RegisterClass_RenderManager, &RegisterClass_Shader, &RegisterClass_Material,
                                &RegisterClass_Texture2D, &RegisterClass_Font, &RegisterClass_GUIElement,
                                &RegisterClass_GUILayer, &RegisterClass_GUIText, &RegisterClass_GUITexture,
                                &RegisterClass_ProbeElement});
        StartTestMessageHandling();
        SetGfxDevice(TAVIX_NEW(RecordingGfxDevice, kMemRenderer)());
        // The 640 x 480 window is the size that the tests' camera rectangles and edge points are
        // worked out from.
        m_Manager.Make(kRenderManagerSlot)->SetWindowRect(Rectf(0, 0, 640, 480));
        ProbeElement::Draws().clear();
        GUIElementRegistry::Clear();
    }
    void TearDown() override
    {
        // The built-in font is dropped before the fonts are destroyed below, so the global does
        // not keep pointing at a freed one.
        SetBuiltinFont(nullptr);
        // Components first: destroying a game object alone frees it but not what it holds.
        DestroyObjectsOfClassForTests(Component::kClassID);
        DestroyObjectsOfClassForTests(kClassIDGameObject);
        DestroyObjectsOfClassForTests(kClassIDFont);
        DestroyObjectsOfClassForTests(kClassIDMaterial);
        m_Manager.Reset();
        GUIElementRegistry::Clear();
        // The device goes last, after the objects and the manager that were made while it existed.
        DestroyGfxDevice();
    }

    // A component that cannot be added fails the test with the message from
    // AddComponentWithRequirements, but the expectation does not stop it: the null pointer is
    // still returned, and callers use it unchecked.
    template <class T> static T* Add(GameObject& gameObject)
    {
        EngineString message;
        auto* component = static_cast<T*>(AddComponentWithRequirements(gameObject, T::kClassID, nullptr, &message));
        EXPECT_NE(component, nullptr) << message;
        return component;
    }
    // The Transform and Camera are added before the GUILayer on the same object. The camera is
    // kept in m_Camera because the tests draw through it, while the layer is returned for hit
    // tests.
    GUILayer* NewCameraWithLayer()
    {
        GameObject* gameObject = NewTestGameObject("Camera", true);
        Add<Transform>(*gameObject);
        m_Camera = Add<Camera>(*gameObject);
        return Add<GUILayer>(*gameObject);
    }
    // The layer and position are set before the element component is added, so it finds both in
    // place from the start.
    template <class T> T* NewElement(const Vector3f& position, int layer = 0)
    {
        GameObject* gameObject = NewTestGameObject("Element", true);
        gameObject->SetLayer(layer);
        Add<Transform>(*gameObject)->SetLocalPosition(position);
        return Add<T>(*gameObject);
    }
    // Only z varies between probes, as it decides the drawing order; the hit area comes from the
    // rectangle and not from the Transform.
    ProbeElement* NewProbe(float z, const Rectf& rect, int layer = 0)
    {
        ProbeElement* probe = NewElement<ProbeElement>(Vector3f(0, 0, z), layer);
        probe->rect = rect;
        return probe;
    }
    // A glyph-list font with a material, standing in for the built-in one.
    Font* UseFixedFont()
    {
        Font* font = NewFixedMetricFont();
        font->SetMaterial(NewObject<Material>());
        SetBuiltinFont(font);
        return font;
    }

    ScopedManager<RenderManager> m_Manager;
    Camera* m_Camera = nullptr;
};

// Probes are created in the order z = 5, -1, 2, so a draw in creation order would fail the
// comparison with -1, 2, 5.
TEST_F(GUIElementTest, ElementsJoinAtTheNextDrawAndDrawLowestZFirst)
{
    GUILayer* layer = NewCameraWithLayer();
    ProbeElement* top = NewProbe(5, Rectf(0, 0, 100, 100));
    ProbeElement* bottom = NewProbe(-1, Rectf(0, 0, 100, 100));
    ProbeElement* middle = NewProbe(2, Rectf(0, 0, 100, 100));
    // Enabled and disabled within one frame: no trace.
    ProbeElement* passing = NewProbe(0, Rectf(0, 0, 100, 100));
    passing->SetEnabled(false);

    // Not yet drawn: the queue is applied only by a draw, so nothing is hit.
    EXPECT_EQ(layer->HitTest(Vector2f(50, 50)), nullptr);
    // This draw applies the queued additions; the same hit test that found nothing before it
    // succeeds after it.
    RenderCameraGUILayer(*m_Camera);
    EXPECT_EQ(ProbeElement::Draws(),
              (std::vector<SInt32>{bottom->GetInstanceID(), middle->GetInstanceID(), top->GetInstanceID()}));
    // Four probes were made but three are registered: the one disabled before the draw never got
    // in.
    EXPECT_EQ(GUIElementRegistry::Registered().size(), 3u);
    // All three rectangles cover the point, and the element drawn last, with the highest z of 5,
    // takes the hit.
    EXPECT_EQ(layer->HitTest(Vector2f(50, 50)), top);

    // A disabled layer draws nothing; an element outside the culling mask is left out.
    ProbeElement::Draws().clear();
    // The mask becomes 0xFFFFFFFE: every layer but 0, which hides the three earlier probes. The
    // new probe on layer 3 is then the only one drawn.
    m_Camera->SetCullingMask(~(1u << 0) & ~0u);
    NewProbe(9, Rectf(0, 0, 10, 10), 3);
    RenderCameraGUILayer(*m_Camera);
    EXPECT_EQ(ProbeElement::Draws().size(), 1u);
    layer->SetEnabled(false);
    ProbeElement::Draws().clear();
    RenderCameraGUILayer(*m_Camera);
    EXPECT_TRUE(ProbeElement::Draws().empty());
}

TEST_F(GUIElementTest, HitTestsAreHalfOpenSkipLayerTwoAndPreferLowerIDsOnTies)
{
    GUILayer* layer = NewCameraWithLayer();
    ProbeElement* first = NewProbe(1, Rectf(100, 100, 50, 50));
    ProbeElement* second = NewProbe(1, Rectf(100, 100, 50, 50));
    // This probe covers the whole window at the highest z, so it would win every point inside the
    // camera if hit tests did not skip layer 2. The expectation after the draw shows that it is
    // still drawn.
    ProbeElement* ignored = NewProbe(7, Rectf(0, 0, 640, 480), 2);
    RenderCameraGUILayer(*m_Camera);
    EXPECT_NE(std::find(ProbeElement::Draws().begin(), ProbeElement::Draws().end(), ignored->GetInstanceID()),
              ProbeElement::Draws().end());

    // Equal z: the lower instance ID wins.
    ProbeElement* lower = first->GetInstanceID() < second->GetInstanceID() ? first : second;
    struct Case
    {
        Vector2f point;
        GUIElement* expected;
    };
    // The shared rectangle starts at 100 and is 50 wide and high, so it holds 100 up to but not
    // including 150 on both axes.
    const Case cases[] = {
        {Vector2f(100, 100), lower},                                      // left and bottom edges are inside
        {Vector2f(149.9f, 149.9f), lower}, {Vector2f(150, 120), nullptr}, // right edge outside
        {Vector2f(120, 150), nullptr},                                    // top edge outside
        {Vector2f(-1, 120), nullptr},                                     // outside the camera
        {Vector2f(120, 480), nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(layer->HitTest(c.point), c.expected) << c.point.x << "," << c.point.y;
}

// The pixel offset of (0.4, 0.6) shows the rounding: 320.4 goes down to 320 and 240.6 up to 241,
// and the 16-pixel line below that starts at y = 225.
TEST_F(GUIElementTest, GUITextRectanglesInBothModes)
{
    UseFixedFont();
    GUIText* text = NewElement<GUIText>(Vector3f(0.5f, 0.5f, 0));
    const Rectf camera(0, 0, 640, 480);
    EXPECT_EQ(text->GetScreenRect(camera), Rectf()); // empty text: no rectangle, never hit
    text->SetText("a");
    text->m_PixelOffset = Vector2f(0.4f, 0.6f);
    // The origin lands on (320, 241); "a" is 10 wide and one 16-pixel line tall below it.
    EXPECT_EQ(text->GetScreenRect(camera), Rectf(320, 225, 10, 16));

    // In the unit square a glyph-list font unit is 0.005 of the screen: "a" is 10 units, 32 pixels of 640.
    text->m_PixelCorrect = false;
    const Rectf unit = text->GetScreenRect(camera);
    EXPECT_FLOAT_EQ(unit.width, 32.0f);
    // Ten units of 0.005 are 0.05 of the screen; the line is 16 units to the glyph's 10, hence the
    // factor 1.6, giving 38.4 pixels of 480.
    EXPECT_FLOAT_EQ(unit.height, 0.05f * 1.6f * 480.0f);
    // The pixel offset moves the hit rectangle here too.
    EXPECT_FLOAT_EQ(unit.x, 320.0f + 0.4f);

    // Overrides on a font that is not dynamic are refused once and cleared.
    text->m_FontSize = 12;
    // The rectangle is asked for twice under one capture: the first call logs and sets the size
    // back to 0, so the second has nothing left to refuse.
    LogCapture log;
    text->GetScreenRect(camera);
    text->GetScreenRect(camera);
    EXPECT_EQ(log.Count("Font size and style overrides are only supported for dynamic fonts.",
                        "Runtime/Camera/RenderLayers/GUIText"),
              1u);
    EXPECT_EQ(text->m_FontSize, 0);
}

TEST_F(GUIElementTest, GUITextWithoutTheBuiltinFontDrawsNothing)
{
    GUIText* text = NewElement<GUIText>(Vector3f(0.5f, 0.5f, 0));
    text->SetText("abc");
    LogCapture log;
    EXPECT_EQ(text->GetScreenRect(Rectf(0, 0, 640, 480)), Rectf());
    EXPECT_TRUE(log.Holds("Couldn't load default font!", "Runtime/Camera/RenderLayers/GUIText"));
    // No expectation follows; the call only has to return without a font to draw with.
    text->DrawElement(Rectf(0, 0, 640, 480));
}

// With a zero scale the size comes from the inset alone: x is 0.5 * 640 - 32 = 288 and y is 0.5 *
// 480 - 32 = 208. Adding the camera's origin would give 298 and 228 instead.
TEST_F(GUIElementTest, GUITextureRectangleFollowsTransformAndInset)
{
    GUITexture* texture = NewElement<GUITexture>(Vector3f(0.5f, 0.5f, 0));
    texture->GetGameObject().FindComponent<Transform>()->SetLocalScale(Vector3f(0, 0, 0));
    texture->m_PixelInset = Rectf(-32, -32, 64, 64);
    // The camera's own x and y do not enter.
    EXPECT_EQ(texture->GetScreenRect(Rectf(10, 20, 640, 480)), Rectf(288, 208, 64, 64));

    LogCapture log;
    DrawGUITexture(Rectf(0, 0, 10, 10), nullptr, Rectf(0, 0, 1, 1), 0, 0, 0, 0, ColorRGBA32(255, 255, 255, 255),
                   nullptr);
    EXPECT_TRUE(log.Holds("DrawGUITexture: texture is null", "Runtime/Camera/RenderLayers/GUITexture"));
}

TEST_F(GUIElementTest, StoredFormsRoundTrip)
{
    GUIText* text = NewElement<GUIText>(Vector3f(0, 0, 0));
    text->SetText("score");
    text->m_Anchor = 4;
    text->m_Alignment = 2;
    text->m_PixelOffset = Vector2f(3, -4);
    text->m_PixelCorrect = false;
    // The lambda supplies a new object for each copy to be read into, so the checked values can
    // only come from the stored form.
    auto textTrip = transfertest::RoundTripThroughEveryReader(*text, [] { return NewObject<GUIText>(); });
    textTrip.ForEachCopy(
        [](GUIText& copy)
        {
            EXPECT_EQ(copy.GetText(), "score");
            EXPECT_EQ(copy.m_Anchor, 4);
            EXPECT_EQ(copy.m_Alignment, 2);
            EXPECT_EQ(copy.m_PixelOffset, Vector2f(3, -4));
            EXPECT_FALSE(copy.m_PixelCorrect);
        });

    GUITexture* texture = NewElement<GUITexture>(Vector3f(0, 0, 0));
    texture->m_PixelInset = Rectf(1, 2, 3, 4);
    // The border's default is 0, so a transfer that skipped this field would show up in the
    // copies.
    texture->m_TopBorder = 7;
    auto textureTrip = transfertest::RoundTripThroughEveryReader(*texture, [] { return NewObject<GUITexture>(); });
    textureTrip.ForEachCopy(
        [](GUITexture& copy)
        {
            EXPECT_EQ(copy.m_PixelInset, Rectf(1, 2, 3, 4));
            EXPECT_EQ(copy.m_TopBorder, 7);
            // The colour was never set here, so the default of 0.5 has to survive the trip.
            EXPECT_EQ(copy.GetColor().r, 0.5f);
        });
}
} // namespace
