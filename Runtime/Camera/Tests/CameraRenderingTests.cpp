// The camera's rendering sequence on the recording device: which device clear each clear setting makes, which script
// messages and after-scene layers each kind of render reaches, what script renders leave behind (restored, kept,
// nested inside another camera's callback), the built-in camera parameters, and cube-map renders. The hooks record
// what the later stages would be asked to do.

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraHooks.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/GfxDevice/ColorSpace.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/opengl/Tests/GfxDeviceGLTestSupport.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/ColorSpaceConversion.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/RuntimePropertySheet.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderGlobals.h"
#include "Testing/Gfx/RecordingGfxDevice.h"
#include "Testing/LogCapture.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/ScopedManager.h"
#include "Testing/StandInClasses.h"
#include "Testing/TestClassRegistry.h"
#include "Testing/TestGameObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{
// Cameras run against a recording device that keeps its calls as strings, while hooks, a message
// component and a queue renderable append names to one shared event log; the tests compare both
// with expected sequences. The first fixture sets up the class registry, message handlers, device,
// render manager and hooks in that order before a camera can exist, and undoes them afterwards. An
// armed victim lets the log itself destroy a game object in the middle of a render. The second
// fixture drives the same camera code on a real OpenGL device and compares pixels read back. Log,
// victim and callback are statics, so set-up resets them for the next test.
std::vector<std::string>& Events()
{
    static std::vector<std::string> events;
    return events;
}

// When set, the game object that a script destroys at the named event, as a script's immediate destruction would.
std::string s_DestroyAt;
// Borrowed pointer, null when nothing is armed. Note clears it as it fires, so one arming gives at
// most one destruction and a test has to arm it again for the next stage.
GameObject* s_DestroyVictim = nullptr;

// Logs first and destroys second, so the event at which the victim dies is still the last entry of
// the log. The destruction test relies on this when it expects the sequence up to and including
// the chosen stage.
void Note(const std::string& event)
{
    Events().push_back(event);
    if (event == s_DestroyAt && s_DestroyVictim != nullptr)
    {
        GameObject* victim = s_DestroyVictim;
        // Cleared before the destruction starts, so a Note call reached during it, or a later
        // event of the same name, finds no victim and cannot destroy the object twice.
        s_DestroyVictim = nullptr;
        DestroyObjectImmediately(victim);
    }
}

// A component that logs the camera messages its game object receives, and may run a test's action on
// "OnPreRender".
class MessageRecorder : public StandIn<Behaviour, 1300, "CameraMessageRecorder", kConcreteClass, MessageRecorder>
{
public:
    using StandIn::StandIn;
    // Both list overrides are empty, so the recorder enters no update list through them. It is
    // reached through the message handlers that SetUp registers for its class.
    void JoinUpdateLists() override {}
    void LeaveUpdateLists() override {}
    static void (*s_OnPreRender)();

    // The event is logged before the action runs, so whatever a nested render logs comes after
    // "OnPreRender". Note may have destroyed the receiver by then, which is why the rest reads
    // statics and leaves the object pointer alone.
    static void OnPreRender(Object*, int, MessageArgument*)
    {
        Note("OnPreRender");
        if (s_OnPreRender != nullptr)
            s_OnPreRender();
    }
    static void OnPostRender(Object*, int, MessageArgument*) { Note("OnPostRender"); }
};
void (*MessageRecorder::s_OnPreRender)() = nullptr;

// A recording device that reports a projection flip when asked to.
class FlipRecordingDevice : public RecordingGfxDevice
{
public:
    // Lets a test switch the answer between two set-ups of the same camera and watch the sign of
    // the first projection parameter follow it.
    bool GetFlipProjectionY() const override { return m_Flip; }
    bool m_Flip = false;
};

// Marks the camera's scene: the render loop calls it among the opaque objects.
struct SceneMarker : QueueRenderable
{
    void Render() override { Note("scene"); }
} s_SceneMarker;

// Value initialization leaves the entries not assigned here null. Tests that need one more hook
// copy this table and replace an entry. The replacement, push and pop hooks write to the log
// directly instead of through Note, so an armed victim cannot be destroyed at those events.
const CameraHooks kRecordingHooks = []
{
    CameraHooks hooks{};
    // The tag becomes part of the event, so the log tells a camera's own replacement shader
    // ("replacement:own") from one passed as an argument ("replacement:argument").
    hooks.DrawReplacementShader = [](Camera&, Shader&, const EngineString& tag)
    { Events().push_back("replacement:" + std::string(tag.c_str())); };
    hooks.RenderLensFlares = [](Camera&) { Note("flares"); };
    // A full render reaches this hook twice, once inside the render loop after the opaque objects
    // and once after the flares; the flag gives the two calls different names.
    hooks.RenderImageFilters = [](Camera&, RenderTexture*, bool afterOpaque)
    { Note(afterOpaque ? "filters after opaque" : "filters"); };
    hooks.RenderGUILayer = [](Camera&) { Note("gui"); };
    hooks.PushRenderState = [] { Events().push_back("push"); };
    hooks.PopRenderState = [] { Events().push_back("pop"); };
    return hooks;
}();

// Returned as a vector so that two viewports compare by value and a failed expectation prints the
// four numbers.
std::vector<int> Viewport(const GfxDevice& device)
{
    int viewport[4];
    device.GetViewport(viewport);
    return std::vector<int>(viewport, viewport + 4);
}

// Copies the 16 floats, so a matrix taken before a render can be compared later whatever the
// pointer's memory holds by then.
std::vector<float> Matrix(const float* values)
{
    return std::vector<float>(values, values + 16);
}

// The render settings' class without its start-up, which would generate the built-in textures.
void DeclareRenderSettings()
{
    RegisterClassCallbacks(RenderSettings::kClassID, &RenderSettings::DeclareClass, nullptr, nullptr);
}

