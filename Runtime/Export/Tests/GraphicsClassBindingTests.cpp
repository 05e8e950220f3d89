// The Graphics class driven from scripts on a recording device: one-frame meshes queued for the cameras, meshes drawn
// at once with the pass a script applied, render-target switches and the fixed-function vertex lights.

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/TavixScene.h"
#include "Runtime/Export/InternalCallTables.h"
#include "Runtime/Export/ScriptAppliedPass.h"
#include "Runtime/Export/Tests/BindingTestFixture.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/MaterialPropertyBlock.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/ScriptWrapper.h"
#include "Runtime/Persistence/ResourceManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Testing/Gfx/RecordingGfxDevice.h"
#include "Testing/LogCapture.h"
#include "Testing/ObjectsOfClassCleanup.h"

#include <string>
#include <vector>

namespace bindingtest
{
namespace
{
// Looks for the text anywhere in what the capture has gathered so far, so a message still matches
// when other text stands around it.
bool Logged(LogCapture& log, const std::string& text)
{
    return log.Text().find(text) != std::string::npos;
}

// Runs each case against a fresh recording device, with a render manager, a scene and render
// settings in their manager slots. Scripts make the Graphics calls, and the tests then read three
// things: the renderers queued on the scene or a camera, the calls the device recorded, and the
// log or exception text. Device caps and the last applied pass are process-wide, so set-up puts
// them in a known state and tear-down puts them back.
class GraphicsClassBindingTest : public BindingTest
{
protected:
    void SetUp() override
    {
        // A fatal failure while the script runtime starts ends the set-up here, before anything
        // below uses it.
        ASSERT_NO_FATAL_FAILURE(StartScriptTest(
            {.installer = &InstallInternalCallTables,
             .classes = {&RegisterClass_TimeManager, &RegisterClass_BuildSettings, &RegisterClass_GameObject,
                         &RegisterClass_Component, &RegisterClass_Transform, &RegisterClass_Behaviour,
                         &RegisterClass_PlayerSettings, &RegisterClass_ResourceManager, &RegisterClass_RenderManager,
                         &RegisterClass_Camera, &RegisterClass_TavixScene, &RegisterClass_RenderSettings,
                         &RegisterClass_Light, &RegisterClass_Mesh, &RegisterClass_Material, &RegisterClass_Shader,
                         &RegisterClass_Texture, &RegisterClass_RenderTexture},
             .messages = true}));
        m_Time.Make(kTimeManagerSlot);
        m_Settings.Make(kBuildSettingsSlot);
        // The device system gets the device here and ends it through DestroyGfxDevice in TearDown;
        // m_Device is only a borrowed pointer for reading the recorded calls.
        m_Device = TAVIX_NEW(RecordingGfxDevice, kMemRenderer)();
        SetGfxDevice(m_Device);
        // Copied before the changes below, because GetDeviceCaps returns a reference to the shared
        // caps and the writes would otherwise leak into later cases.
        m_SavedCaps = GetDeviceCaps();
        DeviceCaps& caps = GetDeviceCaps();
        caps.supportsRenderTextures = true;
        caps.maxRenderTextureSize = 4096;
        for (bool& supported : caps.supportsRenderTextureFormat)
            supported = true;
        m_Manager.Make(kRenderManagerSlot);
        m_Manager->SetWindowRect(Rectf(0.0f, 0.0f, 64.0f, 64.0f));
        m_Scene.Make(kSceneSlot);
        m_RenderSettings.Make(kRenderSettingsSlot);
        // A pass left by an earlier case would let DrawMeshNow through, and the case that expects
        // the "SetPass before" error would fail.
        LastScriptAppliedPass() = ScriptAppliedPass();
        ASSERT_NO_FATAL_FAILURE(LoadScripts({"BindingProbes.dll"}));
    }
    void TearDown() override
    {
        // Textures and cameras go while the managers and the device still exist. The scene,
        // settings and render manager follow, then the base fixture, and the shader class is
        // cleaned up before the device is destroyed.
        LastScriptAppliedPass() = ScriptAppliedPass();
        RenderTexture::ReleaseAll();
        DestroyObjectsOfClassForTests(kClassIDCamera);
        m_Scene.Reset();
        m_RenderSettings.Reset();
        m_Manager.Reset();
        BindingTest::TearDown();
        Shader::CleanupClass();
        DestroyGfxDevice();
        // Writes the saved copy through the reference, which undoes the render-texture overrides
        // made in SetUp.
        GetDeviceCaps() = m_SavedCaps;
    }

