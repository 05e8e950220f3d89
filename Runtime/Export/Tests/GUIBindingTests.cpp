// The bindings of GUI elements, GUI texts and textures, the GUI layer, fonts, text meshes and skyboxes, called from
// C# probes on the real runtime, with the built-in resources as DataForge writes them.

#include "Runtime/Export/Tests/BindingTestFixture.h"

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderLayers/GUILayer.h"
#include "Runtime/Camera/RenderLayers/GUIText.h"
#include "Runtime/Camera/RenderLayers/GUITexture.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/Skybox.h"
#include "Runtime/Export/InternalCallTables.h"
#include "Runtime/Export/ScriptBindingSupport.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/TextMesh.h"
#include "Runtime/Filters/Renderer/MeshRenderer.h"
#include "Runtime/Filters/Renderer/Renderer.h"
#include "Runtime/GUI/GUIStyle.h"
#include "Runtime/GameCode/AddComponent.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/Mono/ScriptWrapper.h"
#include "Runtime/Persistence/DefaultResources.h"
#include "Runtime/Persistence/PersistentManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Testing/Gfx/RecordingGfxDevice.h"
#include "Testing/LogCapture.h"
#include "Testing/TemporaryFolder.h"
#include "Tools/DataForge/ForgeBuiltinFont.h"

#include <memory>

namespace bindingtest
{
// Calls C# probes that read and write GUI components, fonts, text meshes, skyboxes and styles,
// then compares the results and the native objects with worked numbers. Set-up starts the script
// runtime with the classes these need, a recording graphics device and a 640 x 480 window, from
// which the expected rectangles follow. Cases that need the built-in font material or Arial also
// call UseBuiltinResources, which writes a resource file and loads from it. Tear-down goes the
// other way and destroys the device last.
class GUIBindingTest : public BindingTest
{
protected:
    void SetUp() override
    {
        // The base fixture's SetUp is not called; the runtime is started here with this fixture's
        // own class list. A fatal assertion only returns from the function it stands in, so the
        // macro is needed to stop set-up when one fails inside the call.
        ASSERT_NO_FATAL_FAILURE(StartScriptTest(
            {.installer = &InstallInternalCallTables,
             .classes = {&RegisterClass_TimeManager, &RegisterClass_BuildSettings, &RegisterClass_Texture2D,
                         &RegisterClass_GameObject,  &RegisterClass_Component,     &RegisterClass_Transform,
                         &RegisterClass_Behaviour,   &RegisterClass_Camera,        &RegisterClass_RenderManager,
                         &RegisterClass_Shader,      &RegisterClass_Material,      &RegisterClass_Mesh,
                         &RegisterClass_Renderer,    &RegisterClass_MeshRenderer,  &RegisterClass_Font,
                         &RegisterClass_TextMesh,    &RegisterClass_GUIElement,    &RegisterClass_GUIText,
                         &RegisterClass_GUITexture,  &RegisterClass_GUILayer,      &RegisterClass_Skybox},
             .messages = true}));
        // The device is in place before the managers and scripts are made and is destroyed after
        // them, so whatever takes graphics resources during a case can still release them through
        // it.
        SetGfxDevice(TAVIX_NEW(RecordingGfxDevice, kMemRenderer)());
        m_Time.Make(kTimeManagerSlot);
        m_Settings.Make(kBuildSettingsSlot);
        m_Render.Make(kRenderManagerSlot)->SetWindowRect(Rectf(0, 0, 640, 480));
        ASSERT_NO_FATAL_FAILURE(LoadScripts({"BindingProbes.dll"}));
    }
    void TearDown() override
    {
        // The built-in resources and the render manager are let go before the base fixture takes
        // down the rest, the persistent manager only after it. In a case that never loaded the
        // resources m_Persistent is null, and resetting it does nothing.
        DefaultResources::Instance().Clear();
        m_Render.Reset();
        BindingTest::TearDown();
        m_Persistent.reset();
        // The error shader a shader without its own code made on this case's device goes with the device: a later
        // case on another device would otherwise release its passes through that device.
        Shader::CleanupClass();
        DestroyGfxDevice();
    }
    // The built-in resources, "Font.mat" among them.
    void UseBuiltinResources()
    {
        // The order matters: the file must be written and the built-in path remapped to it before
        // Initialize, or the resources would be looked for where this fixture put none. A failed
        // write only leaves this helper, so callers wrap the call in ASSERT_NO_FATAL_FAILURE.
        const EngineString path = m_Folder.Path("tavix default resources");
        ASSERT_TRUE(WriteEngineBuiltinResources(path, dynamic_array<BuiltinResourceObject>(kMemTempAlloc),
                                                DataForgeOptions(), &AddBuiltinFontResources));
        m_Persistent = std::make_unique<PlayerPersistentManager>(2);
        m_Persistent->SetPathRemap(kBuiltinResourcesPath, path);
        DefaultResources::Instance().Initialize();
    }
    // The default position is the middle of the view, as GUI elements are placed in coordinates
    // from 0 to 1: in the 640 x 480 window it is the pixel (320, 240).
    template <class T> T* Add(const char* name, const Vector3f& position = Vector3f(0.5f, 0.5f, 0))
    {
        Transform* transform = NewTransform(name, nullptr, position);
        EngineString message;
        return static_cast<T*>(
            AddComponentWithRequirements(transform->GetGameObject(), T::kClassID, nullptr, &message));
    }
    MonoObject* W(Object* object) { return GetScriptWrapper(object); }
    // A null array gives an empty list, through the length helper. The elements are references, so
    // each slot is one pointer wide, counted from the array's data offset.
    std::vector<std::string> Strings(MonoObject* array)
    {
        std::vector<std::string> strings;
        MonoArray* elements = reinterpret_cast<MonoArray*>(array);
        for (std::int32_t i = 0; i < ManagedArrayLengthOrZero(elements); ++i)
        {
            MonoString* text =
                *reinterpret_cast<MonoString**>(reinterpret_cast<char*>(elements) + MonoObjectLayout::kArrayDataOffset +
                                                std::size_t(i) * sizeof(MonoObject*));
            strings.push_back(ManagedStringToUtf8(text).c_str());
        }
        return strings;
    }