// Objects made by the helpers are not freed by the tests; TearDown sweeps them. Whatever global
// state a test may change (capabilities, colour space, hooks, active texture) is put back there
// too, so tests do not depend on their order.
class CameraRenderingTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A copy by value: tests switch support flags on in the global record itself, and TearDown
        // writes this copy back over it.
        m_SavedCaps = GetDeviceCaps();
        // Must come before the first object is created, because the helpers create objects through
        // the classes registered here.
        StartTestClassRegistry({&RegisterClass_GameObject, &RegisterClass_Transform, &RegisterClass_Camera,
                                &RegisterClass_RenderManager, &RegisterClass_TimeManager, &RegisterClass_RenderTexture,
                                &RegisterClass_Shader, &RegisterClass_ScriptMapper, &RegisterClass_Material,
                                &MessageRecorder::Register, &DeclareRenderSettings});
        // Both messages are declared without a parameter, which is why the recorder's handlers
        // ignore their argument pointer.
        StartTestMessageHandling(
            []
            {
                AddClassMessageHandler(MessageRecorder::kClassID, kOnPreRender, &MessageRecorder::OnPreRender,
                                       MessageIdentifier::kNoParameter);
                AddClassMessageHandler(MessageRecorder::kClassID, kOnPostRender, &MessageRecorder::OnPostRender,
                                       MessageIdentifier::kNoParameter);
            });
        // The device is handed over to the global device slot and ends with DestroyGfxDevice. The
        // member is a borrowed pointer that keeps the derived type, so tests can reach the call
        // list and the flip flag.
        m_Device = new FlipRecordingDevice();
        SetGfxDevice(m_Device);
        m_Manager.Make(kRenderManagerSlot);
        // Registered by address. The marker is a static object and therefore outlives the manager,
        // which is not true of the probe that the cube-map test puts in its place.
        m_Manager->AddRenderable(1000, &s_SceneMarker);
        SetCameraHooks(&kRecordingHooks);
        Events().clear();
        MessageRecorder::s_OnPreRender = nullptr;
        s_DestroyAt.clear();
        s_DestroyVictim = nullptr;
    }

    void TearDown() override
    {
        // Hooks go first: a test may have installed a table that was local to its body, and
        // nothing in the rest of the teardown may call through it.
        SetCameraHooks(nullptr);
        // No render texture may still be active when the sweep below destroys the textures.
        RenderTexture::SetActive(nullptr);
        m_Manager.Reset();
        m_Time.Reset();
        m_Settings.Reset();
        DestroyObjectsOfClassForTests(Object::kClassID);
        Shader::CleanupClass();
        // The device goes after the objects and shaders, since these can hold device resources
        // that have to be released while it exists.
        DestroyGfxDevice();
        SetCurrentColorSpace(kGammaColorSpace);
        GetDeviceCaps() = m_SavedCaps;
    }

    // An enabled camera on an active game object with a transform at the position and a message recorder.
    Camera* NewCamera(const Vector3f& position, bool withRecorder = true)
    {
        GameObject* gameObject = NewTestGameObject("Camera", false);
        Transform* transform = NewResetObject<Transform>();
        gameObject->AttachComponent(*transform);
        transform->SetPosition(position);
        Camera* camera = NewResetObject<Camera>();
        gameObject->AttachComponent(*camera);
        // A camera without a recorder does not run s_OnPreRender. The nested render test needs
        // this for its inner camera, whose render would otherwise start itself again without end.
        if (withRecorder)
            gameObject->AttachComponent(*NewResetObject<MessageRecorder>());
        // Activation comes after the last component is attached, so it finds the transform, the
        // camera and the recorder together.
        gameObject->MakeActive();
        return camera;
    }

    // The shader is created without a script, which is enough where a test needs just an object to
    // pass as replacement; the depth texture test gives its shaders a script afterwards.
    static Shader* NewShader()
    {
        return static_cast<Shader*>(
            Object::CreateObjectOfClass(kClassIDShader, 0, kMemBaseObject, kCreateObjectDefault));
    }

    // Size and cube flag are set before the awake call, so that the texture wakes up with its
    // final settings.
    RenderTexture* NewRenderTexture(int size, bool cubemap)
    {
        auto* texture = NewResetObject<RenderTexture>();
        texture->SetWidth(size);
        texture->SetHeight(size);
        texture->SetIsCubemap(cubemap);
        texture->AwakeObject(kAwakeFromCode);
        return texture;
    }

    Vector4f BuiltinVector(const char* name)
    {
        const FastPropertyName property(name);
        // A non-fatal check, because the fatal kind returns without a value and cannot be used in
        // a function that returns one. A name that is not a built-in vector is reported, and the
        // read still goes on.
        EXPECT_TRUE(property.IsBuiltinVector()) << name;
        return m_Device->GetBuiltinParamValues().GetVector(property.BuiltinIndex());
    }

    // Gives the scene's render settings a skybox material, or none.
    void UseSkybox(bool skybox)
    {
        // The settings are made on first use, so tests that do not call this run without any.
        // Later calls swap the material in the same settings; passing false leaves settings whose
        // skybox material is null.
        if (m_Settings.Get() == nullptr)
            m_Settings.Make(kRenderSettingsSlot);
        m_Settings->SetSkyboxMaterial(skybox ? static_cast<Material*>(Object::CreateObjectOfClass(
                                                   kClassIDMaterial, 0, kMemBaseObject, kCreateObjectDefault))
                                             : nullptr);
    }

    FlipRecordingDevice* m_Device = nullptr;
    ScopedManager<RenderManager> m_Manager;
    ScopedManager<TimeManager> m_Time;
    ScopedManager<RenderSettings> m_Settings;
    DeviceCaps m_SavedCaps;
};