    // Makes one triangle in submesh 0. That is the only submesh, so an index such as 7 is out of
    // range in the queueing test.
    Mesh* NewMesh()
    {
        auto* mesh = static_cast<Mesh*>(Object::CreateObjectOfClass(kClassIDMesh, 0, kMemBaseObject, 0));
        mesh->Reset();
        mesh->AwakeObject(kAwakeFromCode);
        const Vector3f positions[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        mesh->SetVertices(positions, 3);
        const UInt32 triangle[3] = {0, 1, 2};
        mesh->SetIndicesForScript(triangle, 3, 0, false);
        return mesh;
    }
    // Hands the shader back through the parameter because callers compare its instance ID or
    // destroy it themselves. The shader has one subshader with one pass, which is why a blit with
    // this material is expected to draw exactly one quad.
    Material* NewMaterial(Shader*& shader)
    {
        shader =
            static_cast<Shader*>(Object::CreateObjectOfClass(kClassIDShader, 0, kMemBaseObject, kCreateObjectDefault));
        shader->SetScript(EngineString("Shader \"Probe\" { SubShader { Pass { } } }"));
        auto* material = static_cast<Material*>(
            Object::CreateObjectOfClass(kClassIDMaterial, 0, kMemBaseObject, kCreateObjectDefault));
        material->Reset();
        material->SetShader(shader);
        return material;
    }
    // The camera is attached to a game object of its own, placed at the origin.
    Camera* NewCamera()
    {
        Transform* transform = NewTransform("Camera", nullptr, Vector3f(0, 0, 0));
        auto* camera = static_cast<Camera*>(
            Object::CreateObjectOfClass(Camera::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        camera->Reset();
        transform->GetGameObject().AttachComponent(*camera);
        return camera;
    }
    // Makes a 16 by 8 texture without making it the active target, so a test that finds it active
    // knows the script call did that.
    RenderTexture* NewRenderTexture()
    {
        auto* texture = static_cast<RenderTexture*>(
            Object::CreateObjectOfClass(kClassIDRenderTexture, 0, kMemTexture, kCreateObjectDefault));
        texture->Reset();
        texture->SetWidth(16);
        texture->SetHeight(8);
        texture->AwakeObject(kAwakeFromCode);
        return texture;
    }
    // Returns the scene's own list by reference: the renderers queued without a camera. Its size
    // has to be read again after each script call.
    const dynamic_array<IntermediateRenderer*>& SceneList() { return m_Scene->GetIntermediateRenderers().renderers; }
    // A null result reads "(none)", which keeps it apart from the empty string the probe scripts
    // return when nothing was thrown. A caught exception reads as its type, a colon and its
    // message, for example "NullReferenceException: ".
    std::string Text(MonoObject* result)
    {
        return result == nullptr ? "(none)" : ManagedStringToUtf8(reinterpret_cast<MonoString*>(result)).c_str();
    }

    RecordingGfxDevice* m_Device = nullptr;
    DeviceCaps m_SavedCaps;
    ScopedManager<RenderManager> m_Manager;
    ScopedManager<TavixScene> m_Scene;
    ScopedManager<RenderSettings> m_RenderSettings;
};
} // namespace

// Follows queued meshes into two separate lists: the scene's list when no camera is given, and the
// camera's own list when one is. The scene list grows from 1 to 2 to 3 over the case, and the draw
// made for the camera is not counted in it.
TEST_F(GraphicsClassBindingTest, DrawMeshQueuesOneFrameRenderersForTheCameraOrForAll)
{
    Mesh* mesh = NewMesh();
    Shader* shader = nullptr;
    Material* material = NewMaterial(shader);
    Camera* camera = NewCamera();
    float glow = 0.5f;
    // Holds a single float property, so the copy found on the renderer must have exactly one
    // entry.
    MonoObject* block = Call("BlockWithFloat", {CreateManagedString("_Glow"), &glow});
    ASSERT_NE(block, nullptr) << m_LastException;

    // Out-of-range layer and submesh become 0; the block is copied; shadows as asked (cast only).
    int layer = 40, submesh = 7, shadows = 1;
    // The third argument is the camera, null here. Value arguments are passed by address, which is
    // why layer, submesh and shadows are variables that later calls reuse.
    Call("DrawMeshAt",
         {GetScriptWrapper(mesh), GetScriptWrapper(material), nullptr, &layer, &submesh, block, &shadows});
    EXPECT_EQ(m_LastException, "");
    ASSERT_EQ(SceneList().size(), 1u);
    const IntermediateRenderer& forAll = *SceneList()[0];
    EXPECT_EQ(forAll.GetMesh(), mesh);
    // Materials are compared by instance ID, which also lets the null-material case below be
    // checked as ID 0.
    EXPECT_EQ(forAll.GetMaterial(0).GetInstanceID(), material->GetInstanceID());
    EXPECT_EQ(forAll.GetLayer(), 0);
    EXPECT_EQ(forAll.GetSubMeshIndex(), 0);
    EXPECT_TRUE(forAll.GetCastShadows());
    EXPECT_FALSE(forAll.GetReceiveShadows());
    ASSERT_NE(forAll.GetCustomProperties(), nullptr);
    EXPECT_EQ(forAll.GetCustomProperties()->GetProperties().size(), 1u);
    // Placed at (1, 2, 3), turned a quarter about z, unscaled: x maps to y.
    const Matrix4x4f& matrix = forAll.GetTransformInfoNoUpdate().worldMatrix;
    // Get takes row, then column. A quarter turn about z sends (1, 0, 0) to (0, 1, 0), so row 1 of
    // column 0 is 1. Column 3 holds the position, giving 1 for x and 3 for z.
    EXPECT_NEAR(matrix.Get(1, 0), 1.0f, 1e-5f);
    EXPECT_NEAR(matrix.Get(0, 3), 1.0f, 1e-5f);
    EXPECT_NEAR(matrix.Get(2, 3), 3.0f, 1e-5f);
    // The unscaled placement has type 1; the draw scaled by 2 further down has type 3.
    EXPECT_EQ(forAll.GetTransformInfoNoUpdate().transformType, 1);

    // With a camera the renderer is that camera's; a null mesh and material still make one.
    layer = 3, submesh = 0, shadows = 3;
    Call("DrawMeshAt", {nullptr, nullptr, GetScriptWrapper(camera), &layer, &submesh, nullptr, &shadows});
    // The draw without mesh or material is not dropped: it is queued in the camera's list, with a
    // null mesh and a material ID of 0.
    ASSERT_EQ(camera->GetIntermediateRenderers().renderers.size(), 1u);
    const IntermediateRenderer& own = *camera->GetIntermediateRenderers().renderers[0];
    EXPECT_EQ(own.GetMesh(), nullptr);
    EXPECT_EQ(own.GetMaterial(0).GetInstanceID(), 0);
    EXPECT_EQ(own.GetLayer(), 3);
    EXPECT_EQ(own.GetCustomProperties(), nullptr);

    // The matrix form keeps the scale.
    float scale = 2.0f;
    // With a scale of 2 the stored inverse is 1 / 2 = 0.5, and the size of 2 shows that the
    // camera's renderer did not enter the scene list.
    Call("DrawMeshScaled", {GetScriptWrapper(mesh), GetScriptWrapper(material), &scale});
    ASSERT_EQ(SceneList().size(), 2u);
    EXPECT_EQ(SceneList()[1]->GetTransformInfoNoUpdate().transformType, 3);
    EXPECT_FLOAT_EQ(SceneList()[1]->GetTransformInfoNoUpdate().invScale, 0.5f);
    EXPECT_NEAR(SceneList()[1]->GetTransformInfoNoUpdate().worldMatrix.Get(0, 3), 4.0f, 1e-5f);

    // A destroyed camera becomes none: the renderer is for every camera.
    MonoObject* cameraWrapper = GetScriptWrapper(camera);
    DestroyObjectImmediately(camera);
    Call("DrawMeshAt", {GetScriptWrapper(mesh), nullptr, cameraWrapper, &layer, &submesh, nullptr, &shadows});
    EXPECT_EQ(SceneList().size(), 3u);
    // No frame is rendered in this case, so the queue is emptied by hand before the mesh and
    // material it refers to are torn down.
    m_Scene->ClearIntermediateRenderers();
}

// Checks the order of the two guards in both forms of the call. The applied pass is tested first
// and its absence is logged; only then does a missing mesh throw.
TEST_F(GraphicsClassBindingTest, DrawMeshNowNeedsAnAppliedPassAndAMesh)
{
    Mesh* mesh = NewMesh();
    Shader* shader = nullptr;
    Material* material = NewMaterial(shader);
    for (int matrixForm : {0, 1})
    {
        // A new capture for each form, so the message logged by the first cannot satisfy the check
        // on the second.
        LogCapture log;
        m_Device->ClearCalls();
        // The empty text shows that the refusal is only logged: the script sees no exception, and
        // no world matrix is sent to the device.
        EXPECT_EQ(Text(Call("DrawMeshNowAt", {GetScriptWrapper(mesh), &matrixForm})), "");
        EXPECT_TRUE(Logged(log, "DrawMesh requires material.SetPass before!")) << log.Text();
        EXPECT_TRUE(m_Device->CallsNamed("SetWorldMatrixAndKind").empty());
    }

    ASSERT_NE(Call("ApplyPass", {GetScriptWrapper(material)}), nullptr) << m_LastException;
    // The applied pass is remembered by the shader's instance ID, not by the material, and it
    // stays recorded for the draws in the loop below.
    EXPECT_EQ(LastScriptAppliedPass().shaderInstanceID, shader->GetInstanceID());
    for (int matrixForm : {0, 1})
    {
        LogCapture log;
        m_Device->ClearCalls();
        // With a pass applied the null mesh throws before the device is touched. The calls are not
        // cleared before the valid draw that follows, so the single matrix call expected there
        // covers both attempts.
        EXPECT_EQ(Text(Call("DrawMeshNowAt", {nullptr, &matrixForm})), "NullReferenceException: ") << matrixForm;
        EXPECT_TRUE(m_Device->CallsNamed("SetWorldMatrixAndKind").empty());
        EXPECT_EQ(Text(Call("DrawMeshNowAt", {GetScriptWrapper(mesh), &matrixForm})), "") << matrixForm;
        // Drawn once, under its own world matrix.
        EXPECT_EQ(m_Device->CallsNamed("SetWorldMatrixAndKind").size(), 1u) << matrixForm;
        EXPECT_FALSE(Logged(log, "DrawMesh requires material.SetPass before!")) << log.Text();
    }

    // The pass's shader is gone: back to the error, nothing drawn.
    DestroyObjectImmediately(material);
    DestroyObjectImmediately(shader);
    LogCapture log;
    int matrixForm = 0;
    // The mesh is null on purpose. If the mesh were checked first this would be a
    // NullReferenceException; the empty text and the log show that the pass check still comes
    // first.
    EXPECT_EQ(Text(Call("DrawMeshNowAt", {nullptr, &matrixForm})), "");
    EXPECT_TRUE(Logged(log, "DrawMesh requires material.SetPass before!")) << log.Text();
}

// Covers the two kinds of refusal: bad combinations of buffers are logged and leave the target
// alone, while a record that does not match its texture throws.
TEST_F(GraphicsClassBindingTest, RenderTargetsFromBuffers)
{
    RenderTexture* first = NewRenderTexture();
    RenderTexture* second = NewRenderTexture();
    MonoObject* firstWrapper = GetScriptWrapper(first);
    // A false color or depth means that buffer is the screen's, and the error names the side that
    // came from the screen. Counts of 0 and 5 are refused, while 4 is accepted further down.
    const struct
    {
        bool color, depth;
        int count; // -1: the single-buffer form
        const char* error;
    } cases[] = {
        {true, false, -1, "You're trying to set depth buffer from the screen."},
        {false, true, -1, "You're trying to set color buffer from the screen."},
        {true, false, 1, "You're trying to set depth buffer from the screen."},
        {true, true, 0, "Invalid color buffer count for SetRenderTarget"},
        {true, true, 5, "Invalid color buffer count for SetRenderTarget"},
    };
    for (const auto& c : cases)
    {
        LogCapture log;
        int count = c.count;
        EXPECT_EQ(
            Text(Call("SetTargets", {c.color ? firstWrapper : nullptr, c.depth ? firstWrapper : nullptr, &count})), "");
        EXPECT_TRUE(Logged(log, c.error)) << c.error << "\n" << log.Text();
        // No row may succeed, so the target stays the screen from the first row to the last.
        EXPECT_EQ(RenderTexture::GetActive(), nullptr) << c.error;
    }

    // Both from the texture: it becomes the target, and the active buffers name it with surfaces.
    for (int count : {-1, 4})
    {
        // Back to the screen before each form; otherwise the texture set by the first form would
        // make the second pass without doing anything.
        RenderTexture::SetActive(nullptr);
        EXPECT_EQ(Text(Call("SetTargets", {firstWrapper, firstWrapper, &count})), "") << count;
        EXPECT_EQ(RenderTexture::GetActive(), first) << count;
        EXPECT_EQ(Ints("ActiveBuffers", {firstWrapper}), (std::vector<int>{1, 1, 1, 1})) << count;
    }
    // Neither: the screen, whose records are empty.
    int single = -1;
    // The loop above left the first texture active, so finding null afterwards proves that this
    // call switched the target.
    EXPECT_EQ(Text(Call("SetTargets", {nullptr, nullptr, &single})), "");
    EXPECT_EQ(RenderTexture::GetActive(), nullptr);
    EXPECT_EQ(Ints("ActiveBuffers", {nullptr}), (std::vector<int>{1, 0, 1, 0}));

    // A record whose surface is another texture's never reaches the device.
    m_Device->ClearCalls();
    // The color record names the first texture but carries a surface of the second. This one
    // throws instead of logging, and the screen stays the target.
    EXPECT_EQ(Text(Call("SetForgedTarget", {firstWrapper, GetScriptWrapper(second)})),
              "ArgumentException: The color buffer does not belong to its render texture (released since?)");
    EXPECT_EQ(RenderTexture::GetActive(), nullptr);

    // The form that takes a whole texture: a texture makes itself the target, and null goes back
    // to the screen.
    Call("SetTarget", {GetScriptWrapper(second)});
    EXPECT_EQ(RenderTexture::GetActive(), second);
    Call("SetTarget", {nullptr});
    EXPECT_EQ(RenderTexture::GetActive(), nullptr);
}

// Covers loading the fixed-function lights from an array, then blits without a material, with one
// and with a null one.
TEST_F(GraphicsClassBindingTest, VertexLightsAndMaterialBlits)
{
    // The device is expected to get half of each component, alpha included: (0.5, 0.25, 1, 1)
    // becomes (0.25, 0.125, 0.5, 0.5).
    m_RenderSettings->SetAmbientLight(ColorRGBA(0.5f, 0.25f, 1.0f, 1.0f));
    Light* lights[2];
    for (Light*& light : lights)
    {
        Transform* transform = NewTransform("Light", nullptr, Vector3f(0, 0, 0));
        light = static_cast<Light*>(Object::CreateObjectOfClass(Light::kClassID, 0, kMemBaseObject, 0));
        light->Reset();
        transform->GetGameObject().AttachComponent(*light);
    }
    Call("VertexLights", {GetScriptWrapper(lights[0]), GetScriptWrapper(lights[1])});
    EXPECT_EQ(m_LastException, "");
    EXPECT_EQ(m_Device->CallsNamed("SetAmbientColor"),
              std::vector<std::string>{"SetAmbientColor([0.25 0.125 0.5 0.5])"});
    // The null between the two lights is skipped: two lights, then the rest off.
    std::vector<std::string> loaded = m_Device->CallsNamed("SetFixedLight");
    ASSERT_EQ(loaded.size(), 2u);
    // A result of 0 from rfind at position 0 means the text starts that way. Only the light index
    // is compared, so the light's other values may differ. The indices run 0, 1 without a gap for
    // the null.
    EXPECT_EQ(loaded[0].rfind("SetFixedLight(0", 0), 0u);
    EXPECT_EQ(loaded[1].rfind("SetFixedLight(1", 0), 0u);
    EXPECT_EQ(m_Device->CallsNamed("DisableLightsFrom"), std::vector<std::string>{"DisableLightsFrom(2)"});

    m_Device->ClearCalls();
    // With no light at all, nothing is loaded and the switch-off starts at index 0.
    Call("VertexLights", {nullptr, nullptr});
    EXPECT_TRUE(m_Device->CallsNamed("SetFixedLight").empty());
    EXPECT_EQ(m_Device->CallsNamed("DisableLightsFrom"), std::vector<std::string>{"DisableLightsFrom(0)"});

    // A plain blit copies with the built-in copy shader's one pass.
    m_Device->ClearCalls();
    Call("PlainBlit");
    EXPECT_EQ(m_LastException, "");
    // One ImmBegin stands for one quad, here and in the material blits below.
    EXPECT_EQ(m_Device->CallsNamed("ImmBegin").size(), 1u);

    Shader* shader = nullptr;
    Material* material = NewMaterial(shader);
    for (int multiTap : {0, 1})
    {
        // With a material: one quad for its one pass; the multi-tap form gives each of its two offsets a unit.
        m_Device->ClearCalls();
        EXPECT_EQ(Text(Call("BlitWithMaterial", {GetScriptWrapper(material), &multiTap})), "");
        EXPECT_EQ(m_Device->CallsNamed("ImmBegin").size(), 1u) << multiTap;
        // Four corners with two offsets each make 8 calls. The plain form records no call of this
        // name.
        EXPECT_EQ(m_Device->CallsNamed("ImmTexCoord").size(), multiTap ? 8u : 0u);

        LogCapture log;
        // A null material is logged, not thrown, and the message names the form that was called.
        // The capture starts after the valid blit, so it holds only what this call logs.
        EXPECT_EQ(Text(Call("BlitWithMaterial", {nullptr, &multiTap})), "");
        EXPECT_TRUE(
            Logged(log, multiTap ? "Graphics.BlitMultiTap: material is null" : "Graphics.Blit: material is null"))
            << log.Text();
    }
}
} // namespace bindingtest