    ScopedManager<RenderManager> m_Render;
    TemporaryFolder m_Folder;
    std::unique_ptr<PlayerPersistentManager> m_Persistent;
};

TEST_F(GUIBindingTest, GUITextMaterialIsACopyOfFontMatMadeOnce)
{
    ASSERT_NO_FATAL_FAILURE(UseBuiltinResources());
    GUIText* text = Add<GUIText>("Text");
    auto* fontMat = dynamic_cast<Material*>(DefaultResources::Instance().GetResource(kClassIDMaterial, "Font.mat"));
    ASSERT_NE(fontMat, nullptr);
    // This read is not passive: it makes the copy and stores the copy's ID in the text, which is
    // what lets the second read return the same object.
    MonoObject* first = Call("GUITextMaterial", {W(text)});
    ASSERT_NE(first, nullptr) << m_LastException;
    Material* copy = ScriptWrapperToObject<Material>(first);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, fontMat);
    EXPECT_EQ(copy->GetShader(), fontMat->GetShader());
    EXPECT_EQ(text->GetMaterialReference().GetInstanceID(), copy->GetInstanceID());
    // Later reads keep the copy.
    EXPECT_EQ(ScriptWrapperToObject<Material>(Call("GUITextMaterial", {W(text)})), copy);

    // Null is stored as ID 0, meaning no material; the setter does not put Font.mat or a new copy
    // in its place.
    Call("SetGUITextMaterial", {W(text), nullptr});
    EXPECT_EQ(text->GetMaterialReference().GetInstanceID(), 0);
}