TEST_F(CameraRenderingTest, ClearFlagsChooseTheDeviceClearMask)
{
    Camera* camera = NewCamera(Vector3f(0, 0, 0));
    struct Case
    {
        UInt32 flags;
        bool skybox;
        const char* clear; // null: nothing at all, not even the scissor
    };
    // Mask 7 is mask 6 plus bit 0, and the depth-only case expects 6, so bit 0 is the colour. A
    // skybox clear leaves the colour to the skybox, but falls back to the full mask when there is
    // no skybox to cover the old picture. The bare flag values 0 and 256 expect the same full
    // clear as the solid colour. The colour appears in each recorded clear, even where the mask
    // does not use it.
    const Case cases[] = {
        {kCameraClearSkybox, true, "Clear(6, [0.1 0.2 0.3 1], 1, 0)"},
        {kCameraClearSkybox, false, "Clear(7, [0.1 0.2 0.3 1], 1, 0)"},
        {kCameraClearSolidColor, true, "Clear(7, [0.1 0.2 0.3 1], 1, 0)"},
        {kCameraClearDepthOnly, false, "Clear(6, [0.1 0.2 0.3 1], 1, 0)"},
        {kCameraClearDontClear, false, nullptr},
        {0, false, "Clear(7, [0.1 0.2 0.3 1], 1, 0)"},
        {256, true, "Clear(7, [0.1 0.2 0.3 1], 1, 0)"},
    };
    for (const Case& c : cases)
    {
        m_Device->ClearCalls();
        camera->Clear(c.flags, Rectf(0, 0, 64, 32), ColorRGBA(0.1f, 0.2f, 0.3f, 1.0f), c.skybox, 1.0f, 0);
        if (c.clear == nullptr)
        {
            EXPECT_TRUE(m_Device->Calls().empty()) << c.flags;
            continue;
        }
        // Fatal on purpose: the lines below index the first three calls.
        ASSERT_EQ(m_Device->Calls().size(), 3u) << c.flags;
        // Searching backwards from position 0 can match just at the start, so this is a prefix
        // test; the rectangle's numbers are not compared.
        EXPECT_EQ(m_Device->Calls()[0].rfind("SetScissorRect(", 0), 0u) << c.flags;
        EXPECT_EQ(m_Device->Calls()[1], c.clear) << c.flags;
        EXPECT_EQ(m_Device->Calls()[2], "DisableScissor()") << c.flags;
        EXPECT_FALSE(m_Device->IsScissorEnabled());
    }

    // DoClear clears to the background in the active colour space, as the camera's own clear does (0.5 and 0.25 in
    // linear space), and draws the skybox only when it clears with one. The skybox shows as the cube's world matrix
    // loaded and the previous one put back.
    UseSkybox(true);
    camera->SetBackgroundColor(ColorRGBA(0.5f, 0.25f, 0.0f, 1.0f));
    SetCurrentColorSpace(kLinearColorSpace);
    // Taken before the clears, because drawing the skybox needs a view of its own and DoClear has
    // to leave the caller's view in place.
    const std::vector<float> view = Matrix(m_Device->ReadViewMatrix());
    for (UInt32 flags : {UInt32(kCameraClearSkybox), UInt32(kCameraClearSolidColor)})
    {
        camera->SetClearFlags(flags);
        m_Device->ClearCalls();
        camera->DoClear();
        // The sRGB curve gives ((0.5 + 0.055) / 1.055) ^ 2.4 = 0.214041 and, for 0.25, 0.0508761.
        // Zero stays zero, and alpha is not converted.
        EXPECT_EQ(m_Device->CallsNamed("Clear"),
                  std::vector<std::string>{flags == kCameraClearSkybox ? "Clear(6, [0.214041 0.0508761 0 1], 1, 0)"
                                                                       : "Clear(7, [0.214041 0.0508761 0 1], 1, 0)"});
        EXPECT_EQ(m_Device->CallsNamed("LoadWorldMatrix").size(), flags == kCameraClearSkybox ? 2u : 0u);
        EXPECT_TRUE(m_Device->CallsNamed("SetViewport").empty());
        EXPECT_EQ(Matrix(m_Device->ReadViewMatrix()), view);
    }

    // The script's skybox clear draws the skybox whatever the clear flags, and nothing without one.
    camera->SetClearFlags(kCameraClearDontClear);
    m_Device->ClearCalls();
    ClearWithSkybox(true, camera);
    // A null camera has to draw nothing. The counts below cover both calls together, so one clear
    // and two world matrix loads can come from the first call alone.
    ClearWithSkybox(true, nullptr);
    EXPECT_EQ(m_Device->CallsNamed("Clear"), std::vector<std::string>{"Clear(6, [0 0 0 0], 1, 0)"});
    EXPECT_EQ(m_Device->CallsNamed("LoadWorldMatrix").size(), 2u);
    UseSkybox(false);
    m_Device->ClearCalls();
    ClearWithSkybox(true, camera);
    // Stricter than the camera's own clear, which falls back to a full clear: here a missing
    // skybox leaves the device without a single call.
    EXPECT_TRUE(m_Device->Calls().empty());
}

TEST_F(CameraRenderingTest, HDRReachesTheFilterChainFromTheSecondSetUp)
{
    GetDeviceCaps().supportsRenderTextureFormat[m_Device->DefaultHDRRenderTextureFormat()] = true;
    // Static because a lambda that captures nothing is needed for a plain function pointer. It
    // outlives the test body, hence the explicit clear before use.
    static std::vector<bool> s_Prepared;
    s_Prepared.clear();
    CameraHooks hooks = kRecordingHooks;
    hooks.PrepareImageFilters = [](Camera&, bool, bool hdr) { s_Prepared.push_back(hdr); };
    SetCameraHooks(&hooks);

    Camera* camera = NewCamera(Vector3f(0, 0, 0));
    camera->SetHDR(true);
    for (int i = 0; i < 3; ++i)
        camera->Render(kRenderFlagSetRenderTarget, nullptr, EngineString());
    // HDR is switched on before the first render, yet the chain is told false there: the value it
    // receives lags one set-up behind. From the second render on it is true.
    EXPECT_EQ(s_Prepared, (std::vector<bool>{false, true, true}));
    EXPECT_TRUE(camera->GetUsingHDR());

    // Set-ups without the preparation flag leave the chain alone.
    camera->SetupCurrent();
    EXPECT_EQ(s_Prepared.size(), 3u);
}

TEST_F(CameraRenderingTest, DepthTexturesAreDrawnBeforeTheSceneAndGivenBack)
{
    DeviceCaps& caps = GetDeviceCaps();
    caps.supportsRenderTextures = caps.supportsPackedDepthStencil = caps.supportsTwoSidedStencil = true;
    caps.supportsFragmentPrograms = true;
    caps.graphicsShaderLevel = 30;
    caps.supportsRenderTextureFormat[kRTFormatARGB32] = caps.supportsRenderTextureFormat[kRTFormatDepth] = true;
    // The depth textures come from this manager's pool, and the taken count checked after each
    // render is read from it.
    RenderBufferManager::InitRenderBufferManager();
    ScopedManager<ScriptMapper> mapper(kScriptMapperSlot);
    for (const char* name : {"Hidden/Camera-DepthTexture", "Hidden/Camera-DepthNormalTexture"})
    {
        Shader* shader = NewShader();
        ASSERT_TRUE(shader->SetScript(
            EngineString((std::string("Shader \"") + name + "\" { SubShader { Pass { } } }").c_str())));
        mapper->GetMap().m_ObjectToName[PPtr<Shader>(shader)] = name;
    }
    // The names were written straight into the map, so the index that finds a shader by its name
    // has to be rebuilt before the camera looks for them.
    mapper->RebuildNameIndex();
    CameraHooks hooks = kRecordingHooks;
    // Besides the shader and tag, the event tells where the draw goes. A plain render holds the
    // counter at 1, and a depth draw has to raise it to 2; the suffix appears if it did not, which
    // breaks the comparison with a readable reason.
    hooks.DrawReplacementShader = [](Camera&, Shader& shader, const EngineString& tag)
    {
        Events().push_back(std::string(shader.GetName()) + ":" + tag.c_str() + " into " +
                           (RenderTexture::GetActive() != nullptr ? "texture" : "screen") +
                           (GetRenderInProgressCounter() == 2 ? "" : " (counter not raised)"));
    };
    SetCameraHooks(&hooks);

    struct Case
    {
        int path;
        int mode;
        std::vector<std::string> depthDraws;
    };
    const std::string depth = "Hidden/Camera-DepthTexture:RenderType into texture";
    const std::string normals = "Hidden/Camera-DepthNormalTexture:RenderType into texture";
    const Case cases[] = {
        {kRenderingPathForward, 0, {}},
        {kRenderingPathForward, kDepthTexDepthBit, {depth}},
        {kRenderingPathForward, kDepthTexDepthBit | kDepthTexDepthNormalsBit, {depth, normals}},
        // The deferred path always needs depth and makes its own normals.
        {kRenderingPathPrePass, 0, {depth}},
        {kRenderingPathPrePass, kDepthTexDepthNormalsBit, {depth}},
    };
    for (const Case& c : cases)
    {
        Camera* camera = NewCamera(Vector3f(0, 0, 0));
        camera->SetRenderingPath(c.path);
        camera->SetDepthTextureMode(c.mode);
        // The depth draws expected below belong to the requested path. If the capabilities above
        // made the camera use another one, the list would be checked against the wrong case, so
        // the test stops here.
        ASSERT_EQ(camera->GetActualRenderingPath(), c.path);
        Events().clear();
        camera->Render(kRenderFlagSetRenderTarget, nullptr, EngineString());
        std::vector<std::string> expected = c.depthDraws;
        expected.insert(expected.end(),
                        {"OnPreRender", "scene", "filters after opaque", "OnPostRender", "flares", "filters", "gui"});
        EXPECT_EQ(Events(), expected) << c.path << " " << c.mode;
        EXPECT_EQ(RenderTexture::GetActive(), nullptr);
        // Each depth texture borrowed during the render has to be back in the pool; one left taken
        // would pile up over the five cases.
        EXPECT_EQ(RenderBufferManager::Instance()->GetTakenCount(), 0);
    }
    // Done here and not in TearDown, because just this test of the fixture creates the mapper and
    // the pool, and both have to go while the device still exists.
    mapper.Reset();
    RenderBufferManager::CleanupInstance();
    RenderBufferManager::CleanupRenderBufferManager();
}

TEST_F(CameraRenderingTest, EachKindOfRenderReachesItsMessagesAndLayers)
{
    struct Case
    {
        const char* name;
        bool enabled;
        bool ownShader;
        bool argumentShader;
        std::vector<std::string> expected;
    };
    const std::vector<std::string> full = {"OnPreRender", "scene", "filters after opaque", "OnPostRender", "flares",
                                           "filters",     "gui"};
    // A script render ignores the enabled flag. A shader passed as argument beats the camera's own
    // and reduces the render to the replacement draw, without messages or layers. The camera's own
    // shader keeps the messages, the final filters and the GUI, but the replacement draw takes the
    // place of the scene, the filters after opaque and the flares.
    const Case cases[] = {
        {"Render", true, false, false, full},
        {"Render of a disabled camera", false, false, false, full},
        {"RenderWithShader", true, false, true, {"replacement:argument"}},
        {"RenderWithShader over an own shader", true, true, true, {"replacement:argument"}},
        {"own replacement shader",
         true,
         true,
         false,
         {"OnPreRender", "replacement:own", "OnPostRender", "filters", "gui"}},
    };
    Shader* shader = NewShader();
    for (const Case& c : cases)
    {
        Camera* camera = NewCamera(Vector3f(0, 0, 0));
        camera->SetEnabled(c.enabled);
        if (c.ownShader)
            camera->SetReplacementShader(shader, EngineString("own"));
        Events().clear();
        camera->RenderFromScript(kRenderFlagSetRenderTarget, c.argumentShader ? shader : nullptr,
                                 EngineString(c.argumentShader ? "argument" : ""));
        EXPECT_EQ(Events(), c.expected) << c.name;
        EXPECT_EQ(GetRenderInProgressCounter(), 0) << c.name;
    }

    // The render manager's loop renders only enabled cameras, and a camera with an invalid viewport renders nothing.
    Camera* invalid = NewCamera(Vector3f(0, 0, 0));
    // The rectangle starts at x = 1, the right edge of the normalized range, so its width of 0.5
    // lies wholly outside and no area is left to render.
    invalid->SetNormalizedViewportRect(Rectf(1.0f, 0.0f, 0.5f, 1.0f));
    Events().clear();
    m_Device->ClearCalls();
    invalid->Render(kRenderFlagSetRenderTarget, nullptr, EngineString());
    EXPECT_TRUE(Events().empty());
    EXPECT_TRUE(m_Device->CallsNamed("Clear").empty());
}

TEST_F(CameraRenderingTest, ScriptRendersRestoreTheOuterStateUnlessToldNotTo)
{
    Camera* camera = NewCamera(Vector3f(0, 0, 5));
    camera->SetNormalizedViewportRect(Rectf(0.5f, 0.0f, 0.5f, 1.0f));
    const std::vector<float> identity = Matrix(Matrix4x4f::identity.GetPtr());

    for (bool dontRestore : {false, true})
    {
        // Values that the camera would not compute itself: finding 1, 2, 3, 4 afterwards proves a
        // restore, not a coincidence. Both passes start from the same state, since the second one
        // leaves the camera's behind.
        m_Device->SetViewport(1, 2, 3, 4);
        m_Device->LoadViewMatrix(Matrix4x4f::identity.GetPtr());
        m_Device->LoadProjectionMatrix(Matrix4x4f::identity.GetPtr(), false);
        m_Manager->SetCurrentCamera(nullptr);

        camera->RenderFromScript(kRenderFlagSetRenderTarget | (dontRestore ? kRenderFlagDontRestore : 0), nullptr,
                                 EngineString());
        if (!dontRestore)
        {
            EXPECT_EQ(Viewport(*m_Device), (std::vector<int>{1, 2, 3, 4}));
            EXPECT_EQ(Matrix(m_Device->ReadViewMatrix()), identity);
            EXPECT_EQ(Matrix(m_Device->ReadProjectionMatrix()), identity);
            EXPECT_EQ(m_Manager->GetCurrentCamera(), nullptr);
            continue;
        }
        // The camera's right half of the 128 x 128 window, its view and projection, and the camera stay.
        const std::vector<int> viewport = Viewport(*m_Device);
        EXPECT_EQ(viewport[0], 64);
        EXPECT_EQ(viewport[2], 64);
        EXPECT_EQ(Matrix(m_Device->ReadViewMatrix()), Matrix(camera->GetWorldToCameraMatrix().GetPtr()));
        // Guards the comparison above: the camera stands at z = 5, so its view differs from the
        // identity loaded before the render, and equality cannot come from a view that was not
        // set.
        EXPECT_NE(Matrix(m_Device->ReadViewMatrix()), identity);
        EXPECT_EQ(Matrix(m_Device->ReadProjectionMatrix()), Matrix(camera->GetProjectionMatrix().GetPtr()));
        EXPECT_EQ(m_Manager->GetCurrentCamera(), camera);
    }
}