TEST_F(GUIBindingTest, ElementsHitAndMeasureAgainstTheCameraOrTheWindow)
{
    GUITexture* texture = Add<GUITexture>("Badge");
    // With a scale of zero the size comes from the pixel inset alone: 64 x 64, shifted by -32 both
    // ways, so the badge is centred on its position.
    texture->GetGameObject().FindComponent<Transform>()->SetLocalScale(Vector3f(0, 0, 0));
    texture->m_PixelInset = Rectf(-32, -32, 64, 64);
    // Value arguments are passed to a managed method by address, hence the named locals. In the
    // window the badge covers x from 288 to 352 and y from 208 to 272, so (320, 240) hits and x =
    // 10 misses.
    float x = 320, y = 240, outside = 10;
    // A null camera: the window's rectangle.
    EXPECT_EQ(Floats("ElementRect", {W(texture), nullptr}), (std::vector<float>{288, 208, 64, 64}));
    EXPECT_EQ(*static_cast<bool*>(gMono.mono_object_unbox(Call("ElementHit", {W(texture), &x, &y, nullptr}))), true);
    EXPECT_EQ(*static_cast<bool*>(gMono.mono_object_unbox(Call("ElementHit", {W(texture), &outside, &y, nullptr}))),
              false);

    // A camera on half the window measures in its own pixels.
    Camera* camera = Add<Camera>("Eye");
    // Half of 640 leaves the camera 320 pixels, so the middle is at x = 160 and the badge starts
    // at 160 - 32 = 128. The height is still 480, which keeps y at 208.
    camera->SetNormalizedViewportRect(Rectf(0, 0, 0.5f, 1));
    EXPECT_EQ(Floats("ElementRect", {W(texture), W(camera)}), (std::vector<float>{128, 208, 64, 64}));

    // The camera's layer answers the element once a draw took it in.
    GUILayer* layer = static_cast<GUILayer*>(
        AddComponentWithRequirements(camera->GetGameObject(), kClassIDGUILayer, nullptr, nullptr));
    ASSERT_NE(layer, nullptr);
    // No frame is drawn in this case, so the waiting element is taken in by hand; the hit test
    // below depends on it.
    GUIElementRegistry::ApplyPending();
    // The layer scales the camera's viewport point by the window, then tests it against rectangles measured in the
    // camera's pixels: a quarter across this half-width camera is (160, 240), inside the badge's (128, 208, 64, 64).
    float hx = 80, hy = 240;
    EXPECT_EQ(ScriptWrapperToObject<GUIElement>(Call("LayerHit", {W(layer), &hx, &hy})), texture);
    // Here x becomes 10 / 320 * 640 = 20, left of the badge's 128, and y stays 10, below its 208.
    // A miss comes back as null.
    EXPECT_EQ(Call("LayerHit", {W(layer), &outside, &outside}), nullptr);

    // Settings through the bindings.
    EXPECT_EQ(Floats("SetGUITextureSettings", {W(texture)}), (std::vector<float>{1, 0.5f, 0.25f, 1, -8, -8, 16, 16}));
    // The last four numbers above are the inset as the script reads it; the native field must hold
    // the same rectangle.
    EXPECT_EQ(texture->m_PixelInset, Rectf(-8, -8, 16, 16));
}

TEST_F(GUIBindingTest, GUITextAndTextMeshPropertiesReadBack)
{
    GUIText* text = Add<GUIText>("Text");
    // The fourth and fifth numbers, 3 and -4, are the pixel offset that is checked natively below.
    // The text is not among the nine, so it is compared separately.
    EXPECT_EQ(Floats("SetGUITextSettings", {W(text), NewManagedString("Score: 10")}),
              (std::vector<float>{9, 2, 4, 3, -4, 1.5f, 2, 12, 2}));
    EXPECT_EQ(text->GetText(), "Score: 10");
    EXPECT_EQ(text->m_PixelOffset, Vector2f(3, -4));

    TextMesh* mesh = Add<TextMesh>("Label");
    // The bytes C3 A9 are a single UTF-8 character, so the text has to survive conversion to a
    // managed UTF-16 string and back. The escape ends before the l, which is not a hexadecimal
    // digit.
    EXPECT_EQ(Floats("SetTextMeshSettings", {W(mesh), NewManagedString("h\xC3\xA9llo")}),
              (std::vector<float>{1, 20, 1, 0.5f, 1, 8, 2, 1.25f, 8}));
    EXPECT_EQ(mesh->GetText(), "h\xC3\xA9llo");
    Font* font = NewResetObject<Font>();
    Call("SetTextMeshFont", {W(mesh), W(font)});
    EXPECT_EQ(ScriptWrapperToObject<Font>(Call("TextMeshFont", {W(mesh)})), font);
    // A cleared font reads back as a plain null, not as a wrapper around nothing.
    Call("SetTextMeshFont", {W(mesh), nullptr});
    EXPECT_EQ(Call("TextMeshFont", {W(mesh)}), nullptr);

    Skybox* skybox = Add<Skybox>("Sky");
    Material* material = NewObject<Material>();
    Call("SetSkyboxMaterial", {W(skybox), W(material)});
    // The wrapper is turned back into its native object, so this compares identity: an equal copy
    // of the material would fail.
    EXPECT_EQ(ScriptWrapperToObject<Material>(Call("SkyboxMaterial", {W(skybox)})), material);
}