TEST_F(CameraRenderingTest, ACameraRenderedFromAnotherCamerasCallbackGivesItsStateBack)
{
    Camera* outer = NewCamera(Vector3f(0, 0, 0));
    // Static, like the two snapshots below, because the callback is a plain function pointer and
    // its lambda cannot capture locals.
    static Camera* s_Inner;
    s_Inner = NewCamera(Vector3f(0, 0, 10), false);
    // Position and viewport differ from the outer camera's, so a part of the state that is not
    // given back shows in the second snapshot.
    s_Inner->SetNormalizedViewportRect(Rectf(0.0f, 0.0f, 0.5f, 0.5f));

    struct Seen
    {
        std::vector<int> viewport;
        std::vector<float> view;
        std::vector<float> projection;
        Camera* current;
        int counter;
    };
    static Seen s_Before, s_After;
    MessageRecorder::s_OnPreRender = []
    {
        GfxDevice& device = CurrentGfxDevice();
        // Taken inside the outer render, just before the inner one starts; the second snapshot
        // follows right after it, so a difference between them can come only from the inner
        // render.
        s_Before = {Viewport(device), Matrix(device.ReadViewMatrix()), Matrix(device.ReadProjectionMatrix()),
                    RenderManager::Instance()->GetCurrentCamera(), GetRenderInProgressCounter()};
        s_Inner->RenderFromScript(kRenderFlagSetRenderTarget, nullptr, EngineString());
        s_After = {Viewport(device), Matrix(device.ReadViewMatrix()), Matrix(device.ReadProjectionMatrix()),
                   RenderManager::Instance()->GetCurrentCamera(), GetRenderInProgressCounter()};
    };

    outer->RenderFromScript(kRenderFlagSetRenderTarget, nullptr, EngineString());

    EXPECT_EQ(s_Before.current, outer);
    EXPECT_EQ(s_Before.counter, 1);
    EXPECT_EQ(s_After.viewport, s_Before.viewport);
    EXPECT_EQ(s_After.view, s_Before.view);
    EXPECT_EQ(s_After.projection, s_Before.projection);
    EXPECT_EQ(s_After.current, outer);
    EXPECT_EQ(s_After.counter, 1);
    EXPECT_EQ(GetRenderInProgressCounter(), 0);
    // Only the inner render is wrapped in the outer render's state keeping.
    EXPECT_EQ(Events(), (std::vector<std::string>{"OnPreRender", "push", "scene", "filters after opaque", "flares",
                                                  "filters", "gui", "pop", "scene", "filters after opaque",
                                                  "OnPostRender", "flares", "filters", "gui"}));
}

TEST_F(CameraRenderingTest, AScriptThatDestroysTheCameraMidRenderEndsTheRender)
{
    DeviceCaps& caps = GetDeviceCaps();
    caps.supportsCubeMaps = caps.supportsRenderTextures = caps.supportsRenderToCubemap = true;
    caps.supportsRenderTextureFormat[kRTFormatARGB32] = true;
    RenderTexture* cube = NewRenderTexture(16, true);
    // Scripts run at each of these but the scene's own marker; the filters after opaque objects run inside the loop.
    const std::vector<std::string> sequence = {"OnPreRender",  "scene",  "filters after opaque",
                                               "OnPostRender", "flares", "filters"};
    // Two kinds of render times five stages: ten cameras, each destroyed at one event. The cube
    // texture is shared by the second group.
    for (bool intoCubemap : {false, true})
    {
        for (std::size_t stage = 0; stage < sequence.size(); ++stage)
        {
            if (sequence[stage] == "scene")
                continue;
            Camera* camera = NewCamera(Vector3f(0, 0, 0));
            // Kept because the camera pointer dangles once the script has run; the checks after
            // the render use the id and do not touch the camera.
            const SInt32 id = camera->GetInstanceID();
            s_DestroyAt = sequence[stage];
            s_DestroyVictim = &camera->GetGameObject();
            m_Device->SetViewport(1, 2, 3, 4);
            Events().clear();
            if (intoCubemap)
                EXPECT_FALSE(camera->RenderToCubemap(cube, 0x3F));
            else
                camera->RenderFromScript(kRenderFlagSetRenderTarget, nullptr, EngineString());

            const std::string where = s_DestroyAt + (intoCubemap ? " in a cube render" : " in a script render");
            // Proves that the victim really was destroyed; otherwise a misspelled stage name could
            // go unnoticed here.
            EXPECT_EQ(Object::FindByInstanceID(id), nullptr) << where;
            // For stage 3 the range holds the first four events and ends with "OnPostRender":
            // nothing may follow the event that destroyed the camera.
            EXPECT_EQ(Events(), std::vector<std::string>(sequence.begin(), sequence.begin() + stage + 1)) << where;
            EXPECT_EQ(GetRenderInProgressCounter(), 0) << where;
            // The outer state has to come back even though the camera that replaced it no longer
            // exists.
            EXPECT_EQ(Viewport(*m_Device), (std::vector<int>{1, 2, 3, 4})) << where;
            EXPECT_EQ(RenderTexture::GetActive(), nullptr) << where;
        }
    }
}

TEST_F(CameraRenderingTest, BuiltinCameraParametersOfAKnownCamera)
{
    m_Time.Make(kTimeManagerSlot);
    m_Time->SetTime(2.0);
    Camera* camera = NewCamera(Vector3f(1, 2, 3));
    camera->SetNear(0.5f);
    camera->SetFar(100.0f);
    camera->SetNormalizedViewportRect(Rectf(0.0f, 0.0f, 1.0f, 0.5f)); // 128 x 64 of the window

    auto expectVector = [this](const char* name, Vector4f expected)
    {
        const Vector4f value = BuiltinVector(name);
        EXPECT_NEAR(value.x, expected.x, 1e-4f) << name;
        EXPECT_NEAR(value.y, expected.y, 1e-4f) << name;
        EXPECT_NEAR(value.z, expected.z, 1e-4f) << name;
        EXPECT_NEAR(value.w, expected.w, 1e-4f) << name;
    };
    for (bool flip : {false, true})
    {
        m_Device->m_Flip = flip;
        camera->SetupCurrent();
        // The sign of x follows the flip; then come near, far and 1 / far = 1 / 100. The loop ends
        // with the flip on, and it stays on for the checks below.
        expectVector("_ProjectionParams", Vector4f(flip ? -1.0f : 1.0f, 0.5f, 100.0f, 0.01f));
    }
    // Far / near is 100 / 0.5 = 200, so the vector is -199, 200, -199 / 100 = -1.99 and 200 / 100
    // = 2.
    expectVector("_ZBufferParams", Vector4f(1.0f - 200.0f, 200.0f, (1.0f - 200.0f) / 100.0f, 2.0f));
    expectVector("_ScreenParams", Vector4f(128.0f, 64.0f, 1.0f + 1.0f / 128.0f, 1.0f + 1.0f / 64.0f));
    expectVector("_WorldSpaceCameraPos", Vector4f(1.0f, 2.0f, 3.0f, 0.0f));
    const double pi = 3.14159265358979;
    // At time t = 2 the four parts are t / 20, t, 2t and 3t. The sine and cosine vectors below use
    // t / 8, t / 4, t / 2 and t instead.
    expectVector("_Time", Vector4f(0.1f, 2.0f, 4.0f, 6.0f));
    expectVector("_SinTime", Vector4f(std::sin(0.25f), std::sin(0.5f), std::sin(1.0f), std::sin(2.0f)));
    expectVector("_CosTime", Vector4f(std::cos(0.25f), std::cos(0.5f), std::cos(1.0f), std::cos(2.0f)));
    // Here t, 2t, 3t and 4t are wrapped into the range from 0 to pi: 2 stays, 4 and 6 lose pi once
    // (0.858 and 2.858), and 8 loses it twice (1.717).
    expectVector("_PiTime", Vector4f(2.0f, float(4.0 - pi), float(6.0 - pi), float(8.0 - 2.0 * pi)));
    expectVector("tavix_ColorSpaceGrey", Vector4f(0.5f, 0.5f, 0.5f, 0.5f));

    // The camera's rigid frames: translation only, so the world-to-camera frame moves the camera to the origin, and
    // the reflection frame is the camera frame mirrored in its y axis.
    const Matrix4x4f& worldToCamera =
        m_Device->GetBuiltinParamValues().GetMatrix(FastPropertyName("_WorldToCamera").BuiltinIndex());
    const Matrix4x4f& cameraToWorld =
        m_Device->GetBuiltinParamValues().GetMatrix(FastPropertyName("_CameraToWorld").BuiltinIndex());
    const Vector3f inCamera = worldToCamera.TransformPoint(Vector3f(1, 2, 3));
    const Vector3f inWorld = cameraToWorld.TransformPoint(Vector3f(0, 0, 0));
    EXPECT_NEAR(Magnitude(inCamera), 0.0f, 1e-5f);
    EXPECT_NEAR(Magnitude(inWorld - Vector3f(1, 2, 3)), 0.0f, 1e-5f);
    CreateGlobalPropertySheet();
    // The set-ups above ran before the global sheet existed, so the camera is set up once more to
    // write the reflection matrix into it.
    camera->SetupCurrent();
    const Matrix4x4f* reflection = GlobalPropertySheet->FindMatrix(FastPropertyName("_Reflection"));
    ASSERT_NE(reflection, nullptr);
    // Mirroring turns (0, 1, 0) into (0, -1, 0), and the camera's position (1, 2, 3) then moves it
    // to (1, 1, 3).
    const Vector3f mirrored = reflection->TransformPoint(Vector3f(0, 1, 0));
    EXPECT_NEAR(Magnitude(mirrored - Vector3f(1, 1, 3)), 0.0f, 1e-5f);
    CleanupLustrelGlobals();

    SetCurrentColorSpace(kLinearColorSpace);
    camera->SetupCurrent();
    const float grey = GammaToLinearSpace(0.5f);
    // About 0.214 in the three colour channels, while alpha keeps 0.5. The next line makes sure
    // that the conversion really darkened the value.
    expectVector("tavix_ColorSpaceGrey", Vector4f(grey, grey, grey, 0.5f));
    EXPECT_LT(grey, 0.25f);
    EXPECT_EQ(m_Manager->GetCurrentCamera(), camera);
    EXPECT_TRUE(Events().empty()); // set-up only: no culling, messages or drawing
}