TEST_F(GUIBindingTest, FontNamesOnlyForDynamicFonts)
{
    Font* font = NewResetObject<Font>();
    // Written straight into the field, past the setter, so the refused call has a value that it
    // must leave alone.
    font->m_FontNames = {"Kept"};
    LogCapture log;
    // The same managed array is passed before and after the font turns dynamic, so only the font's
    // state can explain the different outcomes.
    MonoArray* names = ManagedStringArrayFromStrings({"Other"});
    Call("SetFontNames", {W(font), names});
    EXPECT_TRUE(log.Holds("Font.names can only be set for dynamic fonts.", "Runtime/Filters/Misc/Font"));
    EXPECT_EQ(Strings(Call("FontNames", {W(font)})), (std::vector<std::string>{"Kept"}));

    // From here on the font counts as dynamic, and the setter takes the names it refused above.
    font->m_ConvertCase = Font::kDynamicFont;
    font->m_GridFont = false;
    Call("SetFontNames", {W(font), names});
    EXPECT_EQ(Strings(Call("FontNames", {W(font)})), (std::vector<std::string>{"Other"}));
    // The font answers yes for a printable letter and no for the control character 10, a line
    // feed.
    int a = 'A', control = 10;
    EXPECT_TRUE(*static_cast<bool*>(gMono.mono_object_unbox(Call("FontHas", {W(font), &a}))));
    EXPECT_FALSE(*static_cast<bool*>(gMono.mono_object_unbox(Call("FontHas", {W(font), &control}))));
    // A null array is an empty list.
    Call("SetFontNames", {W(font), nullptr});
    EXPECT_TRUE(font->GetFontNames().empty());
}
namespace
{
// The native record a managed style owns.
GUIStyle* StyleRecordOf(MonoObject* style)
{
    // Reads the pointer the managed object holds at a fixed offset. The style keeps ownership, so
    // the caller must not free the record, and the style must not be null.
    return *reinterpret_cast<GUIStyle**>(reinterpret_cast<unsigned char*>(style) +
                                         MonoObjectLayout::kNativeRecordOffset);
}

std::vector<int> Insets(const EdgeInsets& e)
{
    // The order is left, right, top, bottom, so an expected list of 1, 2, 3, 4 means left 1 and
    // bottom 4.
    return {e.left, e.right, e.top, e.bottom};
}

std::string StringResult(MonoObject* result)
{
    // A null result becomes an empty string, so a probe that returned nothing fails the comparison
    // instead of being converted. Text goes through c_str and would end at an embedded zero.
    return result != nullptr ? ManagedStringToUtf8(reinterpret_cast<MonoString*>(result)).c_str() : "";
}
} // namespace