TEST_F(CameraRenderingTest, CubemapRendersPointEachFaceAlongItsAxisAndPutTheCameraBack)
{
    DeviceCaps& caps = GetDeviceCaps();
    caps.supportsCubeMaps = caps.supportsRenderTextures = caps.supportsRenderToCubemap = true;
    caps.supportsRenderTextureFormat[kRTFormatARGB32] = true;
    // Static, as is the face list below, because a member function of a local struct cannot use
    // the automatic variables of the function around it.
    static Camera* s_Camera;
    Camera* camera = s_Camera = NewCamera(Vector3f(0, 0, 0), false);
    RenderTexture* cube = NewRenderTexture(16, true);

    struct Face
    {
        int face;
        Vector3f forward; // the face's axis in view space
    };
    static std::vector<Face> s_Faces;
    s_Faces.clear();
    // Looks at the camera while its scene draws.
    struct FaceProbe : QueueRenderable
    {
        void Render() override
        {
            const Matrix4x4f& view = s_Camera->GetWorldToCameraMatrix();
            const int face = s_Camera->GetCubemapFace();
            const Vector3f axes[6] = {Vector3f(1, 0, 0),  Vector3f(-1, 0, 0), Vector3f(0, 1, 0),
                                      Vector3f(0, -1, 0), Vector3f(0, 0, 1),  Vector3f(0, 0, -1)};
            // Turns the face's world axis into view space. A view looks along its negative z axis,
            // so a correctly aimed face gives (0, 0, -1) whichever axis it has. The axes are in
            // face order: +X, -X, +Y, -Y, +Z, -Z.
            s_Faces.push_back({face, view.TransformVector(axes[face])});
            // A 90 degree square view covers exactly one side of a cube, so the six pictures meet
            // at their edges.
            EXPECT_FLOAT_EQ(s_Camera->GetFov(), 90.0f);
            EXPECT_FLOAT_EQ(s_Camera->GetAspect(), 1.0f);
            EXPECT_EQ(RenderTexture::GetActive(), s_Camera->GetTargetTexture().Get());
        }
    } probe;
    m_Manager->RemoveRenderable(&s_SceneMarker);
    m_Manager->AddRenderable(1000, &probe);

    const float aspect = camera->GetAspect();
    // Checks the implicit flags as well as the values: a camera whose aspect or view stayed
    // explicit would stop following its window or its transform, even though the numbers still
    // look right at this moment.
    auto expectSettingsKept = [&]
    {
        EXPECT_FLOAT_EQ(camera->GetFov(), 60.0f);
        EXPECT_FLOAT_EQ(camera->GetAspect(), aspect);
        EXPECT_TRUE(camera->IsImplicitAspect());
        EXPECT_TRUE(camera->IsImplicitView());
        EXPECT_EQ(camera->GetRenderingPath(), kRenderingPathUsePlayerSettings);
        EXPECT_EQ(camera->GetTargetTexture().GetInstanceID(), 0);
        EXPECT_EQ(RenderTexture::GetActive(), nullptr);
    };

    // An empty mask counts as success with nothing to draw, unlike the refusals at the end of the
    // test, which return false.
    EXPECT_TRUE(camera->RenderToCubemap(cube, 0));
    EXPECT_TRUE(s_Faces.empty());
    EXPECT_TRUE(m_Device->CallsNamed("SetRevertBackfacing").size() <= 1);
    expectSettingsKept();

    m_Device->ClearCalls();
    EXPECT_TRUE(camera->RenderToCubemap(cube, 0x3F));
    ASSERT_EQ(s_Faces.size(), 6u);
    for (int face = 0; face < 6; ++face)
    {
        EXPECT_EQ(s_Faces[face].face, face);
        EXPECT_NEAR(s_Faces[face].forward.x, 0.0f, 1e-6f) << face;
        EXPECT_NEAR(s_Faces[face].forward.y, 0.0f, 1e-6f) << face;
        EXPECT_NEAR(s_Faces[face].forward.z, -1.0f, 1e-6f) << face; // straight ahead of a view
    }
    // The last call has to leave normal facing behind, or what is drawn after the cube map would
    // have the wrong sides culled.
    EXPECT_EQ(m_Device->CallsNamed("SetRevertBackfacing").back(), "SetRevertBackfacing(false)");
    expectSettingsKept();

    // A camera that asks for a depth texture still draws each face into the cube map, not the back buffer.
    caps.graphicsShaderLevel = 30;
    caps.supportsRenderTextureFormat[kRTFormatDepth] = true;
    camera->SetDepthTextureMode(kDepthTexDepthBit);
    s_Faces.clear();
    // The target itself is checked in the probe, which compares the active texture with the
    // camera's target while a face draws; the count here shows that the probe ran for six faces.
    EXPECT_TRUE(camera->RenderToCubemap(cube, 0x3F));
    EXPECT_EQ(s_Faces.size(), 6u);
    camera->SetDepthTextureMode(0);

    // Not a cube map: refused with an error, nothing rendered.
    s_Faces.clear();
    LogCapture log;
    EXPECT_FALSE(camera->RenderToCubemap(NewRenderTexture(16, false), 0x3F));
    EXPECT_NE(log.Text().find("Render texture must be a cubemap"), std::string::npos);
    EXPECT_TRUE(s_Faces.empty());
    // Without rendering into cube maps: refused silently.
    caps.supportsRenderToCubemap = false;
    EXPECT_FALSE(camera->RenderToCubemap(cube, 0x3F));
    EXPECT_TRUE(s_Faces.empty());
    expectSettingsKept();
    // The probe is a local object registered by address, so it has to leave the manager before
    // this function returns.
    m_Manager->RemoveRenderable(&probe);
}
} // namespace

// The same sequence on the OpenGL device on Mesa: what a camera clears lands in the back buffer, its render texture
// or the faces of a cube map, and nowhere else. Expected bytes are computed from the clear colours.
namespace
{
// As bytes 51, 102, 153 and 255: the channels differ from one another and from black, so swapped
// or untouched channels show.
constexpr float kBackground[4] = {0.2f, 0.4f, 0.6f, 1.0f};

// Rounds to the nearest byte instead of cutting off, and does not clamp, so the value has to lie
// between 0 and 1.
int ToByte(float value)
{
    return int(std::lround(value * 255.0f));
}

// No camera hooks and no recorder here: the pixels are the whole evidence. Colour space is not
// reset by this fixture, so a test that changes it puts it back itself.
class CameraRenderingGLTest : public gltest::GfxDeviceGLTest
{
protected:
    void SetUp() override
    {
        // The base class goes first because the clear at the end already needs its device; for the
        // same reason its teardown runs last, after the objects are gone.
        GfxDeviceGLTest::SetUp();
        StartTestClassRegistry({&RegisterClass_GameObject, &RegisterClass_Transform, &RegisterClass_Camera,
                                &RegisterClass_RenderManager, &RegisterClass_RenderTexture, &RegisterClass_Cubemap});
        StartTestMessageHandling();
        m_Manager.Make(kRenderManagerSlot);
        // Makes the window as large as the surface that is read back, so a normalized viewport
        // maps directly to its pixels.
        m_Manager->SetWindowRect(Rectf(0.0f, 0.0f, float(kSize), float(kSize)));
        RenderBufferManager::InitRenderBufferManager();
        // The whole surface starts black.
        const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        m_Device->Clear(kGfxClearAll, black, 1.0f, 0);
    }

    void TearDown() override
    {
        RenderTexture::SetActive(nullptr);
        m_Manager.Reset();
        RenderBufferManager::CleanupInstance();
        RenderBufferManager::CleanupRenderBufferManager();
        DestroyObjectsOfClassForTests(Object::kClassID);
        GfxDeviceGLTest::TearDown();
    }

    // A solid-colour camera at the origin on an active game object.
    Camera* NewSolidCamera()
    {
        GameObject* gameObject = NewTestGameObject("Camera", false);
        gameObject->AttachComponent(*NewResetObject<Transform>());
        Camera* camera = NewResetObject<Camera>();
        gameObject->AttachComponent(*camera);
        gameObject->MakeActive();
        camera->SetClearFlags(kCameraClearSolidColor);
        camera->SetBackgroundColor(ColorRGBA(kBackground[0], kBackground[1], kBackground[2], kBackground[3]));
        return camera;
    }

    ScopedManager<RenderManager> m_Manager;
};

TEST_F(CameraRenderingGLTest, ACameraClearsItsPartOfTheBackBuffer)
{
    Camera* camera = NewSolidCamera();
    camera->SetNormalizedViewportRect(Rectf(0.5f, 0.0f, 0.5f, 1.0f));
    camera->Render(kRenderFlagSetRenderTarget, nullptr, EngineString());

    const std::vector<UInt8> pixels = ReadSurface();
    for (int y = 0; y < kSize; ++y)
    {
        for (int x = 0; x < kSize; ++x)
        {
            // Rows follow one another with four bytes a pixel, so pixel (x, y) starts at (y *
            // kSize + x) * 4. The loop below compares three of the four and leaves alpha out.
            const UInt8* pixel = &pixels[(y * kSize + x) * 4];
            for (int c = 0; c < 3; ++c)
            {
                const int expected = x < kSize / 2 ? 0 : ToByte(kBackground[c]);
                // One step of tolerance allows for rounding in the device. The check is fatal, so
                // a failure names the first wrong pixel and does not flood the log.
                ASSERT_NEAR(int(pixel[c]), expected, 1) << x << "," << y << " channel " << c;
            }
        }
    }
}

TEST_F(CameraRenderingGLTest, ACameraWithATargetTextureClearsOnlyTheTexture)
{
    constexpr int kSide = 16;
    auto* texture = NewResetObject<RenderTexture>();
    texture->SetWidth(kSide);
    texture->SetHeight(kSide);
    texture->AwakeObject(kAwakeFromCode);
    Camera* camera = NewSolidCamera();
    camera->SetTargetTexture(texture);
    camera->Render(kRenderFlagSetRenderTarget, nullptr, EngineString());
    // A direct Render does not put the previous target back, unlike a script render. The texture
    // therefore has to be deactivated before the surface is read.
    EXPECT_EQ(RenderTexture::GetActive(), texture);
    RenderTexture::SetActive(nullptr);

    // Opaque black consists of the bytes 0 and 255. The background's 51, 102 and 153 are neither,
    // so a clear that reached the back buffer would fail here.
    for (UInt8 byte : ReadSurface())
        ASSERT_TRUE(byte == 0 || byte == 255); // still black
    m_Device->BindTextureUnit(0, texture->GetTextureID(), kTexDim2D);
    std::vector<UInt8> bytes(kSide * kSide * 4);
    GetGLFunctions().glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    for (std::size_t i = 0; i < bytes.size(); ++i)
        ASSERT_NEAR(int(bytes[i]), ToByte(kBackground[i % 4]), 1) << "byte " << i;
}

TEST_F(CameraRenderingGLTest, AScriptsClearLeavesTheBytesOfTheCamerasOwnClearOnAnSRGBTexture)
{
    // In linear space the camera converts its background to linear and writes it through sRGB; a script that made
    // the sRGB texture active clears with sRGB writes on, and its clear must leave the same bytes.
    SetCurrentColorSpace(kLinearColorSpace);
    constexpr int kSide = 16;
    auto* texture = NewResetObject<RenderTexture>();
    texture->SetWidth(kSide);
    texture->SetHeight(kSide);
    // Set before the awake call, like the size, so that the texture is created in an sRGB format.
    texture->SetSRGBReadWrite(true);
    texture->AwakeObject(kAwakeFromCode);
    Camera* camera = NewSolidCamera();
    camera->SetTargetTexture(texture);
    // Reading a texture image back returns the stored, encoded bytes without converting them to
    // linear. The result can thus be compared directly with the background as it was given: 0.2
    // becomes about 0.033 in linear space and is stored as 51 again.
    const auto textureBytes = [&]
    {
        std::vector<UInt8> bytes(kSide * kSide * 4);
        m_Device->BindTextureUnit(0, texture->GetTextureID(), kTexDim2D);
        GetGLFunctions().glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
        return bytes;
    };

    camera->Render(kRenderFlagSetRenderTarget, nullptr, EngineString());
    const std::vector<UInt8> ownClear = textureBytes();

    RenderTexture::SetActive(texture);
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // Wipes the result of the first clear; without this the second check would pass even if
    // DoClear wrote nothing.
    m_Device->Clear(kGfxClearAll, black, 1.0f, 0);
    const bool sRGBWrite = m_Device->IsSRGBWriteEnabled();
    camera->DoClear();
    EXPECT_EQ(m_Device->IsSRGBWriteEnabled(), sRGBWrite) << "the script's sRGB write state is given back";
    RenderTexture::SetActive(nullptr);
    const std::vector<UInt8> scriptClear = textureBytes();

    // Both results are compared with the expected bytes and not just with each other, since two
    // equally wrong clears would agree.
    for (std::size_t i = 0; i < ownClear.size(); ++i)
    {
        ASSERT_NEAR(int(ownClear[i]), ToByte(kBackground[i % 4]), 1) << "camera's clear, byte " << i;
        ASSERT_NEAR(int(scriptClear[i]), ToByte(kBackground[i % 4]), 1) << "script's clear, byte " << i;
    }
    SetCurrentColorSpace(kGammaColorSpace);
}

TEST_F(CameraRenderingGLTest, ACubemapGetsTheFacesOfItsMask)
{
    constexpr int kSide = 8;
    Cubemap* cubemap = Cubemap::CreateFromScript(kSide, kTexFormatARGB32, false);
    ASSERT_NE(cubemap, nullptr);
    // Zeroes the four channels, alpha included, so a face outside the mask can be told from a
    // drawn one, whose alpha is 255.
    for (int face = 0; face < 6; ++face)
        std::fill_n(cubemap->GetRawImageData(face), kSide * kSide * 4, UInt8(0));
    Camera* camera = NewSolidCamera();

    ASSERT_TRUE(camera->RenderToCubemap(cubemap, 0x15)); // faces +X, +Y, +Z
    for (int face = 0; face < 6; ++face)
    {
        // The shift binds tighter than the bit test: for face 2, 0x15 >> 2 is 5 and its low bit is
        // 1, so it is drawn; for face 3 the shift gives 2, whose low bit is 0.
        const bool drawn = (0x15 >> face & 1) != 0;
        for (int y = 0; y < kSide; ++y)
        {
            for (int x = 0; x < kSide; ++x)
            {
                // Reads the cube map's image data through its own interface, so the test also
                // covers the way of the rendered faces back into that data.
                const ColorRGBA color = cubemap->GetPixel(face, x, y);
                const float values[4] = {color.r, color.g, color.b, color.a};
                for (int c = 0; c < 4; ++c)
                    ASSERT_NEAR(ToByte(values[c]), drawn ? ToByte(kBackground[c]) : 0, 1)
                        << "face " << face << " at " << x << "," << y << " channel " << c;
            }
        }
    }
    // The temporary 90 degree view and the target have to be gone after the faces are done.
    EXPECT_FLOAT_EQ(camera->GetFov(), 60.0f);
    EXPECT_EQ(camera->GetTargetTexture().GetInstanceID(), 0);
    EXPECT_EQ(RenderTexture::GetActive(), nullptr);
}
} // namespace