TEST_F(GUIBindingTest, StyleRecordTakesEveryManagedFieldWithTheMarginKeptSecond)
{
    auto* background = NewObject<Texture2D>();
    Font* font = NewResetObject<Font>();
    MonoObject* style = Call("FilledStyle", {W(background), W(font)});
    ASSERT_NE(style, nullptr) << m_LastException;
    const GUIStyle* record = StyleRecordOf(style);
    ASSERT_NE(record, nullptr);

    // Backgrounds and fonts are held in the record as instance IDs, not pointers, so IDs are
    // compared here and for the font below.
    EXPECT_EQ(record->m_States[kGUIStateHover].background, background->GetInstanceID());
    EXPECT_EQ(record->m_States[kGUIStateHover].textColor, ColorRGBA(0.25f, 0.5f, 0.75f, 1));
    // States without a background store 0.
    EXPECT_EQ(record->m_States[kGUIStateNormal].background, 0);
    EXPECT_EQ(record->m_States[kGUIStateNormal].textColor, ColorRGBA(0, 0, 0, 1));
    // Border, padding, margin, overflow in script order; the record keeps border, margin, padding, overflow.
    EXPECT_EQ(Insets(record->m_Border), (std::vector<int>{1, 2, 3, 4}));
    // The sixteen insets are all different, so a straight block copy in script order would be
    // noticed: padding would read 9 to 12 and margin 5 to 8.
    EXPECT_EQ(Insets(record->m_Padding), (std::vector<int>{5, 6, 7, 8}));
    EXPECT_EQ(Insets(record->m_Margin), (std::vector<int>{9, 10, 11, 12}));
    EXPECT_EQ(Insets(record->m_Overflow), (std::vector<int>{13, 14, 15, 16}));
    EXPECT_EQ(record->m_Font, font->GetInstanceID());
    EXPECT_EQ(record->m_ImagePosition, kTextOnly);
    EXPECT_EQ(record->m_Alignment, 8);
    EXPECT_TRUE(record->m_WordWrap);
    EXPECT_EQ(record->m_Clipping, 1);
    // Both offsets are exact in binary, so plain equality is enough.
    EXPECT_EQ(record->m_ContentOffset, Vector2f(1.5f, -2.5f));
    EXPECT_EQ(record->m_FixedWidth, 40.0f);
    EXPECT_EQ(record->m_FixedHeight, 30.0f);
    EXPECT_EQ(record->m_FontSize, 12);
    EXPECT_EQ(record->m_FontStyle, 1);
    // Measuring goes through the record: both fixed sizes are the answer.
    EXPECT_EQ(Floats("StyleSize", {style, NewManagedString("abc")}), (std::vector<float>{40, 30}));
}

TEST_F(GUIBindingTest, StyleUsedAfterItsCleanupRaisesInsteadOfReachingFreedMemory)
{
    // The probe returns the exception's name as text, so a plain string comparison is enough;
    // m_LastException is printed only if the comparison fails.
    EXPECT_EQ(StringResult(Call("StyleUsedAfterCleanup")), "NullReferenceException") << m_LastException;
    // The record the first clean-up released is freed here, once.
    ProcessDeferredWrapperReleases();
}

TEST_F(GUIBindingTest, DefaultFontIsTheScriptsFontOrTheBuiltinArial)
{
    ASSERT_NO_FATAL_FAILURE(UseBuiltinResources());
    // Fetched first, so that its ID is at hand once the script passes null.
    Object* arial = DefaultResources::Instance().GetResource(Font::kClassID, "Arial.ttf");
    ASSERT_NE(arial, nullptr);
    Font* font = NewResetObject<Font>();
    Call("SetDefaultGUIFont", {W(font)});
    EXPECT_EQ(GUIStyle::GetDefaultFontID(), font->GetInstanceID());
    // Null is not kept as "no font": the default then resolves to the built-in Arial, which is why
    // this case has to load the resources.
    Call("SetDefaultGUIFont", {nullptr});
    EXPECT_EQ(GUIStyle::GetDefaultFontID(), arial->GetInstanceID());
}

TEST_F(GUIBindingTest, CaretBlinksTwiceASecondAndEventCopiesKeepTheirOwnCommandName)
{
    MonoObject* speed = Call("CursorFlashSpeed");
    // Checked before the unboxing below, which reads the value out of the returned object and
    // needs one to be there.
    ASSERT_NE(speed, nullptr) << m_LastException;
    EXPECT_EQ(*static_cast<float*>(gMono.mono_object_unbox(speed)), 2.0f);
    // The two command names must differ: a copy sharing its name with the source event would show
    // the same word twice.
    EXPECT_EQ(StringResult(Call("CopiedEvent")), "KeyDown A a 3 4 Copy Paste") << m_LastException;
}
} // namespace bindingtest
